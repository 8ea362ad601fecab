#pragma once

// Outside services that no setting or environment variable points elsewhere: the sign-in chain,
// the Minecraft session and texture services and the beta service. Code that talks to them takes
// this record as a parameter, so tests hand it the fakes' addresses.

#include <string>

namespace zorv::config {

struct Endpoints {
    std::string microsoft_account;   // origin of the authorize and token endpoints
    std::string xbox_user;           // origin of Xbox Live user authentication
    std::string xsts;                // origin of XSTS authorization
    std::string minecraft_services;  // origin of sign-in with Xbox, entitlements, profile, skins
    std::string session_join;        // the Minecraft session service's join address, whole
    std::string beta_service;        // the beta service's base, path "/"
    std::string texture_service;     // origin of the Minecraft texture service
    bool operator==(const Endpoints&) const = default;
};

[[nodiscard]] Endpoints built_in_endpoints();

// The built-in record. A test build lets ZORV_TEST_MICROSOFT_URL, ZORV_TEST_XBOX_USER_URL,
// ZORV_TEST_XSTS_URL, ZORV_TEST_MINECRAFT_SERVICES_URL, ZORV_TEST_SESSION_JOIN_URL,
// ZORV_TEST_BETA_URL and ZORV_TEST_TEXTURE_URL replace single addresses for whole-program tests;
// a release build never reads them.
[[nodiscard]] Endpoints endpoints();

}  // namespace zorv::config

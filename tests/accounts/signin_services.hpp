/*
 * Builds a microsoft::Services that sends the whole chain to one origin and accepts certificates
 * of the given CA in addition to the shared client settings. sign_in_services_of reads both from a
 * fake, which must already be started.
 */
#pragma once

// The sign-in chain's services pointed at a fake's HTTPS listener, with no pauses between tries.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "accounts/microsoft/chain.hpp"
#include "fakes/fake_services.hpp"
#include "net/net.hpp"

namespace zorv::accounts {

inline microsoft::Services sign_in_services_at(const std::string& origin, const std::string& ca_pem) {
    net::ClientSettings settings = net::shared_client_settings();
    settings.extra_ca_pem = ca_pem;
    microsoft::Services services;
    services.client = microsoft::chain_client(settings);
    auto following = net::HttpClient::build(settings);
    if (following) services.following_client = std::move(*following);
    // Filled by position, so the values must keep the order of the fields in config::Endpoints.
    services.endpoints = config::Endpoints{origin, origin, origin, origin, origin + "/session/minecraft/join",
                                           origin + "/", origin};
    services.client_id = "11111111-2222-3333-4444-555555555555";
    // Port 0 lets the system pick a free port, so runs side by side do not collide.
    services.login_port = 0;
    services.login_limit = std::chrono::seconds(20);
    services.now = [] {
        return std::optional<std::int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    services.pause = [](std::chrono::milliseconds) {};
    return services;
}

inline microsoft::Services sign_in_services_of(const fakes::FakeServices& fake) {
    return sign_in_services_at(fake.https_origin(), fake.ca_pem());
}

}  // namespace zorv::accounts

#pragma once

// A JSON request to a fake's control API through the project's own HTTP client, for tests that
// link the net library. The answer's JSON, or null when there is no answer.

#include <string>

#include <nlohmann/json.hpp>

#include "net/net.hpp"

namespace zorv::testing {

inline nlohmann::json call_json(const std::string& url, net::Method method = net::Method::Get,
                                const nlohmann::json& body = nullptr) {
    net::Request request;
    request.method = method;
    request.url = *net::parse_url(url);
    if (!body.is_null()) request.body = net::json_body(body);
    const auto answer = net::http_client().send(request);
    if (!answer) return nullptr;
    return nlohmann::json::parse(answer->body, nullptr, false);
}

}  // namespace zorv::testing

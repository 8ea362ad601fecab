/*
 * Starts the fake services when a test asks for them and talks to them over HTTP. A test calls the
 * start method first, since control requests need both the address and the client it sets up.
 */
#pragma once

// A fresh set of fake services per test, with a client for their control API.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"
#include "net/net.hpp"
#include "testing/testing.hpp"

namespace zorv::game {

class FakeServicesTest : public ::testing::Test {
protected:
    // Call with ASSERT_NO_FATAL_FAILURE, or check `fake` afterwards.
    void start_fakes(const fakes::FakeOptions& options) {
        auto started = fakes::FakeServices::start(options);
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        auto built = net::HttpClient::build(net::shared_client_settings());
        ASSERT_TRUE(built) << built.error();
        control_client = std::move(*built);
    }

    // Any method other than "POST" is sent as GET, and a null body sends none.
    net::Response control(const char* method, const std::string& path, const nlohmann::json& body = nullptr) {
        net::Request request;
        request.method = std::string_view(method) == "POST" ? net::Method::Post : net::Method::Get;
        request.url = *net::parse_url(fake->http_origin() + path);
        if (!body.is_null()) request.body = net::json_body(body);
        auto response = control_client->send(request);
        EXPECT_TRUE(response) << response.error().text;
        // A failed request marks the test as failed but still returns an empty response, so the
        // caller can go on.
        return response ? std::move(*response) : net::Response{};
    }

    // Members are destroyed in reverse order: the client, then the services, then the folder.
    testing::TempDir folder;
    std::unique_ptr<fakes::FakeServices> fake;
    std::unique_ptr<net::HttpClient> control_client;
};

}  // namespace zorv::game

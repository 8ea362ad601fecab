#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fakes/fake_services.hpp"
#include "net/net.hpp"

namespace zorv::net {

// A fresh fake per test, and a client that trusts the fake's CA (never the shared one).
class FakeServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = fakes::FakeServices::start();
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        client = make_client(test_settings());
    }

    [[nodiscard]] ClientSettings test_settings() const {
        ClientSettings settings = shared_client_settings();
        settings.extra_ca_pem = fake->ca_pem();
        return settings;
    }

    static std::unique_ptr<HttpClient> make_client(ClientSettings settings) {
        auto built = HttpClient::build(std::move(settings));
        EXPECT_TRUE(built) << (built ? "" : built.error());
        return built ? std::move(*built) : nullptr;
    }

    // Replaces {http}, {https} and {ipv6} with the fake's origins.
    [[nodiscard]] std::string expand(std::string text) const {
        const std::pair<std::string, std::string> origins[] = {
            {"{http}", fake->http_origin()}, {"{https}", fake->https_origin()}, {"{ipv6}", fake->ipv6_origin()},
            {"{port}", std::to_string(fake->http_port())}};
        for (const auto& [mark, origin] : origins)
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, mark.size(), origin);
        return text;
    }

    [[nodiscard]] Request get(const std::string& url_text) const {
        Request request;
        auto url = parse_url(expand(url_text));
        EXPECT_TRUE(url) << url_text;
        if (url) request.url = *url;
        return request;
    }

    std::unique_ptr<fakes::FakeServices> fake;
    std::unique_ptr<HttpClient> client;
};

}  // namespace zorv::net

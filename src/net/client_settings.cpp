/*
 * Turns presets of time limits and redirect handling into ClientSettings, and settings into
 * clients that live as long as the process. Each preset passes through with_test_overrides last,
 * so a test build's certificate file reaches all of them. The shared client is built from its
 * preset on first use and handed out again after that.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "net/net.hpp"
#include "os/environment.hpp"

namespace zorv::net {

namespace {

using std::chrono::seconds;

// In a test build the fake services' CA may be trusted besides the system's store.
ClientSettings with_test_overrides(ClientSettings settings) {
    if (const auto file = os::test_build_override("ZORV_TEST_CA_FILE")) {
        std::ifstream in(*file, std::ios::binary);
        std::ostringstream pem;
        pem << in.rdbuf();
        // A file that could not be opened leaves the stream failed, and the settings then go on
        // without extra certificates.
        if (in) settings.extra_ca_pem = pem.str();
    }
    return settings;
}

ClientSettings without_redirects(seconds request_timeout) {
    ClientSettings settings;
    settings.request_timeout = request_timeout;
    settings.redirects = Redirects::Refuse;
    return with_test_overrides(std::move(settings));
}

}  // namespace

ClientSettings shared_client_settings() { return with_test_overrides(ClientSettings{}); }
ClientSettings online_client_settings() { return without_redirects(seconds(15)); }
ClientSettings session_start_client_settings() { return without_redirects(seconds(25)); }
ClientSettings beta_client_settings() { return without_redirects(seconds(30)); }

const HttpClient& fixed_client(ClientSettings settings) {
    auto built = HttpClient::build(std::move(settings));
    if (!built) {
        std::fputs("the HTTP client's settings are fixed\n", stderr);
        std::abort();
    }
    // Ownership is given up here on purpose: if the unique_ptr kept it, the client would die on
    // return and the reference would dangle.
    return *built->release();
}

const HttpClient& http_client() {
    // Built once, by whichever thread comes first.
    static const HttpClient& client = fixed_client(shared_client_settings());
    return client;
}

}  // namespace zorv::net

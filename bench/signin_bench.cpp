// One Microsoft sign-in renewal (the token request and the five hops of the chain) against the
// fake services over TLS, as a whole process; prints its time as JSON. With --write-curl it also
// writes a curl config (requests separated by "next") holding the six requests it just made,
// byte for byte, as the fake's log recorded them.
//
// Usage: signin_bench --origin https://127.0.0.1:P --ca FILE --refresh TOKEN [--write-curl FILE]

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "accounts/microsoft/chain.hpp"
#include "net/net.hpp"

namespace {

using nlohmann::json;
using namespace zorv;

// Always returns 1, so a caller can report the error and leave main with a failing exit status in
// one statement.
int fail(const std::string& message) {
    std::cerr << "signin_bench: " << message << "\n";
    return 1;
}

// Makes a double-quoted value for a curl config by putting a backslash before each quote or
// backslash: a"b\c becomes "a\"b\\c".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    std::string origin, ca_file, refresh, curl_file;
    // Options come in name and value pairs. The bound keeps argv[i + 1] in range, so a last name
    // without a value is skipped and its variable stays empty.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--origin") == 0) origin = argv[i + 1];
        else if (std::strcmp(argv[i], "--ca") == 0) ca_file = argv[i + 1];
        else if (std::strcmp(argv[i], "--refresh") == 0) refresh = argv[i + 1];
        else if (std::strcmp(argv[i], "--write-curl") == 0) curl_file = argv[i + 1];
    }
    if (origin.empty() || ca_file.empty() || refresh.empty())
        return fail("usage: signin_bench --origin URL --ca FILE --refresh TOKEN [--write-curl FILE]");
    std::ifstream ca_in(ca_file);
    std::stringstream ca;
    ca << ca_in.rdbuf();

    // The CA file is already read here, so the time covers building the client and the renewal.
    const auto started = std::chrono::steady_clock::now();
    net::ClientSettings settings = net::shared_client_settings();
    settings.extra_ca_pem = ca.str();
    accounts::microsoft::Services services;
    services.client = accounts::microsoft::chain_client(settings);
    // Filled by position, so the order has to follow the fields of Endpoints. All seven lead to
    // the one origin, the sixth with a slash added.
    services.endpoints = config::Endpoints{origin, origin, origin, origin, origin, origin + "/", origin};
    services.client_id = std::string(accounts::microsoft::registered_client_id());
    const auto signed_in = accounts::microsoft::refresh_sign_in(services, refresh);
    if (!signed_in) return fail(signed_in.error().code + " " + signed_in.error().detail.value_or(""));
    // Taken before the log is fetched, so --write-curl adds nothing to the measured time.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    if (!curl_file.empty()) {
        net::Request request;
        request.url = *net::parse_url(origin + "/_control/log");
        const auto log = services.client->send(request);
        if (!log || log->status != 200) return fail("the fake's log could not be read");
        const json requests = json::parse(log->body)["requests"];
        std::ofstream out(curl_file);
        bool first = true;
        for (const json& recorded : requests) {
            // Written before each request but the first, so six requests get five separators.
            // After "next" curl starts with fresh options, which is why each block repeats cacert,
            // fail and output.
            if (!first) out << "next\n";
            first = false;
            out << "url = " << quoted(origin + recorded["path"].get<std::string>()) << "\n";
            out << "request = " << quoted(recorded["method"].get<std::string>()) << "\n";
            out << "cacert = " << quoted(ca_file) << "\nsilent\nfail\noutput = \"/dev/null\"\n";
            out << "user-agent = " << quoted(std::string(net::user_agent)) << "\n";
            const json& headers = recorded["headers"];
            for (const char* name : {"content-type", "accept", "authorization"})
                if (headers.contains(name))
                    out << "header = " << quoted(std::string(name) + ": " + headers[name].get<std::string>()) << "\n";
            // An empty body gets no data-binary line, because that option makes curl add body
            // headers even when there is nothing to send.
            if (!recorded["body"].get<std::string>().empty())
                out << "data-binary = " << quoted(recorded["body"].get<std::string>()) << "\n";
        }
    }
    // Reached only when the renewal and any log request succeeded, so a failure there leaves
    // standard output empty.
    std::cout << json{{"seconds", seconds}, {"profile", signed_in->name}}.dump() << "\n";
    return 0;
}

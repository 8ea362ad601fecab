// The online session's opening under load and its idle cost, against the fake services program.
// Usage: online_session_bench --fake http://127.0.0.1:P [--step-ms 200] [--idle-seconds 300]
// Prints one opening's time, ten concurrent callers' total and WebSocket count, and the process's
// CPU share while one session sits idle.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "capes/online/session.hpp"
#include "net/net.hpp"

using namespace zorv;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A null body, the default, sends no body at all, while an empty JSON object is not null and is
// sent as one. Without an answer the whole program ends here with 1, so callers need no check of
// their own.
json call(const std::string& url, net::Method method = net::Method::Get, const json& body = nullptr) {
    net::Request request;
    request.method = method;
    request.url = *net::parse_url(url);
    if (!body.is_null()) request.body = net::json_body(body);
    const auto answer = net::http_client().send(request);
    if (!answer) {
        std::fprintf(stderr, "the fake did not answer %s\n", url.c_str());
        std::exit(1);
    }
    // With exceptions turned off, a body that is not JSON comes back as a discarded value instead
    // of throwing; the posts in main ignore what they get.
    return json::parse(answer->body, nullptr, false);
}

// RUSAGE_SELF sums the threads of the process, so work done by a session's background thread
// counts too. User and system time are added: 1 s + 2 s and 300000 + 900000 microseconds give 4.2.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
    std::string fake;
    int step_ms = 200, idle_seconds = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--fake") fake = argv[i + 1];
        else if (option == "--step-ms") step_ms = std::atoi(argv[i + 1]);
        else if (option == "--idle-seconds") idle_seconds = std::atoi(argv[i + 1]);
    }
    if (fake.empty()) {
        std::fputs("usage: online_session_bench --fake ORIGIN [--step-ms N] [--idle-seconds N]\n", stderr);
        return 2;
    }
    const accounts::OnlineIdentity identity{"Bench", "0b5e1b8e-3f7a-4c1e-9d55-6a3e4f1c2b7d", "bench-token"};
    // The fake gets the same name, id and token that the openings below use. The explicit array
    // call keeps this a list holding one object.
    call(fake + "/_control/session/accounts", net::Method::Post,
         json::array({{{"name", identity.name}, {"uuid", identity.uuid}, {"accessToken", identity.access_token}}}));
    call(fake + "/_control/online/script", net::Method::Post, {{"stepDelayMs", step_ms}});
    call(fake + "/_control/faults", net::Method::Post,
         {{"match", {{"path", "/session/minecraft/join"}}}, {"action", {{"delayHeadersMs", step_ms}}}});
    // Set before the first opening and before the caller threads start, since changing the
    // environment while other threads read it is not safe.
    setenv("ZORV_ONLINE_URL", call(fake + "/_control/online")["ws"].get<std::string>().c_str(), 1);
    setenv("ZORV_JOIN_URL", (fake + "/session/minecraft/join").c_str(), 1);

    // One caller alone.
    double one = 0;
    {
        capes::OnlineSessionCache cache;
        const auto start = Clock::now();
        if (!capes::get_online_session(cache, identity)) return 1;
        // Taken before the close, so closing is not part of the opening's time.
        one = since(start);
        capes::close_online_session(cache);
    }
    // Ten at once.
    const int before = call(fake + "/_control/online")["connections"].get<int>();
    double ten = 0;
    {
        // A fresh cache, so the ten callers find no session left from the single opening.
        capes::OnlineSessionCache cache;
        std::vector<std::thread> callers;
        int failed = 0;
        const auto start = Clock::now();
        for (int i = 0; i < 10; ++i)
            callers.emplace_back([&] {
                if (!capes::get_online_session(cache, identity)) ++failed;
            });
        for (auto& caller : callers) caller.join();
        ten = since(start);
        capes::close_online_session(cache);
        if (failed) return 1;
    }
    const int sockets = call(fake + "/_control/online")["connections"].get<int>() - before;
    // A ratio near 1 means the ten callers waited for one shared opening; ten openings in a row
    // would come near 10.
    std::printf("one opening: %.3f s; ten concurrent callers: %.3f s (ratio %.2f), WebSockets opened: %d\n", one, ten,
                ten / one, sockets);

    // An idle session: nothing but its keep-alive thread runs in this process.
    call(fake + "/_control/online/script", net::Method::Post, json::object());
    capes::SessionTimings timings;
    // Both limits lie beyond the measured sleep: for 300 s they are 360 s and 420 s.
    timings.idle = std::chrono::seconds(idle_seconds + 60);
    timings.max_expiry = std::chrono::seconds(idle_seconds + 120);
    capes::OnlineSessionCache cache;
    auto session = capes::get_online_session(cache, identity, timings);
    if (!session) return 1;
    // Read once the session is open, so the cost of opening it stays out: 0.03 s of CPU over 300 s
    // prints as 0.01%.
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    const double cpu = cpu_seconds() - cpu_before;
    const double wall = since(start);
    std::printf("idle session for %.0f s: %.4f s of CPU, %.4f%% of one core (alive: %s)\n", wall, cpu,
                100.0 * cpu / wall, (*session)->alive() ? "yes" : "no");
    capes::close_online_session(cache);
    return 0;
}

// The server list's two loads.
//
//   servers_bench storm   100 pings at once (70 fast, 20 slow at 1 to 3 s, 10 that accept and never
//                         answer) through the launcher's ping jobs, while a probe keeps handing
//                         trivial work to the command pool every 10 ms; against one ping of the
//                         fast server alone.
//   servers_bench nbt     servers.dat of 1,000 and 10,000 servers read and rewritten, per server.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <unistd.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/core.hpp"
#include "fakes/fake_status_server.hpp"
#include "servers/server_commands.hpp"
#include "shell/blocking_pool.hpp"

using Clock = std::chrono::steady_clock;
using namespace zorv;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Takes one fast ping as the baseline, starts the probe thread, then launches all the pings and
// waits until each has called back. The probe's delays are evaluated only after its thread has
// been joined.
int storm() {
    fakes::FakeStatusServer fast(fakes::StatusScript{});
    // Held by pointer, so a server stays where it is when the vector grows.
    std::vector<std::unique_ptr<fakes::FakeStatusServer>> slow;
    for (int delay : {1000, 2000, 3000}) {
        fakes::StatusScript script;
        script.answer_delay = std::chrono::milliseconds(delay);
        slow.push_back(std::make_unique<fakes::FakeStatusServer>(script));
    }
    fakes::StatusScript quiet;
    quiet.silent = true;
    fakes::FakeStatusServer silent(quiet);
    const auto address = [](const fakes::FakeStatusServer& server) { return "127.0.0.1:" + std::to_string(server.port()); };

    auto core = std::make_shared<Core>(config::Config{}, accounts::AccountStore{});
    const auto one = Clock::now();
    // The comma expression prints the message and yields 1 as the exit code.
    if (!servers::ping_server(address(fast)).online) return std::puts("the fast server did not answer"), 1;
    const double single = seconds(Clock::now() - one);

    std::vector<std::string> targets;
    for (int i = 0; i < 70; ++i) targets.push_back(address(fast));
    // Going round the three slow servers gives 7 pings at 1 s, 7 at 2 s and 6 at 3 s.
    for (int i = 0; i < 20; ++i) targets.push_back(address(*slow[static_cast<std::size_t>(i % 3)]));
    for (int i = 0; i < 10; ++i) targets.push_back(address(silent));

    // Guards the two counters, which the ping callbacks change; the probe's flag is atomic because
    // it is read without this lock.
    std::mutex mutex;
    std::condition_variable done;
    std::size_t answered = 0;
    std::size_t online = 0;
    std::atomic<bool> probing{true};
    shell::BlockingPool pool;
    // Filled by the probe thread alone and read after its join, so it needs no lock.
    std::vector<double> probe_ms;
    std::thread probe([&] {
        while (probing) {
            std::promise<Clock::time_point> ran;
            auto when = ran.get_future();
            const auto asked = Clock::now();
            // When the pool refuses the job, the loop must end before the get below, which would
            // wait for a value nobody sets.
            if (!pool.spawn([&ran] { ran.set_value(Clock::now()); })) break;
            // Measures from handing the job over to its start. The get also keeps the promise
            // alive until the job has set it, and leaves at most one probe job outstanding.
            probe_ms.push_back(std::chrono::duration<double, std::milli>(when.get() - asked).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const auto start = Clock::now();
    for (const std::string& target : targets) {
        // The callback holds references to locals of this function, so the wait below must see
        // every answer before they go away.
        const auto started = servers::start_server_ping(*core, target, [&](servers::ServerStatus status) {
            std::lock_guard lock(mutex);
            // Offline results count as answers too; otherwise the silent servers would keep the
            // wait from ending.
            ++answered;
            online += status.online ? 1 : 0;
            done.notify_all();
        });
        if (!started) return std::puts("a ping could not start"), 1;
    }
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so answers that came in before this point are
        // not missed.
        done.wait(lock, [&] { return answered == targets.size(); });
    }
    const double all = seconds(Clock::now() - start);
    probing = false;
    probe.join();
    std::ranges::sort(probe_ms);
    // The times are sorted, so 300 samples give index 297; the index stays below the size for any
    // count above zero.
    const double p99 = probe_ms.empty() ? 0 : probe_ms[probe_ms.size() * 99 / 100];
    const double worst = probe_ms.empty() ? 0 : probe_ms.back();
    std::printf("one fast ping            %.4f s\n", single);
    std::printf("100 pings, all answered  %.3f s  (%zu online; the silent ones' read limit is 4 s)\n", all, online);
    std::printf("pool probe during storm  %zu samples, p99 %.2f ms, max %.2f ms (goal < 50 ms)\n", probe_ms.size(), p99,
                worst);
    core->jobs.stop();
    return 0;
}

// Builds the server entries in memory. The 400-character icon dominates their size: 1,000 servers
// carry 400,000 bytes of icons alone.
std::vector<servers::NbtTag> servers_of(int count) {
    std::vector<servers::NbtTag> out;
    for (int i = 0; i < count; ++i) {
        servers::NbtCompound server;
        server.entries.push_back({"name", servers::NbtTag{servers::nbt_string("Server " + std::to_string(i))}});
        server.entries.push_back({"ip", servers::NbtTag{servers::nbt_string("s" + std::to_string(i) + ".example.test")}});
        server.entries.push_back({"icon", servers::NbtTag{servers::NbtString{std::string(400, 'A')}}});
        server.entries.push_back({"acceptTextures", servers::NbtTag{std::int8_t{1}}});
        out.push_back(servers::NbtTag{std::move(server)});
    }
    return out;
}

int nbt() {
    // The process id keeps runs at the same time out of each other's folder.
    const auto root = std::filesystem::temp_directory_path() / ("servers-bench-" + std::to_string(::getpid()));
    for (const int count : {1000, 10000}) {
        const auto elements = servers_of(count);
        // Writing the first file and reading its size happen before the clock starts, so only the
        // reorders are timed.
        if (!servers::write_servers_dat(root, elements)) return std::puts("could not write"), 1;
        const auto bytes = std::filesystem::file_size(servers::servers_dat_path(root));
        constexpr int rounds = 5;
        const auto start = Clock::now();
        for (int round = 0; round < rounds; ++round) {
            // A reorder reads, rewrites and reads back the whole file.
            if (!servers::reorder_servers(root, {"s1.example.test"})) return std::puts("could not reorder"), 1;
        }
        const double each = seconds(Clock::now() - start) / rounds;
        // For five rounds in 0.5 s each is 0.1 s, which over 10,000 servers prints as 10 us per
        // server.
        std::printf("%5d servers, %8ju bytes: read + write + read back %.4f s, %.2f us per server\n", count,
                    static_cast<std::uintmax_t>(bytes), each, each / count * 1e6);
    }
    std::filesystem::remove_all(root);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "storm") return storm();
    if (mode == "nbt") return nbt();
    std::puts("usage: servers_bench storm|nbt");
    return 2;
}

// Feeds a file of game output through the launch log as the game's output reader does: split into
// lines, classified, masked (the session's secrets, then the three token patterns), written to
// launch.log, kept in the ring and sent as a "log" event to a host that drops it. Prints
//   {"seconds":S,"lines":N}
//
// Usage: launch_log_bench --lines FILE --secret TEXT   (ZORV_DATA_ROOT chooses where launch.log goes)

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench_host.hpp"
#include "core/core.hpp"
#include "launch_log/launch_log.hpp"
#include "launch/session/session.hpp"

int main(int argc, char** argv) {
    std::string lines_file, secret;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--lines") lines_file = argv[i + 1];
        if (option == "--secret") secret = argv[i + 1];
    }
    if (lines_file.empty()) {
        std::cerr << "usage: launch_log_bench --lines FILE [--secret TEXT]\n";
        return 2;
    }
    std::ifstream in(lines_file, std::ios::binary);
    if (!in) {
        std::cerr << "launch_log_bench: cannot read " << lines_file << "\n";
        return 1;
    }

    BenchHost host;
    zorv::Core core(zorv::config::Config{}, zorv::accounts::AccountStore{});
    zorv::launch_log::begin_launch_session(core);
    if (!secret.empty()) zorv::launch_log::add_session_secrets(core, {secret});

    const auto started = std::chrono::steady_clock::now();
    zorv::launch::OutputLines reader;
    std::vector<char> buffer(65536);
    std::size_t count = 0;
    const auto log = [&](const std::string& line) {
        zorv::launch_log::launch_log(host, core, zorv::launch::classify_output_line(line, false), "OUT " + line);
        ++count;
    };
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        for (const std::string& line : reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount()))))
            log(line);
    }
    if (auto last = reader.finish()) log(*last);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "{\"seconds\":" << seconds << ",\"lines\":" << count << "}\n";
    return 0;
}

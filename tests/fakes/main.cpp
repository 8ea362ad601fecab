// zorv-fake-services: the fake outside services as a program, for whole-program tests and demos.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"
#include "fakes/game_release.hpp"

namespace {

constexpr const char* usage =
    "Usage: zorv-fake-services [options]\n"
    "\n"
    "Serves the launcher's fake outside services on 127.0.0.1 over HTTP and HTTPS (and over HTTP on\n"
    "[::1] when the machine has it) until SIGTERM or SIGINT. The HTTPS certificate is signed by a\n"
    "throwaway CA made at start; trust it only in tests (ZORV_TEST_CA_FILE in a test build).\n"
    "On start it prints one JSON line: {\"http\":P,\"https\":Q,\"http6\":R,\"ca\":\"FILE\"}.\n"
    "\n"
    "Options:\n"
    "  --port N          HTTP port (default 0: any free port)\n"
    "  --https-port N    HTTPS port (default 0: any free port)\n"
    "  --no-https        no HTTPS listener\n"
    "  --no-ipv6         no listener on [::1]\n"
    "  --modules A,B     serve only these modules (default: all)\n"
    "  --ca-file FILE    write the CA certificate (PEM) here (default: a file in a fresh temporary folder)\n"
    "  --port-file FILE  also write the JSON line to FILE, complete or not at all, once listening\n"
    "  --help            this text\n"
    "\n"
    "       zorv-fake-services gen --out DIR [--profile tiny|realistic] [--seed N] [--scale 0.001..1]\n"
    "                              [--channel NAME] [--version TEXT] [--bootstrap yes|no] [--urls relative|absolute]\n"
    "\n"
    "Writes a deterministic game release into DIR (manifest.json, objects/, bootstrap/, SHA256SUMS,\n"
    "urls.curl, release.json) and prints release.json. Serve it with POST /_control/game/load.\n"
    "\n";

// Takes a decimal number from 0 to 65535 and leaves `port` alone on failure. The end pointer
// rejects both "" and "80a"; 65536 fails the range check.
bool parse_port(const char* text, int& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

// Writes beside the target and then renames over it in one step, so a reader sees the old file or
// the complete new one. Sharing the folder keeps both names on one file system, which rename
// needs. The process id keeps two running programs from using the same temporary file.
bool write_whole(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path temporary = path.string() + ".tmp-" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // A failed open leaves the stream in a failed state, so this one check covers opening as
        // well as writing. The end of the scope closes the file before the rename.
        if (!out.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

// Cuts at commas and drops empty parts: "a,,b," gives a and b.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    // After a trailing comma `start` equals the size; substr allows that and gives an empty part.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty()) parts.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// Runs the gen command. Returns 2 for a usage mistake, 1 when the generation fails and 0 once the
// release info is printed.
int generate(int argc, char** argv) {
    zorv::fakes::ReleaseOptions options;
    std::string out;
    // Starts after the program name and "gen". Options come in pairs with their values, so a last
    // argument standing alone is reported before its name is looked at.
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc) {
            std::cerr << "zorv-fake-services gen: " << argument << " needs a value\n";
            return 2;
        }
        const std::string value = argv[++i];
        if (argument == "--out") out = value;
        else if (argument == "--profile") options.profile = value;
        else if (argument == "--seed") options.seed = std::strtoull(value.c_str(), nullptr, 10);
        else if (argument == "--scale") options.scale = std::strtod(value.c_str(), nullptr);
        else if (argument == "--channel") options.channel = value;
        else if (argument == "--version") options.version = value;
        else if (argument == "--bootstrap") options.bootstrap = value != "no";
        else if (argument == "--urls") options.absolute_urls = value == "absolute";
        else {
            std::cerr << "zorv-fake-services gen: unknown option " << argument << "\n";
            return 2;
        }
    }
    if (out.empty()) {
        std::cerr << "zorv-fake-services gen: --out DIR is required\n";
        return 2;
    }
    auto info = zorv::fakes::generate_release(out, options);
    if (!info) {
        std::cerr << "zorv-fake-services gen: " << info.error() << "\n";
        return 1;
    }
    std::cout << info->dump() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "gen") return generate(argc, argv);
    zorv::fakes::FakeOptions options;
    std::string ca_file, port_file;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option without its value, or a port that parse_port() rejects, matches no branch and
        // reaches the final else: "--port 70000" is reported there and exits with 2.
        const bool has_value = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            std::cout << usage << zorv::fakes::FakeServices::describe();
            return 0;
        } else if (argument == "--port" && has_value && parse_port(argv[i + 1], options.http_port)) {
            ++i;
        } else if (argument == "--https-port" && has_value && parse_port(argv[i + 1], options.https_port)) {
            ++i;
        } else if (argument == "--no-https") {
            options.https = false;
        } else if (argument == "--no-ipv6") {
            options.ipv6 = false;
        } else if (argument == "--modules" && has_value) {
            options.modules = split(argv[++i]);
        } else if (argument == "--ca-file" && has_value) {
            ca_file = argv[++i];
        } else if (argument == "--port-file" && has_value) {
            port_file = argv[++i];
        } else {
            std::cerr << "zorv-fake-services: unknown or incomplete option: " << argument << "\n\n" << usage;
            return 2;
        }
    }

    // Signals are taken by sigwait below, so block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // New threads inherit this mask, so neither signal ends the program by its default action. One
    // that arrives during start-up stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto fake = zorv::fakes::FakeServices::start(options);
    if (!fake) {
        std::cerr << "zorv-fake-services: " << fake.error() << "\n";
        return 1;
    }

    // Set only when the program makes the folder itself, and the clean-up at the end goes by that;
    // a file named with --ca-file is left in place.
    std::filesystem::path own_folder;
    if (options.https) {
        if (ca_file.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "zorv-fake-ca-XXXXXX").string();
            // mkdtemp replaces the X's in the string itself, so `pattern` holds the real folder
            // name afterwards.
            if (mkdtemp(pattern.data()) == nullptr) {
                std::cerr << "zorv-fake-services: could not make a temporary folder\n";
                return 1;
            }
            own_folder = pattern;
            ca_file = (own_folder / "ca.pem").string();
        }
        if (!write_whole(ca_file, (*fake)->ca_pem())) {
            std::cerr << "zorv-fake-services: could not write " << ca_file << "\n";
            return 1;
        }
    }

    nlohmann::json ports = {{"http", (*fake)->http_port()}};
    if (options.https) ports["https"] = (*fake)->https_port();
    // The key is left out when there is no IPv6 port, so a reader has to test for it.
    if ((*fake)->ipv6_port()) ports["http6"] = (*fake)->ipv6_port();
    if (options.https) ports["ca"] = ca_file;
    const std::string line = ports.dump() + "\n";
    // Without the flush the line could sit in the buffer while the program waits for a signal, and
    // a parent reading it through a pipe would wait too.
    std::cout << line << std::flush;
    // Comes after the CA file is in place, so whoever waits for the port file can open the CA it
    // names at once.
    if (!port_file.empty() && !write_whole(port_file, line)) {
        std::cerr << "zorv-fake-services: could not write " << port_file << "\n";
        return 1;
    }

    int received = 0;
    // Holds the main thread here until one of the two signals comes; both lead to the same orderly
    // stop.
    sigwait(&signals, &received);
    (*fake)->stop();
    if (!own_folder.empty()) {
        // A folder that cannot be removed does not change the exit status.
        std::error_code ignored;
        std::filesystem::remove_all(own_folder, ignored);
    }
    return 0;
}

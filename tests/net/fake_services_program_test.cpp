#include <csignal>
#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "net/net.hpp"
#include "testing/testing.hpp"

namespace zorv::net {
namespace {

using namespace std::chrono_literals;

const char* program() { return ZORV_FAKE_SERVICES_PROGRAM; }

// The program, started with its output going to a file; killed if a test leaves it running.
class Program {
public:
    Program(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
        pid_ = fork();
        if (pid_ == 0) {
            std::FILE* out = std::freopen(output.c_str(), "w", stdout);
            if (out == nullptr) _exit(126);
            dup2(fileno(stdout), STDERR_FILENO);
            std::vector<char*> argv{const_cast<char*>(program())};
            for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(program(), argv.data());
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !exit_status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }

    // The exit status once the process has ended within the deadline, else nothing.
    std::optional<int> wait_for_exit(std::chrono::milliseconds deadline) {
        int status = 0;
        testing::wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, deadline);
        if (WIFEXITED(status) || WIFSIGNALED(status))
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> exit_status_;
};

TEST(FakeServicesProgram, HelpDocumentsRoutesAndControlApi) {
    testing::TempDir folder;
    Program child({"--help"}, folder / "out");
    ASSERT_EQ(child.wait_for_exit(10s), 0);
    const std::string help = testing::read_file(folder / "out");
    for (const char* expected : {"--port-file", "--https-port", "SIGTERM", "/_control/faults", "/_control/log",
                                 "/_control/reset", "truncateAfter", "stallAfter", "/redirect/{n}", "/redirect-to",
                                 "/flaky/{id}", "/truncated", "/slow", "/big", "/status/{n}", "/empty", "/text"})
        EXPECT_NE(help.find(expected), std::string::npos) << expected;
}

TEST(FakeServicesProgram, ServesTakesFaultsAndStopsOnSigterm) {
    testing::TempDir folder;
    const auto port_file = folder / "ports.json";
    Program child({"--port-file", port_file.string()}, folder / "out");
    ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(port_file); }, 10s))
        << testing::read_file(folder / "out");
    const auto ports = nlohmann::json::parse(testing::read_file(port_file), nullptr, false);
    ASSERT_TRUE(ports.is_object() && ports.contains("http") && ports.contains("https") && ports.contains("ca"));
    const std::string http = "http://127.0.0.1:" + std::to_string(ports["http"].get<int>());
    const std::string https = "https://127.0.0.1:" + std::to_string(ports["https"].get<int>());
    const auto ca_file = ports["ca"].get<std::string>();

    ClientSettings settings;
    settings.extra_ca_pem = testing::read_file(ca_file);
    auto client = HttpClient::build(settings);
    ASSERT_TRUE(client);
    auto send = [&](Method method, const std::string& url, std::optional<Body> body = std::nullopt) {
        Request request;
        request.method = method;
        request.url = parse_url(url).value_or(Url{});
        request.body = std::move(body);
        return (*client)->send(request);
    };

    auto text = send(Method::Get, https + "/text");
    ASSERT_TRUE(text) << text.error().text;
    EXPECT_EQ(text->status, 200);

    auto rule = send(Method::Post, http + "/_control/faults",
                     json_body({{"match", {{"path", "/text"}}}, {"times", 1}, {"action", {{"status", 503}}}}));
    ASSERT_TRUE(rule && rule->status == 200) << (rule ? rule->body : rule.error().text);
    auto faulted = send(Method::Get, http + "/text");
    ASSERT_TRUE(faulted);
    EXPECT_EQ(faulted->status, 503);

    auto log = send(Method::Get, http + "/_control/log?since=2");
    ASSERT_TRUE(log && log->status == 200);
    const auto entries = nlohmann::json::parse(log->body, nullptr, false);
    ASSERT_TRUE(entries.is_object() && entries["requests"].size() == 1u) << log->body;
    EXPECT_EQ(entries["requests"][0]["status"], 503);
    EXPECT_EQ(entries["requests"][0]["fault"], "status");
    EXPECT_EQ(entries["requests"][0]["headers"]["user-agent"], "ZorvLauncher/2.0.9");

    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    EXPECT_EQ(child.wait_for_exit(10s), 0);
    EXPECT_FALSE(std::filesystem::exists(ca_file)) << "the throwaway CA stays behind";
    EXPECT_FALSE(send(Method::Get, http + "/text").has_value());
}

TEST(FakeServicesProgram, RefusesUnknownOptions) {
    testing::TempDir folder;
    Program child({"--bogus"}, folder / "out");
    EXPECT_EQ(child.wait_for_exit(10s), 2);
    EXPECT_NE(testing::read_file(folder / "out").find("Usage:"), std::string::npos);
}

}  // namespace
}  // namespace zorv::net

// The address lookup on its real path: the system's resolv.conf, a query over UDP to port 53 of a
// real name server (dnsmasq), then the status ping through the C library's resolver. It all runs
// in a copy of this program inside network and mount namespaces of its own: only loopback exists
// there, and the resolv.conf it reads is a temporary file mounted over /etc/resolv.conf in that
// mount namespace alone.

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "fakes/fake_status_server.hpp"
#include "os/process.hpp"
#include "servers/ping.hpp"
#include "testing/testing.hpp"

extern char** environ;

namespace zorv::servers {
namespace {

using namespace std::chrono_literals;
using fakes::FakeStatusServer;
using fakes::Handshake;
using zorv::testing::read_file;
using zorv::testing::TempDir;
using zorv::testing::wait_until;
using zorv::testing::write_file;

// Set only for the copy inside the namespaces: the path of dnsmasq.
constexpr const char* inside_variable = "ZORV_NAME_SERVER_TEST_DNSMASQ";
constexpr int no_namespaces_exit = 77;

bool enter_namespaces() {
    // Private propagation, so the mount over resolv.conf never reaches the outer namespace.
    return ::unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Why fresh namespaces can't be had here, or nothing when they can.
std::optional<std::string> namespaces_unavailable() {
    const pid_t child = ::fork();
    if (child == 0) _exit(enter_namespaces() ? 0 : errno & 0xFF);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return "fork failed";
    if (!WIFEXITED(status)) return "the probe died";
    if (WEXITSTATUS(status) != 0) return std::strerror(WEXITSTATUS(status));
    return std::nullopt;
}

// A program with its standard output and error in a file; it dies with the test, and is ended
// when it goes out of scope.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::filesystem::path& output, bool own_namespaces) {
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envs;
        for (const auto& entry : env) envs.push_back(const_cast<char*>(entry.c_str()));
        envs.push_back(nullptr);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            if (own_namespaces && !enter_namespaces()) _exit(no_namespaces_exit);
            ::execve(args[0], args.data(), envs.data());
            _exit(127);
        }
        ::close(out);
    }
    ~Child() {
        if (pid_ <= 0 || exit_) return;
        ::kill(pid_, SIGTERM);
        if (!wait_for_exit(5s)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }

    // The exit status (128 + signal when killed) once it has ended, else nothing.
    std::optional<int> exited() {
        int status = 0;
        if (!exit_ && pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_)
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_;
    }
    std::optional<int> wait_for_exit(std::chrono::milliseconds deadline) {
        wait_until([&] { return exited().has_value(); }, deadline);
        return exit_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> exit_;
};

std::vector<std::string> environment_with(const std::string& entry) {
    std::vector<std::string> out{entry};
    for (char** at = environ; *at; ++at) out.emplace_back(*at);
    return out;
}

bool bring_up_loopback() {
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = socket >= 0 && ::ioctl(socket, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(socket, SIOCSIFFLAGS, &request) == 0;
    if (socket >= 0) ::close(socket);
    return up;
}

std::string namespace_of(const std::string& pid) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + pid + "/ns/mnt", error).string();
}

// A file mounted over another one until scope end.
class BindMount {
public:
    BindMount(const std::filesystem::path& source, std::filesystem::path target) : target_(std::move(target)) {
        mounted_ = ::mount(source.c_str(), target_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount() {
        if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    [[nodiscard]] bool mounted() const { return mounted_; }

private:
    std::filesystem::path target_;
    bool mounted_ = false;
};

// dnsmasq on port 53 of 127.0.0.1 and ::1, knowing only names under "test": two SRV records for
// play.test (priority 10, then 5 on the status server's port); for big.test eleven, too long for
// one datagram together, the best one last; addresses for play.test, plain.test, big.test and
// their subdomains; and a name error for every other name.
class NameServer {
public:
    NameServer(const std::string& program, const TempDir& dir, std::uint16_t srv_port)
        : log_(dir / "dnsmasq.log"),
          child_(arguments(program, dir, srv_port), environment_with("LC_ALL=C"), dir / "dnsmasq.out", false) {}

    [[nodiscard]] bool started() const { return child_.started(); }
    [[nodiscard]] std::optional<int> exited() { return child_.exited(); }
    [[nodiscard]] std::string log() const { return read_file(log_); }

    // The query lines logged since the last call. A lookup of a marker name closes the span: the
    // log is written in order, so once the marker is in it, so is every query before it.
    std::string queries_since_last_call() {
        const std::string marker = "mark" + std::to_string(++marks_) + ".test";
        (void)resolve_server_address(marker);
        const std::string line = "query[SRV] _minecraft._tcp." + marker + " ";
        std::string text;
        std::size_t found = std::string::npos;
        wait_until([&] {
            text = log();
            found = text.find(line, consumed_);
            return found != std::string::npos;
        });
        if (found == std::string::npos) return "(the marker " + marker + " never reached the log)";
        std::string span = text.substr(consumed_, found - consumed_);
        consumed_ = found + line.size();
        return span;
    }

private:
    std::vector<std::string> arguments(const std::string& program, const TempDir& dir, std::uint16_t srv_port) const {
        std::vector<std::string> out{program, "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                                     "--pid-file=" + (dir / "dnsmasq.pid").string(), "--user=root", "--group=root",
                                     "--listen-address=127.0.0.1,::1", "--bind-interfaces", "--port=53",
                                     "--log-facility=" + log_.string(), "--log-queries",
                                     "--srv-host=_minecraft._tcp.play.test,other.play.test,25600,10,0",
                                     "--srv-host=_minecraft._tcp.play.test,mc.play.test," + std::to_string(srv_port) + ",5,0"};
        for (int i = 0; i < 10; ++i)
            out.push_back("--srv-host=_minecraft._tcp.big.test,backup-" + std::to_string(i) +
                          ".with-a-rather-long-host-name.big.test," + std::to_string(26000 + i) + "," +
                          std::to_string(50 + i) + ",0");
        out.push_back("--srv-host=_minecraft._tcp.big.test,best.big.test," + std::to_string(srv_port) + ",1,0");
        for (const char* name : {"play.test", "plain.test", "big.test"})
            out.push_back("--address=/" + std::string(name) + "/127.0.0.1");
        out.emplace_back("--local=/test/");
        return out;
    }

    std::filesystem::path log_;
    Child child_;
    int marks_ = 0;
    std::size_t consumed_ = 0;
};

constexpr const char* status_json = R"({"version":{"name":"1.8.9","protocol":47},"players":{"max":20,"online":3},"description":"hi"})";

void run_inside_namespaces(const std::string& dnsmasq) {
    // Only ever in a mount namespace of its own: the system's resolv.conf stays untouched.
    ASSERT_NE(namespace_of("self"), namespace_of("1"));
    ASSERT_TRUE(bring_up_loopback()) << std::strerror(errno);

    TempDir dir;
    const std::string conf = "# this test's own\r\nsearch test\noptions ndots:1 timeout:1 attempts:1\nnameserver 127.0.0.1\n";
    write_file(dir / "resolv.conf", conf);
    const BindMount mount(dir / "resolv.conf", "/etc/resolv.conf");
    ASSERT_TRUE(mount.mounted()) << std::strerror(errno);
    ASSERT_EQ(read_file("/etc/resolv.conf"), conf);

    fakes::StatusScript script;
    script.status_json = status_json;
    FakeStatusServer srv_target(script);
    // The game's default port is free here: nothing else lives in this network namespace.
    FakeStatusServer on_default_port(script, "127.0.0.1", default_port);

    NameServer dns(dnsmasq, dir, srv_target.port());
    ASSERT_TRUE(dns.started());
    const Resolved srv_found{"mc.play.test", srv_target.port()};
    ResolveSeams quick;
    quick.nameserver_wait = 100ms;
    ASSERT_TRUE(wait_until([&] { return dns.exited() || resolve_server_address("play.test", quick) == srv_found; }))
        << "dnsmasq never answered: " << read_file(dir / "dnsmasq.out") << dns.log();
    ASSERT_FALSE(dns.exited()) << read_file(dir / "dnsmasq.out");
    (void)dns.queries_since_last_call();

    struct Row {
        std::string address;
        Result<Resolved> resolved;
        FakeStatusServer* reached;  // none: the ping finds no server
        bool asks_srv;
    };
    const Row rows[] = {
        {"play.test", srv_found, &srv_target, true},  // the lower priority of two
        {"big.test", Resolved{"best.big.test", srv_target.port()}, &srv_target, true},  // cut, then over TCP
        {"plain.test", Resolved{"plain.test", 25565}, &on_default_port, true},  // no SRV record: a name error
        {"missing.test", Resolved{"missing.test", 25565}, nullptr, true},  // no such name at all
        {"play.test:25565", Resolved{"play.test", 25565}, &on_default_port, false},
        {"play.test:0", std::unexpected(app_error("server.badAddress")), nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(resolve_server_address(row.address), row.resolved);
        const std::size_t before = row.reached ? row.reached->handshakes().size() : 0;
        const ServerStatus status = ping_server(row.address);
        if (row.reached) {
            EXPECT_TRUE(status.online);
            EXPECT_EQ(status.version, "1.8.9");
            EXPECT_EQ(status.players, 3);
            const auto handshakes = row.reached->handshakes();
            ASSERT_EQ(handshakes.size(), before + 1);
            EXPECT_EQ(handshakes.back(), (Handshake{47, row.resolved->host, row.resolved->port, 1, true}));
        } else {
            EXPECT_EQ(status, ServerStatus{});
        }
        const std::string queries = dns.queries_since_last_call();
        EXPECT_EQ(queries.find("query[SRV]") != std::string::npos, row.asks_srv) << queries;
    }

    // The nameservers are asked in file order: one that never answers costs its 2 seconds, then
    // the next one (over IPv6) is asked.
    write_file(dir / "resolv.conf", "nameserver 127.0.0.2\nnameserver ::1\n");
    EXPECT_EQ(resolve_server_address("play.test"), srv_found);
    write_file(dir / "resolv.conf", conf);
    const std::string queries = dns.queries_since_last_call();
    EXPECT_NE(queries.find("query[SRV] _minecraft._tcp.play.test from ::1"), std::string::npos) << queries;
}

TEST(RealNameServer, TheLookupAsksTheSystemsNameServerAndThePingFollowsIt) {
    if (const char* dnsmasq = std::getenv(inside_variable)) {
        run_inside_namespaces(dnsmasq);
        return;
    }
    const char* path = std::getenv("PATH");
    const auto dnsmasq = os::find_program("dnsmasq", std::string(path ? path : "") + ":/usr/sbin:/sbin");
    if (!dnsmasq) GTEST_SKIP() << "dnsmasq is not installed (scripts/install-deps installs it)";
    if (!std::filesystem::exists("/etc/resolv.conf")) GTEST_SKIP() << "there is no /etc/resolv.conf to mount over";
    if (const auto why = namespaces_unavailable())
        GTEST_SKIP() << "no network and mount namespaces of its own here (root is needed): " << *why;

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    TempDir dir;
    Child inside({"/proc/self/exe", std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                 environment_with(std::string(inside_variable) + "=" + dnsmasq->string()), dir / "inside.txt", true);
    ASSERT_TRUE(inside.started());
    const auto exit = inside.wait_for_exit(120s);
    const std::string output = read_file(dir / "inside.txt");
    ASSERT_TRUE(exit) << "still running after two minutes:\n" << output;
    ASSERT_NE(*exit, no_namespaces_exit) << "the namespaces could not be entered";
    EXPECT_EQ(*exit, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace zorv::servers

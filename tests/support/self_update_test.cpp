// The self-update against the fake feed and installer host. Every program file it touches is a
// stand-in copied into the case's own temporary folder; the build's own files are never named.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include <gtest/gtest.h>
#include <httplib.h>

#include "accounts/accounts.hpp"
#include "core/core.hpp"
#include "core/taskbar.hpp"
#include "fakes/fake_services.hpp"
#include "game/files/download.hpp"
#include "support/self_update.hpp"
#include "support/update.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"
#include "text/hash.hpp"

// Passed on by Child, so a spawned program sees the variables SetUp has put in place, FAKE_OUT
// among them.
extern char** environ;

namespace zorv::support {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::wait_until;
using zorv::testing::write_file;

// offer() puts this path into the feed's installer object, and the cases count the requests to it
// to tell whether a job went to the host.
constexpr std::string_view installer_path = "/launcher/installer.AppImage";

// Only a to f are changed, which is enough for a hex digest; other characters pass through.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A child process the test owns: started, signalled and reaped by its pid only.
class Child {
public:
    // The first argument is both the path to run and argv[0]; it is not looked up in PATH, and the
    // list must not be empty. The texts are copied because argv needs writable char pointers, and
    // the copies live until posix_spawn has returned. A failed spawn leaves pid_ at -1, so alive()
    // is false and stop() does nothing.
    explicit Child(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        std::vector<std::string> texts = args;
        for (auto& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, texts.front().c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    [[nodiscard]] pid_t pid() const { return pid_; }
    // Signal 0 delivers nothing and only asks whether the pid exists. The test for a positive pid
    // has to come first, as kill() takes -1 to mean every process it may signal.
    [[nodiscard]] bool alive() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }
    // Ends and reaps it: a zombie would still count as alive to the restart's wait.
    void stop() {
        // Without this return a second stop(), such as the destructor's after an explicit one,
        // would send SIGKILL to pid -1, which means every process the user may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        // A signal can interrupt the wait before the child is reaped, so EINTR tries again.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Once reaped, the number may be given to another process, so it is forgotten at once.
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Gives each case a program file in a temporary folder, a fake host and a fresh Core. A case calls
// offer() to have an update found, start_update() with seams() to run the job, and wait_for_end()
// before it looks at the results. Events and exit requests arrive while the test's own thread is
// waiting, so both are recorded under mutex_.
class SelfUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = fakes::FakeServices::start({.https = false, .ipv6 = false, .modules = {"update"}});
        ASSERT_TRUE(started.has_value()) << started.error();
        fake_ = std::move(*started);

        // The stand-ins: the old program file is the fake app with a tail of its own, the new one
        // the fake app as built. Both are ELF files that run.
        new_program_ = read_file(ZORV_UPDATE_FAKE_APP);
        // Bytes after the end of an ELF file do not stop it from running, so the tail only makes
        // the two programs differ in content.
        old_program_ = new_program_ + std::string("the old launcher");
        write_file(appimage(), old_program_);
        std::filesystem::permissions(appimage(), std::filesystem::perms(0755));
        // Both sides are made canonical so that a symlink in the temporary path cannot upset the
        // comparison, and the added slash keeps a sibling folder whose name merely begins the same
        // from matching.
        const auto real = std::filesystem::canonical(appimage()).string();
        ASSERT_TRUE(real.starts_with(std::filesystem::canonical(tmp_.path()).string() + "/"))
            << "the self-update may only ever replace a file in the case's own folder";

        env_.emplace_back(std::make_unique<ScopedEnv>("ZORV_UPDATE_URL", fake_->http_origin() + "/launcher/latest.json"));
        env_.emplace_back(std::make_unique<ScopedEnv>("ZORV_DATA_ROOT", (tmp_ / "data").string()));
        // This is the file the update replaces. APPDIR and ARGV0 are set as well so that a case
        // can see them removed again for the restarted program.
        env_.emplace_back(std::make_unique<ScopedEnv>("APPIMAGE", real));
        env_.emplace_back(std::make_unique<ScopedEnv>("APPDIR", (tmp_ / "mount").string()));
        env_.emplace_back(std::make_unique<ScopedEnv>("ARGV0", "Zorv.AppImage"));
        // The fake app writes its report here when it is started without --sleep, so the marker's
        // existence means that the new program has run.
        env_.emplace_back(std::make_unique<ScopedEnv>("FAKE_OUT", marker().string()));
        // The taskbar state is reached without a Core or a host, so it is cleared here of what an
        // earlier case left.
        taskbar_progress().forget();
        host_->on_event([this](const std::string& name, const nlohmann::ordered_json& payload) {
            if (name != "update-event") return;
            std::lock_guard lock(mutex_);
            updates_.push_back({payload, std::chrono::steady_clock::now()});
        });
    }

    void TearDown() override {
        // A job still running after a failed assertion must not outlive what it uses.
        cancel_update(*core_);
        // Members are destroyed in reverse order of declaration, so updates_ and mutex_, which the
        // event callback uses, go before core_ and host_. The jobs therefore have to be stopped
        // here and not left to the destructors.
        core_->jobs.stop();
    }

    [[nodiscard]] std::filesystem::path appimage() const { return tmp_ / "app" / "Zorv.AppImage"; }
    [[nodiscard]] std::filesystem::path marker() const { return tmp_ / "started.txt"; }

    // The feed offers 2.1.0 with this installer; the check finds it.
    void offer(const std::string& installer, std::string sha256 = {}) {
        // An empty digest means the true one; a case passes its own to change the letter case or
        // to make the check fail.
        if (sha256.empty()) sha256 = text::sha256_hex(installer);
        httplib::Client client("127.0.0.1", fake_->http_port());
        // A failed ASSERT returns from offer() only, not from the test, which is why callers wrap
        // it in ASSERT_NO_FATAL_FAILURE. The installer is posted before the feed that names it.
        ASSERT_TRUE(client.Post("/_control/update/installer", installer, "application/octet-stream"));
        const json feed = {{"latestVersion", "2.1.0"},
                           {"required", false},
                           {"downloadUrl", fake_->http_origin() + "/dl/Zorv-2.1.0.AppImage"},
                           {"sha256", sha256},
                           {"size", installer.size()},
                           {"changelog", json::array()},
                           {"installer", {{"url", fake_->http_origin() + std::string(installer_path)},
                                          {"sha256", sha256},
                                          {"size", installer.size()}}}};
        ASSERT_TRUE(client.Post("/_control/update/feed", feed.dump(), "application/json"));
        const auto found = check_for_update(*host_, *core_);
        ASSERT_TRUE(found.has_value() && found->has_value());
        // Kept in the letter case the feed gave, and set only once the check has found the update.
        offered_sha_ = sha256;
    }

    // The restart waits for wait_pid to end. Exit requests are recorded with their time instead of
    // ending the test program, and the 300 ms pause is what the first case measures.
    [[nodiscard]] SelfUpdateSeams seams(pid_t wait_pid) {
        return {.wait_pid = wait_pid,
                .request_exit =
                    [this](int code) {
                        std::lock_guard lock(mutex_);
                        exits_.push_back({code, std::chrono::steady_clock::now()});
                        return true;
                    },
                .exit_pause = milliseconds(300)};
    }

    struct Update {
        nlohmann::ordered_json payload;
        std::chrono::steady_clock::time_point at;
    };
    // Returns a copy, so a case can index it while the job is still adding events.
    [[nodiscard]] std::vector<Update> updates() {
        std::lock_guard lock(mutex_);
        return updates_;
    }
    [[nodiscard]] std::vector<std::string> types() {
        std::vector<std::string> out;
        for (const auto& update : updates()) out.push_back(update.payload["type"]);
        return out;
    }
    // The job's last event is one of these, and its thread has let go of the flag.
    bool wait_for_end() {
        // Both conditions count: the last event can be out while the flag is still set, and a new
        // start_update() would then be refused as busy.
        return wait_until([this] {
            const auto seen = types();
            return !seen.empty() && (seen.back() == "restarting" || seen.back() == "failed" || seen.back() == "cancelled") &&
                   !core_->busy.is_set(BusyFlag::update);
        }, std::chrono::seconds(30));
    }
    // Named by the digest of new_program_ as built, so it fits only a case that offers exactly
    // that file.
    [[nodiscard]] std::filesystem::path cached_installer() const {
        return tmp_ / "data" / "update-cache" / "next" / "stable" / "2.1.0" /
               ("installer-" + text::sha256_hex(new_program_) + ".AppImage");
    }
    // Hidden names are listed too, so a leftover replacement file, whose name starts with a dot,
    // would show up.
    [[nodiscard]] std::vector<std::filesystem::path> app_folder() const {
        std::vector<std::filesystem::path> names;
        for (const auto& entry : std::filesystem::directory_iterator(tmp_ / "app")) names.push_back(entry.path().filename());
        return names;
    }

    // Declared first and so destroyed last, after everything that uses files in it.
    testing::TempDir tmp_;
    std::unique_ptr<fakes::FakeServices> fake_;
    // Dropping an entry undoes its change to the environment; the table of failures relies on this
    // to override APPIMAGE for one row.
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::shared_ptr<testing::TestHost> host_ = std::make_shared<testing::TestHost>();
    std::shared_ptr<Core> core_ = std::make_shared<Core>(config::Config{}, accounts::AccountStore{});
    std::string old_program_, new_program_, offered_sha_;
    // Guards updates_ and exits_.
    std::mutex mutex_;
    std::vector<Update> updates_;
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> exits_;
};

TEST_F(SelfUpdate, ReplacesTheRunningProgramAndStartsTheNewOneOnlyOnceTheOldHasEnded) {
    // The feed gives the digest in upper case: it names the same file and verifies all the same.
    ASSERT_NO_FATAL_FAILURE(offer(new_program_, upper(text::sha256_hex(new_program_))));
    // Runs from the very file that is to be replaced. With --sleep it never writes the marker, so
    // a marker can only come from the restart.
    Child running({appimage().string(), "--sleep"});
    ASSERT_TRUE(running.alive());
    struct stat before{};
    ASSERT_EQ(::stat(appimage().c_str(), &before), 0);

    ASSERT_TRUE(start_update(host_, *core_, seams(running.pid())));
    ASSERT_TRUE(wait_for_end());
    // The exit request follows the restarting event after a pause, so it may still be to come when
    // wait_for_end() returns.
    ASSERT_TRUE(wait_until([this] {
        std::lock_guard lock(mutex_);
        return !exits_.empty();
    }));

    const auto seen = updates();
    // The number of progress events varies, so the events are counted from the back; with fewer
    // than three, size() - 3 would wrap around.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[seen.size() - 2].payload.dump(), R"({"type":"verifying"})");
    EXPECT_EQ(seen.back().payload.dump(), R"({"type":"restarting"})");
    const auto& last_progress = seen[seen.size() - 3].payload;
    EXPECT_EQ(last_progress["type"], "progress");
    EXPECT_EQ(last_progress["percent"], 100);
    EXPECT_EQ(last_progress["done"], new_program_.size());
    EXPECT_EQ(last_progress["total"], new_program_.size());
    {
        std::lock_guard lock(mutex_);
        ASSERT_EQ(exits_.size(), 1u);
        EXPECT_EQ(exits_[0].first, 0);
        // The pause is 300 ms; asking for 250 leaves some slack between the two time stamps.
        EXPECT_GE(exits_[0].second - seen.back().at, milliseconds(250)) << "the page gets a moment to show it";
    }

    // The path holds the new program, whole and runnable, in a new file; the old process still runs
    // its own copy; nothing of the replacement is left beside it.
    EXPECT_EQ(read_file(appimage()), new_program_);
    struct stat after{};
    ASSERT_EQ(::stat(appimage().c_str(), &after), 0);
    // A different inode shows that a new file was put in place and the old one not written over.
    // The old process still holds its inode, so the number cannot have been reused.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0755u);
    EXPECT_EQ(app_folder(), std::vector<std::filesystem::path>{"Zorv.AppImage"});
    EXPECT_TRUE(running.alive());
    // Linux adds this suffix to the exe link once the file a process was started from no longer
    // has its name.
    EXPECT_TRUE(std::filesystem::read_symlink("/proc/" + std::to_string(running.pid()) + "/exe").string().ends_with(" (deleted)"));
    EXPECT_EQ(read_file(cached_installer()), new_program_) << "the installer is kept under its lower-case digest";
    EXPECT_FALSE(core_->update.lock()->running_job.has_value());

    // The restart waits for the old process.
    EXPECT_FALSE(wait_until([this] { return std::filesystem::exists(marker()); }, milliseconds(400)));
    // Reaps the process as well as killing it, which is what lets the restart go ahead.
    running.stop();
    ASSERT_TRUE(wait_until([this] { return std::filesystem::exists(marker()); }, std::chrono::seconds(5)));
    const std::string started = read_file(marker());
    // The newline right after the argument shows that it is the only one.
    EXPECT_NE(started.find("args: --after-update\n"), std::string::npos) << started;
    EXPECT_NE(started.find("session leader: yes\n"), std::string::npos) << started;
    for (const char* line : {"fd 0: /dev/null\n", "fd 1: /dev/null\n", "fd 2: /dev/null\n", "APPIMAGE: (unset)\n",
                             "APPDIR: (unset)\n", "ARGV0: (unset)\n"})
        EXPECT_NE(started.find(line), std::string::npos) << line << started;
}

// Stalls the first download part way, cancels it, and checks that the second start asks only for
// the missing bytes and still ends with a whole, runnable program.
TEST_F(SelfUpdate, ACancelWhileTheHostStallsEndsOnceAndTheRetryResumesWithARange) {
    std::string installer = new_program_;
    // At least 3 MiB, so that the stall after 1 MiB falls well before the end. A larger program
    // keeps its size, and the zero bytes do not stop it from running.
    installer.resize(std::max<std::size_t>(installer.size(), std::size_t{3} << 20), '\0');
    ASSERT_NO_FATAL_FAILURE(offer(installer));
    // Only the first request stalls, so the retry gets its bytes without delay.
    fake_->add_fault(fakes::FaultRule::on(std::string(installer_path)).only(1).stalled_after(std::size_t{1} << 20, std::chrono::seconds(30)));
    // Stands for the old launcher: the restart only watches the pid, whatever program it belongs
    // to.
    Child waiting({"/bin/sleep", "600"});

    const auto partial = game::download::temp_download_path(
        tmp_ / "data" / "update-cache" / "next" / "stable" / "2.1.0" / ("installer-" + offered_sha_ + ".AppImage"), offered_sha_);
    ASSERT_TRUE(start_update(host_, *core_, seams(waiting.pid())));
    EXPECT_EQ(start_update(host_, *core_, seams(waiting.pid())).error().code, "busy") << "one update at a time";
    // The host has sent all it will for now (the downloader writes in 64 KiB pieces).
    ASSERT_TRUE(wait_until([&] {
        std::error_code ignored;
        // The threshold is 1048576 - 65536 = 983040 bytes, since the last piece may not be written
        // yet. For a missing file file_size() returns the largest value there is, which would pass
        // the comparison, so the error has to be checked too.
        return std::filesystem::file_size(partial, ignored) >= (std::uintmax_t{1} << 20) - (64 << 10) && !ignored;
    }));
    cancel_update(*core_);
    // The second cancel must not add a second cancelled event.
    cancel_update(*core_);
    ASSERT_TRUE(wait_for_end());
    auto seen = types();
    EXPECT_EQ(std::ranges::count(seen, "cancelled"), 1);
    EXPECT_EQ(std::ranges::count(seen, "failed"), 0);
    EXPECT_EQ(seen.back(), "cancelled");
    ASSERT_FALSE(host_->taskbar_updates().empty());
    EXPECT_EQ(host_->taskbar_updates().back().status, TaskbarStatus::none);
    EXPECT_EQ(read_file(appimage()), old_program_);
    ASSERT_TRUE(std::filesystem::exists(partial)) << "the bytes so far stay for the retry";
    // Read after the job has ended, when the file no longer grows; the retry's range has to start
    // at exactly this byte.
    const auto kept = std::filesystem::file_size(partial);
    cancel_update(*core_);  // nothing runs: nothing happens

    // The found update stays; the retry asks only for the rest.
    {
        std::lock_guard lock(mutex_);
        // With the old cancelled event still last, wait_for_end() would rest on the busy flag
        // alone.
        updates_.clear();
    }
    ASSERT_TRUE(start_update(host_, *core_, seams(waiting.pid())));
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(types().back(), "restarting");
    const auto asked = fake_->requests_to(installer_path);
    ASSERT_EQ(asked.size(), 2u);
    // An open range from the first missing byte: with 1048576 bytes kept it reads
    // "bytes=1048576-".
    EXPECT_EQ(asked.back().header("range"), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(read_file(appimage()), installer);
    waiting.stop();
    EXPECT_TRUE(wait_until([this] { return std::filesystem::exists(marker()); }, std::chrono::seconds(5)));
}

TEST_F(SelfUpdate, AFailedUpdateLeavesTheProgramFileAsItWas) {
    const std::string script = "#!/bin/sh\necho not a launcher\n";
    struct Row {
        const char* name;
        std::function<void()> arrange;
        const char* code;
        // Where this is nullopt the detail is not compared; it does not mean that the event has
        // none.
        std::optional<std::string> detail;
        bool asks_the_host;
    };
    // The first row's size is right and only its digest is wrong. The two rows about the program
    // path fail before any download, while the last one finds out only after it, when a directory
    // sits where the replacement file should go.
    const std::vector<Row> rows = {
        {"the bytes do not match the digest",
         [this] {
             offer(new_program_, text::sha256_hex(new_program_ + "x"));
         },
         "update.failed", std::nullopt, true},
        {"a verified installer that is no program",
         [&] { offer(script); },
         "update.failed", "Invalid installer executable", true},
        {"no program file to replace",
         [this] {
             offer(new_program_);
             env_.emplace_back(std::make_unique<ScopedEnv>("APPIMAGE", std::nullopt));
         },
         "update.notInstalled", std::nullopt, false},
        {"a relative program path",
         [this] {
             offer(new_program_);
             env_.emplace_back(std::make_unique<ScopedEnv>("APPIMAGE", "app/Zorv.AppImage"));
         },
         "update.notInstalled", std::nullopt, false},
        {"the replacement's place is taken",
         [this] {
             offer(new_program_);
             std::filesystem::create_directory(replacement_path(appimage(), ::getpid()));
         },
         "update.notWritable", std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake_->reset();
        {
            std::lock_guard lock(mutex_);
            updates_.clear();
        }
        // Clears the cache, so what an earlier row downloaded has no bearing on whether this one
        // asks the host.
        std::filesystem::remove_all(tmp_ / "data");
        const std::size_t env_kept = env_.size();
        ASSERT_NO_FATAL_FAILURE(row.arrange());
        // Counted after arrange(), so only requests made by the job itself make a difference.
        const std::size_t asked_before = fake_->requests_to(installer_path).size();
        // The start succeeds even in rows that cannot work; the failure arrives as an event from
        // the job.
        ASSERT_TRUE(start_update(host_, *core_, seams(::getpid())));
        ASSERT_TRUE(wait_for_end());
        const auto seen = updates();
        ASSERT_EQ(seen.back().payload["type"], "failed");
        EXPECT_EQ(seen.back().payload["code"], row.code);
        if (row.detail) {
            EXPECT_EQ(seen.back().payload["detail"], *row.detail);
        }
        EXPECT_EQ(std::ranges::count(types(), "restarting"), 0);
        EXPECT_EQ(host_->taskbar_updates().back().status, TaskbarStatus::error);
        EXPECT_EQ(read_file(appimage()), old_program_);
        EXPECT_EQ(fake_->requests_to(installer_path).size() > asked_before, row.asks_the_host);
        {
            std::lock_guard lock(mutex_);
            EXPECT_TRUE(exits_.empty());
        }
        // Drops the row's own APPIMAGE, if it set one, and so brings back the one from SetUp.
        env_.resize(env_kept);
        std::error_code ignored;
        // Removes the last row's directory, which would otherwise show up in the folder check
        // below; in the other rows there is nothing to remove.
        std::filesystem::remove(replacement_path(appimage(), ::getpid()), ignored);
    }
    EXPECT_EQ(app_folder(), std::vector<std::filesystem::path>{"Zorv.AppImage"});
}

TEST_F(SelfUpdate, StartsOnlyWithAUsableUpdateAndNoOtherJob) {
    EXPECT_EQ(start_update(host_, *core_, seams(::getpid())).error().code, "update.none");
    // A refused start must not leave the flag set, or later starts would all be refused as busy.
    EXPECT_FALSE(core_->busy.is_set(BusyFlag::update));
    ASSERT_NO_FATAL_FAILURE(offer(new_program_));
    core_->busy.set(BusyFlag::session);
    EXPECT_EQ(start_update(host_, *core_, seams(::getpid())).error().code, "busy");
    EXPECT_FALSE(core_->busy.is_set(BusyFlag::update));
    core_->busy.clear(BusyFlag::session);
    // Refusals are told through the return value alone, with no event and no request to the host.
    EXPECT_TRUE(updates().empty());
    EXPECT_TRUE(fake_->requests_to(installer_path).empty());
}

// A stable update fits either channel and needs no account. A beta one needs the beta channel and
// the Microsoft account whose uuid matches the key, with dashes and letter case ignored: alex
// fits, while offline is refused despite having the same uuid.
TEST(SelfUpdateRules, ABetaUpdateFitsOnlyTheChannelAndAccountItWasFoundFor) {
    UpdateInfo stable;
    stable.channel = "stable";
    UpdateInfo beta;
    beta.channel = "beta";
    beta.accountKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    accounts::Account alex;
    alex.name = "Alex";
    alex.uuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    alex.kind = accounts::AccountKind::microsoft;
    accounts::Account steve = alex;
    steve.name = "Steve";
    steve.uuid = "11111111-2222-3333-4444-555555555555";
    accounts::Account offline = alex;
    offline.kind = accounts::AccountKind::offline;
    const struct {
        const UpdateInfo& found;
        const char* channel;
        std::optional<accounts::Account> account;
        bool usable;
    } rows[] = {
        {stable, "stable", std::nullopt, true},
        {stable, "beta", offline, true},
        {beta, "beta", alex, true},
        {beta, "stable", alex, false},
        {beta, "beta", steve, false},
        {beta, "beta", offline, false},
        {beta, "beta", std::nullopt, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(found_update_usable(row.found, row.channel, row.account), row.usable)
            << row.found.channel << " on " << row.channel << " for " << (row.account ? row.account->name : "nobody");

    // The digests are compared letter by letter here, so "ab" and "AB" count as different although
    // either case would verify the same file.
    EXPECT_FALSE(installer_object_differs(std::nullopt, std::nullopt));
    EXPECT_TRUE(installer_object_differs(InstallerObject{"ab", 1}, std::nullopt));
    EXPECT_TRUE(installer_object_differs(InstallerObject{"ab", 1}, InstallerObject{"AB", 1}));
    EXPECT_TRUE(installer_object_differs(InstallerObject{"ab", 1}, InstallerObject{"ab", 2}));
    EXPECT_FALSE(installer_object_differs(InstallerObject{"ab", 1}, InstallerObject{"ab", 1}));
}

TEST(SelfUpdateRules, ProgressGoesAtMostEvery60MsAndAlwaysAtTheEnd) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    ProgressThrottle throttle;
    // The 60 ms run from the last event sent, not from the last report: after the one at 60, the
    // report at 100 is only 40 ms later and is held back. 786432 of 10485760 bytes is 7.5 percent
    // and gives 7.
    const struct {
        int at_ms;
        std::uint64_t done;
        std::optional<std::uint64_t> percent;  // none: held back
    } rows[] = {
        {0, 0, 0},            // the first report goes at once
        {10, 262144, {}},
        {59, 524288, {}},
        {60, 786432, 7},      // truncated, never rounded up
        {100, 9437184, {}},
        {101, 10485760, 100}, // the end is never held back
        {102, 10485760, {}},  // nor sent twice
    };
    for (const auto& row : rows) {
        // The time is passed in, so the case needs no sleeping and does not depend on the
        // machine's speed.
        const auto event = throttle.report(row.done, 10485760, t0 + milliseconds(row.at_ms));
        ASSERT_EQ(event.has_value(), row.percent.has_value()) << row.at_ms;
        if (event) {
            EXPECT_EQ((*event)["percent"], *row.percent);
            // Comparing the dumped text also fixes the order of the keys.
            EXPECT_EQ(event->dump(), nlohmann::ordered_json({{"type", "progress"}, {"percent", *row.percent},
                                                             {"done", row.done}, {"total", 10485760}}).dump());
        }
    }
    // 5 of 1 would be 500 percent, so this also shows the cap at 100.
    EXPECT_EQ((*ProgressThrottle().report(5, 0))["percent"], 100) << "an empty total counts as one byte";
}

TEST(SelfUpdateRules, TheRestartScriptIsExactlyThis) {
    EXPECT_EQ(restart_script.size(), 103u);
    EXPECT_EQ(installer_file_name("ABCDEF"), "installer-abcdef.AppImage");
    // The replacement lies in the program's own folder and so on the same filesystem, which a
    // rename over the program file needs. The pid keeps the names of two processes apart.
    EXPECT_EQ(replacement_path("/opt/zorv/Zorv.AppImage", 4242), "/opt/zorv/.Zorv.AppImage.update-4242");
}

}  // namespace
}  // namespace zorv::support

/*
 * Runs whole checks and repairs against the fake mirror and judges them by the events they send,
 * the files left on disk, the requests the mirror saw and the state kept in Core. A typical test
 * syncs a root, damages it, runs a check whose stored report becomes the plan, and then runs a
 * repair that is held against that plan. Fault rules make the mirror refuse, stall or drop
 * requests, so they must be added before the job they are meant for. A repair without a stored
 * report is refused.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "accounts/signin_services.hpp"
#include "app/dispatcher.hpp"
#include "commands/commands.hpp"
#include "core/taskbar.hpp"
#include "repair_fixture.hpp"
#include "text/hash.hpp"

namespace zorv::game {
namespace {

using namespace std::chrono_literals;
using fakes::FaultRule;
using nlohmann::json;
namespace fs = std::filesystem;

// One byte changed, the size kept.
void flip_byte(const fs::path& path) {
    // The file is changed in place and not truncated or replaced, so its size stays the same and
    // only a look at the content can find the damage.
    const int fd = ::open(path.c_str(), O_RDWR);
    // The fatal assertions return from this function without a value, which is why it must return
    // void.
    ASSERT_GE(fd, 0) << path;
    char byte = 0;
    ASSERT_EQ(::pread(fd, &byte, 1, 0), 1);
    // Flipping the lowest bit changes any value, for example 0x50 to 0x51. A second call on the
    // same file would restore it.
    byte = static_cast<char>(byte ^ 0x01);
    ASSERT_EQ(::pwrite(fd, &byte, 1, 0), 1);
    ::close(fd);
}

// The ordered type keeps keys as they were parsed, while plain `json` sorts them by name, so only
// this type can show the order in which they were sent.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
    std::vector<std::string> out;
    for (const auto& item : object.items()) out.push_back(item.key());
    return out;
}

// Tests compare the whole object, so an extra or absent key in a reported issue fails as well as a
// wrong value.
json issue(const std::string& path, const std::string& state, std::uint64_t size) {
    return {{"path", path}, {"state", state}, {"size", size}};
}

TaskbarProgress::Kind taskbar_kind() { return taskbar_progress().remembered().kind; }

class RepairJob : public RepairJobTest {
protected:
    // The job hashes the manifest as it was served. The origin therefore has to be filled in
    // before hashing, or the two hashes would differ.
    [[nodiscard]] std::string served_sha256() const {
        return text::sha256_hex(fakes::fill_origin(testing::read_file(folder / "release" / "manifest.json"),
                                                   fake->http_origin()));
    }
    [[nodiscard]] std::uint64_t size_of(std::string_view path) const { return file(path).size; }

    // The last "repair-event" payload with its keys in the order they were sent.
    [[nodiscard]] nlohmann::ordered_json last_event_as_sent() const {
        // The payload is parsed again here because `events()` of the fixture uses plain `json` and
        // loses the key order. Without a "repair-event" the result is null.
        nlohmann::ordered_json last;
        for (const auto& [name, payload] : host->events())
            if (name == "repair-event") last = nlohmann::ordered_json::parse(payload);
        return last;
    }
};

TEST_F(RepairJob, ACleanRootChecksHealthyAndARepairOnlyVerifiesIt) {
    synced();
    const json checked = check();
    ASSERT_EQ(checked["type"], "checked") << checked.dump();
    const json& report = checked["result"];
    // This pins both the set of keys and their order, so a field added to, removed from or moved
    // within the report has to be changed here too.
    EXPECT_EQ(keys_of(last_event_as_sent()["result"]), (std::vector<std::string>{"platform", "channel", "version", "source", "manifestSha256",
                                                         "checkedAt", "receipt", "total", "ok", "missing", "mismatched",
                                                         "uncheckable", "issues", "downloadFiles", "downloadBytes",
                                                         "fullPackage", "changesVersion"}));
    EXPECT_EQ(report["platform"], "linux-x64");
    EXPECT_EQ(report["channel"], "stable-runtime");
    EXPECT_EQ(report["version"], "tiny-1");
    EXPECT_EQ(report["source"], "127.0.0.1");
    EXPECT_EQ(report["manifestSha256"], served_sha256());
    // A time in seconds has ten digits and would fall far below this bound, so the check also
    // shows that the value counts milliseconds.
    EXPECT_GT(report["checkedAt"].get<std::uint64_t>(), 1'700'000'000'000u);
    EXPECT_EQ(report["receipt"], (json{{"status", "present"}, {"version", "tiny-1"}, {"channel", "stable-runtime"}}));
    EXPECT_EQ(report["total"], manifest.files.size());
    EXPECT_EQ(report["ok"], manifest.files.size());
    EXPECT_EQ(report["issues"], json::array());
    EXPECT_EQ(report["downloadFiles"], 0);
    EXPECT_EQ(report["fullPackage"], nullptr);
    EXPECT_EQ(report["changesVersion"], false);

    const auto types = types_since(0);
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types.back(), "checked");
    // The event before `checked` must be the last scan step, hence the index size - 2, with `done`
    // equal to `total`. Its path is taken from the event itself, so it is the one value left open.
    const json last_scan = events()[types.size() - 2];
    EXPECT_EQ(last_scan, (json{{"type", "scanning"}, {"done", manifest.files.size()}, {"total", manifest.files.size()},
                               {"path", last_scan["path"]}}));
    EXPECT_EQ(taskbar_kind(), TaskbarProgress::Kind::none);
    EXPECT_NE(core->repair.lock()->report, nullptr);
    // The flag is read without waiting: it must already be clear when the end event is seen, or a
    // page that starts the next job on that event would be refused as busy.
    EXPECT_FALSE(core->busy.is_set(BusyFlag::repair));

    fake->clear_faults();
    const std::size_t from = events().size();
    const json result = repair();
    EXPECT_EQ(keys_of(last_event_as_sent()["result"]), (std::vector<std::string>{"outcome", "planChange", "failure", "failures", "repaired",
                                                         "skipped", "notAttempted", "receiptWritten", "receiptDeferred",
                                                         "latest", "requiredBytes", "availableBytes"}));
    EXPECT_EQ(result["outcome"], "success");
    EXPECT_EQ(result["repaired"], 0);
    EXPECT_EQ(result["receiptWritten"], true);
    EXPECT_EQ(result["latest"]["ok"], manifest.files.size());
    // The recheck finds nothing to fetch, so there is no "repairing" stage, but the verification
    // still runs and the receipt is still written.
    EXPECT_EQ(stages_since(from), (std::vector<std::string>{"preparing", "rechecking", "verifying"}));
    EXPECT_TRUE(object_requests().empty());
    EXPECT_FALSE(core->busy.is_set(BusyFlag::repair));
    // The end event can be seen while the job is still counted as running, so this waits for the
    // count to reach zero instead of reading it once.
    EXPECT_TRUE(testing::wait_until([&] { return core->jobs.running_count() == 0; }));
}

TEST_F(RepairJob, ADamagedRootIsRepairedFileByFileAndItsOwnFilesStay) {
    synced();
    // Two files go missing and one keeps its size but not its content, which gives 2 missing and 1
    // mismatched. The two files written afterwards are not part of the release: the check must not
    // list them and the repair must not touch them.
    fs::remove(root() / "libraries/a/a.jar");
    fs::remove(root() / "libraries/readme.txt");
    flip_byte(root() / "libraries/b/b.jar");
    testing::write_file(root() / "libraries/extra.jar", "mine");
    testing::write_file(root() / "game/saves/world/level.dat", "save");

    const json report = check()["result"];
    EXPECT_EQ(report["missing"], 2);
    EXPECT_EQ(report["mismatched"], 1);
    EXPECT_EQ(report["uncheckable"], 0);
    // The order of a JSON array counts in the comparison: missing and changed files stand mixed in
    // one list and are not grouped by state.
    EXPECT_EQ(report["issues"], (json{issue("libraries/a/a.jar", "missing", size_of("libraries/a/a.jar")),
                                      issue("libraries/b/b.jar", "content_mismatch", size_of("libraries/b/b.jar")),
                                      issue("libraries/readme.txt", "missing", size_of("libraries/readme.txt"))}));
    EXPECT_EQ(report["downloadFiles"], 3);
    // With no full package planned, the estimate is the sum of the three file sizes. When a
    // package is planned, as for the empty root further down, it is the package's size instead.
    EXPECT_EQ(report["downloadBytes"],
              size_of("libraries/a/a.jar") + size_of("libraries/b/b.jar") + size_of("libraries/readme.txt"));
    EXPECT_EQ(report["fullPackage"], nullptr);

    fake->clear_faults();
    // The number of requests so far marks where the repair begins: the count at the end takes only
    // requests whose `seq` is at or above it, so what was fetched earlier stays out.
    const std::size_t before = fake->requests().size();
    const std::size_t from = events().size();
    const json result = repair();
    EXPECT_EQ(result["outcome"], "success") << result.dump();
    EXPECT_EQ(result["failure"], nullptr);
    EXPECT_EQ(result["failures"], json::array());
    EXPECT_EQ(result["repaired"], 3);
    EXPECT_EQ(result["skipped"], 0);
    EXPECT_EQ(result["notAttempted"], 0);
    EXPECT_EQ(result["receiptWritten"], true);
    EXPECT_EQ(result["receiptDeferred"], false);
    EXPECT_EQ(stages_since(from), (std::vector<std::string>{"preparing", "rechecking", "repairing", "verifying"}));
    // Earlier records of this stage may show partial counts, so only the last one is kept. It must
    // show all three files and all bytes done.
    const json last_repairing = [&] {
        json last;
        for (const auto& event : events())
            if (event["type"] == "progress" && event["progress"]["stage"] == "repairing") last = event["progress"];
        return last;
    }();
    EXPECT_EQ(last_repairing["doneFiles"], 3);
    EXPECT_EQ(last_repairing["doneBytes"], last_repairing["totalBytes"]);

    for (const auto& entry : manifest.files) EXPECT_TRUE(intact(entry.path)) << entry.path;
    EXPECT_EQ(testing::read_file(root() / "libraries/extra.jar"), "mine");
    EXPECT_EQ(testing::read_file(root() / "game/saves/world/level.dat"), "save");
    std::size_t objects = 0;
    for (const auto& request : fake->requests())
        if (request.seq >= before && request.path.starts_with("/objects/")) ++objects;
    // One request for each damaged file: intact files are not downloaded again, and no file is
    // fetched twice.
    EXPECT_EQ(objects, 3u);
    EXPECT_EQ(taskbar_kind(), TaskbarProgress::Kind::none);
    EXPECT_EQ(check()["result"]["issues"], json::array());
}

TEST_F(RepairJob, ARootWithoutReceiptGetsOneOnceEveryFileVerifies) {
    synced();
    // Without the receipt nothing records which version is installed, so the check gives null for
    // version and channel, and the repair does not count as a version change.
    fs::remove(installed_manifest_path(root()));
    fs::remove(root() / "assets/indexes/1.8.json");

    const json report = check()["result"];
    EXPECT_EQ(report["receipt"], (json{{"status", "none"}, {"version", nullptr}, {"channel", nullptr}}));
    EXPECT_EQ(report["changesVersion"], false);
    EXPECT_EQ(report["missing"], 1);

    const json result = repair();
    EXPECT_EQ(result["outcome"], "success");
    EXPECT_EQ(result["receiptWritten"], true);
    // The new receipt must equal the whole manifest, not only its version. It depends on every
    // file verifying: in the partial repair further down, one refused file is enough to keep it
    // from being written.
    EXPECT_EQ(load_installed_manifest(root()), manifest);
}

TEST_F(RepairJob, AnEmptyRootIsRepairedThroughTheFullPackage) {
    // There is no `synced()` before this check, so every file of the manifest is missing and the
    // plan turns to the full package.
    const json report = check()["result"];
    EXPECT_EQ(report["missing"], manifest.files.size());
    EXPECT_EQ(report["receipt"]["status"], "none");
    ASSERT_TRUE(report["fullPackage"].is_object()) << report.dump();
    EXPECT_EQ(report["fullPackage"]["sha256"], manifest.bootstrap->sha256);
    EXPECT_EQ(report["downloadBytes"], manifest.bootstrap->size);

    const std::size_t from = events().size();
    const json result = repair();
    EXPECT_EQ(result["outcome"], "success") << result.dump();
    EXPECT_EQ(result["repaired"], manifest.files.size());
    EXPECT_EQ(result["receiptWritten"], true);
    // A quick package download may pass between two progress events unseen; its end never does.
    auto stages = stages_since(from);
    std::erase(stages, "downloadingPackage");
    EXPECT_EQ(stages, (std::vector<std::string>{"preparing", "rechecking", "installingPackage", "repairing", "verifying"}));
    // One package request covers all files. The "repairing" stage still appears, yet no file is
    // requested singly.
    EXPECT_EQ(package_requests(), 1u);
    EXPECT_TRUE(object_requests().empty());
    for (const auto& entry : manifest.files) EXPECT_TRUE(intact(entry.path)) << entry.path;
}

TEST_F(RepairJob, ADiskTooSmallRefusesBeforeAnyDownload) {
    synced();
    fs::remove(root() / "libraries/c/c.jar");
    ASSERT_EQ(check()["type"], "checked");
    // The seam reports 1,000 free bytes whatever the real disk holds, less than this jar needs. It
    // is passed to the repair only, so the check before it makes its plan as usual.
    repair_seams.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(1000); };

    const json result = repair();
    EXPECT_EQ(result["outcome"], "failed");
    EXPECT_EQ(result["failure"], "diskFull");
    // The refusal concerns the repair as a whole, so it stands in `failure` and no single file is
    // listed as failed.
    EXPECT_EQ(result["failures"], json::array());
    // The requirement is exactly the size of the one missing file, with no reserve added on top.
    EXPECT_EQ(result["requiredBytes"], size_of("libraries/c/c.jar"));
    EXPECT_EQ(result["availableBytes"], 1000);
    EXPECT_TRUE(object_requests().empty());
    EXPECT_FALSE(fs::exists(root() / "libraries/c/c.jar"));
    EXPECT_EQ(taskbar_kind(), TaskbarProgress::Kind::failed);
}

TEST_F(RepairJob, ADroppedConnectionStopsTheOtherDownloads) {
    synced();
    const std::vector<std::string> damaged = {"libraries/a/a.jar", "libraries/c/c.jar", "libraries/readme.txt",
                                              "assets/indexes/1.8.json"};
    for (const auto& path : damaged) fs::remove(root() / path);
    ASSERT_EQ(check()["result"]["missing"], 4);

    // This jar's path also matches the `/objects/` prefix of the second rule. Its own rule is
    // added first and is the one that must answer, while the other three downloads hang for 60 s.
    fake->add_fault(FaultRule::on(served_path("libraries/c/c.jar")).closing_before_answer());
    FaultRule others;
    others.path_prefix = "/objects/";
    others.stalled_after(0, 60s);
    fake->add_fault(others);

    const json result = repair();
    EXPECT_EQ(result["outcome"], "failed") << result.dump();
    EXPECT_EQ(result["failure"], "network");
    ASSERT_EQ(result["failures"].size(), 1u);
    EXPECT_EQ(result["failures"][0]["path"], "libraries/c/c.jar");
    EXPECT_EQ(result["failures"][0]["failure"], "network");
    // The four files add up as 0 repaired, 1 failed and 3 not attempted. A download that was
    // stopped because of another file's failure counts as not attempted, so it does not appear in
    // `failures`.
    EXPECT_EQ(result["repaired"], 0);
    EXPECT_EQ(result["notAttempted"], 3);
    EXPECT_EQ(result["receiptWritten"], false);
    EXPECT_EQ(result["latest"]["missing"], 4);
    // libcurl itself sends a request once more when a reused connection closes before answering.
    const auto asked = fake->requests_to(served_path("libraries/c/c.jar")).size();
    // Each attempt costs one request, or two when libcurl repeats it: with three attempts, three
    // to six requests would pass.
    EXPECT_GE(asked, static_cast<std::size_t>(download::download_attempts));
    EXPECT_LE(asked, static_cast<std::size_t>(2 * download::download_attempts));
}

TEST_F(RepairJob, AFileTheServerRefusesDoesNotStopTheOthers) {
    synced();
    const std::vector<std::string> damaged = {"libraries/a/a.jar", "libraries/c/c.jar", "libraries/readme.txt"};
    for (const auto& path : damaged) fs::remove(root() / path);
    ASSERT_EQ(check()["result"]["missing"], 3);
    // A 404 concerns this file alone and shows that the mirror can be reached, so the other two
    // downloads go on and the outcome is "partial". The dropped connection in the test above ends
    // the whole repair instead.
    fake->add_fault(FaultRule::on(served_path("libraries/c/c.jar")).with_status(404));

    const json result = repair();
    EXPECT_EQ(result["outcome"], "partial") << result.dump();
    EXPECT_EQ(result["failure"], "network");
    EXPECT_EQ(result["failures"], (json{{{"path", "libraries/c/c.jar"},
                                         {"failure", "network"},
                                         {"detail", "Download failed: HTTP 404 libraries/c/c.jar"}}}));
    EXPECT_EQ(result["repaired"], 2);
    EXPECT_EQ(result["notAttempted"], 0);
    EXPECT_EQ(result["receiptWritten"], false);
    EXPECT_EQ(result["latest"]["issues"], (json{issue("libraries/c/c.jar", "missing", size_of("libraries/c/c.jar"))}));
    EXPECT_TRUE(intact("libraries/a/a.jar"));
    EXPECT_TRUE(intact("libraries/readme.txt"));
    // The refusal is final after a single request, whereas a dropped connection is tried again up
    // to `download_attempts` times.
    EXPECT_EQ(fake->requests_to(served_path("libraries/c/c.jar")).size(), 1u);
    EXPECT_EQ(taskbar_kind(), TaskbarProgress::Kind::failed);
    // The verification is the next plan.
    EXPECT_EQ(core->repair.lock()->report->issues.size(), 1u);

    const auto lines = repair_diagnostics(*core);
    // Nine lines: six leading ones at 0 to 5 that end with the counts and the estimate, then the
    // one issue at 6, the repair at 7 and its one failed file at 8. The fixed indexes hold only
    // for a single issue, and the fatal assertion keeps them in range.
    ASSERT_EQ(lines.size(), 2u + 4 + 1 + 1 + 1);
    EXPECT_EQ(lines[4], "files: total=" + std::to_string(manifest.files.size()) + " ok=" +
                            std::to_string(manifest.files.size() - 1) + " missing=1 mismatch=0 uncheckable=0");
    EXPECT_EQ(lines[5], "estimated download: files=1 bytes=" + std::to_string(size_of("libraries/c/c.jar")) +
                            " fullPackage=false");
    EXPECT_EQ(lines[6], "Missing libraries/c/c.jar");
    EXPECT_EQ(lines[7], "repair: outcome=Partial change=none failure=Network repaired=2 skipped=0 notAttempted=0 "
                        "receiptWritten=false receiptDeferred=false");
    EXPECT_EQ(lines[8], "Network libraries/c/c.jar (Download failed: HTTP 404 libraries/c/c.jar)");
}

TEST_F(RepairJob, ACancelEndsARepairWhoseDownloadsHangAndKeepsTheirBytes) {
    synced();
    const std::vector<std::string> damaged = {"libraries/a/a.jar", "libraries/c/c.jar", "libraries/readme.txt"};
    for (const auto& path : damaged) fs::remove(root() / path);
    ASSERT_EQ(check()["result"]["missing"], 3);
    FaultRule hanging;
    hanging.path_prefix = "/objects/";
    // Each object stops after 50 bytes at most and then hangs for 60 s, so within the test only
    // the cancel can end the repair.
    hanging.stalled_after(50, 60s);
    fake->add_fault(hanging);

    // The temporary name follows from the target path and the expected hash, so the test can work
    // it out, and a later attempt at the same file arrives at the same name.
    auto temporary = [&](const std::string& path) {
        return download::temp_download_path(root() / path, file(path).sha256);
    };
    const std::size_t from = events().size();
    // The repair is started directly because the fixture's `repair()` returns only after the end
    // event, too late for a cancel.
    ASSERT_TRUE(start_repair(core, host, repair_seams));
    // A cancel before the temporary files exist would leave nothing to check. As each download
    // hangs, all three can appear this soon only if they run side by side.
    ASSERT_TRUE(testing::wait_until([&] {
        return std::all_of(damaged.begin(), damaged.end(), [&](const std::string& path) { return fs::exists(temporary(path)); });
    })) << "the downloads did not begin";
    cancel_repair(*core);
    // Far less than the 60 s the downloads would hang without the cancel.
    const json finished = wait_for({"finished"}, from);
    EXPECT_EQ(finished["result"]["outcome"], "cancelled");
    // A cancel is no failure: the field stays null and the taskbar goes back to none, where a
    // failed repair leaves it on failed.
    EXPECT_EQ(finished["result"]["failure"], nullptr);
    EXPECT_EQ(taskbar_kind(), TaskbarProgress::Kind::none);
    for (const auto& path : damaged) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(fs::exists(temporary(path))) << "kept for the next attempt";
        // The mirror let at most 50 bytes through. Fewer are accepted too, since the cancel may
        // come before all of them were written.
        EXPECT_LE(fs::file_size(temporary(path)), 50u);
    }
    EXPECT_FALSE(core->busy.is_set(BusyFlag::repair));
}

// The program's exit while a repair hangs on its downloads: the loop has ended, the jobs are
// cancelled and waited for, and then the application the Host hands events to is freed. A job
// still running then would send into freed memory (valgrind or AddressSanitizer show it).
TEST_F(RepairJob, ExitDuringARepairWaitsForItBeforeTheApplicationGoes) {
    struct Application {
        std::mutex mutex;
        std::vector<std::string> events;
    };
    // Hands every event to the application as well, as the program's Host does.
    class ForwardingHost : public testing::TestHost {
    public:
        // The host holds a bare pointer and does not own the application, so no event may be sent
        // after the application is deleted.
        explicit ForwardingHost(Application* application) : application_(application) {}
        // The base class records the event first, which keeps the fixture's `events()` working.
        // The application's own lock is needed because the job's thread sends while the test's
        // thread runs on.
        void emit_event(Event event, const nlohmann::ordered_json& payload) override {
            TestHost::emit_event(event, payload);
            std::lock_guard lock(application_->mutex);
            application_->events.emplace_back(event_name(event));
        }

    private:
        Application* application_;
    };

    synced();
    fs::remove(root() / "libraries/a/a.jar");
    ASSERT_EQ(check()["result"]["missing"], 1);
    FaultRule hanging;
    hanging.path_prefix = "/objects/";
    hanging.stalled_after(10, 60s);
    fake->add_fault(hanging);

    // Allocated and deleted by hand so that its end comes at a chosen point, right after the jobs
    // stopped. An object that lived until the end of the test would hide a late event.
    auto* application = new Application;
    // The check before this ran with the fixture's first host, so the new one, and the application
    // with it, sees only the events of the repair.
    host = std::make_shared<ForwardingHost>(application);
    const auto temporary = download::temp_download_path(root() / "libraries/a/a.jar", file("libraries/a/a.jar").sha256);
    ASSERT_TRUE(start_repair(core, host, repair_seams));
    ASSERT_TRUE(testing::wait_until([&] { return fs::exists(temporary); })) << "the download did not begin";

    const auto started = std::chrono::steady_clock::now();
    // The cancel has to come first: `stop()` waits for running jobs, and without a cancel it would
    // wait as long as the download hangs.
    core->jobs.cancel_all();  // the lifecycle, as the exit begins
    core->jobs.stop();        // the program, once the loop has ended
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "far less than the 60 s the download hangs";
    EXPECT_EQ(core->jobs.running_count(), 0u);
    // Copied because the application is deleted next. No lock is taken, as the running count is
    // zero and no job is left to add events.
    const std::vector<std::string> delivered = application->events;
    delete application;

    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.back(), "repair-event");
    EXPECT_EQ(events().back()["type"], "finished") << "the repair ended before the application went";
    EXPECT_EQ(events().back()["result"]["outcome"], "cancelled");
    EXPECT_FALSE(core->busy.is_set(BusyFlag::repair));
    // The busy flag is clear at this point, so the refusal comes from the stopped jobs, which take
    // no new work. Its code is therefore "unknown" and not the busy one.
    const auto refused = start_check(core, host);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "unknown");
}

// The manifest's request itself stops on a cancel: neither a cancel nor the exit waits for the
// request's own time limit.
TEST_F(RepairJob, ACheckWhoseManifestHangsEndsAtOnceWhenCancelled) {
    synced();
    FaultRule hanging;
    hanging.path_prefix = std::string(manifest_path);
    hanging.stalled_after(10, 60s);
    fake->add_fault(hanging);
    const std::size_t from = events().size();
    ASSERT_TRUE(start_check(core, host));
    // The cancel is meant to hit a request under way, so the test first waits until the mirror has
    // seen it.
    ASSERT_TRUE(testing::wait_until([&] { return !fake->requests_to(std::string(manifest_path)).empty(); }));
    const auto started = std::chrono::steady_clock::now();
    cancel_repair(*core);
    // Waiting for all three end types lets a wrong ending show as a plain mismatch at once and not
    // as a timeout. The cancelled event carries nothing but its type.
    EXPECT_EQ(wait_for({"checked", "checkFailed", "checkCancelled"}, from), (json{{"type", "checkCancelled"}}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "far less than the request's 30 s";
    EXPECT_FALSE(core->busy.is_set(BusyFlag::repair));
}

TEST_F(RepairJob, ACancelledCheckStoresNothingAndLeavesNoPlan) {
    synced();
    // The 300 ms keep the manifest from arriving before the cancel, which is sent right after the
    // start.
    fake->add_fault(FaultRule::on(std::string(manifest_path)).delayed(300ms));
    const std::size_t from = events().size();
    ASSERT_TRUE(start_check(core, host));
    cancel_repair(*core);
    const json ended = wait_for({"checked", "checkFailed", "checkCancelled"}, from);
    EXPECT_EQ(ended, (json{{"type", "checkCancelled"}}));
    // Had the check gone on to the files after the cancel, "scanning" events would stand in this
    // list.
    EXPECT_EQ(types_since(from), std::vector<std::string>{"checkCancelled"});
    {
        // The lock is held only in this inner block, because `start_repair` below has to look at
        // the same state to find that there is no plan.
        auto state = core->repair.lock();
        EXPECT_EQ(state->report, nullptr);
        EXPECT_EQ(state->failure, nullptr);
    }
    const auto refused = start_repair(core, host, repair_seams);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "repair.noPlan");
}

TEST_F(RepairJob, AFailedCheckIsStoredAndShownOnTheTaskbar) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* failure;
        const char* detail;
    } rows[] = {
        {"the mirror is down",
         [&] { fake->add_fault(FaultRule::on(std::string(manifest_path)).with_status(503)); },
         "manifestUnavailable", "Game manifest failed: HTTP 503"},
        {"the beta channel without an account", [&] { core->config.lock()->gameChannel = "beta"; }, "betaDenied",
         "Sign in with an authorized Minecraft account"},
        {"the beta channel with an offline account",
         [&] {
             core->config.lock()->gameChannel = "beta";
             // Both changes are made under one lock, so the new account and the name that selects
             // it become visible together. The name must match the account's, or there would be no
             // current account.
             auto store = core->accounts.lock();
             store->accounts.push_back(accounts::Account{.name = "Steve", .uuid = "u"});
             store->current_name = "Steve";
         },
         "betaDenied", "A Microsoft account is required"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one Core and one mirror, so faults, channel and accounts go back to their
        // start first. Otherwise the 503 rule or the beta channel of one row would decide the
        // next.
        fake->clear_faults();
        core->config.lock()->gameChannel = "stable";
        *core->accounts.lock() = accounts::AccountStore{};
        row.arrange();
        const json ended = check();
        EXPECT_EQ(ended, (json{{"type", "checkFailed"}, {"failure", row.failure}, {"detail", row.detail}}));
        EXPECT_EQ(taskbar_kind(), TaskbarProgress::Kind::failed);
        auto state = core->repair.lock();
        // A failed check leaves no report and thus no plan, but it keeps a failure with the same
        // code and text as the event, so the state alone can tell what went wrong.
        EXPECT_EQ(state->report, nullptr);
        ASSERT_NE(state->failure, nullptr);
        EXPECT_EQ(failure_code_name(state->failure->code), row.failure);
        EXPECT_EQ(state->failure->message, row.detail);
    }
}

TEST_F(RepairJob, AChangeSinceTheCheckRefusesTheRepair) {
    synced();
    fs::remove(root() / "libraries/a/a.jar");
    ASSERT_EQ(check()["type"], "checked");
    // A copy of the report, not of the pointer to it, kept to be compared at the end with the plan
    // that took its place.
    const CheckReport plan = *core->repair.lock()->report;

    SCOPED_TRACE("another file went missing");
    fs::remove(root() / "libraries/readme.txt");
    json result = repair();
    // The plan lists one missing file and the recheck finds two, so the repair stops before it
    // downloads anything, even for the file that was planned.
    EXPECT_EQ(result["outcome"], "planChanged");
    EXPECT_EQ(result["planChange"], "files");
    EXPECT_EQ(result["latest"]["missing"], 2);
    EXPECT_FALSE(fs::exists(root() / "libraries/a/a.jar")) << "nothing was repaired";
    EXPECT_EQ(core->repair.lock()->report->missing, 2u) << "the recheck is the new plan";

    SCOPED_TRACE("the mirror serves another release");
    fakes::ReleaseOptions next;
    next.seed = 2;
    load_release("next", next);
    select("next");
    // The recheck has stored the report with two missing files, so the next repair is held against
    // this plan and no longer against the first.
    const CheckReport second_plan = *core->repair.lock()->report;
    result = repair();
    EXPECT_EQ(result["outcome"], "planChanged");
    EXPECT_EQ(result["planChange"], "manifest");
    // The manifest already differs, so the repair stops before a recheck could give a report. That
    // is why `latest` is null and the stored plan stays, unlike after the change of files above.
    EXPECT_EQ(result["latest"], nullptr);
    EXPECT_EQ(*core->repair.lock()->report, second_plan) << "the old plan stays";
    EXPECT_NE(second_plan, plan);

    SCOPED_TRACE("the game folder moved");
    // The mirror still serves the other release here, so both the folder and the manifest differ
    // from the plan. The answer "directory" shows that the folder is compared first.
    core->config.lock()->gameRoot = (folder / "elsewhere").string();
    result = repair();
    EXPECT_EQ(result["planChange"], "directory");
}

TEST_F(RepairJob, AJavaRunningFromTheRootBlocksTheRepair) {
    synced();
    fs::remove(root() / "libraries/a/a.jar");
    ASSERT_EQ(check()["type"], "checked");
    const fs::path java = root() / "java/bin/java";
    // A copy of `sleep` stands in for Java: what counts is an executable running from inside the
    // root, and this one stays alive for 30 seconds by itself.
    fs::copy_file("/bin/sleep", java, fs::copy_options::overwrite_existing);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // If `execl` returns, it has failed. `_exit` then ends the child at once, so it neither goes
    // on with the tests nor runs the exit handlers copied from the parent.
    if (child == 0) {
        ::execl(java.c_str(), "java", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // `fork` returns before the child has replaced itself, and until then it still runs the test
    // program. Only after `execl` does it run from the root.
    ASSERT_TRUE(testing::wait_until([&] {
        return repair::java_running_in(root()) == repair::JavaState::Running;
    }));

    // The repair has to run while the child is alive. Killing and reaping it before the results
    // are checked leaves no process behind, whatever they show.
    const json result = repair();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(result["outcome"], "failed");
    EXPECT_EQ(result["failure"], "gameRunning");
    EXPECT_EQ(result["failures"], json::array());
    EXPECT_FALSE(fs::exists(root() / "libraries/a/a.jar"));
    EXPECT_TRUE(object_requests().empty());
}

TEST_F(RepairJob, StartsAreRefusedByTheTasksTheyWouldDisturb) {
    // The commands go through the same table that names them for the page, so their names and the
    // form of their error replies are tested along with the refusals.
    app::Dispatcher dispatcher(commands::command_table(), app::CommandContext{core, host});
    auto invoke = [&](const std::string& name) {
        auto [call, answer] = testing::make_call(name);
        EXPECT_TRUE(dispatcher.invoke_handler(call));
        call.reset();
        const auto reply = answer->wait();
        EXPECT_TRUE(reply.has_value());
        // A value reply becomes null and an error reply becomes its code, so `nullptr` as the
        // expected refusal means that the command was accepted.
        if (!reply || reply->kind == shell::Reply::Kind::Value) return json();
        return json::parse(reply->body)["code"];
    };
    using enum BusyFlag;
    // The rows fix the order of the tests in `start_repair`: without a plan it says so even while
    // a session runs, and with a plan the session is reported before the login. A running game
    // does not refuse `start_check`, so it has no row here and is tried at the end.
    const struct {
        const char* command;
        std::vector<BusyFlag> flags;
        bool plan;
        json refusal;
    } rows[] = {
        {"start_check", {launching}, false, "repair.failure.busy"},
        {"start_check", {preparing}, false, "repair.failure.busy"},
        {"start_check", {directory}, false, "repair.failure.busy"},
        {"start_check", {login}, false, "repair.failure.busy"},
        {"start_check", {update}, false, "repair.failure.busy"},
        {"start_check", {repair}, false, "repair.failure.busy"},
        {"start_repair", {session}, false, "repair.noPlan"},
        {"start_repair", {}, false, "repair.noPlan"},
        {"start_repair", {session, login}, true, "repair.failure.gameRunning"},
        {"start_repair", {directory}, true, "repair.failure.busy"},
        {"start_repair", {repair}, true, "repair.failure.busy"},
        {"cancel_repair", {launching}, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " with " + std::to_string(row.flags.size()) + " flags, plan " +
                     (row.plan ? "stored" : "none"));
        for (BusyFlag flag : row.flags) core->busy.set(flag);
        // An empty report is enough, as these starts are refused before the contents of the plan
        // matter.
        if (row.plan) core->repair.lock()->report = std::make_shared<const CheckReport>();
        const std::size_t before = events().size();
        EXPECT_EQ(invoke(row.command), row.refusal);
        // A refused command must leave the flags of others alone. Clearing `repair` here, for
        // instance, would let a second job in beside the running one.
        for (BusyFlag flag : row.flags) EXPECT_TRUE(core->busy.is_set(flag));
        EXPECT_EQ(events().size(), before) << "nothing started";
        for (BusyFlag flag : row.flags) core->busy.clear(flag);
        core->repair.lock()->clear_results();
    }

    SCOPED_TRACE("a check while the game runs, and a second one at the same time");
    synced();
    // Only the first manifest request is delayed. The 300 ms keep the first check running while
    // the second is asked for and refused.
    fake->add_fault(FaultRule::on(std::string(manifest_path)).only(1).delayed(300ms));
    core->busy.set(session);
    const std::size_t from = events().size();
    EXPECT_EQ(invoke("start_check"), nullptr);
    EXPECT_EQ(invoke("start_check"), "repair.failure.busy");
    EXPECT_EQ(wait_for({"checked", "checkFailed"}, from)["type"], "checked");
    // The finished check has stored a plan and the session flag is still set, so the answer is
    // about the game and not the absent plan.
    EXPECT_EQ(invoke("start_repair"), "repair.failure.gameRunning");
    core->busy.clear(session);
}

TEST_F(RepairJob, OnTheBetaChannelTheSignInIsRenewedFirstAndItsFailureStopsTheCheck) {
    core->config.lock()->gameChannel = "beta";
    {
        auto store = core->accounts.lock();
        store->accounts.push_back(accounts::Account{"Steve", "0e5b2a3c-1111-4a4a-9b9b-123456789abc", "refresh",
                                                    "access", accounts::AccountKind::microsoft,
                                                    accounts::AccountState::online});
        store->current_name = "Steve";
    }
    // Port 1 refuses: the sign-in service is out of reach, and the check has no saved session to fall back on.
    const auto unreachable = accounts::sign_in_services_at("https://127.0.0.1:1", "");
    // This step is called directly and not through `start_check`, which has no parameter for the
    // sign-in services to use.
    const auto access = channel_access_for_check(*core, *host, unreachable);
    ASSERT_FALSE(access);
    // A service out of reach says nothing about the account's rights, so the error is another kind
    // than the "betaDenied" of an absent or offline account.
    EXPECT_EQ(access.error().kind(), GameTaskError::Kind::BetaUnavailable);
    EXPECT_EQ(fmt_game_task_error(access.error()), "Minecraft sign-in failed");
    std::vector<std::string> lines;
    for (const auto& line : core->launch.lock()->lines) lines.push_back(line.text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "INFO Refreshing Microsoft account: Steve");
    EXPECT_TRUE(lines[1].starts_with("WARN Microsoft sign-in for Steve could not be renewed: login.network")) << lines[1];
    // A failed network request must not sign the user out: the stored account stays online, so a
    // later try can renew it.
    EXPECT_EQ(core->accounts.lock()->current()->state, accounts::AccountState::online);
}

}  // namespace
}  // namespace zorv::game

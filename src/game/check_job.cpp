// The check job: "start_check", its thread and its events.

#include <thread>

#include "app/core.hpp"
#include "app/endpoints.hpp"
#include "app/host.hpp"
#include "app/roots.hpp"
#include "app/taskbar.hpp"
#include "app/try.hpp"
#include "game/check.hpp"
#include "game/event_throttle.hpp"
#include "game/repair.hpp"
#include "launch/game_access.hpp"

namespace zorv::game {
namespace {

using nlohmann::ordered_json;

// An ordered object keeps insertion order, so "type" comes first in every event built on this.
ordered_json tagged(std::string_view type) {
    ordered_json event = ordered_json::object();
    event["type"] = type;
    return event;
}

// Fetches, checks the platform and validates: the manifest the root is checked against.
GameTaskResult<FetchedManifest> fetch_checked_manifest(const std::filesystem::path& root, BetaAccess* access) {
    // The platform is checked before the validation, so a manifest that would fail both is
    // reported as the platform check's error.
    auto fetched = ZORV_TRY(sync::fetch_manifest(access));
    ZORV_TRY_VOID(sync::check_manifest_platform(fetched.manifest));
    ZORV_TRY_VOID(sync::validate_manifest(root, fetched.manifest));
    return fetched;
}

GameTaskResult<CheckReport> check_root(Core& core, app::Host& host, const std::filesystem::path& root,
                                       const std::atomic<bool>& cancel, detail::EventThrottle& throttle) {
    // The shared pointer has to live until the end of the function, since the fetch and the
    // channel key borrow the raw one.
    const auto access = ZORV_TRY(channel_access_for_check(core));
    const auto fetched = ZORV_TRY(fetch_checked_manifest(root, access.get()));
    auto report_scan_progress = [&](std::uint64_t done, std::uint64_t total, std::string_view path) {
        // The first argument is true on the last step, when done equals total. The event is built
        // inside the callback, so no JSON is made unless the throttle runs it.
        throttle.offer(done == total, [&] {
            const auto percent = detail::percent_of(done, total);
            app::set_taskbar_progress(host, percent ? app::TaskbarProgress::at(*percent) : app::TaskbarProgress::busy());
            ordered_json event = tagged("scanning");
            event["done"] = done;
            event["total"] = total;
            event["path"] = path;
            emit_repair_event(host, event);
        });
    };
    auto report = ZORV_TRY(check::check_game_files(root, fetched, report_scan_progress, cancel));
    // Taken from the access that fetched the manifest, not from the settings, which may have
    // changed while the files were read.
    report.channel_key = check::channel_key(access.get());
    return report;
}

// The body of the check thread. It holds its own share of the cancel flag, so resetting
// state->cancel below does not destroy the flag.
void run_check(const std::shared_ptr<Core>& core, const std::shared_ptr<app::Host>& host,
               const std::shared_ptr<std::atomic<bool>>& cancel) {
    const std::filesystem::path root = app::game_root(*core);
    detail::EventThrottle throttle(std::chrono::steady_clock::now());
    auto checked = check_root(*core, *host, root, *cancel, throttle);

    std::optional<CheckFailure> failure;
    {
        // The flag goes only once the outcome is stored: a check started right after this one must
        // find it there (to clear it) and keep its own cancel flag.
        auto busy = core->busy.hold();
        // Both locks end with this block, before the taskbar and the events are touched.
        auto state = core->repair.lock();
        busy.clear(BusyFlag::repair);
        state->cancel.reset();
        if (checked) {
            state->report = *checked;
        } else if (checked.error().kind() != GameTaskError::Kind::Cancelled) {
            failure = CheckFailure{failure_code(checked.error(), false, FailureCode::Unknown),
                                   fmt_game_task_error(checked.error())};
            state->failure = failure;
        }
    }
    app::set_taskbar_progress(*host, failure ? app::TaskbarProgress::failed() : app::TaskbarProgress::none());

    if (checked) {
        ordered_json event = tagged("checked");
        event["result"] = to_json(*checked);
        emit_repair_event(*host, event);
    } else if (failure) {
        ordered_json event = tagged("checkFailed");
        event["failure"] = failure_code_name(failure->code);
        event["detail"] = failure->message;
        emit_repair_event(*host, event);
    } else {
        emit_repair_event(*host, tagged("checkCancelled"));
    }
}

}  // namespace

void emit_repair_event(app::Host& host, const ordered_json& event) { host.emit_event(app::Event::repair, event); }

GameTaskResult<std::shared_ptr<BetaAccess>> channel_access_for_check(Core& core) {
    const std::string channel = core.config.lock()->gameChannel;
    std::optional<accounts::Account> account;
    {
        // The account is copied out so that the refresh below runs with the store unlocked.
        auto store = core.accounts.lock();
        if (const accounts::Account* current = store->current()) account = *current;
    }
    if (channel == "beta") {
        // Tested before the refresh, which needs an online account. On other channels the account
        // passes on as it was stored.
        if (!account) return task_fail(GameTaskError::beta_denied("Sign in with an authorized Minecraft account"));
        if (account->kind == accounts::AccountKind::offline)
            return task_fail(GameTaskError::beta_denied("A Microsoft account is required"));
        auto refreshed = launch::refresh_account_for_game(core, *account);
        if (!refreshed) return task_fail(GameTaskError::beta_unavailable("Minecraft sign-in failed"));
        // The beta access is built from this copy, so it must carry the refreshed token for the
        // session join.
        account = std::move(*refreshed);
    }
    return launch::game_channel_access(channel, account, app::endpoints());
}

Status start_check(const std::shared_ptr<Core>& core, const std::shared_ptr<app::Host>& host) {
    // Comes first, so a refused start leaves the running task's cancel flag and results alone.
    ZORV_TRY_VOID(core->busy.start(Starter::start_check));
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    {
        auto state = core->repair.lock();
        // Stored before the thread exists, so a cancel right after the start finds the flag.
        state->cancel = cancel;
        state->clear_results();
    }
    try {
        // The captures are shares of their own, which keep core and host alive for the detached
        // thread after the caller has let go.
        std::thread([core, host, cancel] { run_check(core, host, cancel); }).detach();
    } catch (const std::system_error& error) {
        // No thread will run run_check, so its clean-up happens here; otherwise the repair flag
        // would stay set and block later starts.
        core->repair.lock()->cancel.reset();
        core->busy.clear(BusyFlag::repair);
        return fail(app_error_with_detail("unknown", error.what()));
    }
    return {};
}

// Only raises the flag and returns; the outcome comes later as an event from run_check. The
// pointer is empty when nothing can be cancelled, and the call then does nothing.
void cancel_repair(Core& core) {
    auto state = core.repair.lock();
    if (state->cancel) *state->cancel = true;
}

}  // namespace zorv::game

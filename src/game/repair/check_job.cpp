// The check job: "start_check", its thread and its events.

#include "accounts/refresh.hpp"
#include "base/try.hpp"
#include "config/endpoints.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "core/host.hpp"
#include "core/taskbar.hpp"
#include "game/repair/check.hpp"
#include "game/repair/event_throttle.hpp"
#include "game/repair/repair.hpp"

namespace zorv::game {
namespace {

using nlohmann::ordered_json;

// The ordered object keeps insertion order, so "type" stays the first key of the event whatever is
// added later.
ordered_json tagged(std::string_view type) {
    ordered_json event = ordered_json::object();
    event["type"] = type;
    return event;
}

// Fetches, checks the platform and validates: the manifest the root is checked against.
GameTaskResult<FetchedManifest> fetch_checked_manifest(const std::filesystem::path& root, BetaAccess* access,
                                                      const std::atomic<bool>& cancel) {
    // Each step returns its own error at once, so a manifest for another platform is refused
    // before its entries are validated against the root.
    auto fetched = ZORV_TRY(sync::fetch_manifest(access, &cancel));
    ZORV_TRY_VOID(sync::check_manifest_platform(fetched.manifest));
    ZORV_TRY_VOID(sync::validate_manifest(root, fetched.manifest));
    return fetched;
}

GameTaskResult<CheckReport> check_root(Core& core, Host& host, const std::filesystem::path& root,
                                       const std::atomic<bool>& cancel, detail::EventThrottle& throttle) {
    // Held to the end of the function, because the fetch and channel_key below work with the raw
    // pointer. A null access stands for the stable channel.
    const auto access = ZORV_TRY(channel_access_for_check(core, host));
    const auto fetched = ZORV_TRY(fetch_checked_manifest(root, access.get(), cancel));
    auto report_scan_progress = [&](std::uint64_t done, std::uint64_t total, std::string_view path) {
        // The count that reaches the total is always sent, so the display does not stop short of
        // the end. offer calls the inner lambda before it returns or not at all, which is why
        // capturing by reference works.
        throttle.offer(done == total, [&] {
            const auto percent = detail::percent_of(done, total);
            // 50 of 200 files shows 25 percent; a total of 0 has no percentage and shows the busy
            // state instead.
            set_taskbar_progress(host, percent ? TaskbarProgress::at(*percent) : TaskbarProgress::busy());
            ordered_json event = tagged("scanning");
            event["done"] = done;
            event["total"] = total;
            event["path"] = path;
            emit_repair_event(host, event);
        });
    };
    auto report = ZORV_TRY(check::check_game_files(root, fetched, report_scan_progress, cancel));
    report.channel_key = check::channel_key(access.get());
    return report;
}

// Body of the job's thread. It ends in one of three ways, report, failure or cancelled, and each
// sends its own closing event.
void run_check(Job& job, const std::shared_ptr<Core>& core, const std::shared_ptr<Host>& host) {
    const std::filesystem::path root = game_root(*core);
    detail::EventThrottle throttle(std::chrono::steady_clock::now());
    auto checked = check_root(*core, *host, root, job.cancel_token(), throttle);

    std::optional<CheckFailure> failure;
    // A cancelled check leaves both checked and failure without a value, which is how the branches
    // below recognise it.
    if (!checked && checked.error().kind() != GameTaskError::Kind::Cancelled)
        failure = CheckFailure{failure_code(checked.error(), false, FailureCode::Unknown),
                               fmt_game_task_error(checked.error())};
    // The outcome is stored before the closing event goes out, so a listener that asks for the
    // report on "checked" finds it in place.
    job.finish([&](BusyFlags::Held&) {
        auto state = core->repair.lock();
        // Stored as a shared pointer to const, so readers can copy the pointer under the lock and
        // use the report after releasing it.
        if (checked) state->report = std::make_shared<const CheckReport>(*checked);
        if (failure) state->failure = std::make_shared<const CheckFailure>(*failure);
    });
    set_taskbar_progress(*host, failure ? TaskbarProgress::failed() : TaskbarProgress::none());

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

// Progress and closing events of the check share this one event name; receivers tell them apart by
// "type".
void emit_repair_event(Host& host, const ordered_json& event) { host.emit_event(Event::repair, event); }

GameTaskResult<std::shared_ptr<BetaAccess>> channel_access_for_check(Core& core, Host& host,
                                                                    const accounts::microsoft::Services& sign_in) {
    // The configuration's lock is released at the end of this statement, before the account store
    // is locked.
    const std::string channel = core.config.lock()->gameChannel;
    std::optional<accounts::Account> account;
    {
        auto store = core.accounts.lock();
        // The account is copied out so that the store is not locked during the refresh below.
        if (const accounts::Account* current = store->current()) account = *current;
    }
    // Only the beta channel demands an account and refreshes it. Any other channel passes on what
    // the store held, possibly nothing.
    if (channel == "beta") {
        if (!account) return task_fail(GameTaskError::beta_denied("Sign in with an authorized Minecraft account"));
        if (account->kind == accounts::AccountKind::offline)
            return task_fail(GameTaskError::beta_denied("A Microsoft account is required"));
        auto refreshed = accounts::refresh_account_for_game(host, core, *account, false, sign_in);
        if (!refreshed) return task_fail(GameTaskError::beta_unavailable("Minecraft sign-in failed"));
        account = std::move(*refreshed);
    }
    return game::game_channel_access(channel, account, config::endpoints());
}

Status start_check(const std::shared_ptr<Core>& core, const std::shared_ptr<Host>& host) {
    // The job captures both shared pointers by value, so core and host live as long as its thread
    // needs them. The second callback clears the previous results, so an old report is not taken
    // for the new check's.
    ZORV_TRY_VOID(core->jobs.start(
        Starter::start_check, [core, host](Job& job) { run_check(job, core, host); },
        [&](BusyFlags::Held&) { core->repair.lock()->clear_results(); }));
    return {};
}

void cancel_repair(Core& core) { core.jobs.cancel(BusyFlag::repair); }

}  // namespace zorv::game

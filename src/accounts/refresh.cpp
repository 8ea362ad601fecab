/*
 * Renews stored Microsoft sign-ins and hands out the resulting account to the background job, a
 * game start and online features. A renewal first gets a sign-in through the microsoft functions,
 * then checks that it is the same profile, and only then locks the account store to save it, so
 * the lock is not held during network calls. Accounts are passed around as copies taken under that
 * lock, because the store may change while a renewal runs. The login flag keeps background
 * renewals and renewals after a refused token apart.
 */
#include "accounts/refresh.hpp"

#include <chrono>
#include <thread>

#include "accounts/accounts.hpp"
#include "accounts/login.hpp"
#include "base/try.hpp"
#include "core/core.hpp"
#include "core/host.hpp"
#include "launch_log/launch_log.hpp"
#include "text/uuid.hpp"

namespace zorv::accounts {

namespace {

// The waits before the second and third try: a renewal that keeps failing for a passing reason
// runs at once, 2 s later and 6 s after that, three tries in all.
constexpr std::chrono::milliseconds renewal_pauses[] = {std::chrono::seconds(2), std::chrono::seconds(6)};
constexpr auto login_wait_limit = std::chrono::seconds(20);
constexpr auto login_wait_poll = std::chrono::milliseconds(100);

// The first account of exactly that name gets the state; false when there is none.
void set_state(Core& core, std::string_view name, AccountState state) {
    // Callers hold copies, so the state must be written to the store's own entry, found again by
    // name.
    auto store = core.accounts.lock();
    for (Account& account : store->accounts)
        if (account.name == name) {
            account.state = state;
            return;
        }
}

// Waits the renewal's pause, waking early when the job is cancelled (the program is ending).
void pause_between_tries(const microsoft::Services& services, const Job& job, std::chrono::milliseconds duration) {
    // A pause function supplied with the services replaces the real wait, its check for
    // cancellation included.
    if (services.pause) return services.pause(duration);
    const auto until = std::chrono::steady_clock::now() + duration;
    // Sleeps in slices of at most 100 ms, about 20 for the 2 s pause, so a cancelled job is
    // noticed soon. The last slice is cut to the time left; if that has already run out, the
    // negative duration returns at once.
    while (!job.cancelled() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(100), until - std::chrono::steady_clock::now()));
}

void run_account_refresh(Host& host, Core& core, Job& job, const Account& account,
                         const microsoft::Services& services) {
    Result<SignIn> outcome = refresh_account_once(core, account, services);
    for (const auto pause : renewal_pauses) {
        if (outcome || microsoft::is_lasting_sign_in_error(outcome.error().code) || job.cancelled()) break;
        pause_between_tries(services, job, pause);
        outcome = refresh_account_once(core, account, services);
    }
    // Finishing before the skin picture is fetched lets a launch or another sign-in start without
    // waiting for it.
    job.finish();  // the login flag is free again
    if (outcome) {
        // The page hears twice: now for the renewed sign-in, and again once the skin picture has
        // had its turn.
        emit_accounts_changed(host, core);
        cache_profile_skin(services, outcome->name, outcome->skin_url);
        emit_accounts_changed(host, core);
        return;
    }
    launch_log::launch_log(host, core, launch_log::warn_class, renewal_warning(account.name, outcome.error()));
    // Replaces the verifying state set when the job started. A lasting error needs the player and
    // gives failed; a passing one, such as a network error on the third try, gives signedOut.
    set_state(core, account.name,
              microsoft::is_lasting_sign_in_error(outcome.error().code) ? AccountState::failed : AccountState::signedOut);
    emit_accounts_changed(host, core);
}

std::optional<std::pair<std::string, std::string>> identity_of(const Account& account) {
    return std::pair{account.name, account.uuid};
}

}  // namespace

std::string renewal_warning(std::string_view account_name, const AppError& error) {
    std::string text = "WARN Microsoft sign-in for " + std::string(account_name) + " could not be renewed: " + error.code;
    if (error.detail) text += " (" + *error.detail + ")";
    return text;
}

Result<SignIn> refresh_account_once(Core& core, const Account& account, const microsoft::Services& services) {
    // Either try returns early on an error, so the store stays untouched unless both the sign-in
    // and the profile check succeed. The caller's account copy keeps its old tokens; the new ones
    // are in the result and the store.
    SignIn sign_in = ZORV_TRY(microsoft::ensure_fresh_sign_in(services, account.access_token, account.refresh_token));
    ZORV_TRY_VOID(microsoft::check_same_profile(identity_of(account), sign_in));
    auto store = core.accounts.lock();
    ZORV_TRY_VOID(store->put_signed_in(sign_in));
    return sign_in;
}

void start_account_refresh(Host& host, const std::shared_ptr<Core>& core, const microsoft::Services& services) {
    Account account;
    {
        // The block ends the lock before the job starts, because the start callback locks the
        // store again through set_state. The pointer is good only under the lock, hence the copy.
        auto store = core->accounts.lock();
        const Account* current = store->current();
        if (current == nullptr || current->kind != AccountKind::microsoft) return;
        account = *current;
    }
    // The login flag is the job's: a running sign-in or renewal, a launch, a check or an update
    // refuses, and that refusal is dropped.
    (void)core->jobs.start(
        Starter::begin_login,
        // By reference: the runner is Core's own, so Core outlives the job, and a job holding the
        // last reference would have to end itself.
        [&host, &core = *core, account, services](Job& job) { run_account_refresh(host, core, job, account, services); },
        [&](BusyFlags::Held&) {
            // The busy flags are held here and the accounts lock comes second, the order Core
            // prescribes; taking them the other way round elsewhere could deadlock.
            set_state(*core, account.name, AccountState::verifying);
            emit_accounts_changed(host, *core);
        });
}

Result<Account> refresh_account_for_game(Host& host, Core& core, const Account& account, bool allow_saved_session,
                                         const microsoft::Services& services) {
    if (account.kind == AccountKind::offline) return account;
    launch_log::log_info(host, core, "Refreshing Microsoft account: " + account.name);
    set_state(core, account.name, AccountState::verifying);
    emit_accounts_changed(host, core);

    auto refreshed = refresh_account_once(core, account, services);
    if (!refreshed) {
        const AppError& error = refreshed.error();
        // Being allowed the saved session covers an unreachable service and nothing else: a
        // refused sign-in still fails the start.
        if (allow_saved_session && error.code == "login.network") {
            launch_log::log_warn(host, core, "Microsoft sign-in is unreachable; starting with the saved session");
            // The caller's copy was taken before verifying was set, so its state is the one to put
            // back.
            set_state(core, account.name, account.state);
            emit_accounts_changed(host, core);
            return account;
        }
        launch_log::launch_log(host, core, launch_log::warn_class, renewal_warning(account.name, error));
        set_state(core, account.name,
                  microsoft::is_lasting_sign_in_error(error.code) ? AccountState::failed : account.state);
        emit_accounts_changed(host, core);
        return fail(error);
    }
    emit_accounts_changed(host, core);
    // The skin picture follows on its own; the game need not wait for it.
    (void)core.jobs.start_unflagged([&host, &core, services, sign_in = *refreshed](Job&) {
        // The job has its own copies of the services and the sign-in, since it may run after this
        // function has returned; host and core are references and must outlive it.
        cache_profile_skin(services, sign_in.name, sign_in.skin_url);
        emit_accounts_changed(host, core);
    });
    // Read again from the store, because the caller's copy still has the tokens from before the
    // renewal.
    auto store = core.accounts.lock();
    const Account* current = store->current();
    if (current == nullptr) return fail(app_error("launch.noAccount"));
    return *current;
}

std::optional<OnlineIdentity> online_identity(const Account& account) {
    auto uuid = text::normalize_uuid(account.uuid);
    if (!uuid) return std::nullopt;
    return OnlineIdentity{account.name, std::move(*uuid), account.access_token};
}

Result<Account> current_account_for_capes(Core& core) {
    auto store = core.accounts.lock();
    const Account* current = store->current();
    if (current == nullptr) return fail(app_error("cape.noAccount"));
    return *current;
}

bool game_is_running(Core& core) {
    // Both flags are read under one hold, so the answer describes a single moment.
    auto busy = core.busy.hold();
    return busy.is_set(BusyFlag::launching) || busy.is_set(BusyFlag::session);
}

void wait_for_login(Core& core) {
    const auto start = std::chrono::steady_clock::now();
    while (core.busy.is_set(BusyFlag::login)) {
        // Giving up looks the same to the caller as a cleared flag, so callers read the account
        // again afterwards.
        if (std::chrono::steady_clock::now() - start >= login_wait_limit) return;
        std::this_thread::sleep_for(login_wait_poll);
    }
}

Result<OnlineAccount> online_account(Core& core) {
    const Account first = ZORV_TRY(current_account_for_capes(core));
    if (first.kind == AccountKind::offline) return fail(app_error("community.offline"));
    if (game_is_running(core)) return fail(app_error("community.gameBusy"));
    wait_for_login(core);
    std::optional<Account> second;
    {
        // The wait may have brought new tokens or a switch to another account, so the first copy
        // is out of date. It serves only for the early refusals and the name comparison below.
        auto store = core.accounts.lock();
        if (const Account* current = store->current()) second = *current;
    }
    if (!second || second->name != first.name) return fail(app_error("community.unavailable"));
    auto identity = online_identity(*second);
    if (!identity) return fail(app_error("community.unavailable"));
    return OnlineAccount{std::move(*second), std::move(*identity)};
}

Result<Account> renew_refused_account(Core& core, const Account& refused, const microsoft::Services& services) {
    if (core.busy.start(Starter::begin_login)) {
        // The steps sit in a lambda so that an early return from a failed try leaves only the
        // lambda, and the login flag is cleared on that path too. The store's lock also ends with
        // it, before the busy flags are touched again.
        const auto renewed = [&]() -> Status {
            // Uses the refresh token alone, as the service has already refused the access token.
            const SignIn sign_in = ZORV_TRY(microsoft::refresh_sign_in(services, refused.refresh_token));
            ZORV_TRY_VOID(microsoft::check_same_profile(identity_of(refused), sign_in));
            auto store = core.accounts.lock();
            return store->put_signed_in(sign_in);
        }();
        core.busy.clear(BusyFlag::login);
        if (!renewed) return fail(renewed.error());
    } else {
        wait_for_login(core);
    }
    auto store = core.accounts.lock();
    const Account* current = store->current();
    if (current == nullptr || current->name != refused.name) return fail(app_error("launch.noAccount"));
    return *current;
}

std::optional<OnlineIdentity> refresh_current_account(Core& core, const Account& refused,
                                                      const microsoft::Services& services) {
    // A failure leaves everything as it was; the caller reports its own.
    const auto current = renew_refused_account(core, refused, services);
    if (!current) return std::nullopt;
    return online_identity(*current);
}

}  // namespace zorv::accounts

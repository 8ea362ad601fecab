/*
 * Runs a launch, or an early fetch of the game, as a job. start_launch checks its input, copies
 * account and channel into a shared request and hands it to run_launch, whose launch_game goes
 * through lock, file sync, sign-in, settings and process start. If that fails, the job lets go of
 * the folder lock and its busy flag before it reports the error. prepare_game follows the same
 * path only as far as the sync. Once the process runs, watch_game_session takes over its pipes,
 * and the session busy flag takes the place of the launching one.
 */
#include "launch/launch.hpp"

#include <filesystem>
#include <system_error>

#include "accounts/refresh.hpp"
#include "base/try.hpp"
#include "capes/online/session.hpp"
#include "config/endpoints.hpp"
#include "core/core.hpp"
#include "game/beta/beta.hpp"
#include "game/install/install_steps.hpp"
#include "launch/java_command.hpp"
#include "launch/launch_error.hpp"
#include "launch_log/launch_event.hpp"
#include "launch_log/launch_log.hpp"
#include "launch/progress.hpp"
#include "launch/session/session.hpp"
#include "os/environment.hpp"
#include "os/process.hpp"
#include "text/lossy.hpp"
#include "text/utf8.hpp"

namespace zorv::launch {
namespace {

using accounts::Account;

// What "start_launch" hands to the launch job.
struct LaunchRequest {
    Account account;
    std::string game_channel;
    std::optional<std::string> server;  // validated
    std::optional<GameLanguage> language;
    LaunchSeams seams;
};


// A game-task error as the launch reports it.
template <typename T>
Result<T> as_launch_result(game::GameTaskResult<T> result) {
    if (!result) return fail(launch_error(result.error()));
    return std::move(*result);
}

// The extra is_directory test catches a path that exists as something other than a folder when
// create_directories reports no error for it.
Status create_game_folders(const GameDirs& dirs) {
    for (const std::filesystem::path& folder : {dirs.minecraft, dirs.natives, dirs.assets, dirs.game}) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (!error && !std::filesystem::is_directory(folder, error))
            error = std::make_error_code(std::errc::not_a_directory);
        if (error) return fail(app_error_with_string("launch.missingDir", text::path_text(folder) + ": " + io_error_text(error)));
    }
    return {};
}

// An entry whose state cannot be read counts as missing, since is_regular_file returns false on an
// error. Links are followed, so a java that is a symbolic link to a regular file passes.
Status check_game_files(const GameDirs& dirs, const std::filesystem::path& java) {
    for (const char* jar : {"1.8.9.jar", "ZorvClient_special.jar"}) {
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(dirs.minecraft / jar, ignored))
            return fail(app_error_with_detail("launch.missingFile", jar));
    }
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(java, ignored))
        return fail(app_error_with_string("launch.missingJava", text::path_text(java)));
    return {};
}

// The settings of this launch, copied under the configuration's lock.
LaunchOptions launch_options(Core& core, const std::optional<GameLanguage>& language) {
    // Called after the sync, so the configuration is read as it stands then, unlike the channel,
    // which start_launch fixed. The server fields keep their defaults here; launch_game fills them
    // in once the address is resolved.
    const auto config = core.config.lock();
    LaunchOptions options;
    options.window_title = config->gameWindowTitle;
    options.memory_gb = config->memoryGb;
    options.width = config->windowWidth;
    options.height = config->windowHeight;
    options.fullscreen = config->fullscreen;
    options.theme_id = config->themeId;
    options.tuned_gc = config->tunedGc;
    options.jvm_options = user_jvm_options(config->jvmArgs);
    options.language = language;
    return options;
}

// Steps from the lock to the handing over of the game; the caller's end step reports a failure.
Status launch_game(const Job& job, const std::shared_ptr<Host>& host_ref, const std::shared_ptr<Core>& core_ref,
                   LaunchRequest& request, std::optional<game::GameFolderLock>& lock) {
    Host& host = *host_ref;
    Core& core = *core_ref;
    const std::filesystem::path root = game_root(core);
    const GameDirs dirs = GameDirs::of(root);
    const std::filesystem::path java = root / "java" / "bin" / "java";
    Account account = request.account;

    // The game has the player's attention from here on; the online service's WebSocket goes.
    capes::close_online_session(core.online_sessions);
    launch_log::log_info(host, core,
             "Launch identity: username=" + account.name +
                 ", type=" + (account.kind == accounts::AccountKind::microsoft ? "Microsoft" : "Offline"));
    // The lock is owned by run_launch, so an early return below leaves it held until the caller
    // resets it. It can be empty without an error, when locking failed for a reason other than
    // Busy.
    lock = ZORV_TRY(as_launch_result(lock_game_folder_for_launch(root)));
    launch_log::publish_launch_event(host, core, launch_log::CheckEvent{0, 0, ""});
    LaunchProgress progress(host, core);

    // The beta service needs a fresh session before the files; the stable channel signs in after
    // them, so a launch without the network may still start with the saved session.
    const bool beta = request.game_channel == "beta";
    const accounts::microsoft::Services& sign_in =
        request.seams.sign_in ? *request.seams.sign_in : accounts::microsoft::default_services();
    // This refresh passes a fixed false; the stable one below passes synced.offline, which is
    // known only after the sync.
    if (beta) account = ZORV_TRY(accounts::refresh_account_for_game(host, core, account, false, sign_in));
    const auto access =
        ZORV_TRY(as_launch_result(game::game_channel_access(request.game_channel, account, config::endpoints())));
    const game::sync::SyncOutcome synced = ZORV_TRY(as_launch_result(
        game::sync::sync_game_files(root, progress, job.cancel_token(), access.get(), request.seams.sync)));
    // A cancel can arrive just as the sync ends without an error. This is the last look at the
    // flag in this function; a later cancel does not keep the game from starting.
    if (job.cancelled()) return fail(app_error("launch.cancelled"));

    launch_log::log_info(host, core, "Checking game files");
    ZORV_TRY_VOID(create_game_folders(dirs));
    ZORV_TRY_VOID(check_game_files(dirs, java));
    launch_log::publish_launch_event(host, core, launch_log::StartingEvent{synced.offline});
    if (!beta) account = ZORV_TRY(accounts::refresh_account_for_game(host, core, account, synced.offline, sign_in));

    // Has to follow both refreshes, which may replace the tokens, and come before the command is
    // logged. The session watcher later gets a copy of the launch state's secrets too.
    launch_log::add_session_secrets(core, {account.access_token, account.refresh_token});
    copy_skin_cache_to_game(account.name, dirs.game);
    LaunchOptions options = launch_options(core, request.language);
    if (options.language) {
        // There are three outcomes: an error is logged as a warning and the launch goes on, true
        // is logged as news, and false, for an existing file, passes without a line.
        const auto wrote = write_first_game_settings(dirs.game, options.language->locale);
        if (!wrote)
            launch_log::log_warn(host, core,
                                 "Could not write the first game settings: " + io_error_text(wrote.error()));
        else if (*wrote)
            launch_log::log_info(host, core, "New game settings start in " + options.language->locale);
    }
    if (request.server) {
        // A failure to resolve ends the launch. The game is given the resolved host and port,
        // while GameChild carries the validated text from the request.
        const servers::Resolved target = ZORV_TRY(servers::resolve_server_address(*request.server, request.seams.resolve));
        launch_log::log_info(host, core,
                 "Joining " + *request.server + " (" + target.host + ":" + std::to_string(target.port) + ")");
        options.server_host = target.host;
        options.server_port = target.port;
    }
    const auto libraries = ZORV_TRY(as_launch_result(game::sync::library_classpath(root)));
    const std::vector<std::string> args =
        build_java_command(dirs, account, options, synced.manifest.managed_external_dependencies, libraries);
    launch_log::launch_log(host, core, launch_log::command_class, "CMD " + quote_command_line(java, args));

    os::Environment environment = os::current_environment();
    os::clean_appimage_env(environment);
    // The crash evidence and screenshots are files the game writes from its start on.
    const auto started = os::file_stamp_clock_now();
    auto spawned = os::start_with_pipes(java, args, root, environment);
    if (!spawned) return fail(app_error_from_io("launch.startFailed", spawned.error()));
    lock.reset();  // a running game does not hold the game folder
    // Set while the launching flag is still held; run_launch finishes its job only after this
    // function returns, so there is no moment between the two in which the launcher looks idle.
    core.busy.set(BusyFlag::session);
    launch_log::log_info(host, core, "Game process started");

    GameChild child{spawned->pid, std::move(spawned->out), std::move(spawned->err), started, root, request.server, {}};
    {
        const auto state = core.launch.lock();
        child.secrets = state->secrets;
    }
    if (auto watching = watch_game_session(host_ref, core_ref, std::move(child)); !watching) {
        // With no watcher to see the game end, the flag has to be cleared here, or the launcher
        // would stay marked as in a session.
        core.busy.clear(BusyFlag::session);
        return watching;
    }
    return {};
}

// Reports the end of a launch or preparation that failed.
void log_failure(Host& host, Core& core, const AppError& error) {
    const bool cancelled = error.code == "launch.cancelled";
    launch_log::launch_log(host, core, cancelled ? launch_log::info_class : launch_log::error_class,
                           "ERROR " + fmt_app_error(error));
}

void run_launch(Job& job, const std::shared_ptr<Host>& host, const std::shared_ptr<Core>& core,
                LaunchRequest& request) {
    std::optional<game::GameFolderLock> lock;
    const Status outcome = launch_game(job, host, core, request, lock);
    // After a successful start launch_game has already emptied the lock and this does nothing;
    // after a failure it frees the folder. Lock and busy flag go before the event is published, so
    // a retry prompted by the event does not run into this job's own lock or flag.
    lock.reset();
    job.finish();  // launching cleared; a cancel from now on has nothing to stop
    if (outcome) return;
    log_failure(*host, *core, outcome.error());
    launch_log::publish_launch_event(*host, *core,
                                     launch_log::FailedEvent{outcome.error().code, outcome.error().detail});
}

// The preparation's work, up to the release of the lock.
Status prepare_files(const Job& job, Host& host, Core& core, const game::sync::SyncSeams& seams) {
    const std::filesystem::path root = game_root(core);
    launch_log::log_info(host, core, "Fetching the game ahead of the first launch");
    // Kept in a local, so the folder is released when this function returns, before
    // run_prepare_game finishes the job.
    const auto lock = ZORV_TRY(as_launch_result(lock_game_folder_for_launch(root)));
    launch_log::publish_launch_event(host, core, launch_log::CheckEvent{0, 0, ""});
    LaunchProgress progress(host, core);
    (void)ZORV_TRY(as_launch_result(game::sync::sync_game_files(root, progress, job.cancel_token(), nullptr, seams)));
    if (job.cancelled()) return fail(app_error("launch.cancelled"));
    return {};
}

void run_prepare_game(Job& job, Host& host, Core& core, const game::sync::SyncSeams& seams) {
    const Status outcome = prepare_files(job, host, core, seams);
    job.finish();  // preparing cleared
    // The three cases differ only in the log; one PreparedEvent follows in each, with false for
    // both a cancel and a failure.
    if (outcome)
        launch_log::log_info(host, core, "The game is ready to start");
    else if (outcome.error().code == "launch.cancelled")
        launch_log::log_info(host, core, "Fetching the game early was stopped");
    else
        launch_log::log_warn(host, core, "Fetching the game early stopped: " + fmt_app_error(outcome.error()));
    launch_log::publish_launch_event(host, core, launch_log::PreparedEvent{outcome.has_value()});
}

}  // namespace

Status start_launch(const std::shared_ptr<Core>& core, const std::shared_ptr<Host>& host,
                    std::optional<std::string> server, std::optional<std::string> language, LaunchSeams seams) {
    // Shared because the job's closure outlives this call, and run_launch takes the request as a
    // modifiable reference.
    auto request = std::make_shared<LaunchRequest>();
    request->seams = std::move(seams);
    if (server) request->server = ZORV_TRY(servers::validate_server_address(*server));
    if (language) request->language = game_language(*language);
    // An unknown code behaves like none given: "fr_fr" falls back to the configured language, and
    // if that is unknown too, the game gets no language option.
    if (!request->language) request->language = game_language(core->config.lock()->language);

    // The busy flags are held from the account check to the start, so no account change or other
    // task slips in between; a launch without an account says so whatever else runs.
    auto busy = core->busy.hold();
    {
        const auto store = core->accounts.lock();
        const Account* current = store->current();
        if (current == nullptr) return fail(app_error("launch.noAccount"));
        // current() hands out a pointer into the store, so the account is copied while the store's
        // lock is held.
        request->account = *current;
    }
    request->game_channel = core->config.lock()->gameChannel;
    (void)ZORV_TRY(core->jobs.start(
        busy, Starter::start_launch, [core, host, request](Job& job) { run_launch(job, host, core, *request); },
        [&](BusyFlags::Held&) { launch_log::begin_launch_session(*core); }));
    return {};
}

Result<bool> prepare_game(const std::shared_ptr<Core>& core, const std::shared_ptr<Host>& host, LaunchSeams seams) {
    // Only the stable channel's files can be fetched before anyone has signed in.
    if (core->config.lock()->gameChannel != "stable") return false;
    (void)ZORV_TRY(core->jobs.start(
        Starter::prepare_game,
        [core, host, seams = std::move(seams.sync)](Job& job) { run_prepare_game(job, *host, *core, seams); },
        [&](BusyFlags::Held&) { launch_log::begin_launch_session(*core); }));
    return true;
}

// The caller need not know which of the two jobs is running, so both flags are cancelled.
void cancel_launch(Core& core) {
    core.jobs.cancel(BusyFlag::launching);
    core.jobs.cancel(BusyFlag::preparing);
}

}  // namespace zorv::launch

/*
 * Runs launches end to end against a fake mirror, a fake sign-in service, a fake DNS server and a
 * fake game. A test first fills the fixture's account store, config and environment, then calls
 * start() or start_launch(), waits for a closing event and compares what the launch left behind:
 * events at the host, log lines, busy flags, taskbar state, files, and the arguments the game
 * received. The PrepareTest cases do the same for prepare_game(), which fetches the files without
 * starting the game. Tests that need several launches with separate histories build a new host,
 * and often a new Core, for each one.
 */
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "capes/online/session.hpp"
#include "fakes/fake_dns.hpp"
#include "fakes/fake_game.hpp"
#include "game/common/folder_lock.hpp"
#include "launch/launch.hpp"
#include "launch/launch_error.hpp"
#include "launch_fixture.hpp"

namespace zorv::launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The id is written with dashes here, while the game is expected to get it without them. The tests
// copy this account before they change a token.
const accounts::Account steve{"Steve", "0e5b2a3c-1111-4a4a-9b9b-123456789abc", "M.R3_refresh~tok",
                              "eyJ.ab!cd*ef-access", accounts::AccountKind::microsoft, accounts::AccountState::online};

// Compares whole elements, so "-Dzorv.launcher.language=en" doesn't match an argument ending in
// "=en_US".
bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A tiny release of that version, without some of its files or with others' bytes.
fakes::ReleaseOptions release(std::string version, std::set<std::string> without,
                              std::map<std::string, std::string> contents = {}) {
    fakes::ReleaseOptions options;
    options.version = std::move(version);
    options.without = std::move(without);
    options.contents = std::move(contents);
    return options;
}

// The value after an option of the game's argument list.
std::string after(const std::vector<std::string>& args, std::string_view option) {
    const auto at = std::find(args.begin(), args.end(), option);
    // The order of the conditions matters: at + 1 may only be formed once at is known not to be
    // the end. An option that is absent or last gives "(missing)", which then shows up in the
    // failed comparison.
    return at == args.end() || at + 1 == args.end() ? std::string("(missing)") : *(at + 1);
}

TEST_F(LaunchTest, TakesTheGameFromTheMirrorToARunningGame) {
    env("FAKEGAME_RUN", "1.8");
    ASSERT_TRUE(start(std::nullopt, "en_us"));
    EXPECT_EQ(finished()["code"], 0);

    const std::vector<std::string> seen = steps();
    // A fatal check, because seen.end() - 3 below would point before the start of a shorter list.
    ASSERT_GE(seen.size(), 5u) << json(seen).dump();
    EXPECT_EQ(events().front(), (json{{"type", "check"}, {"done", 0}, {"total", 0}, {"file", ""}}));
    EXPECT_TRUE(contains(seen, "package")) << json(seen).dump();  // a fresh root takes the full package
    EXPECT_EQ(std::vector<std::string>(seen.end() - 3, seen.end()),
              (std::vector<std::string>{"starting", "running", "exited"}));
    // This loop would pass with no "starting" event at all; the check of the last three steps is
    // what proves there is one.
    for (const json& event : events())
        if (event["type"] == "starting") {
            EXPECT_EQ(event["offline"], false);
        }

    const auto args = game_args();
    // An offline account has no session, so the game gets "0" for both the token and the id.
    EXPECT_EQ(after(args, "--accessToken"), "0");
    EXPECT_EQ(after(args, "--uuid"), "0");
    EXPECT_EQ(after(args, "--username"), "Alex");
    EXPECT_TRUE(contains(args, "-Dzorv.launcher.accountType=offline"));
    // One language appears in three spellings: asked for as en_us, handed to the game as en, and
    // written to options.txt as en_US.
    EXPECT_TRUE(contains(args, "-Dzorv.launcher.language=en"));
    const std::string r = root().string();
    // Compared as one string, so the order counts too: the libraries first, then the version's
    // jar, and the client's jar last.
    EXPECT_EQ(after(args, "-cp"), r + "/libraries/a/a.jar:" + r + "/libraries/b/b.jar:" + r + "/libraries/c/c.jar:" + r +
                                      "/minecraft/1.8.9.jar:" + r + "/minecraft/ZorvClient_special.jar");
    EXPECT_EQ(testing::read_file(root() / "game" / "options.txt"), "lang:en_US\n");

    EXPECT_TRUE(logged("INFO Launch identity: username=Alex, type=Offline"));
    EXPECT_TRUE(logged("INFO New game settings start in en_US"));
    EXPECT_TRUE(logged("INFO Game process started"));
    EXPECT_TRUE(logged("OUT [12:00:00] [Client thread/INFO]: Setting user: Alex"));
    EXPECT_TRUE(logged("INFO Game process exited with code 0"));
    std::vector<Line> commands;
    for (const Line& line : log())
        if (line.first == "l-cmd") commands.push_back(line);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(commands[0].second.starts_with("CMD " + r + "/java/bin/java -Xmx2G -Xms2G ")) << commands[0].second;
    // The logged command hides the token even for an offline account: the game received "0", the
    // log shows ***.
    EXPECT_NE(commands[0].second.find(" --accessToken *** --version 1.8.9 "), std::string::npos) << commands[0].second;
    // Lines of the game's error stream carry the prefix ERR. Those without a worse level of their
    // own are classed as warnings, and this run prints no worse ones.
    for (const Line& line : log())
        if (line.second.starts_with("ERR ")) {
            EXPECT_EQ(line.first, "l-warn") << line.second;
        }

    // The file holds every line of the session, as the page saw them.
    std::string lines;
    for (const std::string& text : log_texts()) lines += text + "\n";
    EXPECT_EQ(log_file(), lines);
    // busy_flags() gives the names of the flags still set, so an empty string means that the
    // launch released everything it took.
    EXPECT_EQ(busy_flags(), "");
    EXPECT_EQ(host->taskbar_updates().back(), (testing::TestHost::TaskbarUpdate{TaskbarStatus::none, std::nullopt}));
}

TEST_F(LaunchTest, EveryTokenIsMaskedInTheLogAndTheFile) {
    // An ASSERT inside a helper only leaves the helper; this wrapper makes the test stop as well.
    // The sign-in must be served before a token can be minted from it.
    ASSERT_NO_FATAL_FAILURE(serve_sign_in("Steve", "0e5b2a3c11114a4a9b9b123456789abc"));
    accounts::Account signed_in = steve;
    signed_in.access_token = minted_minecraft_token();
    store.accounts = {signed_in};
    store.current_name = "Steve";
    env("FAKEGAME_SCENARIO", "say");
    // The game itself prints the secrets in three shapes: a header, a key=value pair and a URL
    // parameter. The masking must cut out the token alone, so "&u=1" after it has to survive.
    env("FAKEGAME_SAY", "Authorization: Bearer " + signed_in.access_token + "\nrefresh_token=" + steve.refresh_token +
                            "\nhttps://sessions.example/?t=" + signed_in.access_token + "&u=1");
    ASSERT_TRUE(start());
    EXPECT_EQ(finished()["code"], 0);

    // A token still valid for a day is kept: the game itself gets it.
    const auto args = game_args();
    EXPECT_EQ(after(args, "--accessToken"), signed_in.access_token);
    EXPECT_EQ(after(args, "--uuid"), "0e5b2a3c11114a4a9b9b123456789abc");
    EXPECT_TRUE(contains(args, "-Dzorv.launcher.accountType=microsoft"));
    EXPECT_TRUE(logged("INFO Refreshing Microsoft account: Steve"));

    const std::string file = log_file();
    std::string page;
    // Searches the raw payload of every event sent to the host, not just the log events, so a
    // token leaking through another kind of event is found too.
    for (const auto& [name, payload] : host->events()) page += payload + "\n";
    for (const std::string& token : {signed_in.access_token, steve.refresh_token}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(file.find(token), std::string::npos);
        EXPECT_EQ(page.find(token), std::string::npos);
    }
    EXPECT_TRUE(logged("OUT Authorization: Bearer ***"));
    EXPECT_TRUE(logged("OUT refresh_token=***"));
    EXPECT_TRUE(logged("OUT https://sessions.example/?t=***&u=1"));
    // This line isn't part of FAKEGAME_SAY; the fake game prints it by itself from the token it
    // was given.
    EXPECT_TRUE(logged("OUT (Session ID is token:***)"));
    EXPECT_NE(file.find(" --accessToken *** "), std::string::npos);
}

TEST_F(LaunchTest, AnExpiredSignInIsRenewedBeforeTheGameAndTheGameGetsTheFreshToken) {
    ASSERT_NO_FATAL_FAILURE(serve_sign_in("Steve", "0e5b2a3c11114a4a9b9b123456789abc"));
    // The order of these steps matters. With a lifetime of -60 the token is already expired when
    // minted; the service is then set to a day (86400 seconds) and told to accept steve's refresh
    // token, so that the renewal during the launch succeeds.
    sign_in_control({{"tokenLifetime", -60}});
    accounts::Account expired = steve;
    expired.access_token = minted_minecraft_token();
    sign_in_control({{"tokenLifetime", 86400}, {"acceptRefreshToken", steve.refresh_token}});
    store.accounts = {alex, expired};
    store.current_name = "Steve";
    ASSERT_TRUE(start());
    EXPECT_EQ(finished()["code"], 0);

    // Asks the sign-in service what it issued last, so the values below are compared with its own
    // record and not with the launcher's.
    const json minted = [&] {
        net::Request request;
        request.url = *net::parse_url(sign_in_fake->https_origin() + "/_control/signin");
        return json::parse(launch_seams.sign_in->client->send(request)->body);
    }();
    const std::string fresh = minted["minecraftToken"];
    // Without this check an empty token would pass the comparison with the expired one.
    ASSERT_FALSE(fresh.empty());
    EXPECT_NE(fresh, expired.access_token);
    EXPECT_EQ(after(game_args(), "--accessToken"), fresh);
    // The store holds the renewed sign-in, online.
    auto held = core()->accounts.lock();
    // The account is reached through the locked store, so held must stay alive while the pointer
    // is used. Alex comes first in the list; the current account is picked by name.
    ASSERT_NE(held->current(), nullptr);
    EXPECT_EQ(held->current()->access_token, fresh);
    EXPECT_EQ(held->current()->refresh_token, minted["refreshToken"]);
    EXPECT_EQ(held->current()->state, accounts::AccountState::online);
}

// No sign-in service is set up here, while the mirror still answers. That combination fails the
// launch; with the mirror down as well, the saved session is used instead, as a later test shows.
TEST_F(LaunchTest, WithTheFilesOnlineButTheSignInUnreachableTheLaunchFails) {
    store.accounts = {alex, steve};
    store.current_name = "Steve";
    ASSERT_TRUE(start());
    const json failed = finished();
    EXPECT_EQ(failed["type"], "failed");
    EXPECT_EQ(failed["code"], "login.network");
    EXPECT_TRUE(logged("INFO Refreshing Microsoft account: Steve"));
    bool warned = false;
    // Only the start of the line is compared, so whatever detail follows the code doesn't matter.
    for (const std::string& line : log_texts())
        warned = warned || line.starts_with("WARN Microsoft sign-in for Steve could not be renewed: login.network");
    EXPECT_TRUE(warned);
    // No recorded arguments means that the game was not started.
    EXPECT_TRUE(game_args().empty());
    // Not a lasting failure: the account keeps its state.
    EXPECT_EQ(core()->accounts.lock()->current()->state, accounts::AccountState::online);
    EXPECT_EQ(busy_flags(), "");
}

TEST_F(LaunchTest, TheCommandsRefuseOnTheirCausesAndChangeNothing) {
    struct Row {
        const char* name;
        std::optional<std::string> server;
        std::vector<BusyFlag> busy;
        bool account;
        std::string code;
    };
    using enum BusyFlag;
    // Rows with two flags, or with flags and no account, fix which cause is reported first: a
    // missing account before a repair or a sign-in, a sign-in before a running game, a repair
    // before an update.
    const Row rows[] = {
        {"an at sign in the server", "me@mc.example.org", {}, true, "server.badAddress"},
        {"an inner space in the server", "mc example.org", {}, true, "server.badAddress"},
        {"no account, whatever runs", std::nullopt, {repair, login}, false, "launch.noAccount"},
        {"a sign-in runs", std::nullopt, {login, session}, true, "launch.loginInProgress"},
        {"a game runs", std::nullopt, {session}, true, "launch.alreadyRunning"},
        {"a preparation runs", std::nullopt, {preparing}, true, "launch.alreadyRunning"},
        {"the folder moves", std::nullopt, {directory}, true, "launch.directoryChanging"},
        {"a repair runs", std::nullopt, {repair, update}, true, "launch.repairInProgress"},
        {"an update runs", std::nullopt, {update}, true, "launch.updating"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Core core(config, accounts::AccountStore{});
        if (row.account) *core.accounts.lock() = store;
        for (BusyFlag flag : row.busy) core.busy.set(flag);
        // One line from an earlier session is planted here. If its count is still 1 afterwards,
        // the refused start neither cleared the log nor added to it.
        core.launch.lock()->lines.push_back({"INFO the last session", "l-info"});
        // The core lives on the stack, so the deleter does nothing. Nothing may keep this pointer
        // beyond the end of the row.
        auto shared = std::shared_ptr<Core>(&core, [](Core*) {});

        EXPECT_EQ(start_launch(shared, host, row.server, std::nullopt, launch_seams), std::unexpected(app_error(row.code)));
        // A refusal must leave each of these flags as it was, so both a flag newly set and a flag
        // wrongly cleared fail here.
        for (BusyFlag flag : {launching, preparing, session, repair, directory, login, update})
            EXPECT_EQ(core.busy.is_set(flag), std::ranges::find(row.busy, flag) != row.busy.end());
        EXPECT_EQ(core.launch.lock()->lines.size(), 1u);  // no session begun
    }
    // All rows share one host, so this single check after the loop covers every refusal.
    EXPECT_TRUE(host->events().empty());
    cancel_launch(*core());  // nothing runs: nothing happens
    EXPECT_TRUE(host->events().empty());
}

TEST_F(LaunchTest, ASecondStartWhileTheFirstRunsIsRefused) {
    env("FAKEGAME_SCENARIO", "hang");
    ASSERT_TRUE(start());
    // Nothing is waited for between the two calls, so the first start must mark itself busy before
    // it returns, not later from its job.
    EXPECT_EQ(start(), std::unexpected(app_error("launch.alreadyRunning")));
    wait_for({"starting"});
    // The flags may change slightly after the "starting" event, so the move to "session" alone is
    // polled for.
    EXPECT_TRUE(testing::wait_until([&] { return busy_flags() == "session"; }));
    EXPECT_EQ(start(), std::unexpected(app_error("launch.alreadyRunning")));
    // Preparing is refused with the general "busy", not with the code that a second launch gets.
    EXPECT_EQ(prepare_game(core(), host), std::unexpected(app_error("busy")));
}

TEST_F(LaunchTest, EachFailureEndsWithItsKeyAndDetail) {
    struct Row {
        const char* name;
        fakes::ReleaseOptions release;  // loaded and chosen when its version is set
        std::function<void()> arrange;
        std::string code;
        std::optional<std::string> detail;  // compared whole, or as the start when it ends in "…"
    };
    // Declared outside the rows so that the lock taken in the first row's arrange outlives that
    // call; it is released once that row has been checked.
    std::optional<game::GameFolderLock> held;
    const std::string r = root().string();
    // The rows without a release come first on purpose: the loop resets faults, folder, config,
    // core and host, but a release once selected stays selected for the rows after it.
    const Row rows[] = {
        {"the game folder is locked", {}, [&] { held = *game::lock_game_folder(root()); }, "launch.directoryBusy",
         std::nullopt},
        {"an offline account on the beta channel", {}, [&] { config.gameChannel = "beta"; },
         "repair.failure.betaDenied", "Beta access denied or expired"},
        {"no manifest and nothing installed", {},
         [&] { fake->add_fault(fakes::FaultRule::on(std::string(manifest_path)).with_status(503)); },
         "repair.failure.manifestUnavailable", "Game manifest failed: HTTP 503"},
        {"a game jar missing", release("no-jar", {"minecraft/ZorvClient_special.jar"}), {},
         "launch.missingFile", "ZorvClient_special.jar"},
        {"no Java", release("no-java", {"java/bin/java"}), {}, "launch.missingJava",
         r + "/java/bin/java"},
        {"a file where the game folder goes", release("no-game", {"game/zorv/external/e.jar"}),
         [&] { testing::write_file(root() / "game", "not a folder"); }, "launch.missingDir", r + "/game: …"},
        {"a Java that cannot run", release("bad-java", {}, {{"java/bin/java", "no interpreter line\n"}}),
         {}, "launch.startFailed", "Exec format error (os error 8)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Otherwise the 503 set for the manifest would still apply to the rows after it.
        fake->clear_faults();
        if (!row.release.version.empty()) {
            ASSERT_NO_FATAL_FAILURE(load_release(row.release.version, row.release));
            select(row.release.version);
        }
        // The folder and the config are reset before arrange runs, because arrange may write into
        // the folder or change the config. A new Config has lost the test's root, so it is set
        // again.
        fs::remove_all(root());
        config = config::Config{};
        config.gameRoot = r;
        if (row.arrange) row.arrange();
        // This local core hides the fixture's core() within the loop, which is why the lines and
        // flags below are read from it directly. The new host keeps the events of earlier rows out
        // of wait_for().
        auto core = std::make_shared<Core>(config, store);
        host = std::make_shared<testing::TestHost>();

        ASSERT_TRUE(start_launch(core, host, std::nullopt, std::nullopt, launch_seams));
        // Also waits for "exited", so a launch that unexpectedly succeeds ends the wait at once
        // and fails on the type.
        const json failed = wait_for({"failed", "exited"});
        EXPECT_EQ(failed["type"], "failed");
        EXPECT_EQ(failed["code"], row.code);
        if (!row.detail) {
            EXPECT_TRUE(failed["detail"].is_null());
        } else if (row.detail->ends_with("…")) {
            // The ellipsis takes three bytes in UTF-8, so its length is measured rather than taken
            // as one. For the detail r + "/game: …", the text must start with r + "/game: ", and
            // the system's own message after it is left open.
            const std::string start = row.detail->substr(0, row.detail->size() - std::string("…").size());
            EXPECT_TRUE(failed["detail"].get<std::string>().starts_with(start)) << failed["detail"];
        } else {
            EXPECT_EQ(failed["detail"], *row.detail);
        }
        std::vector<std::string> texts;
        for (const auto& line : core->launch.lock()->lines) texts.push_back(line.text);
        ASSERT_FALSE(texts.empty());
        const std::optional<std::string> detail =
            failed["detail"].is_null() ? std::nullopt : std::optional<std::string>(failed["detail"]);
        // The last log line must be built from the same code and detail as the event. Without a
        // detail it is just the code, as in "ERROR launch.directoryBusy".
        EXPECT_EQ(texts.back(), "ERROR " + fmt_app_error(AppError{row.code, detail}));
        EXPECT_EQ(core->launch.lock()->lines.back().cls, "l-err");
        EXPECT_FALSE(core->busy.is_set(BusyFlag::launching));
        EXPECT_FALSE(core->busy.is_set(BusyFlag::session));
        EXPECT_EQ(host->taskbar_updates().back().status, TaskbarStatus::error);
        if (row.code == "launch.directoryBusy") {
            // Refused before any file was touched.
            EXPECT_EQ(texts, (std::vector<std::string>{"INFO Launch identity: username=Alex, type=Offline",
                                                       "ERROR launch.directoryBusy"}));
            EXPECT_FALSE(fs::exists(root()));
            // The later rows launch into the same root, so the lock must be free again.
            held.reset();
        }
        if (row.code == "launch.missingFile") {
            EXPECT_TRUE(std::ranges::find(texts, "INFO Checking game files") != texts.end());
            // The missing jar is found by the check of the files, before the game is announced as
            // starting.
            for (const auto& event : events()) EXPECT_NE(event["type"], "starting");
        }
        // Ends this row's jobs before the next row removes the folder and replaces the host.
        core->jobs.stop();
    }
}

TEST_F(LaunchTest, CancelDuringAThrottledDownloadKeepsThePartialFile) {
    ASSERT_NO_FATAL_FAILURE(serve_big_release());
    synced();
    const fs::path damaged = root() / "libraries" / "big" / "big.jar";
    // Everything else is already in place after synced(), so this one file with the wrong bytes is
    // what the launch has to download again.
    testing::write_file(damaged, "changed by hand");
    // At 200000 bytes a second, 4 MiB would take about 21 seconds, which leaves time to cancel in
    // the middle.
    fake->add_fault(fakes::FaultRule::on(big_object).throttled(200000));

    ASSERT_TRUE(start());
    ASSERT_TRUE(testing::wait_until(
        [&] {
            // The type is tested first because other events need not have a "bytes" field. Waiting
            // for more than 0 bytes makes sure that the cancel meets a download that has really
            // begun.
            for (const json& event : events())
                if (event["type"] == "download" && event["bytes"].get<std::uint64_t>() > 0) return true;
            return false;
        },
        20s));
    cancel_launch(*core());
    const json failed = finished();
    // A cancel ends with a "failed" event like other failures, but it is shown more mildly: the
    // log line is l-info and the taskbar goes back to none, where the other failures give l-err
    // and error.
    EXPECT_EQ(failed, (json{{"type", "failed"}, {"code", "launch.cancelled"}, {"detail", nullptr}}));
    EXPECT_EQ(log().back(), (Line{"l-info", "ERROR launch.cancelled"}));
    EXPECT_EQ(host->taskbar_updates().back().status, TaskbarStatus::none);
    EXPECT_EQ(busy_flags(), "");

    // Stays 0 when no ".download" file is found, and then fails the next check. The upper bound
    // shows that the download was cut short.
    std::uintmax_t partial = 0;
    for (const auto& entry : fs::directory_iterator(damaged.parent_path()))
        if (entry.path().extension() == ".download") partial = entry.file_size();
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, 4u << 20);
    // The download goes to a file beside the target, so the old bytes stay until a complete file
    // can replace them.
    EXPECT_EQ(testing::read_file(damaged), "changed by hand");
}

TEST_F(LaunchTest, ACancelOnceTheGameIsStartingDoesNotStopIt) {
    // Cancels from inside the event handler, as soon as the host is told that the game is
    // starting. The launch must still end with "exited" and code 0.
    host->on_event([&](const std::string&, const nlohmann::ordered_json& payload) {
        if (payload["type"] == "starting") cancel_launch(*core());
    });
    ASSERT_TRUE(start());
    EXPECT_EQ(finished(), (json{{"type", "exited"}, {"code", 0}}));
    EXPECT_TRUE(logged("INFO Game process started"));
}

TEST_F(LaunchTest, StartsTheInstalledGameWithTheSavedSessionWhenTheMirrorIsDown) {
    // The files must be fetched while the mirror still runs, so this comes before stop().
    synced();
    fake->stop();
    store.accounts = {alex, steve};
    store.current_name = "Steve";
    ASSERT_TRUE(start());
    EXPECT_EQ(finished()["code"], 0);
    // The game has already exited here; wait_for() also finds events that arrived earlier.
    EXPECT_EQ(wait_for({"starting"})["offline"], true);
    EXPECT_EQ(after(game_args(), "--accessToken"), steve.access_token);
    EXPECT_TRUE(logged("WARN Microsoft sign-in is unreachable; starting with the saved session"));
    EXPECT_TRUE(contains(log_texts(), "INFO Game process started"));
}

TEST_F(LaunchTest, JoinsAServerThroughItsSrvRecord) {
    // Answers whatever name is asked with one SRV record: priority 5, weight 0, port 25570 and the
    // target play.example.net.
    fakes::FakeDns dns([](std::string_view query) {
        return fakes::srv_answer(query, {{5, 0, 25570, "play.example.net"}});
    });
    // The first value has the form of a resolv.conf file; together with the port it sends the
    // lookups to the fake server on this machine.
    launch_seams.resolve = servers::ResolveSeams{"nameserver 127.0.0.1\n", dns.port()};
    // Outer spaces and the final dot are dropped, as the log line below shows, whereas a space
    // inside the name is refused.
    ASSERT_TRUE(start(" mc.example.org. "));
    EXPECT_EQ(finished()["code"], 0);
    EXPECT_TRUE(logged("INFO Joining mc.example.org (play.example.net:25570)"));
    const auto args = game_args();
    // The game gets the target and port of the record, not the name that was typed.
    EXPECT_EQ(after(args, "--server"), "play.example.net");
    EXPECT_EQ(after(args, "--port"), "25570");
    EXPECT_TRUE(logged("OUT [12:00:01] [Client thread/INFO]: Connecting to play.example.net, 25570"));
}

TEST_F(LaunchTest, GameOutputIsDecodedAndCutIntoLines) {
    env("FAKEGAME_SCENARIO", "bytes");
    ASSERT_TRUE(start());
    EXPECT_EQ(finished()["code"], 0);
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character that stands in for bytes
    // that are not valid UTF-8.
    EXPECT_TRUE(logged("OUT caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD ok"));
    EXPECT_TRUE(logged("OUT second"));
    EXPECT_TRUE(logged("OUT last without a line feed"));

    env("FAKEGAME_SCENARIO", "longline");
    ASSERT_TRUE(start());
    // This is the second launch on the same host, which already holds the first game's "exited"
    // event, so the test waits on the log instead.
    ASSERT_TRUE(testing::wait_until([&] { return logged("INFO Game process exited with code 0"); }));
    std::vector<std::size_t> sizes;
    for (const std::string& text : log_texts())
        if (text.starts_with("OUT x")) sizes.push_back(text.size() - 4);
    // The long line comes out as two full mebibytes and a half one, 2.5 MiB together, and the line
    // after it is unharmed.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1 << 20, 1 << 20, 1 << 19}));
    EXPECT_TRUE(logged("OUT after"));
}

TEST_F(LaunchTest, TheGameLanguageComesFromTheRequestElseTheSettings) {
    struct Row {
        const char* name;
        std::optional<std::string> asked;
        std::string configured;
        std::optional<std::string> existing;  // options.txt before the launch
        std::optional<std::string> code;      // the language property the game gets
        std::string settings;                 // options.txt after the launch ("" when none)
    };
    // Reading the first row: zh_tw is asked for and wins over the configured en_us, the game gets
    // the property cn_tr, and the new options.txt says zh_TW. In the last row the property follows
    // the request, but the player's existing file stays as it is.
    const Row rows[] = {
        {"asked and known", "zh_tw", "en_us", std::nullopt, "cn_tr", "lang:zh_TW\n"},
        {"asked but unknown", "xx_yy", "en_us", std::nullopt, "en", "lang:en_US\n"},
        {"not asked", std::nullopt, "ja_jp", std::nullopt, "ja", "lang:ja_JP\n"},
        {"unset everywhere", "", "", std::nullopt, std::nullopt, ""},
        {"the player's own settings", "zh_cn", "en_us", "lang:en_US\nfov:90.0\n", "cn", "lang:en_US\nfov:90.0\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one game root, so a file left by the previous row would pass for the
        // player's own settings.
        std::filesystem::remove(root() / "game" / "options.txt");
        if (row.existing) testing::write_file(root() / "game" / "options.txt", *row.existing);
        config.language = row.configured;
        auto core = std::make_shared<Core>(config, store);
        host = std::make_shared<testing::TestHost>();
        ASSERT_TRUE(start_launch(core, host, std::nullopt, row.asked, launch_seams));
        ASSERT_EQ(finished()["type"], "exited");

        // Collects every match, so a property passed twice fails as surely as a missing one.
        std::vector<std::string> properties;
        for (const std::string& arg : game_args())
            if (arg.starts_with("-Dzorv.launcher.language=")) properties.push_back(arg);
        EXPECT_EQ(properties, row.code ? std::vector<std::string>{"-Dzorv.launcher.language=" + *row.code}
                                       : std::vector<std::string>{});
        EXPECT_EQ(testing::read_file(root() / "game" / "options.txt"), row.settings);
        bool told = false;
        for (const auto& line : core->launch.lock()->lines) told = told || line.text.starts_with("INFO New game settings");
        // The log mentions new settings only when the launch wrote them: there was no file before
        // and a language was known.
        EXPECT_EQ(told, !row.existing && row.code.has_value());
        core->jobs.stop();
    }
}

TEST_F(LaunchTest, EachLaunchStartsAFreshLogFile) {
    env("FAKEGAME_SCENARIO", "say");
    env("FAKEGAME_SAY", "first game");
    ASSERT_TRUE(start());
    finished();
    ASSERT_NE(log_file().find("OUT first game"), std::string::npos);
    env("FAKEGAME_SAY", "second game");
    // Both launches report to the same host. The count taken here keeps the first game's "exited",
    // still the last event, from ending the wait for the second.
    const std::size_t before = events().size();
    ASSERT_TRUE(start());
    ASSERT_TRUE(testing::wait_until([&] { return events().size() > before && events().back()["type"] == "exited"; }));
    const std::string file = log_file();
    EXPECT_TRUE(file.starts_with("INFO Launch identity: username=Alex, type=Offline\n")) << file;
    EXPECT_EQ(file.find("first game"), std::string::npos);
    EXPECT_NE(file.find("OUT second game"), std::string::npos);
}

TEST_F(LaunchTest, TheGameGetsACleanEnvironmentAndNoDescriptorOfTheLauncher) {
    const char* path = std::getenv("PATH");
    // Copied before env() changes PATH, since the pointer from getenv may not survive that change.
    const std::string plain_path = path ? path : "/usr/bin:/bin";
    env("APPDIR", "/tmp/zorv-image");
    env("APPIMAGE", "/tmp/zorv.AppImage");
    // Puts a folder of the image in front of the usual path. The game should see the path without
    // that entry, and neither of the two variables above.
    env("PATH", "/tmp/zorv-image/usr/bin:" + plain_path);
    env("FAKEGAME_ENV_FILE", (folder / "env").string());
    env("FAKEGAME_SCENARIO", "hang");
    ASSERT_TRUE(start());
    wait_for({"starting"});

    // The game has become a plain "sleep": whatever it holds open, the launcher handed it.
    std::string pid;
    // The pid stays the same when the game replaces itself with sleep, so the command line tells
    // when that has happened. An empty pid file is ruled out first, because the path under /proc
    // would be meaningless.
    ASSERT_TRUE(testing::wait_until([&] {
        pid = testing::read_file(folder / "pid");
        return !pid.empty() && testing::read_file("/proc/" + pid.substr(0, pid.find('\n')) + "/cmdline").starts_with("sleep");
    }));
    pid = pid.substr(0, pid.find('\n'));
    // Right after the exec, sleep's own start-up (the loader, the locale) opens files of its own;
    // read once it sleeps (clock_nanosleep or nanosleep on x86-64).
    testing::wait_until([&] {
        const std::string call = testing::read_file("/proc/" + pid + "/syscall");
        // The space after each number keeps a longer number that begins with the same digits from
        // matching.
        return call.starts_with("230 ") || call.starts_with("35 ");
    });
    // Maps each descriptor number to what it points to. Another process's folder is read here, so
    // the descriptor opened for this listing doesn't appear in it.
    std::map<std::string, std::string> open;
    for (const auto& entry : fs::directory_iterator("/proc/" + pid + "/fd"))
        open[entry.path().filename().string()] = fs::read_symlink(entry.path()).string();
    ASSERT_EQ(open.size(), 3u) << json(open).dump();
    EXPECT_EQ(open["0"], "/dev/null");
    EXPECT_TRUE(open["1"].starts_with("pipe:"));
    EXPECT_TRUE(open["2"].starts_with("pipe:"));
    // Two separate pipes are what lets the launcher tell the game's output from its errors.
    EXPECT_NE(open["1"], open["2"]);

    EXPECT_EQ(fs::read_symlink("/proc/" + pid + "/cwd"), root());  // the game root, not its game folder

    const std::string environment = testing::read_file(folder / "env");
    EXPECT_EQ(environment.find("APPDIR="), std::string::npos);
    EXPECT_EQ(environment.find("APPIMAGE="), std::string::npos);
    EXPECT_EQ(environment.find("/tmp/zorv-image"), std::string::npos);
    // Entries in the environment file end with a zero byte. Including it in the search proves that
    // PATH is exactly the plain path, with nothing after it.
    EXPECT_NE(environment.find("PATH=" + plain_path + '\0'), std::string::npos);
    EXPECT_NE(environment.find("FAKEGAME_SCENARIO=hang"), std::string::npos);  // the rest passes as it is
}

TEST_F(LaunchTest, NeitherALockFileNorALogFileIsNeededToPlay) {
    // A data root that cannot hold the lock's folder or the logs: the launch goes on without them.
    testing::write_file(folder / "unusable", "a file, not a folder");
    // No folder can be created beneath a regular file, so both the lock and the log fail to open.
    env("ZORV_DATA_ROOT", (folder / "unusable").string());
    ASSERT_TRUE(start());
    EXPECT_EQ(finished()["code"], 0);
    EXPECT_TRUE(logged("INFO Game process exited with code 0"));
    EXPECT_FALSE(core()->launch.lock()->log_file.is_open());
}

TEST_F(LaunchTest, ALaunchClosesTheOnlineSession) {
    auto session = std::make_shared<capes::OnlineSession>();
    session->cells = std::make_shared<capes::SessionCells>();
    capes::install_online_session(core()->online_sessions, session);
    ASSERT_TRUE(start());
    EXPECT_EQ(finished()["code"], 0);
    // The test keeps its own pointer to the session, so it can still ask it after the core has let
    // go of it.
    EXPECT_TRUE(session->stopped());
    EXPECT_FALSE(core()->online_sessions.entries.lock()->current);
}

// Adds nothing to the fixture; it gives the tests of prepare_game() a suite name of their own.
class PrepareTest : public LaunchTest {};

TEST_F(PrepareTest, FetchesTheFilesAheadAndThenFindsThemReady) {
    store = accounts::AccountStore{};  // the guide prepares before anyone has signed in
    // The result has three outcomes: true when the work has begun, false when there is nothing to
    // do it for, as on the beta channel below, and an error such as "busy" when something else
    // runs.
    ASSERT_EQ(prepare_game(core(), host), true);
    EXPECT_EQ(wait_for({"prepared"}), (json{{"type", "prepared"}, {"ready", true}}));
    EXPECT_EQ(log_texts().front(), "INFO Fetching the game ahead of the first launch");
    EXPECT_EQ(log_texts().back(), "INFO The game is ready to start");
    EXPECT_EQ(busy_flags(), "");
    EXPECT_TRUE(fs::is_regular_file(root() / "minecraft" / "1.8.9.jar"));

    // Files may come one by one or in the package, so both kinds of request are counted.
    const std::size_t fetched = object_requests().size() + package_requests();
    // A new host, so that the wait below can't be satisfied by the first run's "prepared" event.
    host = std::make_shared<testing::TestHost>();
    ASSERT_EQ(prepare_game(core(), host), true);
    EXPECT_EQ(wait_for({"prepared"})["ready"], true);
    EXPECT_EQ(object_requests().size() + package_requests(), fetched);  // nothing downloaded again
    EXPECT_EQ(log_texts().back(), "INFO The game is ready to start");
}

TEST_F(PrepareTest, TheOutcomesOfABusyLockACancelAndTheBetaChannel) {
    {
        // The block limits the lock's life: it must be released before the next preparation, which
        // needs the folder.
        auto held = game::lock_game_folder(root());
        ASSERT_TRUE(held);
        ASSERT_EQ(prepare_game(core(), host), true);
        // Unlike a launch, a preparation that can't go on ends with "prepared" and ready false,
        // and with a warning in the log instead of an error.
        EXPECT_EQ(wait_for({"prepared"})["ready"], false);
        EXPECT_EQ(log().back(), (Line{"l-warn", "WARN Fetching the game early stopped: launch.directoryBusy"}));
        EXPECT_EQ(busy_flags(), "");
    }

    ASSERT_NO_FATAL_FAILURE(serve_big_release());
    fakes::FaultRule slow_package;
    slow_package.path_prefix = "/bootstrap/";
    // Slows the package down so that the cancel after the "package" event arrives while it is
    // still loading.
    slow_package.action.rate_bytes_per_second = 400000;
    fake->add_fault(slow_package);
    host = std::make_shared<testing::TestHost>();
    core()->busy.set(BusyFlag::login);  // a sign-in may run meanwhile
    ASSERT_EQ(prepare_game(core(), host), true);
    wait_for({"package"});
    cancel_launch(*core());
    EXPECT_EQ(wait_for({"prepared"})["ready"], false);
    EXPECT_EQ(log().back(), (Line{"l-info", "INFO Fetching the game early was stopped"}));
    // The preparation clears its own flag only; the sign-in's flag, set above, has to remain.
    EXPECT_EQ(busy_flags(), "login");
    for (const json& event : events()) EXPECT_NE(event["type"], "failed");

    // The core already exists, so the channel is changed in the config it holds, under its lock.
    core()->config.lock()->gameChannel = "beta";
    host = std::make_shared<testing::TestHost>();
    EXPECT_EQ(prepare_game(core(), host), false);
    EXPECT_TRUE(host->events().empty());
}

}  // namespace
}  // namespace zorv::launch

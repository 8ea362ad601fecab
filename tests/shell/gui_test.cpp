// The shell under a real display and a private session bus: the shell test program runs one
// scenario of its test page per case and prints what it saw.

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <set>

#include "gui_support.hpp"
#include "tray_host.hpp"

namespace zorv::shell {
namespace {

using nlohmann::json;
using testing_gui::Child;
using testing_gui::PrivateBus;
using testing_gui::TestApp;
using namespace std::chrono_literals;

// Gives each case its own folder, bus and application id. Programs started in one case share all
// three, which is what lets a second start find the first and stored data be read back. They are
// locals of the case, so they end before the bus and the folder do.
class ShellGui : public ::testing::Test {
protected:
    // Runs after the members are built, so even a skipped case has started its private bus and
    // must be able to.
    void SetUp() override {
        if (!testing_gui::has_display()) GTEST_SKIP() << "needs a display; scripts/test starts one";
    }

    std::unique_ptr<TestApp> start(std::vector<std::string> args, std::map<std::string, std::string> environment = {}) {
        // Appended after the case's own arguments, so the scenario stays in front.
        args.insert(args.end(), {"--id", id_, "--storage", (folder_ / "storage").string()});
        return std::make_unique<TestApp>(bus_, folder_.path(), std::move(args), std::move(environment));
    }

    // Declared first and so destroyed last: the folder has to stay until the bus is down.
    zorv::testing::TempDir folder_;
    PrivateBus bus_;
    std::string id_ = testing_gui::unique_app_id();
};

TEST_F(ShellGui, InvokeSettlesEveryReplyKind) {
    auto app = start({"--scenario", "invoke"});
    // Application errors reach the page as an object with code and detail, while refusals by the
    // shell arrive as plain strings; the type field pins that difference. A thrown exception adds
    // its text to the refusal, and a thrown value that is no exception leaves only "the command
    // failed".
    const std::pair<const char*, json> cases[] = {
        {"echo", {{"outcome", "resolved"},
                  {"value", {{"a", 1}, {"text", "h\u00e9llo \"quoted\" </script>\u2028"}, {"list", {true, nullptr}}}}}},
        {"noArgs", {{"outcome", "resolved"}, {"value", json::object()}}},
        {"appError", {{"outcome", "rejected"}, {"type", "object"}, {"value", {{"code", "test.failed"}, {"detail", "why"}}}}},
        {"appErrorNoDetail",
         {{"outcome", "rejected"}, {"type", "object"}, {"value", {{"code", "test.failed"}, {"detail", nullptr}}}}},
        {"missingArgument", {{"outcome", "rejected"}, {"type", "string"}, {"value", "missing argument: text"}}},
        {"wrongType",
         {{"outcome", "rejected"}, {"type", "string"}, {"value", "invalid argument text: expected a string"}}},
        {"unknownCommand",
         {{"outcome", "rejected"}, {"type", "string"}, {"value", "unknown command: no_such_command"}}},
        {"dropped",
         {{"outcome", "rejected"}, {"type", "string"}, {"value", "the command \"drop\" ended without a reply"}}},
        {"handlerThrows",
         {{"outcome", "rejected"}, {"type", "string"}, {"value", "the command failed: handler broke"}}},
        {"handlerThrowsValue", {{"outcome", "rejected"}, {"type", "string"}, {"value", "the command failed"}}},
        {"thrown", {{"outcome", "rejected"}, {"type", "object"}, {"value", {{"code", "unknown"}, {"detail", "boom"}}}}},
        {"rawToJsonCommand",
         {{"outcome", "rejected"}, {"type", "string"}, {"value", "the command \"echo\" takes no raw body"}}},
        {"concurrent", {{"outcome", "resolved"}, {"value", true}}},
        {"bytes", {{"outcome", "resolved"}, {"value", true}}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        auto result = app->result(name);
        ASSERT_TRUE(result.has_value());
        // The name was only the key for finding the line. With it removed the rest is compared
        // whole, so an unexpected extra field fails as well.
        result->erase("name");
        EXPECT_EQ(*result, expected);
    }
    EXPECT_EQ(app->child().wait_exit(), 0);
}

// Hashes the byte pattern i * 7 mod 256, which runs 0, 7, 14 and wraps at i = 37, where 259
// becomes 3. Pattern and constants must match the side that reports "fnv". The product wraps
// modulo 2^64 by the rules for unsigned numbers. The result is text because a JavaScript number
// cannot hold every 64-bit value exactly.
std::string fnv_of_pattern(std::size_t size) {
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>((i * 7) % 256);
        hash *= 1099511628211ull;
    }
    return std::to_string(hash);
}

TEST_F(ShellGui, RawBodiesAreCountedWhileTheyStream) {
    constexpr std::size_t limit = 100000;
    // The limit goes out twice, once in the page's query and once as the program's option, and the
    // two must agree for the sizes below to mean anything.
    auto app = start({"--scenario", "raw&limit=" + std::to_string(limit), "--upload-limit", std::to_string(limit)});

    auto at_limit = app->result("atLimit");
    ASSERT_TRUE(at_limit.has_value());
    // A body of exactly the limit still passes; the refusal starts one byte later, at 100001, as
    // the first row below shows.
    EXPECT_EQ((*at_limit)["value"]["size"], limit);
    // The size alone would not notice chunks that were swapped or repeated; the hash over all
    // bytes does.
    EXPECT_EQ((*at_limit)["value"]["fnv"], fnv_of_pattern(limit));
    // The name stays percent-encoded on its way through; nothing has decoded it by the time it is
    // reported.
    EXPECT_EQ((*at_limit)["value"]["name"], "%C3%A9t%C3%A9.zip");
    EXPECT_GT((*at_limit)["value"]["chunks"], 1);  // it arrived in pieces, not as one buffer

    const std::pair<const char*, json> refused[] = {
        {"overLimit", {{"code", "upload.tooLarge"}, {"detail", std::to_string(limit + 1)}}},
        {"jsonToRawCommand", {{"code", "upload.invalid"}, {"detail", nullptr}}},
    };
    for (const auto& [name, error] : refused) {
        SCOPED_TRACE(name);
        auto result = app->result(name);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ((*result)["outcome"], "rejected");
        EXPECT_EQ((*result)["value"], error);
    }

    // Eight times the limit is refused after little more than the limit was read.
    auto far = app->result("farOverLimit");
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ((*far)["value"]["code"], "upload.tooLarge");
    // The detail of this error is the byte count as text, so it is converted before it can be
    // compared with the limit.
    const auto received = std::stoull((*far)["value"]["detail"].get<std::string>());
    EXPECT_GT(received, limit);
    EXPECT_LE(received, limit + (1u << 20));

    auto early = app->result("partBeforeCall");
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ((*early)["value"], (json{{"answer", "more"}, {"size", 1000}}));

    // An empty body is a valid upload of size 0, not a missing one.
    for (const auto& [name, size] : {std::pair{"empty", 0}, std::pair{"blob", 1024}}) {
        SCOPED_TRACE(name);
        auto result = app->result(name);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ((*result)["value"]["size"], size);
    }
    EXPECT_EQ(app->child().wait_exit(), 0);
}

TEST_F(ShellGui, EventsKeepEmissionOrderUnderBurstsFromSeveralThreads) {
    auto app = start({"--scenario", "events&threads=4&per=2500"});
    // The deadline is shorter than the usual 60 s. No exit is awaited here; the program is killed
    // when app goes out of scope.
    const auto result = app->result("events", 30s);
    ASSERT_TRUE(result.has_value());
    // Four threads with 2500 events each make 10000, so a lost or doubled event shows in the
    // numbers even if the order holds.
    EXPECT_EQ((*result)["count"], 10000);
    EXPECT_EQ((*result)["total"], 10000);
    EXPECT_EQ((*result)["ordered"], true);
    EXPECT_EQ((*result)["removedCalls"], 0);  // an unlistened handler hears nothing
}

TEST_F(ShellGui, ContentSecurityPolicyBlocksAndAllowsWhatItMust) {
    auto app = start({"--scenario", "csp"});
    const auto result = app->result("csp");
    ASSERT_TRUE(result.has_value());
    // The expected values are of mixed type, since each probe reports in its own form. The
    // violations are compared as a whole array, so an additional directive, a missing one or a
    // different order fails.
    const std::pair<const char*, json> cases[] = {
        {"remoteScript", "blocked"}, {"inlineScriptRan", false}, {"inlineStyleApplied", false},
        {"remoteImage", false},      {"dataImage", true},        {"blobImage", true},
        {"schemeImage", true},       {"ownAsset", true},         {"schemeThrows", false},
        {"violations", {"img-src", "script-src-elem", "style-src-attr"}},
    };
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ((*result)[key], expected);
    }
}

TEST_F(ShellGui, SecondaryWindowGetsNeitherTransportNorSchemes) {
    auto app = start({"--scenario", "secondary"});
    const auto opened = app->result("secondary");
    ASSERT_TRUE(opened.has_value());
    // Stops here if the window never opened, because the wait below would then run to its full
    // deadline.
    ASSERT_EQ((*opened)["outcome"], "resolved") << opened->dump();
    // The space at the end of the prefix matters: it keeps SECONDARY_EVENT lines from being taken
    // for the report.
    const auto line = app->child().wait_for_prefix("SECONDARY ");
    ASSERT_TRUE(line.has_value());
    // The report is percent-encoded JSON after a prefix of 10 characters. GLib allocates the
    // decoded text, so it is freed once parsed.
    gchar* decoded = g_uri_unescape_string(line->substr(10).c_str(), nullptr);
    const auto report = json::parse(decoded);
    g_free(decoded);
    // The init script does run in the second window, but it finds no bridge there, and its own
    // attempts on the transport and the scheme get nowhere.
    EXPECT_EQ(report, (json{{"initScript", true}, {"bridge", "undefined"}, {"transport", "unreachable"},
                            {"scheme", "unreachable"}}));
    // The same seen from the program's side: the page calling something unreachable is not enough,
    // no request may have arrived either. The report came after the attempts, so the lines would
    // be there by now.
    EXPECT_FALSE(app->child().has_line_with_prefix("IPC secondary"));
    EXPECT_FALSE(app->child().has_line_with_prefix("SCHEME secondary"));
    // Its own listener sees it close; the application runs on with its main window.
    EXPECT_TRUE(app->child().wait_for_prefix("SECONDARY_EVENT destroyed").has_value());
    // No wait is needed, as the close request comes before the destruction that was just awaited.
    EXPECT_TRUE(app->child().has_line_with_prefix("SECONDARY_EVENT close-requested"));
    EXPECT_FALSE(app->child().has_line_with_prefix("EXIT_REQUESTED"));
}

TEST_F(ShellGui, MainPageCannotBeNavigatedAway) {
    auto app = start({"--scenario", "navigate"});
    const auto result = app->result("navigate");
    ASSERT_TRUE(result.has_value());
    // The page reports its own address after the attempts, and the bridge being an object shows
    // that its script state survived them.
    EXPECT_TRUE((*result)["href"].get<std::string>().starts_with("app://localhost/index.html"));
    EXPECT_EQ((*result)["bridge"], "object");
    // Web addresses go to the application; anything else is dropped.
    EXPECT_TRUE(app->child().has_line_with_prefix("EXTERNAL https://example.invalid/top"));
    // Neither a file address nor a web address opened inside a frame is passed on; only the
    // top-level web address was.
    EXPECT_FALSE(app->child().has_line_with_prefix("EXTERNAL file:"));
    EXPECT_FALSE(app->child().has_line_with_prefix("EXTERNAL https://example.invalid/frame"));
    EXPECT_EQ(app->child().wait_exit(), 0);
}

TEST_F(ShellGui, SecondStartHandsOverAndExitsZero) {
    auto first = start({"--scenario", "idle"});
    // The first program must be fully up before the second starts. Otherwise either of them could
    // become the one that is handed the activation.
    ASSERT_TRUE(first->result("idle").has_value());
    auto second = start({"--scenario", "idle"});
    // Handing over counts as success, so the status is 0 even though this process never showed a
    // window.
    EXPECT_EQ(second->child().wait_exit(), 0);
    EXPECT_TRUE(second->child().has_line_with_prefix("HANDED_OVER"));
    EXPECT_FALSE(second->child().has_line_with_prefix("READY"));
    // Awaited rather than looked up, since the first process handles the activation in its own
    // time, perhaps after the second has ended.
    EXPECT_TRUE(first->child().wait_for_prefix("ACTIVATED").has_value());

    // Without the guard two instances of one id run side by side.
    auto free_a = start({"--scenario", "idle", "--non-unique"});
    // Both use the id of the first program, which is still running at this point, so three
    // instances share it.
    auto free_b = start({"--scenario", "idle", "--non-unique"});
    EXPECT_TRUE(free_a->result("idle").has_value());
    EXPECT_TRUE(free_b->result("idle").has_value());
}

TEST_F(ShellGui, ClosingTheLastWindowAndExitRequestsGiveTheirCodes) {
    // The expected lines are prefixes and each is looked up by itself, so their order is not
    // checked. In the second row the "still-open" result proves that the page lived on after the
    // prevented close, and 7 has to appear in the request, in the final line and as the process
    // status.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::vector<std::string> lines;
    } cases[] = {
        {"close ends the run", {"--scenario", "close"}, 0, {"CLOSE_REQUESTED main", "DESTROYED main", "EXIT_REQUESTED none", "EXIT 0"}},
        {"prevented close, then exit 7", {"--scenario", "close&code=7", "--prevent-close"}, 7,
         {"CLOSE_PREVENTED main", "RESULT {\"name\":\"still-open\"}", "EXIT_REQUESTED 7", "EXIT 7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // start() adds to its argument list by value, so the row itself stays unchanged.
        auto app = start(c.args);
        EXPECT_EQ(app->child().wait_exit(), c.code);
        for (const auto& line : c.lines) EXPECT_TRUE(app->child().has_line_with_prefix(line)) << line;
    }
}

TEST_F(ShellGui, WithoutADisplayBuildingFailsWithAClearText) {
    // The blanks replace the values inherited from the suite, because TestApp applies these
    // entries last. Both are needed, as either variable could lead the toolkit to a display.
    auto app = start({"--scenario", "idle"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    // The program ends with a status of its own here. A crash would give 128 plus the signal
    // number, and a program that could not be started 127.
    EXPECT_EQ(app->child().wait_exit(), 101);
    EXPECT_FALSE(app->child().has_line_with_prefix("READY"));
}

TEST_F(ShellGui, TrayMenuIsExportedAndItsClicksReachTheApplication) {
    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
    } cases[] = {
        {"the indicator connects at once", {}},
        // The library then hears of the host before it has a bus connection, and never looks again.
        {"the indicator's bus connection comes late", {{"SHELL_TEST_LATE_INDICATOR_BUS_MS", "1500"}}},
    };
    // One host serves both rows and is there before either program starts, so the indicator finds
    // it from the beginning.
    zorv::testing::TrayHost tray(bus_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the program starts, so that the wait below gets this row's item and not
        // the one left by the row before.
        const auto seen = tray.registrations().size();
        auto app = start({"--scenario", "tray"}, c.environment);
        const auto created = app->result("tray");
        ASSERT_TRUE(created.has_value());
        // A program that could not create its tray would never register, so this stops before the
        // wait for an item.
        ASSERT_EQ((*created)["value"], true) << created->dump();
        const auto item = tray.wait_for_item(seen);
        ASSERT_TRUE(item.has_value());

        // The exported menu carries our labels.
        const auto ids = tray.menu(*item);
        EXPECT_TRUE(ids.contains("Show it"));
        EXPECT_TRUE(ids.contains("Quit it"));
        // The click goes in over the bus as a desktop would send it; the printed line then shows
        // that it reached the application's own handler.
        EXPECT_TRUE(tray.click(*item, "Quit it"));
        EXPECT_TRUE(app->child().wait_for_prefix("TRAY quit").has_value());
    }
}

TEST_F(ShellGui, TaskbarProgressIsSignalledOnTheBus) {
    struct Signal {
        std::string app_uri;
        // Starts at -1, a value no row expects, so a signal without a usable progress entry fails
        // the comparison.
        double progress = -1;
        bool visible = false;
        bool urgent = false;
    };
    std::mutex mutex;
    std::vector<Signal> signals;
    // The signal callback is a C function and cannot capture, so it gets both pointers through its
    // data argument. The sink and what it points to must stay alive until the subscription is
    // removed.
    struct Sink {
        std::mutex* mutex;
        std::vector<Signal>* signals;
    } sink{&mutex, &signals};
    guint subscription = 0;
    // Subscribing on the bus thread makes GLib deliver the signals there, while this thread waits
    // for the program.
    bus_.run([&] {
        subscription = g_dbus_connection_signal_subscribe(
            bus_.connection(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                auto* sink = static_cast<Sink*>(data);
                Signal signal;
                const gchar* uri = nullptr;
                GVariant* properties = nullptr;
                // "&s" lends a pointer into the parameters, so the text is copied on the next
                // line. "@a{sv}" returns a reference of our own, which is released below.
                g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
                signal.app_uri = uri;
                gboolean visible = FALSE, urgent = FALSE;  // gboolean is an int, not a bool
                // A lookup leaves its variable alone when the key is missing or has another type,
                // which is why the defaults matter.
                g_variant_lookup(properties, "progress", "d", &signal.progress);
                g_variant_lookup(properties, "progress-visible", "b", &visible);
                g_variant_lookup(properties, "urgent", "b", &urgent);
                signal.visible = visible;
                signal.urgent = urgent;
                g_variant_unref(properties);
                std::lock_guard lock(*sink->mutex);
                sink->signals->push_back(signal);
            },
            &sink, nullptr);
    });
    // Started only after the subscription stands, since a signal sent earlier would simply be
    // lost.
    auto app = start({"--scenario", "progress"});
    EXPECT_EQ(app->child().wait_exit(), 0);
    // The program has ended, but its last signals may still be on their way through the bus and
    // this case's thread.
    EXPECT_TRUE(zorv::testing::wait_until([&] {
        std::lock_guard lock(mutex);
        return signals.size() >= 5;
    }));
    // Removed on the bus thread, where it cannot overlap a running callback, and before the locals
    // it writes to go away.
    bus_.run([&] { g_dbus_connection_signal_unsubscribe(bus_.connection(), subscription); });

    // Five updates in sending order. The third shows a bar at 0, the fourth is the only urgent
    // one, and the last hides the bar again.
    const struct {
        double progress;
        bool visible, urgent;
    } expected[] = {{0.4, true, false}, {1.0, true, false}, {0, true, false}, {1.0, true, true}, {0, false, false}};
    std::lock_guard lock(mutex);
    // The wait above is content with five or more; this catches a sixth that has arrived.
    ASSERT_EQ(signals.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(signals[i].app_uri, "application://shell-test.desktop");
        EXPECT_DOUBLE_EQ(signals[i].progress, expected[i].progress);
        EXPECT_EQ(signals[i].visible, expected[i].visible);
        EXPECT_EQ(signals[i].urgent, expected[i].urgent);
    }
}

TEST_F(ShellGui, SnapshotOfTheShownWindowIsNotBlank) {
    // Lies in the case's folder, so it is removed with it. The program writes it and the path
    // travels in the scenario's query.
    const auto png = folder_ / "shot.png";
    auto app = start({"--scenario", "snapshot&path=" + png.string()});
    const auto result = app->result("snapshot");
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ((*result)["outcome"], "resolved") << result->dump();
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    // A missing or unreadable file gives null, and the calls below would then have nothing to work
    // on.
    ASSERT_NE(picture, nullptr);
    const int channels = gdk_pixbuf_get_n_channels(picture);
    // Rows may be padded, so the next row starts at stride bytes and not at width times channels.
    const int stride = gdk_pixbuf_get_rowstride(picture);
    const guchar* pixels = gdk_pixbuf_get_pixels(picture);
    std::set<std::uint32_t> colours;
    // Looking at every fourth pixel both ways covers one in sixteen, which is plenty for finding
    // large areas of colour.
    for (int y = 0; y < gdk_pixbuf_get_height(picture); y += 4)
        for (int x = 0; x < gdk_pixbuf_get_width(picture); x += 4) {
            const guchar* p = pixels + y * stride + x * channels;
            // Packs red, green and blue into one number, so pure red (255, 0, 0) becomes 16711680.
            // An alpha channel, if there is one, is left out.
            colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
        }
    // Has to be read before the picture is released on the next line.
    EXPECT_GT(gdk_pixbuf_get_width(picture), 100);
    g_object_unref(picture);
    // The page's two blocks of colour and its text, not one flat fill.
    EXPECT_GE(colours.size(), 3u);
}

TEST_F(ShellGui, PageStorageOutlivesTheProcess) {
    {
        // The scope matters as much as the exit: destroying the Child waits up to 5 s for the web
        // processes to finish writing the storage. A reader started before that could find the
        // value missing.
        auto writer = start({"--scenario", "storage-write&value=kept"});
        EXPECT_EQ(writer->child().wait_exit(), 0);
    }
    // A new process with the same storage folder, so the value can only have come from disk.
    auto reader = start({"--scenario", "storage-read"});
    const auto result = reader->result("storage-read");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)["value"], "kept");
}

TEST_F(ShellGui, WindowOperationsChangeTheWindowAndItsState) {
    auto app = start({"--scenario", "window"});
    const auto result = app->result("window");
    ASSERT_TRUE(result.has_value());
    // The focus row checks only the type, because whether the window has focus depends on the
    // display it runs under. The monitor row fixes one screen of 1280 by 800 at scale 1, so the
    // display that the suite starts has to keep that size.
    const std::pair<const char*, json> cases[] = {
        {"hiddenAtStart", true},
        {"stayedHidden", true},
        {"shown", true},
        {"resized", true},
        {"clamped", {{"width", 640}, {"height", 400}}},  // the declared minimum size holds
        {"moved", true},
        {"hidden", true},
        {"isMaximized", false},
        {"isFocused", "boolean"},
        {"monitors", json::array({{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}, {"scale", 1}}})},
    };
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ((*result)[key], expected);
    }
}

TEST_F(ShellGui, DestroyedDeclaredWindowIsCreatedAgain) {
    // Without --keep-alive the loss of the last window would end the run, as the close case shows,
    // and nothing would be left to create it again.
    auto app = start({"--scenario", "recreate", "--keep-alive"});
    EXPECT_TRUE(app->result("recreated").has_value());
    EXPECT_TRUE(app->child().has_line_with_prefix("RECREATED ok"));
    // Shows that the old window was really destroyed and not just hidden and shown again.
    EXPECT_TRUE(app->child().has_line_with_prefix("DESTROYED main"));
    EXPECT_EQ(app->child().wait_exit(), 0);
}

TEST_F(ShellGui, TestBuildsAnswerDialogsFromTheScript) {
    const auto script = folder_ / "dialogs.txt";
    // One line per dialog: the first gets two paths, one of them with a space, and the second gets
    // null, which has to reach the page as null and not as an empty list.
    zorv::testing::write_file(script, "[\"/tmp/a.png\",\"/tmp/b c.png\"]\nnull\n");
    auto app = start({"--scenario", "dialog"}, {{"ZORV_TEST_DIALOGS", script.string()}});
    const auto result = app->result("dialog");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)["first"], json({"/tmp/a.png", "/tmp/b c.png"}));
    EXPECT_EQ((*result)["second"], nullptr);
}

TEST_F(ShellGui, OpenerHandsAddressesAndPathsToTheDesktopDefault) {
    // A desktop whose default handler for web addresses and for text files is a script that
    // notes what it was given.
    const auto marker = folder_ / "opened.txt";
    const auto handler = folder_ / "handler.sh";
    // Appends rather than overwrites, as the script runs once for each target and both notes must
    // remain. The quotes around the marker path keep it one word for the shell.
    zorv::testing::write_file(handler, "#!/bin/sh\necho \"$1\" >> '" + marker.string() + "'\n");
    // The handler is executed directly, so without the execute permission it could not start.
    std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
    // The data and config folders are the ones TestApp names as XDG_DATA_HOME and XDG_CONFIG_HOME.
    // Both files must be in place before the program starts and looks up its defaults.
    zorv::testing::write_file(folder_ / "data/applications/test-handler.desktop",
                              "[Desktop Entry]\nType=Application\nName=Handler\nExec=" + handler.string() +
                                  " %u\nMimeType=x-scheme-handler/https;text/plain;\n");
    zorv::testing::write_file(folder_ / "config/mimeapps.list",
                              "[Default Applications]\nx-scheme-handler/https=test-handler.desktop\n"
                              "text/plain=test-handler.desktop\n");
    const auto text_file = folder_ / "notes.txt";
    zorv::testing::write_file(text_file, "hello\n");
    // Two targets have a handler, one by address scheme and one by file type; the third has a
    // scheme that nothing is registered for.
    const json targets = {"https://example.invalid/page?q=1", text_file.string(), "nosuchscheme:thing"};
    // The list travels inside the scenario's query, where its own "?", "=" and quotes would
    // otherwise be read as part of the query.
    gchar* escaped = g_uri_escape_string(targets.dump().c_str(), nullptr, FALSE);
    auto app = start({"--scenario", std::string("open&targets=") + escaped});
    g_free(escaped);

    // Only the first two targets should open; the third is checked separately below.
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto result = app->result("open " + targets[i].get<std::string>());
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ((*result)["outcome"], "resolved") << result->dump();
    }
    const auto refused = app->result("open nosuchscheme:thing");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ((*refused)["outcome"], "rejected");
    EXPECT_EQ((*refused)["type"], "string");

    // A handler that takes %u is given local files by their path.
    const std::vector<std::string> expected = {"https://example.invalid/page?q=1\n", text_file.string() + "\n"};
    // The handlers are separate processes that may finish after the page got its answer, and in
    // either order. So the file is polled for both lines without regard to order, and the newline
    // in each makes sure that the whole line was written.
    const auto all_opened = [&] {
        const auto opened = zorv::testing::read_file(marker);
        return std::ranges::all_of(expected, [&](const auto& line) { return opened.find(line) != std::string::npos; });
    };
    EXPECT_TRUE(zorv::testing::wait_until(all_opened)) << zorv::testing::read_file(marker);
}

TEST_F(ShellGui, RevealAsksTheFileManagerAndReportsItsAbsence) {
    const auto file = folder_ / "some file.txt";
    {
        // Nothing on the private bus owns the file manager's name yet, so the call has to fail.
        // The block also ends this program before the next start, which would otherwise hand over
        // to it because both use one id.
        auto app = start({"--scenario", "reveal&path=" + file.string()});
        const auto result = app->result("reveal");
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ((*result)["outcome"], "rejected");
        // The rejection has to name the service that was not found, not just say that something
        // failed.
        EXPECT_NE((*result)["value"].get<std::string>().find("org.freedesktop.FileManager1"), std::string::npos);
    }
    std::mutex mutex;
    // The fake keeps references to these locals and stays registered beyond them, since the bus
    // belongs to the fixture. The program declared below is destroyed first, so no call can come
    // in once they are gone.
    std::vector<std::string> shown;
    // Returns only when the bus confirms the name, so the program started next is sure to find it.
    bus_.serve("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
               R"(<node><interface name="org.freedesktop.FileManager1">
                    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
                  </interface></node>)",
               [&](const std::string&, const std::string&, GVariant* parameters) -> GVariant* {
                   GVariantIter* uris = nullptr;
                   const gchar* startup = nullptr;
                   // "as" hands over an iterator that must be freed, while "&s" only lends its
                   // text; emplace_back makes the copies that outlast the call.
                   g_variant_get(parameters, "(as&s)", &uris, &startup);
                   const gchar* uri = nullptr;
                   std::lock_guard lock(mutex);
                   while (g_variant_iter_next(uris, "&s", &uri)) shown.emplace_back(uri);
                   g_variant_iter_free(uris);
                   // ShowItems has no output arguments, so the reply is empty.
                   return nullptr;
               });
    auto app = start({"--scenario", "reveal&path=" + file.string()});
    const auto result = app->result("reveal");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)["outcome"], "resolved") << result->dump();
    std::lock_guard lock(mutex);
    // The file manager is given URIs, not paths: the space in the name arrives as %20, so the
    // expected text is built with the same encoding.
    gchar* expected = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{expected});
    g_free(expected);
}

}  // namespace
}  // namespace zorv::shell

// A small application on the shell, for the shell's own tests: a command table that exercises
// every reply kind, raw bodies, events, windows, tray, taskbar, dialogs and the desktop, and a
// test page (page/) that runs one scenario named in its address and reports what it saw. Every
// observation goes to standard output as one line, which the tests read.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "embedded/test_page.hpp"
#include "shell/shell.hpp"

namespace {

using nlohmann::json;
using zorv::shell::Application;
using zorv::shell::Call;

// Worker threads print as well as the handlers. Holding this across both the print and the flush
// keeps each observation one whole line.
std::mutex output_mutex;

// Flushes after every line, because output to a pipe is normally buffered in blocks and a test
// waiting for a line would not see it until the buffer filled or the process ended.
void say(const std::string& line) {
    std::lock_guard lock(output_mutex);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// The defaults describe a run without arguments: one instance, closing and exiting allowed, and
// uploads of up to 1u << 20 = 1048576 bytes.
struct Options {
    std::string id = "org.example.shelltest";
    std::string storage;
    std::string page = "index.html";
    bool unique = true;
    bool prevent_close = false;
    bool keep_alive = false;
    std::uint64_t upload_limit = 1u << 20;
};

// Walks the arguments once. An argument that matches no option is skipped without a message, and a
// repeated option keeps its last value.
Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read a value as an
        // option. With "--id a --keep-alive", i goes from 1 to 2 here and the loop resumes at 3.
        // An option at the very end gets an empty string.
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--id") options.id = value();
        else if (arg == "--storage") options.storage = value();
        else if (arg == "--scenario") options.page = "index.html?scenario=" + value();
        else if (arg == "--non-unique") options.unique = false;
        else if (arg == "--prevent-close") options.prevent_close = true;
        else if (arg == "--keep-alive") options.keep_alive = true;
        else if (arg == "--upload-limit") options.upload_limit = std::stoull(value());
    }
    return options;
}

// A test page for the secondary window, served over plain HTTP on the loopback address.
class SecondaryServer {
public:
    // The page served here tries the shell's bridge and both custom schemes from a foreign origin,
    // then carries its findings out in the query of a navigation. The on_navigation hook in
    // open_secondary picks them up there.
    SecondaryServer() {
        server_.Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"(<!doctype html><html><body><script>
(async () => {
  const result = { initScript: window.__testInit === true, bridge: typeof window.__zorvShell };
  try { await fetch('app://localhost/__zorv/invoke/echo', { method: 'POST', body: '{}' }); result.transport = 'reached'; }
  catch (e) { result.transport = 'unreachable'; }
  try { await fetch('zorvtest://localhost/pixel.png'); result.scheme = 'reached'; }
  catch (e) { result.scheme = 'unreachable'; }
  location.href = 'https://report.invalid/?' + encodeURIComponent(JSON.stringify(result));
})();
</script></body></html>)",
                                 "text/html");
        });
        // Binding happens here, not on the thread, so port() already holds the real number when
        // the constructor returns and open_secondary can build its address from it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop before the server runs is lost, and the join would then wait for ever: an app
        // that fails at once (no display) ends right after this.
        while (port_ > 0 && !server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The stop must come first: listen_after_bind returns only once the server is stopped, and a
    // thread still joinable when it is destroyed ends the process.
    ~SecondaryServer() {
        server_.stop();
        thread_.join();
    }
    [[nodiscard]] int port() const { return port_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Folds bytes into a running hash, XOR first and then multiply, wrapping at 64 bits. Passing the
// previous result back in makes the outcome independent of how the data was cut: "ab" in one call
// equals "a" then "b". From 0, the byte 'a' (97) gives 97 * 1099511628211 = 106652627936467.
std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes) {
    // The unsigned type matters: a plain char above 127 may be negative, and its sign extension
    // would flip the upper bits of the hash.
    for (const unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Gives JSON null when the shell has no state for the label, so a page can tell a missing window
// from a hidden one. The position is that of the outer frame, while the size is that of the inner
// area.
json window_state_json(Application& app, const std::string& label) {
    const auto state = app.window_state(label);
    if (!state) return nullptr;
    return {{"visible", state->visible},         {"focused", state->focused},
            {"maximized", state->maximized},     {"minimized", state->minimized},
            {"x", state->outer_position.x},      {"y", state->outer_position.y},
            {"width", state->inner_size.width},  {"height", state->inner_size.height},
            {"scale", state->scale_factor}};
}

// Any name not listed, including the empty one used when the page sends no status, becomes None.
zorv::shell::ProgressStatus progress_status(const std::string& name) {
    using zorv::shell::ProgressStatus;
    if (name == "indeterminate") return ProgressStatus::Indeterminate;
    if (name == "normal") return ProgressStatus::Normal;
    if (name == "error") return ProgressStatus::Error;
    return ProgressStatus::None;
}

// Maps the command names a page may invoke to calls on the shell. Quick commands answer inside
// handle; those that wait go to spawn_blocking and answer from there, keeping the call alive
// through their copy of the shared pointer.
class Commands {
public:
    Commands(Application*& app, SecondaryServer& server) : app_(app), server_(server) {}

    // Returns true for every name it knows, even when the call is refused or answered later, and
    // false for an unknown one. The result says whether the command exists, not whether it
    // succeeded.
    bool handle(const std::shared_ptr<Call>& call) {
        // The pointer is read anew for each call, since it was still null when this object was
        // built. main sets it before run, and nothing here checks it.
        Application& app = *app_;
        say("IPC " + call->window_label() + " " + call->command());
        const std::string& name = call->command();
        const json& args = call->args();
        if (name == "echo") {
            call->reply(args);
        } else if (name == "fail") {
            call->reject({{"code", "test.failed"}, {"detail", args.contains("detail") ? args["detail"] : json(nullptr)}});
        } else if (name == "need_text") {
            // The comma operator refuses the call and then yields true: the command is known, and
            // just its argument is bad. Presence is tested before type so that the two mistakes
            // get different messages.
            if (!args.contains("text")) return call->refuse("missing argument: text"), true;
            if (!args["text"].is_string()) return call->refuse("invalid argument text: expected a string"), true;
            call->reply(args["text"]);
        } else if (name == "handler_throws") {
            // Leaves handle by exception, with the call unanswered, so that the shell's own
            // handling around the handler is put to the test.
            throw std::runtime_error("handler broke");
        } else if (name == "handler_throws_value") {
            throw 7;  // not a std::exception
        } else if (name == "drop") {
            // Dropped without an answer: the shell must still settle the page's promise.
        } else if (name == "slow_echo") {
            // The sleep runs on a worker, so other commands can be handled during these 50 ms and
            // replies can arrive in a different order from the calls.
            app.spawn_blocking([call] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                call->reply(call->args());
            });
        } else if (name == "throw") {
            // The first function throws on the worker; the second receives the failure as optional
            // text and settles the call. Without a text the detail is an empty string.
            app.spawn_blocking([] { throw std::runtime_error("boom"); },
                               [call](std::optional<std::string> failure) {
                                   call->reject({{"code", "unknown"}, {"detail", failure.value_or("")}});
                               });
        } else if (name == "bytes") {
            std::string bytes(args.value("size", 0u), '\0');
            // The pattern repeats every 251 bytes, which does not line up with powers of two, so a
            // block lost or moved by 256 shows up: byte 250 is 250, byte 251 is 0 and byte 256 is
            // 5.
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
            call->reply_bytes(std::move(bytes));
        } else if (name == "upload") {
            upload(call);
        } else if (name == "burst") {
            // Returns once the threads are started, so the reply does not mean that the events
            // have been sent; the page has to wait for "burst-done". The defaults make 4 * 100 =
            // 400 ticks.
            burst(args.value("threads", 4), args.value("per", 100));
            call->reply(nullptr);
        } else if (name == "report") {
            say("RESULT " + zorv::shell::dump_json(args));
            call->reply(nullptr);
        } else if (name == "finish") {
            app.exit(args.value("code", 0));
            call->reply(nullptr);
        } else if (name == "snapshot") {
            // The answer comes from the completion callback, which holds its own copy of the call
            // because handle has returned or may return before then.
            app.snapshot("main", args.value("path", std::string()), [call](zorv::shell::Status done) {
                if (done) call->reply(true);
                else call->reject({{"code", "snapshot"}, {"detail", done.error()}});
            });
        } else if (name == "open_secondary") {
            open_secondary(call);
        } else if (name == "tray") {
            tray(call);
        } else if (name == "remove_tray") {
            app.remove_tray("test-tray");
            // Replies with the tray's state after the removal, so false is the expected answer
            // here, whereas the "tray" command expects true.
            call->reply(app.has_tray("test-tray"));
        } else if (name == "progress") {
            // A missing percent is passed on as no value, which differs from 0: the status can
            // change without any figure being given.
            call->reply(app.set_taskbar_progress(progress_status(args.value("status", std::string())),
                                                 args.contains("percent") ? std::optional<double>(args["percent"].get<double>())
                                                                          : std::nullopt));
        } else if (name == "window_state") {
            call->reply(window_state_json(app, args.value("label", std::string("main"))));
        } else if (name == "window_op") {
            call->reply(window_op(args));
        } else if (name == "recreate_main") {
            // Runs on a worker because it waits for the window to go. The outcome is printed as a
            // RECREATED line, since the page in the main window goes away with it.
            app.spawn_blocking([&app, call] {
                app.destroy("main");
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                // The label may remain taken for a while after destroy, so this polls every 20 ms
                // for at most 3 seconds. If the window is still there by then, the recreation is
                // tried anyway and its error is printed.
                while (app.window_exists("main") && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const auto created = app.recreate_window("main");
                say(std::string("RECREATED ") + (created ? "ok" : created.error()));
            });
        } else if (name == "dialog") {
            app.spawn_blocking([&app, call] {
                zorv::shell::DialogOptions options;
                options.title = "Pick";
                options.multiple = true;
                const auto picked = app.pick_files(options);
                // The page gets the list of picked paths, or null when pick_files yields no value.
                call->reply(picked ? json(*picked) : json(nullptr));
            });
        } else if (name == "open") {
            const auto opened = app.open_with_desktop(args.value("target", std::string()));
            if (opened) call->reply(nullptr);
            else call->refuse(opened.error());
        } else if (name == "reveal") {
            // Unlike "open", this goes to a worker, so the handler returns before the file manager
            // has been asked. The path is read from the call there, which the captured pointer
            // keeps alive.
            app.spawn_blocking([&app, call] {
                const auto revealed = app.reveal_in_file_manager(call->args().value("path", std::string()));
                if (revealed) call->reply(nullptr);
                else call->refuse(revealed.error());
            });
        } else {
            // The call is left untouched, so the answer for an unknown command is up to the shell.
            return false;
        }
        return true;
    }

private:
    // Reads the raw body piece by piece on a worker and replies with a summary, never holding the
    // whole upload in memory itself. Pieces of 4 and 6 bytes give size 10, chunks 2 and
    // largestChunk 6.
    void upload(const std::shared_ptr<Call>& call) {
        // A call with ordinary JSON arguments is turned away before a worker is taken up.
        if (!call->has_raw_body()) {
            call->reject({{"code", "upload.invalid"}, {"detail", nullptr}});
            return;
        }
        app_->spawn_blocking([call] {
            const auto& body = call->body();
            std::uint64_t size = 0, chunks = 0, largest = 0, hash = 1469598103934665603ull;
            for (;;) {
                auto chunk = body->read();
                if (!chunk) {
                    // Separates a body over the limit, where the detail is the count of bytes
                    // received, from a transfer that broke off, where it is the error's text.
                    // Either way the partial sums are discarded.
                    if (chunk.error().too_large)
                        call->reject({{"code", "upload.tooLarge"}, {"detail", std::to_string(body->received())}});
                    else
                        call->reject({{"code", "upload.failed"}, {"detail", chunk.error().text}});
                    return;
                }
                // An empty chunk marks the end of the body, not a pause. An empty upload therefore
                // stops at the first read and reports zero for size, chunks and largestChunk.
                if (chunk->empty()) break;
                size += chunk->size();
                ++chunks;
                largest = std::max<std::uint64_t>(largest, chunk->size());
                hash = fnv1a(hash, *chunk);
            }
            // The hash travels as a string because JavaScript numbers are exact only up to 2^53,
            // and a 64-bit value would be rounded on the page.
            call->reply({{"size", size},
                         {"chunks", chunks},
                         {"largestChunk", largest},
                         {"fnv", std::to_string(hash)},
                         {"name", call->header("x-name").value_or("")}});
        });
    }

    // Emits events from several threads at once. The threads are detached and outlive this call,
    // so what they share is held by shared pointers that each thread copies.
    void burst(int threads, int per) {
        Application* app = app_;
        auto counter = std::make_shared<std::atomic<int>>(0);
        auto running = std::make_shared<std::atomic<int>>(threads);
        auto emission = std::make_shared<std::mutex>();
        for (int t = 0; t < threads; ++t) {
            std::thread([=] {
                for (int i = 0; i < per; ++i) {
                    // The lock makes "seq" the emission order across threads.
                    std::lock_guard lock(*emission);
                    app->emit("tick", {{"thread", t}, {"index", i}, {"seq", counter->fetch_add(1)}});
                }
                // fetch_sub returns the value before the subtraction, so just the last thread to
                // finish sees 1. Each thread subtracts after its own loop, so every tick is out by
                // then and the total is threads * per. With zero threads no "burst-done" is sent.
                if (running->fetch_sub(1) == 1) app->emit("burst-done", {{"total", counter->load()}});
            }).detach();
        }
    }

    // Opens the SecondaryServer page in a window of its own. The reply to the caller says only
    // that the window opened; the page's findings come later as a SECONDARY line.
    void open_secondary(const std::shared_ptr<Call>& call) {
        Application* app = app_;
        const std::string url = "http://127.0.0.1:" + std::to_string(server_.port()) + "/";
        app->spawn_blocking([app, call, url] {
            zorv::shell::WebWindowConfig config;
            config.label = "secondary";
            config.url = url;
            config.title = "Secondary";
            config.private_session = true;
            // Leaves a mark that the served page reads back as initScript, which proves that this
            // ran before the page's own script.
            config.document_start_script = "window.__testInit = true;";
            // The report address is never loaded: returning false stops the navigation, and its
            // query has already been printed, still percent-encoded. Other targets, the page's own
            // address among them, must return true or the window would stay empty.
            config.on_navigation = [app](const std::string& target) {
                if (target.starts_with("https://report.invalid/")) {
                    say("SECONDARY " + target.substr(target.find('?') + 1));
                    app->close("secondary");
                    return false;
                }
                return true;
            };
            // Watches without interfering: the close request is printed and not prevented, so a
            // destroyed line can follow it.
            config.on_event = [](zorv::shell::WindowEvent& event) {
                using Kind = zorv::shell::WindowEvent::Kind;
                if (event.kind == Kind::CloseRequested) say("SECONDARY_EVENT close-requested");
                if (event.kind == Kind::Destroyed) say("SECONDARY_EVENT destroyed");
            };
            config.on_new_window = [](const std::string&) { return false; };
            const auto opened = app->open_web_window(std::move(config));
            if (opened) call->reply(nullptr);
            else call->refuse(opened.error());
        });
    }

    // Builds the tray from the page's list. A missing list gives a tray without items, and an item
    // without an id would print a bare "TRAY " when chosen.
    void tray(const std::shared_ptr<Call>& call) {
        zorv::shell::TrayConfig config;
        config.id = "test-tray";
        config.tooltip = "Shell test";
        for (const auto& item : call->args().value("items", json::array()))
            config.items.push_back({item.value("id", std::string()), item.value("label", std::string())});
        config.on_item = [](const std::string& id) { say("TRAY " + id); };
        const auto created = app_->create_tray(std::move(config));
        if (created) call->reply(app_->has_tray("test-tray"));
        else call->refuse(created.error());
    }

    // Returns whatever the shell answers, which becomes the reply. Without a label the operation
    // applies to "main", and missing sizes or coordinates count as 0. In show_then_hide, a show
    // that returns false skips the hide.
    json window_op(const json& args) {
        Application& app = *app_;
        const std::string op = args.value("op", std::string());
        const std::string label = args.value("label", std::string("main"));
        const double width = args.value("width", 0.0), height = args.value("height", 0.0);
        if (op == "set_size") return app.set_size(label, {width, height});
        if (op == "set_min_size") return app.set_min_size(label, {width, height});
        if (op == "set_position") return app.set_position(label, {args.value("x", 0), args.value("y", 0)});
        if (op == "center") return app.center(label);
        if (op == "show") return app.show(label);
        if (op == "hide") return app.hide(label);
        // Both on the main loop in this order, so the hide comes while the window is on its way.
        if (op == "show_then_hide") return app.show(label) && app.hide(label);
        if (op == "focus") return app.focus(label);
        if (op == "monitors") {
            json list = json::array();
            for (const auto& monitor : app.monitors())
                list.push_back({{"x", monitor.x}, {"y", monitor.y}, {"width", monitor.width},
                                {"height", monitor.height}, {"scale", monitor.scale_factor}});
            return list;
        }
        // An unknown operation gives null, which the page can tell from the false of an operation
        // that failed.
        return nullptr;
    }

    // A reference to main's pointer, not a copy: a copy taken at construction would stay null for
    // good.
    Application*& app_;
    SecondaryServer& server_;
};

// Fills 32 * 32 pixels of four bytes, 4096 in all, with one opaque blue. The length has to agree
// with the 32 by 32 given to Icon in main.
std::vector<unsigned char> test_icon() {
    std::vector<unsigned char> rgba(32 * 32 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 40;
        rgba[i + 1] = 120;
        rgba[i + 2] = 220;
        rgba[i + 3] = 255;
    }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    // Locals are destroyed in reverse order, so the application in built goes first and the
    // server, the commands and the flags its callbacks refer to are still there while it ends.
    // Keep them declared above it.
    SecondaryServer server;
    Application* app = nullptr;
    Commands commands(app, server);
    bool close_prevented_once = false;

    zorv::shell::Builder builder;
    // The handlers below hold references to locals of main, so they depend on run returning before
    // main does. The raw body limit is tied to the command name "upload".
    builder.unique(options.unique)
        .on_second_instance([] { say("ACTIVATED"); })
        .invoke_handler([&commands](std::shared_ptr<Call> call) { return commands.handle(call); })
        .raw_body_limit("upload", options.upload_limit)
        .register_scheme("zorvtest",
                         [](std::shared_ptr<zorv::shell::SchemeRequest> request) {
                             say("SCHEME " + request->window_label() + " " + request->path());
                             // The window is checked before the path, so any window but main gets
                             // 403, even for paths that do not exist or that throw.
                             if (request->window_label() != "main") {
                                 request->respond({403, {}, {}});
                                 return;
                             }
                             if (request->path() == "/throws.svg") throw 7;  // not a std::exception
                             if (request->path() != "/pixel.svg") {
                                 request->respond({404, {}, {}});
                                 return;
                             }
                             request->respond({200,
                                               {{"Content-Type", "image/svg+xml"}},
                                               "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'>"
                                               "<rect width='2' height='2' fill='red'/></svg>"});
                         })
        .on_window_event([&](const std::string& label, zorv::shell::WindowEvent& event) {
            using Kind = zorv::shell::WindowEvent::Kind;
            if (event.kind == Kind::CloseRequested) {
                say("CLOSE_REQUESTED " + label);
                // Just the first close request is held back, whichever window it comes from. A
                // second one goes through, so a test can see both outcomes in one run.
                if (options.prevent_close && !close_prevented_once) {
                    close_prevented_once = true;
                    event.prevent_close();
                    say("CLOSE_PREVENTED " + label);
                }
            } else if (event.kind == Kind::Destroyed) {
                say("DESTROYED " + label);
            }
        })
        .on_external_navigation([](const std::string& url) { say("EXTERNAL " + url); })
        .setup([](Application&) -> zorv::shell::Status {
            say("SETUP");
            return {};
        });

    zorv::shell::Context context;
    context.identifier = options.id;
    context.desktop_id = "shell-test.desktop";
    // The window starts hidden and stays so until something shows it, for instance the page
    // through window_op.
    context.windows.push_back({.label = "main",
                               .url = options.page,
                               .title = "Shell test",
                               .width = 900,
                               .height = 600,
                               .min_size = std::pair{640, 400},
                               .transparent = true,
                               .visible = false,
                               .decorations = false});
    // The zorvtest scheme is listed for images but not under connect-src, so the page can show a
    // picture from it while a fetch of the same address is blocked by the policy.
    context.content_security_policy =
        "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob: zorvtest:; "
        "font-src 'self'; connect-src 'self' data: blob:; media-src 'self' blob:";
    context.assets = zorv::shell::embedded::test_page();
    context.window_icon = zorv::shell::Icon{32, 32, test_icon()};
    context.storage_folder = options.storage;

    auto built = builder.build(std::move(context));
    // The message goes to standard error and so stays out of the lines the tests read; the exit
    // code 101 marks this failure.
    if (!built) {
        std::fprintf(stderr, "failed to build the application: %s\n", built.error().c_str());
        return 101;
    }
    // Has to happen before run, since Commands reads this pointer as soon as the first call
    // arrives. built keeps the ownership.
    app = built->get();
    // This process has passed its launch on to another instance. It prints HANDED_OVER in place of
    // READY and runs without an event callback, so no EXIT lines follow.
    if ((*built)->handed_over()) {
        say("HANDED_OVER");
        return (*built)->run(nullptr);
    }
    say("READY");
    const int code = (*built)->run([&](zorv::shell::RunEvent& event) {
        if (event.kind == zorv::shell::RunEvent::Kind::ExitRequested) {
            say("EXIT_REQUESTED " + (event.code ? std::to_string(*event.code) : std::string("none")));
            // Only an exit without a code is held back. The "finish" command passes one, so a test
            // can still end an application started with --keep-alive.
            if (options.keep_alive && !event.code) event.prevent_exit();
        } else {
            say("EXIT " + std::to_string(event.code.value_or(0)));
        }
    });
    return code;
}

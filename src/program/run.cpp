#include "program/run.hpp"

#include <charconv>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/lifecycle.hpp"
#include "app/picture_scheme.hpp"
#include "app/startup.hpp"
#include "app/system_commands.hpp"
#include "commands/commands.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "launch/session/session.hpp"
#include "fs/store.hpp"
#include "launch_log/launch_log.hpp"
#include "launch/session/session_window.hpp"
#include "os/environment.hpp"
#include "program/app_context.hpp"
#include "program/shell_host.hpp"
#include "program/start_cleanup.hpp"

namespace zorv::program {
namespace {

// The game's watchers reach the main window through its lifecycle.
class LifecycleSessionWindow final : public launch::SessionWindow {
public:
    explicit LifecycleSessionWindow(std::shared_ptr<app::WindowLifecycle> lifecycle) : lifecycle_(std::move(lifecycle)) {}
    bool has_main_window() override { return lifecycle_->shell().main_window_state().has_value(); }
    void emit_leaving(bool leaving) override { lifecycle_->emit_window_leaving(leaving); }
    void hide_for_game(const std::function<bool()>& still_running) override { lifecycle_->hide_for_game(still_running); }
    void bring_back() override { lifecycle_->bring_back(); }
    void exit_application() override { lifecycle_->shell().exit(0); }

private:
    std::shared_ptr<app::WindowLifecycle> lifecycle_;
};

// The exit status of a launcher that cannot start.
constexpr int start_failed = 101;
constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

struct Options {
    bool automation = false;  // test builds: WebKit's WebDriver may drive the page
};

Options read_options(std::span<const std::string_view> arguments) {
    Options options;
#ifdef ZORV_TEST_BUILD
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i] == "--automation") options.automation = true;
#else
    (void)arguments;
#endif
    return options;
}

#ifdef ZORV_TEST_BUILD
// Test builds only, for the whole-program tests: a job the test would rather not run (a game
// session, a folder change) is stood in for by its flag (ZORV_TEST_BUSY_FLAGS=session,directory),
// the show fallback gets another delay (ZORV_TEST_SHOW_FALLBACK_MS), and the main window another
// document (ZORV_TEST_WINDOW_URL, one that never shows the window).
void apply_test_switches(Core& core, app::LifecycleTimings& timings) {
    if (const auto names = os::env_list("ZORV_TEST_BUSY_FLAGS", ','); !names.empty()) {
        constexpr std::pair<std::string_view, BusyFlag> flags[] = {
            {"launching", BusyFlag::launching}, {"preparing", BusyFlag::preparing}, {"session", BusyFlag::session},
            {"repair", BusyFlag::repair},       {"directory", BusyFlag::directory}, {"login", BusyFlag::login},
            {"update", BusyFlag::update},
        };
        for (const auto& item : names)
            for (const auto& [name, flag] : flags)
                if (item == name) core.busy.set(flag);
    }
    if (const auto delay = os::env_string("ZORV_TEST_SHOW_FALLBACK_MS")) {
        long long milliseconds = 0;
        if (std::from_chars(delay->data(), delay->data() + delay->size(), milliseconds).ec == std::errc())
            timings.show_fallback = std::chrono::milliseconds(milliseconds);
    }
}

void apply_test_switches(shell::Context& context) {
    if (const auto url = os::env_string("ZORV_TEST_WINDOW_URL"); url && !context.windows.empty())
        context.windows.front().url = *url;
}
#endif

app::WindowEvent translate(const shell::WindowEvent& event) {
    using Kind = shell::WindowEvent::Kind;
    switch (event.kind) {
        case Kind::Moved: return {app::WindowEvent::Kind::moved};
        case Kind::Resized: return {app::WindowEvent::Kind::resized};
        case Kind::CloseRequested: return {app::WindowEvent::Kind::close_requested};
        case Kind::Focused: return {app::WindowEvent::Kind::focused, event.focused};
        case Kind::Destroyed: break;
    }
    return {};
}

}  // namespace

int run(int argc, char** argv) {
    const auto started = std::chrono::system_clock::now();
    const std::vector<std::string_view> arguments(argv, argv + argc);

    // While the process still has one thread: nothing else reads the environment yet.
    if (const auto program = app::running_program_path())
        app::remove_previous_program(app::previous_program_path(*program), app::has_after_update_argument(arguments));
    app::remove_abandoned_update_files();
    app::apply_webkit_workaround();
    const Options options = read_options(arguments);

    shell::Builder builder;
    // The shell's file dialogs and desktop opener need no set-up of their own.
    builder.unique(app::wants_single_instance_guard()).on_second_instance([] {
        if (const auto lifecycle = app::window_lifecycle()) lifecycle->on_second_instance();
    });

    const std::shared_ptr<Core> core = app::load_core();
    const auto host = std::make_shared<ShellHost>();
    // A store file kept aside as damaged, or a store's refusal, is told in the launch log: from the
    // blocking pool, as a store may be written under a lock that comes after the launch state's
    // (the accounts').
    fs::set_store_warning_sink([core = std::weak_ptr<Core>(core), host = std::weak_ptr<ShellHost>(host)](std::string_view line) {
        const auto held_host = host.lock();
        if (!held_host) return;
        const auto tell = [core, host, text = std::string(line)] {
            const auto held_core = core.lock();
            const auto held_host = host.lock();
            if (held_core && held_host) launch_log::log_warn(*held_host, *held_core, text);
        };
        held_host->spawn_blocking(tell, [tell](const std::optional<std::string>& failure) {
            if (failure) tell();  // no pool yet: at once
        });
    });
    app::LifecycleTimings timings;
#ifdef ZORV_TEST_BUILD
    apply_test_switches(*core, timings);
#endif
    const auto lifecycle = std::make_shared<app::WindowLifecycle>(core, *host, *host, app::window_placement_path(),
                                                                  taskbar_progress(), timings);
    app::set_window_lifecycle(lifecycle);
    launch::set_session_window(std::make_shared<LifecycleSessionWindow>(lifecycle));
    const app::Dispatcher dispatcher(commands::command_table(), {core, host});
    const auto producers = std::make_shared<const app::PictureProducers>(app::media_producers());

    builder
        .register_scheme("zorv",
                         [host, core, producers](std::shared_ptr<shell::SchemeRequest> request) {
                             app::handle_picture_request(*host, core, producers, request);
                         })
        .invoke_handler([&dispatcher](std::shared_ptr<shell::Call> call) { return dispatcher.invoke_handler(call); })
        .setup([host, lifecycle, core, started](shell::Application& application) -> shell::Status {
            if (!application.window_exists(std::string(app::main_window_label)))
                return std::unexpected(std::string("the window \"main\" is declared in the application's "
                                                   "configuration, yet it was not made"));
            host->attach(application);
            lifecycle->restore_window_placement();
            // Only here, in the one instance that runs: a second start hands over, and must not
            // sweep the files of saves the running one has under way.
            start_cleanup(core, started);
            // Before the page can ask for a launch: a game left by a killed launcher counts as running.
            (void)launch::adopt_earlier_game(host, core);
            return {};
        })
        .on_window_event([lifecycle](const std::string& label, shell::WindowEvent& event) {
            if (lifecycle->on_window_event(label, translate(event)) == app::Verdict::prevent) event.prevent_close();
        })
        // A web address the page tried to open in its own window goes to the browser, under the
        // same rule as the page's own requests.
        .on_external_navigation([host](const std::string& url) { (void)app::open_url(*host, url); })
        .allow_automation(options.automation);
    for (const auto& [command, limit] : dispatcher.raw_body_limits()) builder.raw_body_limit(command, limit);

    std::expected<shell::Context, std::string> context = std::unexpected(std::string("not built"));
    if (auto threaded = app::run_on_thread_with_stack(context_stack_bytes, [&context] { context = build_app_context(); });
        !threaded) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", threaded.error().c_str());
        return start_failed;
    }
    if (!context) {
        std::fprintf(stderr, "the launcher's application context failed during creation: %s\n", context.error().c_str());
        return start_failed;
    }
#ifdef ZORV_TEST_BUILD
    apply_test_switches(*context);
#endif
    auto application = builder.build(std::move(*context));
    if (!application) {
        std::fprintf(stderr, "failed to build the launcher: %s\n", application.error().c_str());
        return start_failed;
    }
    const int status = (*application)->run([lifecycle](shell::RunEvent& event) {
        if (event.kind == shell::RunEvent::Kind::Exit)
            lifecycle->on_exit();
        else if (lifecycle->on_exit_requested(event.code) == app::Verdict::prevent)
            event.prevent_exit();
    });
    // The loop has ended and the shell's pool is drained. The jobs were cancelled on the way out;
    // wait for them and for the settings still being written, then let nothing reach the
    // application any more before it goes.
    core->jobs.stop();
    core->config_writes.flush();
    fs::set_store_warning_sink({});
    host->detach();
    return status;
}

}  // namespace zorv::program

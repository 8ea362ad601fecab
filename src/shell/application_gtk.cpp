/*
 * Runs the shell on GTK: the builder gathers settings, build registers with GApplication and
 * either hands over to a running first instance or creates the windows, and run turns the main
 * loop until request_exit stops it. Work from other threads comes back to the loop's thread
 * through Impl::post, which worker results, events and exit requests share. Leaving goes through
 * drain_pool, which keeps the loop turning while it waits for the workers; only when they are idle
 * does the destructor take the Impl apart.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "shell/backend.hpp"
#include "shell/bridge_script.hpp"

namespace zorv::shell {
namespace {

std::thread::id main_thread_id;

// How long the exit waits for the pool's bodies; one that takes longer is left running.
constexpr std::chrono::seconds pool_drain_limit{5};

gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

// GLib calls this once the source is gone, run or not, so the closure from post is freed exactly
// once.
void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void on_activate(GApplication*, gpointer data) {
    // The first instance never activates itself: every activation is a second start handing over.
    auto* impl = static_cast<Application::Impl*>(data);
    if (impl->settings->on_second_instance) impl->settings->on_second_instance();
}

std::string take_error(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

}  // namespace

Builder::Builder() : settings_(std::make_shared<Settings>()) {}

Builder& Builder::unique(bool single_instance) {
    settings_->unique = single_instance;
    return *this;
}
Builder& Builder::on_second_instance(std::function<void()> callback) {
    settings_->on_second_instance = std::move(callback);
    return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
    settings_->invoke_handler = std::move(handler);
    return *this;
}
Builder& Builder::raw_body_limit(std::string command, std::uint64_t limit) {
    settings_->raw_limits[std::move(command)] = limit;
    return *this;
}
Builder& Builder::register_scheme(std::string name, SchemeHandler handler) {
    settings_->schemes.emplace_back(std::move(name), std::move(handler));
    return *this;
}
Builder& Builder::setup(std::function<Status(Application&)> hook) {
    settings_->setup = std::move(hook);
    return *this;
}
Builder& Builder::on_window_event(std::function<void(const std::string&, WindowEvent&)> handler) {
    settings_->on_window_event = std::move(handler);
    return *this;
}
Builder& Builder::on_external_navigation(std::function<void(const std::string&)> handler) {
    settings_->on_external_navigation = std::move(handler);
    return *this;
}
Builder& Builder::allow_automation(bool allow) {
    settings_->allow_automation = allow;
    return *this;
}

std::expected<std::shared_ptr<Application>, std::string> Builder::build(Context context) {
    // The thread that calls build counts as the main one, so run belongs on it too.
    main_thread_id = std::this_thread::get_id();
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
    if (!g_application_id_is_valid(context.identifier.c_str()))
        return std::unexpected("not a valid application id: " + context.identifier);

    auto impl = std::make_unique<Application::Impl>();
    impl->settings = settings_;
    impl->context = std::move(context);
    impl->pool = new BlockingPool();
    impl->loop = g_main_loop_new(nullptr, FALSE);
    // The application owns the Impl from here on, so each early return below cleans up through
    // ~Application. `state` stays valid as the Impl lives on the heap.
    auto app = std::make_shared<Application>(std::move(impl));
    Application::Impl& state = app->impl();
    state.owner = app.get();

    const auto flags = settings_->unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE;
    state.gapp = g_application_new(state.context.identifier.c_str(), flags);
    g_signal_connect(state.gapp, "activate", G_CALLBACK(on_activate), &state);
    GError* error = nullptr;
    if (!g_application_register(state.gapp, nullptr, &error))
        return std::unexpected("cannot register the application: " + take_error(error));
    if (g_application_get_is_remote(state.gapp)) {
        // A second start: wake the first instance and leave without a window.
        g_application_activate(state.gapp);
        // Activation of a remote instance goes out over D-Bus without waiting; unflushed, it could
        // be lost when this process ends right after.
        if (GDBusConnection* connection = g_application_get_dbus_connection(state.gapp))
            g_dbus_connection_flush_sync(connection, nullptr, nullptr);
        state.handed_over = true;
        return app;
    }

    if (state.context.window_icon && state.context.window_icon->width > 0) {
        const Icon& icon = *state.context.window_icon;
        // Four bytes a pixel: a 32 by 32 icon needs 4096. A shorter buffer would be read past its
        // end, so the icon is skipped.
        if (icon.rgba.size() >= static_cast<std::size_t>(icon.width) * icon.height * 4) {
            // The pixbuf doesn't copy the pixels but points into state.context, so they must live
            // as long as the icon is used.
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                         icon.height, icon.width * 4, nullptr, nullptr);
            gtk_window_set_default_icon(pixbuf);
            g_object_unref(pixbuf);
        }
    }
    // Before the windows, whose first page may already use a scheme.
    state.register_schemes();
    for (const auto& window : state.context.windows) {
        if (auto created = state.create_declared_window(window); !created)
            return std::unexpected("cannot create the window \"" + window.label + "\": " + created.error());
    }
    if (settings_->setup) {
        if (auto done = settings_->setup(*app); !done) return std::unexpected(done.error());
    }
    return app;
}

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Application::~Application() {
    // On the usual way run has drained already; a failed build or a second start gets here
    // undrained.
    if (!impl_->drained) impl_->drain_pool();
    if (!impl_->drained) {
        // A body still runs and may yet answer a call or post to the loop: what it reaches stays.
        (void)impl_.release();
        return;
    }
    delete impl_->pool;
    auto windows = std::move(impl_->windows);
    for (auto& [label, host] : windows) {
        // The host disconnects its handlers first, so no handler reaches a half-gone application.
        GtkWidget* window = GTK_WIDGET(host->window);
        host.reset();
        gtk_widget_destroy(window);
    }
    impl_->trays.clear();
    if (impl_->gapp != nullptr) g_object_unref(impl_->gapp);
    if (impl_->loop != nullptr) g_main_loop_unref(impl_->loop);
}

int Application::run(std::function<void(RunEvent&)> on_run_event) {
    if (impl_->handed_over) return 0;
    impl_->on_run_event = std::move(on_run_event);
    // A quit before g_main_loop_run has no effect, so an exit already accepted must skip the loop
    // or it would go on turning.
    if (!impl_->exit_code) g_main_loop_run(impl_->loop);
    impl_->drain_pool();
    return impl_->exit_code.value_or(0);
}

void Application::exit(int code) {
    // Posted even on the main thread, so no handler runs inside the caller.
    impl_->post([impl = impl_.get(), code] { impl->request_exit(code); });
}

bool Application::handed_over() const { return impl_->handed_over; }

void Application::run_on_main(std::function<void()> function) { impl_->post(std::move(function)); }

bool Application::is_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void Application::spawn_blocking(std::function<void()> body,
                                 std::function<void(std::optional<std::string>)> on_done) {
    // The task holds the Impl, not the Application: the destructor leaves it alive while a body
    // still runs.
    Impl* impl = impl_.get();
    auto task = [impl, body = std::move(body), on_done]() mutable {
        std::optional<std::string> failure;
        try {
            body();
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown failure";
        }
        // Frees what the body captured here on the worker, before `on_done` is told.
        body = nullptr;
        if (on_done) impl->post([on_done = std::move(on_done), failure] { on_done(failure); });
    };
    if (!impl->pool->spawn(std::move(task)) && on_done)
        impl->post([on_done] { on_done(std::string("cannot start a worker thread")); });
}

void Application::emit(const std::string& event, const nlohmann::json& payload) {
    emit_serialized(event, dump_json(payload));
}

void Application::emit_serialized(const std::string& event, std::string payload_json) {
    // A drain is posted only when push asks for it; it takes the whole queue, so one may deliver
    // the events of several calls.
    if (impl_->events.push(event, std::move(payload_json))) impl_->post([impl = impl_.get()] { impl->drain_events(); });
}

void Application::Impl::post(std::function<void()> function) {
    // Default priority instead of idle priority lets posted work run ahead of redraws; functions
    // posted in turn run in that order.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(function)), delete_posted);
}

// The first accepted request wins. A handler may prevent it, which leaves exit_code unset so a
// later one can succeed. A request without code ends as 0.
void Application::Impl::request_exit(std::optional<int> code) {
    if (exit_code) return;
    RunEvent requested{RunEvent::Kind::ExitRequested, code};
    if (on_run_event) on_run_event(requested);
    if (requested.exit_prevented) return;
    // Set before the Exit event, so a request made by its handler returns at the top.
    exit_code = code.value_or(0);
    RunEvent exiting{RunEvent::Kind::Exit, exit_code};
    if (on_run_event) on_run_event(exiting);
    g_main_loop_quit(loop);
}

void Application::Impl::drain_pool() {
    pool->close();
    // A body may be blocked on a dialog's answer; answering none lets it finish.
    for (auto [dialog, waiting] : std::exchange(open_dialogs, {})) {
        gtk_native_dialog_hide(dialog);  // no "response" comes after this
        waiting->promise->set_value(std::nullopt);
        waiting->promise.reset();
        g_object_unref(dialog);
    }
    const auto deadline = std::chrono::steady_clock::now() + pool_drain_limit;
    for (;;) {
        // Bodies may wait for something posted to this thread, so the loop must keep turning
        // between the 10 ms waits.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (pool->wait_idle(std::chrono::milliseconds(10))) break;
        // `drained` stays false, so after run the destructor tries once more with a fresh limit
        // before it gives up and leaves the Impl.
        if (std::chrono::steady_clock::now() >= deadline) return;
    }
    // What the last bodies posted (their calls' answers) runs before anything goes.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    drained = true;
}

void Application::Impl::drain_events() {
    // Empties the queue even when no window qualifies below; those events are not kept for later.
    const std::string script = event_delivery_script(events.take_all());
    if (script.empty()) return;
    for (auto& [label, window] : windows) {
        if (!window->shows_app_document()) continue;
        webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
}

void Application::Impl::send_window_state(WindowHost& window) {
    if (!window.transport) return;
    const auto state = registry.state(window.label);
    if (!state) return;
    const nlohmann::json payload = {{"maximized", state->maximized}, {"focused", state->focused}};
    const std::string script =
        event_delivery_script(std::vector<QueuedEvent>{{std::string(window_state_event), dump_json(payload)}});
    webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

GDBusConnection* Application::Impl::session_bus() {
    // Tried once for all threads: a failure is kept as null and not tried again, so callers have
    // to expect null.
    std::call_once(bus_once, [this] {
        GError* error = nullptr;
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus == nullptr) std::fprintf(stderr, "no session bus: %s\n", take_error(error).c_str());
    });
    return bus;
}

}  // namespace zorv::shell

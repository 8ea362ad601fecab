#pragma once

// Private to the shell's GTK/WebKit backend files. Everything here lives on the main thread
// unless a member says otherwise.

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/assets.hpp"
#include "shell/blocking_pool.hpp"
#include "shell/event_queue.hpp"
#include "shell/shell.hpp"

namespace zorv::shell {

struct Builder::Settings {
    bool unique = true;
    std::function<void()> on_second_instance;
    InvokeHandler invoke_handler;
    std::map<std::string, std::uint64_t> raw_limits;
    std::vector<std::pair<std::string, SchemeHandler>> schemes;
    std::function<Status(Application&)> setup;
    std::function<void(const std::string&, WindowEvent&)> on_window_event;
    std::function<void(const std::string&)> on_external_navigation;
    bool allow_automation = false;
};

struct WindowHost {
    Application::Impl* impl = nullptr;
    std::string label;
    bool transport = false;  // a declared window showing the embedded page
    bool decorated = true;
    bool resizable = true;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* own_context = nullptr;  // an ephemeral context of a private window
    WebWindowConfig web;                      // secondary windows: their callbacks
    struct Press {
        guint button = 0;
        gint x_root = 0, y_root = 0;
        guint32 time = 0;
    } last_press;
    std::vector<std::pair<gpointer, gulong>> signals;  // (instance, handler id)
    // While a hidden window waits for its view's first painting before it goes on screen: the
    // offscreen window the view paints in meanwhile, the source that ends the wait, and whether
    // the window is then raised too.
    GtkWidget* staging = nullptr;
    guint staging_source = 0;
    bool present_when_shown = false;
    cairo_surface_t* ground = nullptr;  // the window's X background until its first drawing

    ~WindowHost();
    // A declared window whose current document is the embedded page itself: only such a window
    // reaches the command transport and hears events.
    [[nodiscard]] bool shows_app_document() const;
    void connect(gpointer instance, const char* signal, GCallback callback, gpointer data);
};

// Puts the window on screen (and raises it with `present`). Where pages are painted without
// compositing, a hidden window first lets its view paint the page offscreen, so that it shows the
// page from its first moment on screen rather than black.
void show_window(WindowHost& host, bool present);
// Takes the window off screen, ending a wait for its view's first painting.
void hide_window(WindowHost& host);

// A tray icon. The indicator library can miss a tray host that is already there when the icon is
// made (it looks for the host before it has its own bus connection, and never looks again), so
// until the icon has reached a host, a host that is present gets the icon made afresh.
struct Tray {
    TrayConfig config;
    std::string icon_name;  // a name in icon_folder, or a theme icon
    std::string icon_folder;

    GObject* indicator = nullptr;  // from the indicator library, loaded at run time
    GtkWidget* menu = nullptr;
    std::vector<std::pair<GtkWidget*, gulong>> signals;
    std::vector<std::unique_ptr<std::string>> item_ids;

    guint host_watch = 0;   // the tray host's bus name, watched on our own connection
    guint check_timer = 0;  // runs while a host is there and the icon has not reached it
    int rebuilds = 0;

    ~Tray();
    // Makes the menu and the indicator; false when the library gives no indicator.
    bool build();
    void tear_down();
    [[nodiscard]] bool reached_host() const;
    void watch_for_host();
    void stop_watching();
};

// Reads a request body on the main thread, chunk by chunk, without blocking the loop. With a
// body stream it waits whenever the stream's queue is full.
struct BodyPump {
    Application::Impl* impl = nullptr;
    GInputStream* stream = nullptr;
    GCancellable* cancellable = nullptr;
    std::function<bool(std::string)> on_chunk;                // false: stop reading
    std::function<void(std::optional<std::string>)> on_end;  // end of body, or why reading stopped
    std::shared_ptr<BodyStream> body;

    ~BodyPump();
    void next();
};

struct Application::Impl {
    Application* owner = nullptr;
    std::shared_ptr<Builder::Settings> settings;
    Context context;
    GApplication* gapp = nullptr;
    bool handed_over = false;
    GMainLoop* loop = nullptr;
    std::function<void(RunEvent&)> on_run_event;
    std::optional<int> exit_code;

    WebKitWebContext* main_context = nullptr;
    WebKitWebContext* secondary_context = nullptr;
    std::unique_ptr<AssetCache> assets;  // the page's files, decoded off the main thread, once
    std::map<std::string, std::unique_ptr<WindowHost>> windows;
    WindowRegistry registry;  // any thread
    EventQueue events;        // any thread
    BlockingPool* pool = nullptr;  // destroyed only once drained: bodies may still run otherwise
    bool drained = false;

    // A file dialog on screen and the worker waiting for its answer (main thread only).
    struct OpenDialog {
        Impl& impl;
        std::shared_ptr<std::promise<std::optional<std::vector<std::string>>>> promise;
    };
    std::map<GtkNativeDialog*, OpenDialog*> open_dialogs;

    std::map<BodyPump*, std::unique_ptr<BodyPump>> pumps;
    struct Upload {
        std::shared_ptr<BodyStream> body;
        std::string label;
    };
    std::map<std::string, Upload> uploads;  // raw bodies arriving in parts, by id
    // The first part may overtake the call that announces its body: it waits here, briefly.
    struct ParkedPart {
        WebKitURISchemeRequest* request = nullptr;  // referenced
        bool last = false;
    };
    std::map<std::string, ParkedPart> parked_parts;
    std::map<std::string, std::unique_ptr<Tray>> trays;
    mutable std::mutex tray_ids_mutex;
    std::set<std::string> tray_ids;  // any thread, under tray_ids_mutex

    std::once_flag bus_once;
    GDBusConnection* bus = nullptr;  // session bus for signals and calls, any thread
    std::atomic<std::size_t> dialog_index{0};

    // application_gtk.cpp
    void post(std::function<void()> function);
    void request_exit(std::optional<int> code);
    // At exit, on the main thread: takes no more work, answers open dialogs as cancelled and lets
    // the pool's bodies end while the loop's work is still served.
    void drain_pool();
    void drain_events();
    GDBusConnection* session_bus();
    void send_window_state(WindowHost& host);

    // window_gtk.cpp
    Status create_declared_window(const WindowConfig& config);
    Status create_web_window(WebWindowConfig config);
    WindowHost* host(const std::string& label);
    WindowHost* host_of_view(WebKitWebView* view);
    void window_gone(WindowHost* host);
    void dispatch_window_event(const std::string& label, WindowEvent& event);

    // scheme_gtk.cpp
    void register_schemes();
    void start_pump(GInputStream* stream, std::shared_ptr<BodyStream> body, std::function<bool(std::string)> on_chunk,
                    std::function<void(std::optional<std::string>)> on_end);
    void handle_transport(WebKitURISchemeRequest* request, WindowHost& host, const TransportTarget& target);
    // Hands the call to the application; an unknown name or a handler that throws is refused.
    void dispatch(const std::shared_ptr<Call>& call);
    void handle_window_control(WebKitURISchemeRequest* request, WindowHost& host, const std::string& operation);
    void handle_body_part(WebKitURISchemeRequest* request, const std::string& upload_id, bool last);
    // The page that sent these bodies is gone: their readers learn it instead of waiting forever.
    void drop_uploads(const std::string& label);
};

// A web context keeping its storage under <storage>/<name> (ephemeral when there is no storage).
WebKitWebContext* make_web_context(const std::filesystem::path& storage, const char* name);

// Runs fn on the main thread and waits for its result; inline when already there.
template <typename T>
T call_on_main(Application::Impl& impl, std::function<T()> fn) {
    if (Application::is_main_thread()) return fn();
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    impl.post([promise, fn = std::move(fn)] { promise->set_value(fn()); });
    return future.get();
}

}  // namespace zorv::shell

/*
 * Puts the application's icons in the desktop's status area through an indicator library opened at
 * run time. Application::create_tray writes the icon file, builds a Tray and watches the session
 * bus for the status notifier service; when that appears, a timer checks that the icon has
 * connected and builds it again if not. Building, tearing down and the map of trays belong to the
 * main thread, while has_tray answers from a separate set of ids behind a mutex.
 */
#include <dlfcn.h>

#include <filesystem>

#include "shell/backend.hpp"

namespace zorv::shell {
namespace {

// The indicator library is loaded at run time: a desktop without it still runs the application,
// only without a tray. Its ABI is small and stable; these are the few calls used.
struct IndicatorLibrary {
    using New = GObject* (*)(const char* id, const char* icon_name, int category);
    using SetStatus = void (*)(GObject*, int status);
    using SetMenu = void (*)(GObject*, GtkMenu*);
    using SetTitle = void (*)(GObject*, const char*);
    using SetThemePath = void (*)(GObject*, const char*);

    static constexpr int category_application_status = 0;
    static constexpr int status_passive = 0;
    static constexpr int status_active = 1;

    New create = nullptr;
    SetStatus set_status = nullptr;
    SetMenu set_menu = nullptr;
    SetTitle set_title = nullptr;
    SetThemePath set_theme_path = nullptr;
    std::string error;

    // The handle is never closed, so the function pointers stay valid for the rest of the process.
    IndicatorLibrary() {
        void* library = nullptr;
        for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"})
            if ((library = dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
        if (library == nullptr) {
            error = "no app indicator library (libayatana-appindicator3 or libappindicator3)";
            return;
        }
        create = reinterpret_cast<New>(dlsym(library, "app_indicator_new"));
        set_status = reinterpret_cast<SetStatus>(dlsym(library, "app_indicator_set_status"));
        set_menu = reinterpret_cast<SetMenu>(dlsym(library, "app_indicator_set_menu"));
        set_title = reinterpret_cast<SetTitle>(dlsym(library, "app_indicator_set_title"));
        set_theme_path = reinterpret_cast<SetThemePath>(dlsym(library, "app_indicator_set_icon_theme_path"));
        // Only these three are required. The title and theme path calls may stay null, and build()
        // tests them before use.
        if (!create || !set_status || !set_menu) error = "the app indicator library lacks its functions";
    }
};

const IndicatorLibrary& indicator_library() {
    // Loaded on the first call and kept, a failure included: a library installed later is not
    // noticed until the application restarts.
    static const IndicatorLibrary library;
    return library;
}

// The indicator takes icons by name from a folder: write the window icon there as a PNG.
std::optional<std::filesystem::path> write_icon(const Context& context, const std::string& id) {
    if (!context.window_icon || context.window_icon->width <= 0) return std::nullopt;
    const Icon& icon = *context.window_icon;
    // The pixbuf below is given no buffer length, so a short buffer would be read past its end. A
    // 32 by 32 icon needs 32 * 32 * 4 = 4096 bytes; the cast makes the product std::size_t rather
    // than int.
    if (icon.rgba.size() < static_cast<std::size_t>(icon.width) * icon.height * 4) return std::nullopt;
    const std::filesystem::path folder =
        std::filesystem::path(g_get_user_runtime_dir()) / (context.identifier + "-tray");
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto file = folder / (id + ".png");
    // The pixbuf borrows the pixels rather than copying them, so it is saved and released while
    // the icon is still held by the context.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    if (!saved) return std::nullopt;
    return file;
}

}  // namespace

// How long an icon may take to reach a host that is there before it is made again, and how many
// times it is made again at most.
constexpr guint tray_host_grace_seconds = 5;
constexpr int tray_rebuild_limit = 3;

bool Tray::reached_host() const {
    if (indicator == nullptr) return false;
    gboolean connected = FALSE;
    g_object_get(indicator, "connected", &connected, nullptr);
    return connected == TRUE;
}

bool Tray::build() {
    const auto& library = indicator_library();
    menu = gtk_menu_new();
    // Takes over the floating reference, so the menu lives until tear_down() releases it, whatever
    // the indicator does with its own.
    g_object_ref_sink(menu);
    for (const auto& item : config.items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        // Each id has its own allocation because the handler keeps its address; strings held
        // directly in the vector would move when it grows.
        auto& id = item_ids.emplace_back(std::make_unique<std::string>(item.id));
        struct Target {
            Tray* tray;
            std::string* id;
        };
        const gulong handler = g_signal_connect_data(
            entry, "activate",
            G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                auto* target = static_cast<Target*>(data);
                if (target->tray->config.on_item) target->tray->config.on_item(*target->id);
            }),
            new Target{this, id.get()}, [](gpointer data, GClosure*) { delete static_cast<Target*>(data); },
            GConnectFlags{});
        signals.emplace_back(entry, handler);
    }
    gtk_widget_show_all(menu);

    indicator = library.create(config.id.c_str(), icon_name.c_str(), IndicatorLibrary::category_application_status);
    // The menu and its handlers are left in place here; tear_down() clears such a half-built tray.
    if (indicator == nullptr) return false;
    if (!icon_folder.empty() && library.set_theme_path) library.set_theme_path(indicator, icon_folder.c_str());
    if (library.set_title) library.set_title(indicator, config.tooltip.c_str());
    library.set_menu(indicator, GTK_MENU(menu));
    library.set_status(indicator, IndicatorLibrary::status_active);
    return true;
}

// Undoes build() and copes with a half-built or already cleared tray. The ids go last, after the
// handlers that point at them.
void Tray::tear_down() {
    for (const auto& [item, id] : signals)
        if (g_signal_handler_is_connected(item, id)) g_signal_handler_disconnect(item, id);
    signals.clear();
    if (indicator != nullptr) {
        indicator_library().set_status(indicator, IndicatorLibrary::status_passive);
        // An indicator that missed its host keeps a reference to itself; disposing it outright
        // takes its objects off the bus, so that the next one can put its own there.
        g_object_run_dispose(indicator);
        g_object_unref(indicator);
        indicator = nullptr;
    }
    if (menu != nullptr) {
        gtk_widget_destroy(menu);
        g_object_unref(menu);
        menu = nullptr;
    }
    item_ids.clear();
}

void Tray::watch_for_host() {
    if (check_timer != 0) return;
    check_timer = g_timeout_add_seconds(
        tray_host_grace_seconds,
        [](gpointer data) -> gboolean {
            auto* tray = static_cast<Tray*>(data);
            // Once the icon has reached a host, the library follows hosts that come and go.
            if (tray->reached_host() || tray->rebuilds >= tray_rebuild_limit) {
                // Returning G_SOURCE_REMOVE ends the timer, so its id is forgotten first;
                // otherwise stop_watching() would later remove a source that is gone.
                tray->check_timer = 0;
                return G_SOURCE_REMOVE;
            }
            ++tray->rebuilds;
            tray->tear_down();
            // A failed build needs no handling: reached_host() is false for a null indicator, so
            // the next tick tries again. If the icon never connects, the checks at 5, 10 and 15
            // seconds rebuild it and the one at 20 gives up.
            tray->build();
            return G_SOURCE_CONTINUE;
        },
        this);
}

void Tray::stop_watching() {
    if (check_timer != 0) g_source_remove(check_timer);
    check_timer = 0;
}

Tray::~Tray() {
    // The timer and the name watch both hold a raw pointer to this tray, so they end before its
    // parts are taken down.
    stop_watching();
    if (host_watch != 0) g_bus_unwatch_name(host_watch);
    tear_down();
}

Status Application::create_tray(TrayConfig config) {
    if (!is_main_thread()) return std::unexpected(std::string("the tray is made on the main thread"));
    Impl& impl = *impl_;
    // An id already in use counts as success and leaves the existing tray as it is, with its old
    // items and icon.
    if (impl.trays.contains(config.id)) return {};
    const auto& library = indicator_library();
    if (!library.error.empty()) return std::unexpected(library.error);

    auto tray = std::make_unique<Tray>();
    const auto icon = write_icon(impl.context, config.id);
    // The library looks the icon up by name, without the extension: the id "a.b" is written as
    // "a.b.png" and its stem is "a.b" again.
    tray->icon_name = icon ? icon->stem().string() : "application-x-executable";
    if (icon) tray->icon_folder = icon->parent_path().string();
    tray->config = std::move(config);
    if (!tray->build()) return std::unexpected(std::string("the app indicator could not be created"));

    if (GDBusConnection* bus = impl.session_bus()) {
        // The watch also reports a service that is already running, so the first check needs no
        // separate start. The raw pointer stays valid when the unique_ptr moves into the map.
        tray->host_watch = g_bus_watch_name_on_connection(
            bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
                static_cast<Tray*>(data)->watch_for_host();
            },
            [](GDBusConnection*, const gchar*, gpointer data) { static_cast<Tray*>(data)->stop_watching(); },
            tray.get(), nullptr);
    }

    const std::string id = tray->config.id;
    impl.trays.emplace(id, std::move(tray));
    // The set repeats the map's keys so that has_tray() can answer on any thread without touching
    // the map.
    std::lock_guard lock(impl.tray_ids_mutex);
    impl.tray_ids.insert(id);
    return {};
}

void Application::remove_tray(const std::string& id) {
    if (!is_main_thread()) {
        // Off the main thread the call returns before the tray is gone; the closure holds its own
        // copy of the id.
        run_on_main([this, id] { remove_tray(id); });
        return;
    }
    impl_->trays.erase(id);
    std::lock_guard lock(impl_->tray_ids_mutex);
    impl_->tray_ids.erase(id);
}

bool Application::has_tray(const std::string& id) const {
    std::lock_guard lock(impl_->tray_ids_mutex);
    return impl_->tray_ids.contains(id);
}

}  // namespace zorv::shell

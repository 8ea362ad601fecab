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
        if (!create || !set_status || !set_menu) error = "the app indicator library lacks its functions";
    }
};

const IndicatorLibrary& indicator_library() {
    static const IndicatorLibrary library;
    return library;
}

// The indicator takes icons by name from a folder: write the window icon there as a PNG.
std::optional<std::filesystem::path> write_icon(const Context& context, const std::string& id) {
    if (!context.window_icon || context.window_icon->width <= 0) return std::nullopt;
    const Icon& icon = *context.window_icon;
    if (icon.rgba.size() < static_cast<std::size_t>(icon.width) * icon.height * 4) return std::nullopt;
    const std::filesystem::path folder =
        std::filesystem::path(g_get_user_runtime_dir()) / (context.identifier + "-tray");
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto file = folder / (id + ".png");
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    if (!saved) return std::nullopt;
    return file;
}

}  // namespace

Tray::~Tray() {
    for (const auto& [item, id] : signals)
        if (g_signal_handler_is_connected(item, id)) g_signal_handler_disconnect(item, id);
    if (indicator != nullptr) {
        indicator_library().set_status(indicator, IndicatorLibrary::status_passive);
        g_object_unref(indicator);
    }
    if (menu != nullptr) {
        gtk_widget_destroy(menu);
        g_object_unref(menu);
    }
}

Status Application::create_tray(TrayConfig config) {
    if (!is_main_thread()) return std::unexpected(std::string("the tray is made on the main thread"));
    Impl& impl = *impl_;
    if (impl.trays.contains(config.id)) return {};
    const auto& library = indicator_library();
    if (!library.error.empty()) return std::unexpected(library.error);

    auto tray = std::make_unique<Tray>();
    tray->on_item = std::move(config.on_item);
    tray->menu = gtk_menu_new();
    g_object_ref_sink(tray->menu);
    for (const auto& item : config.items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), entry);
        auto& id = tray->item_ids.emplace_back(std::make_unique<std::string>(item.id));
        struct Target {
            Tray* tray;
            std::string* id;
        };
        const gulong handler = g_signal_connect_data(
            entry, "activate",
            G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                auto* target = static_cast<Target*>(data);
                if (target->tray->on_item) target->tray->on_item(*target->id);
            }),
            new Target{tray.get(), id.get()}, [](gpointer data, GClosure*) { delete static_cast<Target*>(data); },
            GConnectFlags{});
        tray->signals.emplace_back(entry, handler);
    }
    gtk_widget_show_all(tray->menu);

    const auto icon = write_icon(impl.context, config.id);
    tray->indicator = library.create(config.id.c_str(),
                                     icon ? icon->stem().c_str() : "application-x-executable",
                                     IndicatorLibrary::category_application_status);
    if (tray->indicator == nullptr) return std::unexpected(std::string("the app indicator could not be created"));
    if (icon && library.set_theme_path) library.set_theme_path(tray->indicator, icon->parent_path().c_str());
    if (library.set_title) library.set_title(tray->indicator, config.tooltip.c_str());
    library.set_menu(tray->indicator, GTK_MENU(tray->menu));
    library.set_status(tray->indicator, IndicatorLibrary::status_active);
    impl.trays.emplace(config.id, std::move(tray));
    std::lock_guard lock(impl.tray_ids_mutex);
    impl.tray_ids.insert(config.id);
    return {};
}

void Application::remove_tray(const std::string& id) {
    if (!is_main_thread()) {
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

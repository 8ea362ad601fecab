/*
 * Carries out the desktop requests of Application through GTK, GIO and D-Bus: taskbar progress,
 * opening a target, showing a file in its folder, and file dialogs. The taskbar and reveal calls
 * go over the session bus and fail when there is none. The three dialog methods share run_dialog,
 * which posts the dialog to the main thread and blocks the calling thread until the response
 * handler fills a promise. An open dialog stays listed in impl.open_dialogs until it is answered.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "shell/backend.hpp"
#include "text/utf8.hpp"

namespace zorv::shell {
namespace {

constexpr int file_manager_timeout_ms = 5000;

// Takes over the error and frees it, so the message is copied first; a null error gives the
// fallback text.
std::string take_error(GError* error, const char* fallback) {
    std::string text = error != nullptr ? error->message : fallback;
    if (error != nullptr) g_error_free(error);
    return text;
}

std::optional<std::string> file_uri(const std::filesystem::path& path) {
    std::error_code ignored;
    const auto absolute = std::filesystem::absolute(path, ignored);
    gchar* uri = g_filename_to_uri((absolute.empty() ? path : absolute).c_str(), nullptr, nullptr);
    if (uri == nullptr) return std::nullopt;
    std::string result(uri);
    g_free(uri);
    return result;
}

}  // namespace

bool Application::set_taskbar_progress(ProgressStatus status, std::optional<double> percent) {
    GDBusConnection* bus = impl_->session_bus();
    if (bus == nullptr) return false;
    const auto update = launcher_entry_update(status, percent);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(update.progress));
    g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(update.progress_visible));
    g_variant_builder_add(&properties, "{sv}", "urgent", g_variant_new_boolean(update.urgent));
    const std::string app_uri = "application://" + impl_->context.desktop_id;
    // Docks listen to the signal whatever its object path; one per application keeps it tidy.
    std::string object_path = "/com/canonical/unity/launcherentry/";
    // Object paths allow only letters, digits and underscores between slashes, so org.demo-app
    // becomes org_demo_app.
    for (const char c : impl_->context.identifier) object_path += g_ascii_isalnum(c) ? c : '_';
    GError* error = nullptr;
    // The signal goes to no particular receiver, so true means that it was sent, not that a dock
    // showed it. The builder is consumed by g_variant_new and needs no clearing here.
    const gboolean sent = g_dbus_connection_emit_signal(bus, nullptr, object_path.c_str(), "com.canonical.Unity.LauncherEntry",
                                                        "Update", g_variant_new("(sa{sv})", app_uri.c_str(), &properties),
                                                        &error);
    if (!sent) g_clear_error(&error);
    return sent;
}

Status Application::open_with_desktop(const std::string& target) {
    if (target.empty()) return std::unexpected(std::string("nothing to open"));
    std::string uri;
    // A target with a scheme, such as mailto: or https:, is passed on unchanged; only one without
    // a scheme is read as a file path.
    if (g_uri_peek_scheme(target.c_str()) != nullptr) {
        uri = target;
    } else {
        auto converted = file_uri(target);
        if (!converted) return std::unexpected("not a path: " + target);
        uri = std::move(*converted);
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return std::unexpected(take_error(error, "no application opens it"));
    return {};
}

Status Application::reveal_in_file_manager(const std::filesystem::path& path) {
    // The path is later passed on as a C string, which would end at the NUL and name a different
    // file.
    if (path.native().find('\0') != std::string::npos) return std::unexpected(std::string("the path holds a NUL"));
    const auto uri = file_uri(path);
    if (!uri) return std::unexpected("not a path: " + path.string());
    GDBusConnection* bus = impl_->session_bus();
    if (bus == nullptr) return std::unexpected(std::string("no session bus"));
    // The ^as format reads the array up to its null entry, so the terminator has to stay.
    const char* uris[] = {uri->c_str(), nullptr};
    GError* error = nullptr;
    // This blocks the calling thread until the file manager answers, for five seconds at most.
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, file_manager_timeout_ms,
        nullptr, &error);
    if (result == nullptr) return std::unexpected(take_error(error, "the file manager did not answer"));
    g_variant_unref(result);
    return {};
}

namespace {

enum class DialogKind { Folder, Open, Save };

// Gives the chosen paths, never an empty list, or none for a dialog that was cancelled or could
// not be asked for. The callers rely on that when they take front().
std::optional<std::vector<std::string>> run_dialog(Application::Impl& impl, DialogKind kind,
                                                   const DialogOptions& options) {
    // The dialog is built by a task on the main thread. Waiting for it on that same thread would
    // stop the loop that has to run the task, and the wait would never end.
    if (Application::is_main_thread()) {
        std::fputs("file dialogs block: ask for them off the main thread\n", stderr);
        return std::nullopt;
    }
#ifdef ZORV_TEST_BUILD
    // Blanks count as unset, as for every other variable.
    const char* script_variable = std::getenv("ZORV_TEST_DIALOGS");
    const std::string script_file(text::trim_whitespace(script_variable != nullptr ? script_variable : ""));
    if (!script_file.empty()) {
        std::ifstream in(script_file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // The index moves on for each dialog asked, even when its line turns out to be unusable,
        // so later dialogs keep matching their own lines.
        const auto answer = scripted_dialog_answer(text.str(), impl.dialog_index.fetch_add(1));
        if (!answer || !answer->paths || answer->paths->empty()) return std::nullopt;
        return answer->paths;
    }
#endif
    // Shared because the posted task holds the promise first and the OpenDialog entry holds it
    // afterwards, until the response arrives.
    auto promise = std::make_shared<std::promise<std::optional<std::vector<std::string>>>>();
    auto future = promise->get_future();
    impl.post([&impl, kind, options, promise] {
        const GtkFileChooserAction action = kind == DialogKind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : kind == DialogKind::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                                       : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkWindow* parent = nullptr;
        // A label without a window leaves the parent null, and the dialog then opens on its own.
        if (WindowHost* host = impl.host(options.parent_label)) parent = host->window;
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(options.title.c_str(), parent, action, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // Only the Open dialog can give several paths; options.multiple is ignored for folders and
        // for saving.
        gtk_file_chooser_set_select_multiple(chooser, kind == DialogKind::Open && options.multiple);
        if (!options.start_folder.empty()) gtk_file_chooser_set_current_folder(chooser, options.start_folder.c_str());
        if (kind == DialogKind::Save) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (!options.default_name.empty()) gtk_file_chooser_set_current_name(chooser, options.default_name.c_str());
        }
        for (const auto& filter : options.filters) {
            GtkFileFilter* file_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(file_filter, filter.name.c_str());
            for (const auto& extension : filter.extensions) {
                // Patterns are case-sensitive; accept any case of the extension.
                std::string pattern = "*.";
                // Letters become a pair of both cases and other characters stay as they are: Png
                // gives *.[pP][nN][gG], and 7z gives *.7[zZ].
                for (const char c : extension) {
                    if (g_ascii_isalpha(c)) {
                        pattern += '[';
                        pattern += g_ascii_tolower(c);
                        pattern += g_ascii_toupper(c);
                        pattern += ']';
                    } else {
                        pattern += c;
                    }
                }
                gtk_file_filter_add_pattern(file_filter, pattern.c_str());
            }
            gtk_file_chooser_add_filter(chooser, file_filter);
        }
        // Owned by the signal connection: its destroy notify deletes the object when the closure
        // goes away, so nothing else may delete it.
        auto* waiting = new Application::Impl::OpenDialog{impl, promise};
        impl.open_dialogs.emplace(GTK_NATIVE_DIALOG(dialog), waiting);
        g_signal_connect_data(
            dialog, "response",
            G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                auto* waiting = static_cast<Application::Impl::OpenDialog*>(data);
                std::optional<std::vector<std::string>> paths;
                if (response == GTK_RESPONSE_ACCEPT) {
                    paths.emplace();
                    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                    for (GSList* item = files; item != nullptr; item = item->next) {
                        // GTK hands over both the list and the names, so each name is copied and
                        // freed, and the list itself goes after the loop.
                        paths->emplace_back(static_cast<const char*>(item->data));
                        g_free(item->data);
                    }
                    g_slist_free(files);
                    if (paths->empty()) paths.reset();
                }
                // The entry leaves open_dialogs before the promise is set, so the waiting thread
                // does not wake while the answered dialog is still listed.
                waiting->impl.open_dialogs.erase(native);
                waiting->promise->set_value(std::move(paths));
                waiting->promise.reset();
                // Drops the reference from gtk_file_chooser_native_new. It comes last because the
                // dialog's end also releases the closure and, with it, waiting.
                g_object_unref(native);
            }),
            waiting, [](gpointer data, GClosure*) { delete static_cast<Application::Impl::OpenDialog*>(data); },
            GConnectFlags{});
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    // Blocks the calling thread for as long as the dialog stays open; there is no timeout.
    return future.get();
}

}  // namespace

std::optional<std::string> Application::pick_folder(const DialogOptions& options) {
    auto paths = run_dialog(*impl_, DialogKind::Folder, options);
    if (!paths) return std::nullopt;
    return paths->front();
}

std::optional<std::vector<std::string>> Application::pick_files(const DialogOptions& options) {
    return run_dialog(*impl_, DialogKind::Open, options);
}

std::optional<std::string> Application::save_file(const DialogOptions& options) {
    auto paths = run_dialog(*impl_, DialogKind::Save, options);
    if (!paths) return std::nullopt;
    return paths->front();
}

}  // namespace zorv::shell

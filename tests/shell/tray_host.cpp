/*
 * Stands in for a desktop's tray on a private D-Bus: it serves the watcher object that tray items
 * register with, then acts as the host that reads and clicks them. The method handler appends each
 * registration to a list, which a mutex guards against the readers. A caller usually waits for an
 * item first, then passes it to the status, menu and click calls, which query the item's own bus
 * name synchronously. Failed calls come back as false, an empty optional or an empty map, without
 * error details.
 */
#include "shell/tray_host.hpp"

namespace zorv::testing {

using namespace std::chrono_literals;

// The method handler captures this, so the object must stay alive and in place for as long as the
// bus can call it.
TrayHost::TrayHost(shell::testing_gui::PrivateBus& bus) : bus_(bus) {
    bus_.serve(
        "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        R"(<node><interface name="org.kde.StatusNotifierWatcher">
             <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
             <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
             <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
             <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
             <property name="ProtocolVersion" type="i" access="read"/>
           </interface></node>)",
        [this](const std::string& sender, const std::string& method, GVariant* parameters) -> GVariant* {
            if (method == "RegisterStatusNotifierItem") {
                const gchar* service = nullptr;
                // "&s" borrows the string from parameters, so it is not freed here and must be
                // copied into the Item before the handler returns.
                g_variant_get(parameters, "(&s)", &service);
                // Items register by bus name (at the usual path) or by their path on the sender.
                Item item = std::string(service).starts_with("/") ? Item{sender, service}
                                                                  : Item{service, "/StatusNotifierItem"};
                std::lock_guard lock(mutex_);
                registrations_.push_back(std::move(item));
            }
            return nullptr;
        },
        [](const std::string& property) -> GVariant* {
            // Reporting a host as present tells items that something will display them.
            if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
            if (property == "ProtocolVersion") return g_variant_new_int32(0);
            // RegisteredStatusNotifierItems ends up here and reads as an empty array; the recorded
            // items are available through registrations() and wait_for_item().
            return g_variant_new_strv(nullptr, 0);
        });
}

// Returns a copy made under the lock, so the caller can walk it while further items register.
std::vector<TrayHost::Item> TrayHost::registrations() const {
    std::lock_guard lock(mutex_);
    return registrations_;
}

// Takes the number of registrations already known and returns the next one: 0 gives the first, 2
// gives the third. Repeated registrations are kept, so an item that registers again counts as new.
// Empty if nothing arrives within 30 seconds.
std::optional<TrayHost::Item> TrayHost::wait_for_item(std::size_t seen) {
    std::optional<Item> item;
    wait_until(
        [&] {
            std::lock_guard lock(mutex_);
            if (registrations_.size() > seen) item = registrations_[seen];
            return item.has_value();
        },
        30s);
    return item;
}

// Any status other than "Passive" counts as shown. An item that does not answer within 2 seconds
// counts as not shown.
bool TrayHost::is_shown(const Item& item) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.connection(), item.name.c_str(), item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Status"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, nullptr);
    if (reply == nullptr) return false;
    GVariant* status = nullptr;
    // Unpacking "v" hands over a new reference, so status needs its own unref besides the one for
    // reply.
    g_variant_get(reply, "(v)", &status);
    const bool shown = std::string(g_variant_get_string(status, nullptr)) != "Passive";
    g_variant_unref(status);
    g_variant_unref(reply);
    return shown;
}

std::optional<std::string> TrayHost::menu_path(const Item& item) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.connection(), item.name.c_str(), item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (reply == nullptr) return std::nullopt;
    GVariant* path = nullptr;
    g_variant_get(reply, "(v)", &path);
    // The copy must be made before the unrefs, because the returned text belongs to the variant.
    std::string text = g_variant_get_string(path, nullptr);
    g_variant_unref(path);
    g_variant_unref(reply);
    return text;
}

// Maps the labels of top-level entries to their ids, polling until at least count distinct labels
// are present. If that never happens, the result is whatever the last attempt found, so callers
// must check for the label they need.
std::map<std::string, int> TrayHost::menu(const Item& item, std::size_t count) {
    std::map<std::string, int> ids;
    const auto path = menu_path(item);
    if (!path) return ids;
    // "^as" expects a null-terminated array; an empty list asks for all properties.
    const gchar* all_properties[] = {nullptr};
    wait_until([&] {
        // Each attempt starts afresh, so entries and ids from an earlier layout cannot linger.
        ids.clear();
        GVariant* layout = g_dbus_connection_call_sync(
            bus_.connection(), item.name.c_str(), path->c_str(), "com.canonical.dbusmenu", "GetLayout",
            g_variant_new("(ii^as)", 0, -1, all_properties), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (layout == nullptr) return false;
        // The reply holds a revision and then the root node; a node is its id, its properties and
        // its children, hence indexes 1 and 2.
        GVariant* root = g_variant_get_child_value(layout, 1);
        GVariant* children = g_variant_get_child_value(root, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint32 id = 0;
            g_variant_get_child(child, 0, "i", &id);
            GVariant* properties = g_variant_get_child_value(child, 1);
            const gchar* label = nullptr;
            // Entries without a label, such as separators, are skipped. Of two entries with the
            // same label, the later one's id stays.
            if (g_variant_lookup(properties, "label", "&s", &label)) ids[label] = id;
            g_variant_unref(properties);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        g_variant_unref(layout);
        return ids.size() >= count;
    });
    return ids;
}

// Reads the menu anew to find the current id. True means that the item answered the event call,
// not that the entry's action has finished.
bool TrayHost::click(const Item& item, const std::string& label) {
    const auto path = menu_path(item);
    const auto ids = menu(item);
    const auto found = ids.find(label);
    if (!path || found == ids.end()) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.connection(), item.name.c_str(), path->c_str(), "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", found->second, "clicked", g_variant_new_int32(0), 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace zorv::testing

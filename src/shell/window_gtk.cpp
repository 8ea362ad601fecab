/*
 * Creates the application's windows on GTK and WebKitGTK and carries out what is asked of them.
 * Page windows load the embedded assets with the command bridge, while web windows show outside
 * addresses in a separate context. Each WindowHost is owned by the main thread's windows map, and
 * the registry holds the state that other threads may read. Public calls check the registry, then
 * post their work to the main thread. GTK signals flow back through the handlers here into the
 * registry and the event callbacks, and the destroy signal ends in window_gone, which frees the
 * host.
 */
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "shell/backend.hpp"
#include "shell/bridge_script.hpp"
#include "shell/desktop.hpp"

namespace zorv::shell {
namespace {

// Pixels at the edge of a frameless window that start a resize instead of reaching the page.
constexpr int resize_border = 6;

void set_visible(Application::Impl& impl, WindowHost& host, bool visible) {
    impl.registry.update(host.label, [&](WindowState& state) { state.visible = visible; });
}

// Returning TRUE stops GTK from destroying the window, so a callback that sets close_prevented
// keeps it open. Application::close calls this directly with a null event, so the event argument
// must stay unused.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    WindowEvent event(WindowEvent::Kind::CloseRequested);
    host->impl->dispatch_window_event(host->label, event);
    return event.close_prevented ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    // The host is freed inside this call, so nothing may use it afterwards.
    host->impl->window_gone(host);
}

void on_show(GtkWidget*, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    set_visible(*host->impl, *host, true);
}

void on_hide(GtkWidget*, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    set_visible(*host->impl, *host, false);
}

// GTK reports logical pixels. The position is stored in device pixels and the size stays logical:
// at scale 2, a window at (100, 50) measuring 800 by 600 is stored as position (200, 100) and size
// 800 by 600. One configure event may mean a move, a resize, both or neither, so both are compared
// with the stored state.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    const int scale = gtk_widget_get_scale_factor(widget);
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(host->window, &x, &y);
    gtk_window_get_size(host->window, &width, &height);
    const Position position{x * scale, y * scale};
    const Size size{static_cast<double>(width), static_cast<double>(height)};
    bool moved = false, resized = false;
    host->impl->registry.update(host->label, [&](WindowState& state) {
        moved = state.outer_position != position;
        resized = state.inner_size != size;
        state.outer_position = position;
        state.inner_size = size;
        state.scale_factor = scale;
    });
    // A callback for the move may destroy the window and with it the host. The label and the Impl
    // pointer are therefore copied, and the resize is reported only if the label still finds a
    // host.
    const std::string label = host->label;
    Application::Impl* impl = host->impl;
    if (moved) {
        WindowEvent event(WindowEvent::Kind::Moved);
        event.position = position;
        impl->dispatch_window_event(label, event);
    }
    if (resized && impl->host(label) != nullptr) {
        WindowEvent event(WindowEvent::Kind::Resized);
        event.size = size;
        impl->dispatch_window_event(label, event);
    }
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    const bool minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    bool changed = false;
    host->impl->registry.update(host->label, [&](WindowState& state) {
        // Only a change of maximized is sent on; minimizing updates the registry quietly.
        changed = state.maximized != maximized;
        state.maximized = maximized;
        state.minimized = minimized;
    });
    if (changed) host->impl->send_window_state(*host);
    return FALSE;
}

void focus_changed(WindowHost* host, bool focused) {
    // The registry is updated first, so a callback that asks for the window's state already sees
    // the new focus.
    host->impl->registry.update(host->label, [&](WindowState& state) { state.focused = focused; });
    host->impl->send_window_state(*host);
    WindowEvent event(WindowEvent::Kind::Focused);
    event.focused = focused;
    host->impl->dispatch_window_event(host->label, event);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    focus_changed(static_cast<WindowHost*>(data), true);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    focus_changed(static_cast<WindowHost*>(data), false);
    return FALSE;
}

// Tells which edge a press should drag. Windows with a frame, fixed windows and maximized ones
// have none. In a view 800 wide the left strip is x below 6 and the right one starts at x = 794.
std::optional<GdkWindowEdge> edge_at(WindowHost& host, double x, double y) {
    if (host.decorated || !host.resizable) return std::nullopt;
    if (gtk_window_is_maximized(host.window)) return std::nullopt;
    const int width = gtk_widget_get_allocated_width(GTK_WIDGET(host.view));
    const int height = gtk_widget_get_allocated_height(GTK_WIDGET(host.view));
    const bool left = x < resize_border, right = x >= width - resize_border;
    const bool top = y < resize_border, bottom = y >= height - resize_border;
    // Corners are tested before sides, since a corner point also lies on two sides: (3, 2) is
    // north-west, not north.
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    if (right) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    // GTK sends further events of other types for double and triple clicks, after the plain
    // presses; those must not start a second drag.
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    host->last_press = {event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                        event->time};
    if (event->button == GDK_BUTTON_PRIMARY) {
        if (const auto edge = edge_at(*host, event->x, event->y)) {
            gtk_window_begin_resize_drag(host->window, *edge, static_cast<gint>(event->button),
                                         static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                         event->time);
            // TRUE ends the handling here, so the page never sees a press that became a resize.
            return TRUE;
        }
    }
    return FALSE;
}

std::string navigation_target(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    return uri != nullptr ? uri : "";
}

bool is_web_address(const std::string& uri) { return uri.starts_with("https://") || uri.starts_with("http://"); }

// The embedded page never leaves its origin and never opens windows; web addresses it tries go
// to the application, which decides whether to open them elsewhere.
gboolean on_page_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    // A response decision is of another type than a navigation decision and carries no navigation
    // action, so it has to be settled before navigation_target casts it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    const std::string uri = navigation_target(decision);
    // Only a navigation within the view passes. A new-window request is refused even for an
    // address of the page, and as that is not a web address, it is dropped without telling the
    // application.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_address(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (is_web_address(uri) && host->impl->settings->on_external_navigation)
        host->impl->settings->on_external_navigation(uri);
    return TRUE;
}

// Asks the window's own callbacks. A missing on_response or on_navigation allows the request,
// while a missing on_new_window refuses it. Each path settles the decision itself and returns
// TRUE, so WebKit's default handling does not run as well.
gboolean on_web_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (host->web.on_response &&
            !host->web.on_response(uri != nullptr ? uri : "",
                                   webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    const std::string uri = navigation_target(decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        // An accepted new window opens no window: its address replaces what this view shows.
        if (host->web.on_new_window && host->web.on_new_window(uri)) webkit_web_view_load_uri(view, uri.c_str());
        return TRUE;
    }
    if (host->web.on_navigation && !host->web.on_navigation(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
}

// Null tells WebKit that no view was made, so a script's request to open a window yields none, in
// page windows and web windows alike.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    // Uploads belong to the document that began them; a new load replaces that document, so their
    // unfinished parts would never be completed.
    if (event == WEBKIT_LOAD_STARTED) host->impl->drop_uploads(host->label);
}

// Returns a manager whose reference the caller owns; new_view takes it over. The script runs in
// the top frame only, before the page's own scripts. A null allow_list puts it in pages of any
// address, and an empty source adds no script.
WebKitUserContentManager* content_manager_with(const std::string& source, const char* const* allow_list) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    if (!source.empty()) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        // The manager holds its own reference to the script, so this one can go.
        webkit_user_script_unref(script);
    }
    return manager;
}

// Turns off the WebKit features of these identifiers; one this WebKit does not know is passed over.
void disable_features(WebKitSettings* settings, std::initializer_list<std::string_view> identifiers) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const char* identifier = webkit_feature_get_identifier(feature);
        for (const std::string_view wanted : identifiers)
            if (identifier != nullptr && wanted == identifier) webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

// Asked once and then fixed, because new_view and show_window must agree: the first turns
// compositing off and the second relies on that to choose the offscreen painting.
bool painted_without_compositing() {
    static const bool software = gl_on_processor();
    return software;
}

// How long a hidden window waits at most for its view to paint something before it goes on screen
// anyway: a full painting on the processor took over 2 s on a loaded machine.
constexpr guint staging_limit_ms = 10000;

void move_view(WindowHost& host, GtkWidget* from, GtkWidget* to) {
    GtkWidget* view = GTK_WIDGET(host.view);
    // Removing the view drops the container's reference, which may be the last one. The extra
    // reference carries the view over to its new parent.
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(from), view);
    gtk_container_add(GTK_CONTAINER(to), view);
    g_object_unref(view);
}

// Whether the offscreen window holds anything but transparent pixels, on a coarse grid.
bool holds_painting(GtkOffscreenWindow* staging) {
    cairo_surface_t* surface = gtk_offscreen_window_get_surface(staging);
    if (surface == nullptr) return false;
    // The surface may live on the display server; mapping gives memory that can be read directly,
    // and it must be unmapped below even when the mapping failed.
    cairo_surface_t* image = cairo_surface_map_to_image(surface, nullptr);
    bool painted = false;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        if (cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) {
            painted = true;  // no alpha to tell the page from nothing
        } else {
            const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
            const int stride = cairo_image_surface_get_stride(image);
            const unsigned char* pixels = cairo_image_surface_get_data(image);
            // One pixel in every 8 by 8 block is enough to see a page: 800 by 600 takes at most
            // 100 * 75 = 7500 reads, and the first hit ends both loops.
            for (int y = 0; y < height && !painted; y += 8) {
                const unsigned char* line = pixels + static_cast<std::ptrdiff_t>(y) * stride;
                // The stride counts bytes, so the line is found before the cast to 32-bit pixels.
                // Alpha is the top byte of each: 0xFF202020 >> 24 gives 255, a transparent pixel
                // gives 0.
                const auto* row = reinterpret_cast<const std::uint32_t*>(line);
                for (int x = 0; x < width && !painted; x += 8) painted = (row[x] >> 24) != 0;
            }
        }
    }
    cairo_surface_unmap_image(surface, image);
    return painted;
}

gboolean on_first_draw(GtkWidget* widget, cairo_t*, gpointer data);

// The ground and the handler that waits to drop it go together, also when a hide comes first.
void drop_ground(WindowHost& host) {
    // A null ground means that no draw handler waits either, so repeated calls do nothing.
    // Disconnecting leaves the handler's id in host.signals, which is one reason why the
    // destructor checks that an id is still connected.
    if (host.ground == nullptr) return;
    g_signal_handlers_disconnect_by_func(host.window, reinterpret_cast<gpointer>(on_first_draw), &host);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(host.window)))
        gdk_window_set_background_pattern(window, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    cairo_surface_destroy(std::exchange(host.ground, nullptr));
}

gboolean on_first_draw(GtkWidget*, cairo_t*, gpointer data) {
    drop_ground(*static_cast<WindowHost*>(data));
    // FALSE lets the toolkit go on with the drawing that replaces the ground.
    return FALSE;
}

// The X server fills a window it maps with the window's background before the toolkit's first
// drawing arrives; with none, what was on screen there shows, black on an empty screen. Until that
// drawing, the background is what the view painted offscreen.
void lay_ground(WindowHost& host, GtkOffscreenWindow* staging) {
    cairo_surface_t* painting = gtk_offscreen_window_get_surface(staging);
    GtkWidget* widget = GTK_WIDGET(host.window);
    // Realizing creates the GDK window without putting it on screen, so the background can be set
    // before the window is mapped.
    gtk_widget_realize(widget);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (painting == nullptr || window == nullptr) return;
    const int width = gtk_widget_get_allocated_width(GTK_WIDGET(host.view));
    const int height = gtk_widget_get_allocated_height(GTK_WIDGET(host.view));
    // A copy is needed because the offscreen window and its surface are destroyed in end_staging,
    // before the real window is shown.
    cairo_surface_t* ground = gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, width, height);
    cairo_t* cr = cairo_create(ground);
    // SOURCE overwrites colour and alpha together; the default operator would blend the painting
    // with what the new surface holds.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, painting, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(ground);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_pattern(window, pattern);
    G_GNUC_END_IGNORE_DEPRECATIONS
    cairo_pattern_destroy(pattern);
    // The host keeps the surface until drop_ground or its destructor. Connecting through the host
    // also gets the draw handler removed if the window goes before it is drawn.
    host.ground = ground;
    host.connect(widget, "draw", G_CALLBACK(on_first_draw), &host);
}

// Brings the view back from the offscreen window; `show` then puts the window on screen.
void end_staging(WindowHost& host, bool show) {
    // Needs host.staging to be set; its callers see to that. The steps depend on each other: the
    // ground is copied while the offscreen surface exists, and the view is moved out before the
    // offscreen window is destroyed, or it would be destroyed with it.
    if (host.staging_source != 0) g_source_remove(host.staging_source);
    host.staging_source = 0;
    // The field is cleared first, so a late damage event no longer matches it and a new
    // show_window does not take the staging as still running.
    GtkWidget* staging = std::exchange(host.staging, nullptr);
    if (show) lay_ground(host, GTK_OFFSCREEN_WINDOW(staging));
    // Lifts the fixed size set by show_window; left in place, it would keep the user from making
    // the window smaller than that.
    gtk_widget_set_size_request(GTK_WIDGET(host.view), -1, -1);
    move_view(host, staging, GTK_WIDGET(host.window));
    gtk_widget_destroy(staging);
    if (!show) return;
    gtk_widget_show(GTK_WIDGET(host.window));
    if (host.present_when_shown) gtk_window_present(host.window);
}

gboolean staging_over(gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    // This source is the one running, and G_SOURCE_REMOVE ends it; with the id cleared,
    // end_staging does not remove it as well.
    host->staging_source = 0;
    end_staging(*host, true);
    return G_SOURCE_REMOVE;
}

// Runs each time the view paints offscreen and waits until something can be seen. The time limit
// then gives way to an idle call of the same staging_over, kept in the same field, so hiding or
// destroying the window cancels whichever is pending.
gboolean on_staging_damage(GtkWidget* staging, GdkEvent*, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    if (host->staging != staging || !holds_painting(GTK_OFFSCREEN_WINDOW(staging))) return FALSE;
    // Not from inside the offscreen window's own drawing.
    g_signal_handlers_disconnect_by_func(staging, reinterpret_cast<gpointer>(on_staging_damage), data);
    g_source_remove(host->staging_source);
    host->staging_source = g_idle_add(staging_over, host);
    return FALSE;
}

// A view WebKit's WebDriver may take over must say so when it is made; test builds only.
WebKitWebView* new_view(WebKitWebContext* context, WebKitUserContentManager* manager, bool automation = false) {
    // The context and the automation flag can only be given at construction. The view comes back
    // with a floating reference, which the container it is added to takes over.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              manager, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                              nullptr));
    // The view holds its own reference to the manager, so the one from content_manager_with ends
    // here.
    g_object_unref(manager);
    if (painted_without_compositing()) {
        WebKitSettings* settings = webkit_web_view_get_settings(view);
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        // A view transition switches the page to composited layers, which a view painted without
        // compositing never shows: the window would stay blank for good. Pages then see none offered.
        disable_features(settings, {"ViewTransitions", "CrossDocumentViewTransitions"});
    }
    return view;
}

// Call this once the host is in the windows map and the registry, since the handlers look both up
// by label. The handlers get the host's address, which stays the same as long as the map owns it.
void connect_window_signals(WindowHost& host) {
    host.connect(host.window, "delete-event", G_CALLBACK(on_delete), &host);
    host.connect(host.window, "destroy", G_CALLBACK(on_destroy), &host);
    host.connect(host.window, "show", G_CALLBACK(on_show), &host);
    host.connect(host.window, "hide", G_CALLBACK(on_hide), &host);
    host.connect(host.window, "configure-event", G_CALLBACK(on_configure), &host);
    host.connect(host.window, "window-state-event", G_CALLBACK(on_window_state), &host);
    host.connect(host.window, "focus-in-event", G_CALLBACK(on_focus_in), &host);
    host.connect(host.window, "focus-out-event", G_CALLBACK(on_focus_out), &host);
    host.connect(host.view, "create", G_CALLBACK(on_create), &host);
}

}  // namespace

WindowHost::~WindowHost() {
    // Handlers go first, so that nothing destroyed below can call back into a host that is half
    // gone. The check skips ids already disconnected, as drop_ground does, or whose widget has
    // dropped its handlers.
    for (const auto& [instance, id] : signals)
        if (g_signal_handler_is_connected(instance, id)) g_signal_handler_disconnect(instance, id);
    if (staging_source != 0) g_source_remove(staging_source);
    if (staging != nullptr) gtk_widget_destroy(staging);  // with the view in it
    if (ground != nullptr) cairo_surface_destroy(ground);
    if (own_context != nullptr) g_object_unref(own_context);
}

// Without compositing WebKit paints nothing for a view that is not on screen, so a window put on
// screen would show its transparent pixels, black, until the web process has laid out and painted
// the whole page on the processor. The view paints first in an offscreen window, which counts as
// shown; the window goes on screen once that painting holds something, and shows it at once from
// what WebKit keeps of it.
void show_window(WindowHost& host, bool present) {
    GtkWidget* widget = GTK_WIDGET(host.window);
    if (host.staging != nullptr) {
        // A second call during staging only adds to the wish: show followed by focus still
        // presents the window, and a later plain show does not take that back.
        host.present_when_shown = host.present_when_shown || present;
        return;
    }
    // Only a hidden page window painted without compositing needs staging. The others are shown at
    // once, and a visible one is merely presented if asked.
    if (!host.transport || !painted_without_compositing() || gtk_widget_get_visible(widget)) {
        gtk_widget_show(widget);
        if (present) gtk_window_present(host.window);
        return;
    }
    GtkWidget* staging = gtk_offscreen_window_new();
    // With an alpha channel, so that a view that has painted nothing yet can be told apart.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
        gtk_widget_set_visual(staging, visual);
    // App-paintable keeps the theme from filling the background, whose opaque pixels
    // holds_painting would take for the page.
    gtk_widget_set_app_paintable(staging, TRUE);
    int width = 0, height = 0;
    gtk_window_get_size(host.window, &width, &height);
    move_view(host, widget, staging);
    // The window's size, so that what the view paints is what the window shows.
    gtk_widget_set_size_request(GTK_WIDGET(host.view), width, height);
    host.staging = staging;
    host.present_when_shown = present;
    // If nothing is ever painted, this still puts the window on screen after staging_limit_ms.
    host.staging_source = g_timeout_add(staging_limit_ms, staging_over, &host);
    // Connected directly rather than through the host: the handler belongs to the offscreen window
    // and goes with it.
    g_signal_connect(staging, "damage-event", G_CALLBACK(on_staging_damage), &host);
    gtk_widget_show(staging);
}

void hide_window(WindowHost& host) {
    // A window still painting offscreen gets its view back without being shown, and the pending
    // source is cancelled, so it cannot appear after the hide.
    if (host.staging != nullptr) end_staging(host, false);
    gtk_widget_hide(GTK_WIDGET(host.window));
    // A hide may come before the first drawing, which would otherwise have dropped the ground.
    drop_ground(host);
}

bool WindowHost::shows_app_document() const {
    if (!transport) return false;
    const char* uri = webkit_web_view_get_uri(view);
    // The view has no address before its first load, and that counts as no.
    return uri != nullptr && is_app_address(uri);
}

void WindowHost::connect(gpointer instance, const char* signal, GCallback callback, gpointer data) {
    // Keeps the handler's id with its instance, so the destructor can disconnect it.
    signals.emplace_back(instance, g_signal_connect(instance, signal, callback, data));
}

// The pointer is borrowed from the map and ends with the window. Posted work has to look it up
// again rather than keep it.
WindowHost* Application::Impl::host(const std::string& label) {
    const auto found = windows.find(label);
    return found == windows.end() ? nullptr : found->second.get();
}

WindowHost* Application::Impl::host_of_view(WebKitWebView* view) {
    for (auto& [label, window] : windows)
        if (window->view == view) return window.get();
    return nullptr;
}

void Application::Impl::dispatch_window_event(const std::string& label, WindowEvent& event) {
    // The window's own callback runs before the application's. For Destroyed the host has already
    // left the map, so only the application's runs here, and window_gone calls the other itself.
    if (WindowHost* window = host(label); window != nullptr && window->web.on_event) window->web.on_event(event);
    if (settings->on_window_event) settings->on_window_event(label, event);
}

void Application::Impl::window_gone(WindowHost* gone) {
    // Copied because the host, and its label with it, is freed below. The registry entry goes
    // next, so callbacks already find the window gone.
    const std::string label = gone->label;
    registry.remove(label);
    drop_uploads(label);
    auto owned = std::move(windows[label]);
    windows.erase(label);
    // Taken out of the host so that it can still be told of the destruction after the host is
    // freed.
    auto on_event = std::move(owned->web.on_event);
    owned.reset();  // disconnects its handlers while the widget is still alive
    WindowEvent event(WindowEvent::Kind::Destroyed);
    if (on_event) on_event(event);
    dispatch_window_event(label, event);
    // Checked after the callbacks, so one that opens another window in answer to Destroyed keeps
    // the application running.
    if (windows.empty()) request_exit(std::nullopt);
}

Status Application::Impl::create_declared_window(const WindowConfig& config) {
    // Labels are the key of both the map and the registry. Refusing a duplicate here, before any
    // widget is made, leaves nothing to undo.
    if (windows.contains(config.label)) return std::unexpected("a window labelled \"" + config.label + "\" exists");
    auto host = std::make_unique<WindowHost>();
    host->impl = this;
    host->label = config.label;
    host->transport = true;
    host->decorated = config.decorations;
    host->resizable = config.resizable;
    host->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWidget* widget = GTK_WIDGET(host->window);
    gtk_window_set_title(host->window, config.title.c_str());
    gtk_window_set_default_size(host->window, config.width, config.height);
    gtk_window_set_resizable(host->window, config.resizable);
    gtk_window_set_decorated(host->window, config.decorations);
    if (config.centered) gtk_window_set_position(host->window, GTK_WIN_POS_CENTER);
    if (config.min_size) {
        GdkGeometry hints{};
        hints.min_width = config.min_size->first;
        hints.min_height = config.min_size->second;
        gtk_window_set_geometry_hints(host->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    // Transparency needs three parts: a visual with alpha, set before the window is realized, no
    // background from the theme, and the view's own clear background further down. Without an
    // alpha visual on the screen, the default one stays.
    if (config.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
            gtk_widget_set_visual(widget, visual);
        gtk_widget_set_app_paintable(widget, TRUE);
    }

    // Limits the bridge script to pages of the application's origin. The list ends with a null
    // pointer, as WebKit expects.
    std::string allowed{app_origin};
    allowed.append("/*");
    const char* allow_list[] = {allowed.c_str(), nullptr};
#ifdef ZORV_TEST_BUILD
    const bool automation = settings->allow_automation;
#else
    const bool automation = false;
#endif
    host->view = new_view(main_context, content_manager_with(std::string(bridge_script()), allow_list), automation);
    if (config.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(host->view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(host->window), GTK_WIDGET(host->view));
    // Asks for button presses on the view, which on_button_press needs to find the edges of a
    // frameless window.
    gtk_widget_add_events(GTK_WIDGET(host->view), GDK_BUTTON_PRESS_MASK);

    // The reference stays good after the move, since only the unique_ptr moves and not the host it
    // owns. The window is registered before its signals are connected and before the load starts,
    // as the handlers look it up by label.
    WindowHost& window = *host;
    windows.emplace(config.label, std::move(host));
    (void)registry.add(config.label);
    connect_window_signals(window);
    window.connect(window.view, "decide-policy", G_CALLBACK(on_page_policy), &window);
    window.connect(window.view, "button-press-event", G_CALLBACK(on_button_press), &window);
    window.connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);

    std::string url = config.url;
    // Exactly one slash joins the origin and the path: "/settings" and "settings" give the same
    // address, and an empty url gives the origin with a slash, the start document.
    if (url.starts_with("/")) url.erase(0, 1);
    std::string address{app_origin};
    address.append("/").append(url);
    webkit_web_view_load_uri(window.view, address.c_str());
    gtk_widget_show(GTK_WIDGET(window.view));
    if (config.visible) gtk_widget_show(widget);
    return {};
}

Status Application::Impl::create_web_window(WebWindowConfig config) {
    if (windows.contains(config.label)) return std::unexpected("a window labelled \"" + config.label + "\" exists");
    // Web windows take only http and https addresses, so none can be opened on the application's
    // own scheme this way.
    if (!is_web_address(config.url)) return std::unexpected("not a web address: " + config.url);
    auto host = std::make_unique<WindowHost>();
    host->impl = this;
    host->label = config.label;
    host->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(host->window, config.title.c_str());
    gtk_window_set_default_size(host->window, config.width, config.height);
    gtk_window_set_position(host->window, GTK_WIN_POS_CENTER);

    // Its own context: none of the application's schemes, no transport, no shared storage.
    WebKitWebContext* web_context = nullptr;
    // A private window gets an in-memory context of its own, released by the host's destructor.
    // The other web windows share one context, made when the first of them opens, and so share
    // cookies and storage with each other.
    if (config.private_session) {
        host->own_context = webkit_web_context_new_ephemeral();
        web_context = host->own_context;
    } else {
        if (secondary_context == nullptr) secondary_context = make_web_context(context.storage_folder, "windows");
        web_context = secondary_context;
    }
    host->view = new_view(web_context, content_manager_with(config.document_start_script, nullptr));
    gtk_container_add(GTK_CONTAINER(host->window), GTK_WIDGET(host->view));
    // The config moves into the host together with its callbacks. From here on it must be read
    // through window.web, as the load below does.
    host->web = std::move(config);

    WindowHost& window = *host;
    windows.emplace(window.label, std::move(host));
    (void)registry.add(window.label);
    connect_window_signals(window);
    window.connect(window.view, "decide-policy", G_CALLBACK(on_web_policy), &window);
    webkit_web_view_load_uri(window.view, window.web.url.c_str());
    gtk_widget_show_all(GTK_WIDGET(window.window));
    return {};
}

namespace {

// Common path of the calls below. The registry answers at once on the calling thread, and the work
// is posted with copies of the label and the operation. The window may be gone when it runs, so
// the host is looked up again and a missing one is passed over. True therefore means accepted, not
// done.
template <typename Operation>
bool on_window(Application::Impl& impl, const std::string& label, Operation operation) {
    if (!impl.registry.exists(label)) return false;
    impl.post([&impl, label, operation] {
        if (WindowHost* host = impl.host(label)) operation(*host);
    });
    return true;
}

}  // namespace

bool Application::window_exists(const std::string& label) const { return impl_->registry.exists(label); }

std::optional<WindowState> Application::window_state(const std::string& label) const {
    return impl_->registry.state(label);
}

std::vector<std::string> Application::window_labels() const { return impl_->registry.labels(); }

bool Application::show(const std::string& label) {
    return on_window(*impl_, label, [](WindowHost& host) { show_window(host, false); });
}
bool Application::hide(const std::string& label) {
    return on_window(*impl_, label, [](WindowHost& host) { hide_window(host); });
}
bool Application::focus(const std::string& label) {
    // Focusing also shows a hidden window.
    return on_window(*impl_, label, [](WindowHost& host) { show_window(host, true); });
}
bool Application::minimize(const std::string& label) {
    return on_window(*impl_, label, [](WindowHost& host) { gtk_window_iconify(host.window); });
}
bool Application::unminimize(const std::string& label) {
    return on_window(*impl_, label, [](WindowHost& host) { gtk_window_deiconify(host.window); });
}
bool Application::maximize(const std::string& label) {
    return on_window(*impl_, label, [](WindowHost& host) { gtk_window_maximize(host.window); });
}
bool Application::unmaximize(const std::string& label) {
    return on_window(*impl_, label, [](WindowHost& host) { gtk_window_unmaximize(host.window); });
}
bool Application::toggle_maximize(const std::string& label) {
    return on_window(*impl_, label, [](WindowHost& host) {
        // Read when the posted work runs, so two quick calls each see the result GTK knows of by
        // then, not the state at the time of the call.
        if (gtk_window_is_maximized(host.window))
            gtk_window_unmaximize(host.window);
        else
            gtk_window_maximize(host.window);
    });
}
bool Application::center(const std::string& label) {
    return on_window(*impl_, label, [](WindowHost& host) {
        GtkWidget* widget = GTK_WIDGET(host.window);
        GdkDisplay* display = gtk_widget_get_display(widget);
        // Null until the window is realized. The primary monitor then stands in, and after it the
        // first one, since a display need not name a primary.
        GdkWindow* gdk_window = gtk_widget_get_window(widget);
        GdkMonitor* monitor = gdk_window != nullptr ? gdk_display_get_monitor_at_window(display, gdk_window)
                                                    : gdk_display_get_primary_monitor(display);
        if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
        if (monitor == nullptr) return;
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0, height = 0;
        gtk_window_get_size(host.window, &width, &height);
        // Centres in the area that panels leave free, in logical pixels. An area at (0, 30) of
        // 1920 by 1050 and a window of 800 by 600 give x = 1120 / 2 = 560 and y = 30 + 450 / 2 =
        // 255.
        gtk_window_move(host.window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    });
}
bool Application::close(const std::string& label) {
    // What the window manager's close does, also for a window never shown (which GTK would not
    // send a delete event for).
    return on_window(*impl_, label, [](WindowHost& host) {
        // Raises CloseRequested and destroys the window only if no callback prevented it. The
        // destroy signal frees the host, so it must not be used after this.
        if (on_delete(GTK_WIDGET(host.window), nullptr, &host) == FALSE) gtk_widget_destroy(GTK_WIDGET(host.window));
    });
}
bool Application::destroy(const std::string& label) {
    if (!impl_->registry.exists(label)) return false;
    // Marked on the calling thread, so the state shows the closing before the posted work runs.
    // Unlike close(), this raises no CloseRequested and cannot be prevented.
    impl_->registry.update(label, [](WindowState& state) { state.closing = true; });
    return on_window(*impl_, label, [](WindowHost& host) { gtk_widget_destroy(GTK_WIDGET(host.window)); });
}
bool Application::set_position(const std::string& label, Position outer_position) {
    return on_window(*impl_, label, [outer_position](WindowHost& host) {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(host.window));
        // Turns device pixels back into GTK's logical ones, the reverse of on_configure. The
        // division drops the remainder: at scale 2, x = 101 moves the window to 50, which is then
        // reported as 100.
        gtk_window_move(host.window, outer_position.x / scale, outer_position.y / scale);
    });
}
bool Application::set_size(const std::string& label, Size inner_size) {
    return on_window(*impl_, label, [inner_size](WindowHost& host) {
        // GTK accepts only sizes above zero, and the cast cuts fractions off: a width of 0.5
        // becomes 0 and is raised to 1.
        gtk_window_resize(host.window, std::max(1, static_cast<int>(inner_size.width)),
                          std::max(1, static_cast<int>(inner_size.height)));
    });
}
bool Application::set_min_size(const std::string& label, Size inner_size) {
    return on_window(*impl_, label, [inner_size](WindowHost& host) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(inner_size.width);
        hints.min_height = static_cast<int>(inner_size.height);
        gtk_window_set_geometry_hints(host.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    });
}
bool Application::set_title(const std::string& label, const std::string& title) {
    return on_window(*impl_, label, [title](WindowHost& host) { gtk_window_set_title(host.window, title.c_str()); });
}

namespace {

// Reports device pixels, the unit of a window's outer position: a monitor of 1920 by 1080 logical
// pixels at scale 2 becomes 3840 by 2160. The offsets are scaled in the same way.
Monitor describe(GdkMonitor* monitor) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return {model != nullptr ? model : "", geometry.x * scale, geometry.y * scale, geometry.width * scale,
            geometry.height * scale, static_cast<double>(scale)};
}

}  // namespace

std::vector<Monitor> Application::monitors() {
    // GDK may only be used on the main thread, so the list is built there and handed back to the
    // caller. With no display it is empty.
    return call_on_main<std::vector<Monitor>>(*impl_, [] {
        std::vector<Monitor> result;
        GdkDisplay* display = gdk_display_get_default();
        const int count = display != nullptr ? gdk_display_get_n_monitors(display) : 0;
        for (int i = 0; i < count; ++i)
            if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) result.push_back(describe(monitor));
        return result;
    });
}

std::optional<Monitor> Application::current_monitor(const std::string& label) {
    Impl& impl = *impl_;
    return call_on_main<std::optional<Monitor>>(impl, [&impl, label]() -> std::optional<Monitor> {
        WindowHost* host = impl.host(label);
        if (host == nullptr) return std::nullopt;
        GtkWidget* widget = GTK_WIDGET(host->window);
        GdkDisplay* display = gtk_widget_get_display(widget);
        GdkWindow* gdk_window = gtk_widget_get_window(widget);
        // A window that is not realized lies on no monitor yet, so the primary one is reported, or
        // else the first. The result is empty when the window is gone or there is no monitor.
        GdkMonitor* monitor = gdk_window != nullptr ? gdk_display_get_monitor_at_window(display, gdk_window)
                                                    : gdk_display_get_primary_monitor(display);
        if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        if (monitor == nullptr) return std::nullopt;
        return describe(monitor);
    });
}

Status Application::recreate_window(const std::string& label) {
    Impl& impl = *impl_;
    return call_on_main<Status>(impl, [&impl, label]() -> Status {
        // Builds the window anew from its declared config, so changes made since, such as a new
        // title or size, are not kept. If the window still exists, create_declared_window refuses
        // the label.
        for (const auto& config : impl.context.windows)
            if (config.label == label) return impl.create_declared_window(config);
        return std::unexpected("no window labelled \"" + label + "\" is declared");
    });
}

Status Application::open_web_window(WebWindowConfig config) {
    Impl& impl = *impl_;
    // The closure shares the config rather than holding it, so copying the closure does not copy
    // the callbacks. The config is moved out when it runs, so it must run only once.
    auto shared = std::make_shared<WebWindowConfig>(std::move(config));
    return call_on_main<Status>(impl, [&impl, shared] { return impl.create_web_window(std::move(*shared)); });
}

void Application::snapshot(const std::string& label, std::filesystem::path png, std::function<void(Status)> on_done) {
    Impl& impl = *impl_;
    // The result always goes to on_done, never to the caller, and a missing window is reported in
    // the same way. The callback runs on the main thread.
    impl.post([&impl, label, png = std::move(png), on_done = std::move(on_done)]() mutable {
        WindowHost* host = impl.host(label);
        if (host == nullptr) {
            on_done(std::unexpected(std::string("no such window")));
            return;
        }
        struct Pending {
            std::filesystem::path png;
            std::function<void(Status)> on_done;
        };
        // WebKit's callback takes only a raw pointer, so the path and on_done travel in an
        // allocation that the callback takes back.
        auto* pending = new Pending{std::move(png), std::move(on_done)};
        webkit_web_view_get_snapshot(
            host->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Owning it from the first line frees it on each return below.
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                GError* error = nullptr;
                cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (surface == nullptr) {
                    std::string text = error != nullptr ? error->message : "snapshot failed";
                    if (error != nullptr) g_error_free(error);
                    pending->on_done(std::unexpected(std::move(text)));
                    return;
                }
                // The surface belongs to this callback and is released before on_done runs,
                // whether or not the file could be written.
                const auto written = cairo_surface_write_to_png(surface, pending->png.c_str());
                cairo_surface_destroy(surface);
                if (written != CAIRO_STATUS_SUCCESS)
                    pending->on_done(std::unexpected(std::string(cairo_status_to_string(written))));
                else
                    pending->on_done({});
            },
            pending);
    });
}

}  // namespace zorv::shell

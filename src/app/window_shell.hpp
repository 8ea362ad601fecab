#pragma once

// What the main window's lifecycle needs of the application shell: the window "main", the
// monitors, the tray and the exit. The program hands it the web-view shell; tests a fake.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorv::app {

// A monitor's rectangle in physical pixels of the virtual desktop, and its scale factor.
struct MonitorArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double scale = 1;
};

// The main window as its last events told it.
struct MainWindowState {
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    std::optional<std::int32_t> x, y;     // outer position, physical pixels
    std::optional<double> width, height;  // inner size, logical pixels
    std::optional<double> scale;
};

struct TrayMenuItem {
    std::string id;
    std::string label;
};

struct TrayMenu {
    std::string id;
    std::string tooltip;
    std::vector<TrayMenuItem> items;
    std::function<void(const std::string& item_id)> on_item;  // main thread
};

class WindowShell {
public:
    virtual ~WindowShell() = default;

    // Any thread, without waiting on the main loop. None when there is no window "main".
    [[nodiscard]] virtual std::optional<MainWindowState> main_window_state() const = 0;

    // Main thread. None when the display can't say.
    [[nodiscard]] virtual std::optional<std::vector<MonitorArea>> monitors() = 0;
    [[nodiscard]] virtual std::optional<MonitorArea> current_monitor() = 0;

    // Any thread; carried out later on the main thread. False when there is no window "main".
    virtual bool set_position(std::int32_t x, std::int32_t y) = 0;  // outer, physical pixels
    virtual bool set_size(double width, double height) = 0;         // inner, logical pixels
    virtual bool set_min_size(double width, double height) = 0;     // inner, logical pixels
    virtual bool center() = 0;
    virtual bool maximize() = 0;
    virtual bool unminimize() = 0;
    virtual bool show() = 0;
    virtual bool focus() = 0;
    virtual bool destroy() = 0;  // no close request is raised

    // Makes "main" again from its declaration. Never on the main thread: waits for it.
    [[nodiscard]] virtual std::expected<void, std::string> recreate_main_window() = 0;

    // Any thread: runs the function on the main thread later. False when it can't be scheduled.
    virtual bool run_on_main(std::function<void()> function) = 0;

    // Main thread. Nothing when a tray of that id exists.
    [[nodiscard]] virtual std::expected<void, std::string> create_tray(TrayMenu menu) = 0;
    virtual void remove_tray(const std::string& id) = 0;
    [[nodiscard]] virtual bool has_tray(const std::string& id) const = 0;

    // Any thread: asks the application to exit with the code.
    virtual void exit(int code) = 0;
};

}  // namespace zorv::app

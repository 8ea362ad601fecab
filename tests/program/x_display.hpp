#pragma once

// A display of the case's own (an Xvfb of a known size, so window searches by title see only this
// case's windows) and a plain X client that finds, measures, moves and closes them as a window
// manager would.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gui_support.hpp"

namespace zorv::testing {

// The launcher window's title, which the window searches look for.
inline constexpr const char* launcher_title = "Zorv Launcher";

// Moves and presses the pointer on a display as a hand would (scripts/install-deps installs it).
inline constexpr const char* xdotool_program = "/usr/bin/xdotool";

class PrivateDisplay {
public:
    PrivateDisplay(int width, int height);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    [[nodiscard]] const std::string& name() const { return name_; }  // ":N"

    struct Rectangle {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rectangle&) const = default;
    };
    using WindowId = unsigned long;

    // Top-level windows with this title that are mapped and viewable.
    [[nodiscard]] std::vector<WindowId> shown_windows(const std::string& title);
    [[nodiscard]] std::optional<Rectangle> geometry(WindowId window);
    void move_resize(WindowId window, const Rectangle& rectangle);
    // The window manager's close: WM_DELETE_WINDOW, which the application may refuse.
    void request_close(WindowId window);

    // With a window manager on the display: whether one runs, the windows it manages with this
    // title (shown or not; an empty title takes every one), a window's WM_STATE (1 normal,
    // 3 minimised) and its _NET_WM_STATE atoms ("_NET_WM_STATE_MAXIMIZED_VERT" …).
    [[nodiscard]] bool has_window_manager();
    [[nodiscard]] std::vector<WindowId> managed_windows(const std::string& title = {});
    [[nodiscard]] std::optional<long> wm_state(WindowId window);
    [[nodiscard]] std::vector<std::string> net_wm_state(WindowId window);
    [[nodiscard]] std::string title_of(WindowId window);

    // The tooltips on the screen: shown top-level windows of the tooltip type, where they are.
    [[nodiscard]] std::vector<Rectangle> shown_tooltips();

    // A window's pixels as the X server holds them (what the screen shows there), 8-bit RGB row by row.
    struct Picture {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgb;
        [[nodiscard]] const std::uint8_t* at(int x, int y) const { return rgb.data() + (y * width + x) * 3; }
    };
    // The whole window, or the part of it at (x, y) of that size.
    [[nodiscard]] std::optional<Picture> capture(WindowId window);
    [[nodiscard]] std::optional<Picture> capture(WindowId window, const Rectangle& part);

private:
    std::unique_ptr<shell::testing_gui::Child> server_;
    std::string name_;
    struct Client;
    std::unique_ptr<Client> client_;
};

[[nodiscard]] bool can_start_displays();

}  // namespace zorv::testing

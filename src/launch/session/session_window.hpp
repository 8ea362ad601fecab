#pragma once

// What the game's watchers need of the launcher's window: hiding it once the game's window is up,
// and bringing it back, or ending the program, once the game has ended. The program registers its
// window's lifecycle; without one (tests of the launch alone) the watchers leave windows alone.

#include <functional>
#include <memory>

namespace zorv::launch {

class SessionWindow {
public:
    virtual ~SessionWindow() = default;

    // Whether the main window exists.
    [[nodiscard]] virtual bool has_main_window() = 0;
    // "window-leaving" to the page; failures are ignored.
    virtual void emit_leaving(bool leaving) = 0;
    // Holding the leaving flag's lock: when still_running() holds (it takes the busy flags' lock),
    // sets the flag, puts up the tray icon, saves the placement, forgets the taskbar progress and
    // destroys the main window; otherwise emits "window-leaving" false.
    virtual void hide_for_game(const std::function<bool()>& still_running) = 0;
    // The window shown again (made anew when it was destroyed), the tray icon gone.
    virtual void bring_back() = 0;
    // The program ends with status 0 through its normal exit.
    virtual void exit_application() = 0;
};

void set_session_window(std::shared_ptr<SessionWindow> window);
[[nodiscard]] std::shared_ptr<SessionWindow> session_window();

}  // namespace zorv::launch

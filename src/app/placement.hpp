#pragma once

// Where the main window was: remembered while it moves, written to LauncherWindow.json when it
// closes, and given back to a fresh window when it still fits on one of the monitors.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/window_shell.hpp"
#include "base/locked.hpp"

namespace zorv::app {

struct Placement {
    std::int32_t x = 0;  // outer frame, physical pixels
    std::int32_t y = 0;
    double width = 0;  // inner size, logical pixels
    double height = 0;
    bool maximized = false;

    bool operator==(const Placement&) const = default;
};

// The compact object {"x","y","width","height","maximized"}, keys in that order.
[[nodiscard]] std::string serialize_placement(const Placement& placement);
// The object with all five keys, or the five values as an array in the same order; none for
// anything else (a missing key, a fractional or out-of-range "x", a text "width", …).
[[nodiscard]] std::optional<Placement> parse_placement(std::string_view text);

// Truncates toward zero and saturates at the 32-bit limits; NaN gives 0.
[[nodiscard]] std::int32_t saturating_i32(double value);

// The steps that put a fresh window in place, in order.
struct MoveTo {
    std::int32_t x, y;
};
struct ResizeTo {
    double width, height;
};
struct LimitMinimumSize {
    double width, height;
};
struct Maximize {};
struct Center {};
using WindowAction = std::variant<MoveTo, ResizeTo, LimitMinimumSize, Maximize, Center>;

struct PlacementPlan {
    std::vector<WindowAction> actions;
    std::optional<Placement> remember;  // the placement as read, when it was applied
};

// The restore rule: a placement whose top edge lies on a monitor (with at least 120 logical
// pixels of its width on it and its top at least that far above the monitor's bottom) is applied
// there with its size kept within the monitor; otherwise a monitor smaller than 1500 x 900 gets the
// window scaled down to fit and centred, and a larger one leaves the declared size. `monitors` is
// none when the display can't list them.
[[nodiscard]] PlacementPlan plan_window_placement(const std::optional<Placement>& placement,
                                                  const std::optional<std::vector<MonitorArea>>& monitors,
                                                  const std::optional<MonitorArea>& current_monitor);

// The remembered value after a Moved or Resized event of a window in this state: a minimised
// window changes nothing, a maximised one only sets the flag (keeping the size from before).
[[nodiscard]] std::optional<Placement> remembered_after_event(const std::optional<Placement>& remembered,
                                                              const std::optional<MainWindowState>& window);

[[nodiscard]] std::filesystem::path window_placement_path();

// The process's remembered placement and its file.
class WindowPlacement {
public:
    explicit WindowPlacement(std::filesystem::path file) : file_(std::move(file)) {}

    [[nodiscard]] Locked<std::optional<Placement>>::Access lock_placement() { return remembered_.lock(); }
    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

    void remember_window_placement(const WindowShell& shell);
    // Writes the remembered value, if any, under the stores' rule (fs/store.hpp): a file that can't
    // be read stays, a damaged one is kept aside. A failure is ignored (the placement is a convenience).
    void save_window_placement();
    // Main thread, on a freshly made "main": the remembered or stored placement, or the fit.
    void restore_window_placement(WindowShell& shell);

private:
    std::filesystem::path file_;
    Locked<std::optional<Placement>> remembered_;
};

}  // namespace zorv::app

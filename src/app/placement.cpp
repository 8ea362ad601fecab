/*
 * Carries the main window's position and size from one window to the next, through memory and a
 * JSON file. Free functions parse, write and decide, while WindowPlacement adds the lock, the file
 * and the calls to the shell. Window events update the remembered value, saving writes a copy of
 * it, and restoring takes it or, when there is none, the file's. Positions and monitor rectangles
 * are physical pixels but window sizes are logical ones, so the monitor's scale must be applied
 * wherever the two meet.
 */
#include "app/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "config/roots.hpp"
#include "fs/files.hpp"
#include "fs/path_lock.hpp"
#include "fs/store.hpp"
#include "text/json_reader.hpp"

namespace zorv::app {
namespace {

using nlohmann::json;

// Logical pixels of the window that must remain on a monitor for it to count.
constexpr double overlap_needed = 120;
// Logical pixels. A restored size below these is raised to them, unless the monitor itself is
// smaller.
constexpr double smallest_width = 1000;
constexpr double smallest_height = 600;
// The size that is scaled down for a small monitor, by one factor for both sides, so the shape
// stays 5:3.
constexpr double reference_width = 1500;
constexpr double reference_height = 900;
// A placement file is a line of JSON; anything much larger is not one.
constexpr std::uint64_t max_placement_file_bytes = 64 * 1024;

// The JSON library stores a parsed non-negative integer as unsigned and a negative one as signed,
// so each kind has its own range check. 3000000000 is out of range and 10.0 is a floating-point
// number; both give none.
std::optional<std::int32_t> read_i32(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const auto number = value.get<std::int64_t>();
        if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
            return static_cast<std::int32_t>(number);
    } else if (value.is_number_unsigned()) {
        // Read as unsigned on purpose: taken as a signed 64-bit number, 18446744073709551615 would
        // turn into -1 and pass.
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return static_cast<std::int32_t>(number);
    }
    return std::nullopt;
}

// Whole numbers count as well as fractions, so 1200 and 1200.5 are both read.
std::optional<double> read_number(const json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

std::optional<Placement> read_fields(const json& x, const json& y, const json& width, const json& height,
                                     const json& maximized) {
    const auto left = read_i32(x), top = read_i32(y);
    const auto wide = read_number(width), high = read_number(height);
    if (!left || !top || !wide || !high || !maximized.is_boolean()) return std::nullopt;
    return Placement{*left, *top, *wide, *high, maximized.get<bool>()};
}

// The scale is used as a divisor, so a monitor reporting zero, a negative number, infinity or NaN
// is left out.
bool usable_scale(double scale) { return std::isfinite(scale) && scale > 0; }

// The first monitor, in the display's order, that holds the placement's top edge with enough of
// its width. Integer arithmetic in 64 bits: the sums of 32-bit edges can't overflow there.
const MonitorArea* monitor_holding(const Placement& placement, const std::vector<MonitorArea>& monitors) {
    for (const MonitorArea& monitor : monitors) {
        if (!usable_scale(monitor.scale)) continue;
        // Both lengths are brought to this monitor's physical pixels: at scale 1.5 the 120 become
        // 180 and a width of 1000 becomes 1500.
        const std::int64_t needed = saturating_i32(overlap_needed * monitor.scale);
        const std::int64_t window_width = saturating_i32(placement.width * monitor.scale);
        const std::int64_t left = monitor.x, top = monitor.y;
        const std::int64_t right = left + monitor.width, bottom = top + monitor.height;
        const std::int64_t x = placement.x, y = placement.y;
        // On a 1920 x 1080 monitor at the origin with scale 1, y may run from 0 to 959.
        const bool top_edge_on_it = top <= y && y < bottom - needed;
        // The shared width is right edge minus left edge, and negative when the two don't meet. On
        // that same monitor a window 1000 wide passes at x = 1800, where 120 pixels remain, and
        // fails at 1801; to the left it passes down to x = -880.
        const bool wide_enough_on_it = std::min(right, x + window_width) - std::max(left, x) >= needed;
        if (top_edge_on_it && wide_enough_on_it) return &monitor;
    }
    return nullptr;
}

}  // namespace

std::string serialize_placement(const Placement& placement) {
    // The ordered type keeps the keys as listed here; the plain one would sort them by name.
    nlohmann::ordered_json value = {{"x", placement.x},
                                    {"y", placement.y},
                                    {"width", placement.width},
                                    {"height", placement.height},
                                    {"maximized", placement.maximized}};
    // An indent of -1 keeps everything on one line. A width or height that isn't finite is written
    // as null, which parse_placement then refuses.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Placement> parse_placement(std::string_view text) {
    // Read as strictly as the other state files: text after the value (a NUL included) or a
    // repeated key makes the file unusable rather than half read.
    auto parsed = text::parse_json_strict(text);
    if (!parsed) return std::nullopt;
    const json value = std::move(*parsed);
    if (value.is_array()) {
        if (value.size() != 5) return std::nullopt;
        return read_fields(value[0], value[1], value[2], value[3], value[4]);
    }
    if (!value.is_object()) return std::nullopt;
    // The constant value's [] requires the key to be there, so all five are checked before the
    // first is read. Further keys are ignored.
    for (const char* key : {"x", "y", "width", "height", "maximized"})
        if (!value.contains(key)) return std::nullopt;
    return read_fields(value["x"], value["y"], value["width"], value["height"], value["maximized"]);
}

std::int32_t saturating_i32(double value) {
    // Converting a double that doesn't fit the integer type is undefined, so the cast comes last.
    // NaN must be caught first, because both comparisons below are false for it.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

PlacementPlan plan_window_placement(const std::optional<Placement>& placement,
                                    const std::optional<std::vector<MonitorArea>>& monitors,
                                    const std::optional<MonitorArea>& current_monitor) {
    PlacementPlan plan;
    // A size that isn't finite can't be clamped sensibly, so it falls through to the fit below, as
    // does a placement that no monitor holds.
    if (placement && std::isfinite(placement->width) && std::isfinite(placement->height) && monitors) {
        if (const MonitorArea* monitor = monitor_holding(*placement, *monitors)) {
            const double width = monitor->width / monitor->scale;
            const double height = monitor->height / monitor->scale;
            plan.actions.emplace_back(MoveTo{placement->x, placement->y});
            // The lower limit is itself capped by the monitor, since clamp needs its low bound not
            // above the high one. A 1920 x 1080 monitor at scale 2 has room for 960 x 540, so a
            // stored 1200 x 700 becomes 960 x 540.
            plan.actions.emplace_back(ResizeTo{std::clamp(placement->width, std::min(smallest_width, width), width),
                                               std::clamp(placement->height, std::min(smallest_height, height), height)});
            if (placement->maximized) plan.actions.emplace_back(Maximize{});
            // The values as read, not the clamped ones: the restore itself doesn't shrink what is
            // remembered.
            plan.remember = placement;
            return plan;
        }
    }
    if (current_monitor && usable_scale(current_monitor->scale)) {
        const double width = current_monitor->width / current_monitor->scale;
        const double height = current_monitor->height / current_monitor->scale;
        // The 1.0 keeps the window from being scaled up. A 1280 x 720 monitor at scale 1 gives the
        // smaller of 0.853 and 0.8, so the window becomes 1200 x 720.
        const double fit = std::min({width / reference_width, height / reference_height, 1.0});
        if (fit < 1) {
            // The minimum goes before the size, so that a larger minimum can't hold the smaller
            // size back. A fit of 0.8 gives 1000 x 600, a fit of 0.5 gives 750 x 450.
            plan.actions.emplace_back(LimitMinimumSize{std::min(reference_width * fit, smallest_width),
                                                       std::min(reference_height * fit, smallest_height)});
            plan.actions.emplace_back(ResizeTo{reference_width * fit, reference_height * fit});
            plan.actions.emplace_back(Center{});
        }
    }
    return plan;
}

std::optional<Placement> remembered_after_event(const std::optional<Placement>& remembered,
                                                const std::optional<MainWindowState>& window) {
    if (!window || window->minimized) return remembered;
    if (window->maximized) {
        // With nothing remembered there is no unmaximised size to keep, so the result stays none
        // and the flag isn't recorded.
        std::optional<Placement> changed = remembered;
        if (changed) changed->maximized = true;
        return changed;
    }
    // One missing measurement leaves the old value whole instead of mixing old and new. The scale
    // must be known too, though it isn't stored.
    if (!window->x || !window->y || !window->width || !window->height || !window->scale) return remembered;
    return Placement{*window->x, *window->y, *window->width, *window->height, false};
}

std::filesystem::path window_placement_path() { return config::config_dir() / "LauncherWindow.json"; }

void WindowPlacement::remember_window_placement(const WindowShell& shell) {
    const auto window = shell.main_window_state();
    if (!window || window->minimized) return;
    // Held from reading the old value to writing the new one, so a change by another thread can't
    // get lost in between.
    auto remembered = lock_placement();
    *remembered = remembered_after_event(*remembered, window);
}

void WindowPlacement::save_window_placement() {
    // The lock lasts for this statement only; the file work below uses the copy.
    const std::optional<Placement> placement = *lock_placement();
    if (!placement) return;
    // The rule of every store: what is there but can't be read (a link to nothing, a FIFO, a
    // folder, another user's file) stays as it is; a file that is no placement is kept aside.
    const auto turn = fs::lock_for_update(file_);
    fs::StoreFile file = fs::read_store_file(file_, max_placement_file_bytes);
    if (file.usable() && !parse_placement(file.text)) file.state = fs::StoreFile::State::damaged;
    // Nothing waits for the placement: a refusal goes to the log alone.
    if (auto written = fs::replace_store_file(file_, file, serialize_placement(*placement)); !written)
        (void)fs::store_refusal(file_, written.error());
}

void WindowPlacement::restore_window_placement(WindowShell& shell) {
    std::optional<Placement> placement;
    {
        auto remembered = lock_placement();
        placement = *remembered;
        // What this process remembers wins over the file. A value read from the file isn't
        // remembered yet, only once the plan has applied it.
        if (!placement) {
            if (auto text = fs::read_file_limited(file_, max_placement_file_bytes)) placement = parse_placement(*text);
        }
    }
    // The lock is not held while the shell is asked: it answers on the main thread.
    PlacementPlan plan = plan_window_placement(placement, shell.monitors(), shell.current_monitor());
    for (const WindowAction& action : plan.actions) {
        std::visit(
            [&shell](const auto& step) {
                using Step = std::decay_t<decltype(step)>;
                // Center has no test of its own and takes the last branch, so a new kind of action
                // would be centred too unless it gets a branch here.
                if constexpr (std::is_same_v<Step, MoveTo>)
                    shell.set_position(step.x, step.y);
                else if constexpr (std::is_same_v<Step, ResizeTo>)
                    shell.set_size(step.width, step.height);
                else if constexpr (std::is_same_v<Step, LimitMinimumSize>)
                    shell.set_min_size(step.width, step.height);
                else if constexpr (std::is_same_v<Step, Maximize>)
                    shell.maximize();
                else
                    shell.center();
            },
            action);
    }
    // Written after the steps, so it replaces whatever was remembered while they ran. When the
    // plan applied no placement, the remembered value stays as it is.
    if (plan.remember) *lock_placement() = plan.remember;
}

}  // namespace zorv::app

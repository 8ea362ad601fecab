/*
 * Follows a window's placement through its whole life: text in a file, a plan of window actions
 * for the monitors at hand, the update after window events, and WindowPlacement, which joins these
 * with the file and a shell. The parsing, planning and event functions are tested as plain tables
 * of input and expected result. The last test uses one file and one shell in several phases, each
 * starting from what the phase before left behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/placement.hpp"
#include "fake_shell.hpp"
#include "testing/testing.hpp"

namespace zorv::app {
namespace {

using zorv::testing::FakeShell;
using zorv::testing::TempDir;

// Values from the edges: infinity can reach the planner as a width, and the 32-bit limits are
// where positions still parse and where conversion stops.
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr std::int32_t i32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t i32_min = std::numeric_limits<std::int32_t>::min();
using Monitors = std::vector<MonitorArea>;

// Sizes are written as floating-point numbers even when whole (1100 becomes 1100.0), positions as
// integers. The second check reads the text back and must get the same values, a negative x and a
// fraction included.
TEST(Placement, FileIsCompactWithItsKeysInOrder) {
    EXPECT_EQ(serialize_placement({200, -150, 1100, 700.5, true}),
              R"({"x":200,"y":-150,"width":1100.0,"height":700.5,"maximized":true})");
    EXPECT_EQ(parse_placement(serialize_placement({-5, 7, 1234.25, 600, false})),
              (Placement{-5, 7, 1234.25, 600, false}));
}

// The result is all or nothing: one missing, repeated or wrongly typed field gives no placement,
// never a partly filled one. Extra keys in an object are ignored, but an array needs exactly five
// values. The x of 2147483648 is one past the largest 32-bit number and is refused rather than
// cut, and whatever follows the JSON value spoils it.
TEST(Placement, ReadingTakesTheObjectOrTheArrayAndNothingDamaged) {
    // A typed empty optional, so that the rows can name it like the usual placement.
    const std::optional<Placement> none;
    const Placement usual{200, 150, 1100, 700, false};
    struct Row {
        const char* name;
        std::string text;
        std::optional<Placement> placement;
    } rows[] = {
        {"object", R"({"x":200,"y":150,"width":1100,"height":700,"maximized":false})", usual},
        {"keys in another order, and one more", R"({"maximized":false,"height":700.0,"width":1100.0,"y":150,"x":200,"z":1})",
         usual},
        {"array form", "[200,150,1100.0,700,false]", usual},
        {"the 32-bit edges", R"({"x":-2147483648,"y":2147483647,"width":1,"height":1,"maximized":true})",
         Placement{i32_min, i32_max, 1, 1, true}},
        {"missing key", R"({"x":200,"y":150,"width":1100,"height":700})", none},
        {"fractional x", R"({"x":200.5,"y":150,"width":1100,"height":700,"maximized":false})", none},
        {"x past 32 bits", R"({"x":2147483648,"y":150,"width":1100,"height":700,"maximized":false})", none},
        {"text width", R"({"x":200,"y":150,"width":"1100","height":700,"maximized":false})", none},
        {"null height", R"({"x":200,"y":150,"width":1100,"height":null,"maximized":false})", none},
        {"number for maximized", R"({"x":200,"y":150,"width":1100,"height":700,"maximized":0})", none},
        {"short array", "[200,150,1100,700]", none},
        {"long array", "[200,150,1100,700,false,1]", none},
        {"not JSON", "{\"x\":", none},
        {"empty file", "", none},
        {"text", "\"x\"", none},
        {"NUL and more after the value",
         std::string(R"({"x":200,"y":150,"width":1100,"height":700,"maximized":false})") + '\0' + "garbage", none},
        {"text after the value", R"([200,150,1100,700,false] [1])", none},
        {"a repeated key", R"({"x":200,"x":300,"y":150,"width":1100,"height":700,"maximized":false})", none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Compares the optionals themselves, so a refused text and a wrongly read one both fail
        // with their values shown.
        EXPECT_EQ(parse_placement(row.text), row.placement);
    }
}

// Converting a double that does not fit is undefined in C++, so the limits have to be applied
// before the cast. Fractions are cut towards zero (-1.9 gives -1), values past either end stop
// there, and NaN gives 0.
TEST(Placement, FloatToIntegerTruncatesAndSaturates) {
    const std::pair<double, std::int32_t> rows[] = {
        {1.9, 1},        {-1.9, -1},       {2147483647.5, i32_max}, {3e9, i32_max},
        {-3e9, i32_min}, {infinity, i32_max}, {-infinity, i32_min},  {std::nan(""), 0},
    };
    for (const auto& [value, expected] : rows) {
        SCOPED_TRACE(value);
        EXPECT_EQ(saturating_i32(value), expected);
    }
}

// Turns an action into the same words the fake shell records, so plans and shell calls read alike.
// The last branch takes whatever type is left over: a new action needs a branch of its own, or it
// will be reported as "center".
std::string describe(const WindowAction& action) {
    return std::visit(
        [](const auto& step) -> std::string {
            using Step = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<Step, MoveTo>)
                return "move " + std::to_string(step.x) + "," + std::to_string(step.y);
            else if constexpr (std::is_same_v<Step, ResizeTo>)
                return "size " + FakeShell::pair(step.width, step.height);
            else if constexpr (std::is_same_v<Step, LimitMinimumSize>)
                return "min " + FakeShell::pair(step.width, step.height);
            else if constexpr (std::is_same_v<Step, Maximize>)
                return "maximize";
            else
                return "center";
        },
        action);
}

// A placement is used if enough of it can be reached, measured in physical pixels: 120 times the
// monitor's scale. At scale 1, x 1820 leaves 1920 - 1820 = 100 and is refused, while 1800 leaves
// 120 and is kept. The top edge needs more than 120 above the bottom: y 960 leaves just 120 and
// fails, 959 leaves 121. At scale 2 the limit is 240, so on a width of 3840 x 3601 fails and 3600
// passes.
TEST(Placement, RestoredOnAMonitorThatHoldsItOrFittedToTheCurrentOne) {
    const MonitorArea full_hd{0, 0, 1920, 1080, 1};
    const MonitorArea right_of_it{1920, 0, 1920, 1080, 1};
    const MonitorArea small{0, 0, 1280, 720, 1};
    const MonitorArea narrow{0, 0, 900, 1600, 1};
    const MonitorArea double_scale{0, 0, 3840, 2160, 2};
    // The answer on a large monitor without a usable placement: the window keeps its declared size
    // and no action is needed.
    const std::vector<std::string> nothing;
    // The answer on a monitor of 1280 x 720 logical pixels. The 2560 x 1440 one at scale 2 comes
    // to the same logical size, so it expects the same actions.
    const std::vector<std::string> fitted_small = {"min 1000x600", "size 1200x720", "center"};
    // The current monitor matters only when the placement is refused. Many rows pass the small one
    // there on purpose: a refusal then shows as fitted_small, and an accepted placement as its own
    // move and size. Accepted sizes are raised to 1000 x 600 and cut to the monitor, and the
    // monitor wins: 400 wide on a 900 wide screen becomes 900, not 1000.
    struct Row {
        const char* name;
        std::optional<Placement> placement;
        std::optional<std::vector<MonitorArea>> monitors;
        std::optional<MonitorArea> current;
        std::vector<std::string> actions;
        bool remembered;
    } rows[] = {
        {"where it was", Placement{200, 150, 1100, 700, false}, Monitors{full_hd}, full_hd,
         {"move 200,150", "size 1100x700"}, true},
        {"maximised: the earlier size, then maximise", Placement{200, 150, 1100, 700, true}, Monitors{full_hd}, full_hd,
         {"move 200,150", "size 1100x700", "maximize"}, true},
        {"100 pixels of its width left on the monitor", Placement{1820, 100, 1100, 700, false}, Monitors{full_hd}, small,
         fitted_small, false},
        {"120 pixels are enough", Placement{1800, 100, 1100, 700, false}, Monitors{full_hd}, small,
         {"move 1800,100", "size 1100x700"}, true},
        {"its left edge off the monitor's left", Placement{-1000, 100, 1100, 700, false}, Monitors{full_hd}, small,
         fitted_small, false},
        {"top edge at 120 above the bottom", Placement{0, 960, 1100, 700, false}, Monitors{full_hd}, small, fitted_small,
         false},
        {"top edge at 121 above the bottom", Placement{0, 959, 1100, 700, false}, Monitors{full_hd}, small,
         {"move 0,959", "size 1100x700"}, true},
        {"top edge above the monitor", Placement{0, -1, 1100, 700, false}, Monitors{full_hd}, small, fitted_small, false},
        {"too wide is cut to the monitor", Placement{0, 0, 3000, 2000, false}, Monitors{full_hd}, full_hd,
         {"move 0,0", "size 1920x1080"}, true},
        {"too small is raised to 1000 x 600", Placement{0, 0, 400, 300, false}, Monitors{full_hd}, full_hd,
         {"move 0,0", "size 1000x600"}, true},
        {"a monitor narrower than 1000 gives its own width", Placement{0, 0, 400, 300, false}, Monitors{narrow}, narrow,
         {"move 0,0", "size 900x600"}, true},
        {"the second monitor holds it", Placement{2000, 100, 1100, 700, false}, Monitors{full_hd, right_of_it}, full_hd,
         {"move 2000,100", "size 1100x700"}, true},
        {"its monitor was removed", Placement{2000, 100, 1100, 700, false}, Monitors{full_hd}, small, fitted_small, false},
        {"its monitor was removed, a large one is left", Placement{5000, 100, 1100, 700, false}, Monitors{full_hd},
         full_hd, nothing, false},
        {"scale 2 needs 240 physical pixels: 239", Placement{3601, 0, 1100, 700, false}, Monitors{double_scale},
         double_scale, nothing, false},
        {"scale 2 needs 240 physical pixels: 240", Placement{3600, 0, 1100, 700, false}, Monitors{double_scale},
         double_scale, {"move 3600,0", "size 1100x700"}, true},
        {"a huge width saturates and is cut", Placement{0, 0, 1e300, 700, false}, Monitors{full_hd}, full_hd,
         {"move 0,0", "size 1920x700"}, true},
        {"an endless width is not restored", Placement{0, 0, infinity, 700, false}, Monitors{full_hd}, small,
         fitted_small, false},
        {"a NaN height is not restored", Placement{0, 0, 1100, std::nan(""), false}, Monitors{full_hd}, small,
         fitted_small, false},
        {"no list of monitors", Placement{200, 150, 1100, 700, false}, std::nullopt, small, fitted_small, false},
        {"first start on a small monitor", std::nullopt, Monitors{small}, small, fitted_small, false},
        {"first start on a scale-2 small monitor", std::nullopt, Monitors{}, MonitorArea{0, 0, 2560, 1440, 2},
         fitted_small, false},
        {"first start on a large monitor keeps the declared size", std::nullopt, Monitors{full_hd}, full_hd, nothing,
         false},
        {"no monitor at all", std::nullopt, Monitors{}, std::nullopt, nothing, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Takes only values and returns the plan, so no shell or window is needed for these rows.
        const PlacementPlan plan = plan_window_placement(row.placement, row.monitors, row.current);
        std::vector<std::string> actions;
        for (const auto& action : plan.actions) actions.push_back(describe(action));
        EXPECT_EQ(actions, row.actions);
        // What was read stays remembered, not the size cut to the monitor.
        EXPECT_EQ(plan.remember, row.remembered ? row.placement : std::nullopt);
    }
}

// An event either replaces the placement, changes its maximised flag alone, or leaves it as it
// was. A maximised window reports its enlarged place, so position and size stay those from before
// (10,20 and 1100 x 700) and just the flag turns true; with nothing remembered there is no earlier
// size to keep, and the result stays empty.
TEST(Placement, RememberedFromTheWindowsLastEvents) {
    const Placement before{10, 20, 1100, 700, false};
    // The normal window that the other states are copied from, each with one field changed, so a
    // different result comes from that field.
    MainWindowState shown{.x = 300, .y = 200, .width = 1200, .height = 800, .scale = 1};
    MainWindowState minimized = shown;
    minimized.minimized = true;
    MainWindowState maximized = shown;
    maximized.maximized = true;
    MainWindowState unscaled = shown;
    // Without a scale the physical size cannot be turned into a logical one, so such a state must
    // not be remembered.
    unscaled.scale.reset();
    struct Row {
        const char* name;
        std::optional<Placement> remembered;
        std::optional<MainWindowState> window;
        std::optional<Placement> after;
    } rows[] = {
        {"moved", before, shown, Placement{300, 200, 1200, 800, false}},
        {"first event", std::nullopt, shown, Placement{300, 200, 1200, 800, false}},
        {"minimised changes nothing", before, minimized, before},
        {"maximised keeps the size from before", before, maximized, Placement{10, 20, 1100, 700, true}},
        {"maximised with nothing remembered", std::nullopt, maximized, std::nullopt},
        {"unknown scale changes nothing", before, unscaled, before},
        {"no window", before, std::nullopt, before},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(remembered_after_event(row.remembered, row.window), row.after);
    }
}

// Memory comes before the file, and the file is read when memory is empty. Each phase makes a new
// WindowPlacement where it needs an empty memory, and keeps the old one where the remembered value
// is the point.
TEST(Placement, RestoreReadsMemoryFirstThenTheFile) {
    TempDir folder;
    const auto file = folder / "config" / "LauncherWindow.json";
    FakeShell shell;
    const MonitorArea full_hd{0, 0, 1920, 1080, 1};
    // A large current monitor, so a restore without a placement makes no calls in the first phase.
    shell.set_monitors(std::vector{full_hd}, full_hd);

    // Nothing stored: the declared size, and nothing is written on save.
    WindowPlacement fresh(file);
    fresh.restore_window_placement(shell);
    // Nothing is remembered, so saving must not create a file with made-up values.
    fresh.save_window_placement();
    EXPECT_TRUE(shell.calls().empty());
    EXPECT_FALSE(std::filesystem::exists(file));

    zorv::testing::write_file(file, R"({"x":40,"y":30,"width":1300.0,"height":800.0,"maximized":false})");
    WindowPlacement stored(file);
    stored.restore_window_placement(shell);
    EXPECT_EQ(shell.calls(), (std::vector<std::string>{"move 40,30", "size 1300x800"}));

    // A window made again in the same run takes the remembered value, even when the file changed.
    shell.clear_calls();
    *stored.lock_placement() = Placement{70, 60, 1250, 750, true};
    zorv::testing::write_file(file, "damaged");
    // The file holds no valid placement at this point, so the three calls can only come from
    // memory.
    stored.restore_window_placement(shell);
    EXPECT_EQ(shell.calls(), (std::vector<std::string>{"move 70,60", "size 1250x750", "maximize"}));
    stored.save_window_placement();
    // Saving replaces the unreadable text with the remembered value.
    EXPECT_EQ(zorv::testing::read_file(file), R"({"x":70,"y":60,"width":1250.0,"height":750.0,"maximized":true})");

    // A damaged file is no placement; its content is left as it is.
    shell.clear_calls();
    zorv::testing::write_file(file, R"({"x":1.5,"y":0,"width":1300,"height":800,"maximized":false})");
    // The small current monitor makes a missing placement visible: it now gives the fitted calls,
    // where the large one would give none.
    shell.set_monitors(std::vector{full_hd}, MonitorArea{0, 0, 1280, 720, 1});
    WindowPlacement damaged(file);
    damaged.restore_window_placement(shell);
    EXPECT_EQ(shell.calls(), (std::vector<std::string>{"min 1000x600", "size 1200x720", "center"}));
    EXPECT_FALSE(damaged.lock_placement()->has_value());

    // A FIFO in the file's place is no placement either, and the restore does not wait for a writer.
    shell.clear_calls();
    std::filesystem::remove(file);
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    std::atomic<bool> restored{false};
    // Restores on a thread of its own, so that a blocked open fails the test instead of hanging
    // it.
    std::thread restore([&] {
        WindowPlacement fifo(file);
        fifo.restore_window_placement(shell);
        EXPECT_FALSE(fifo.lock_placement()->has_value());
        // Set last, so that true means the restore has returned and the memory was checked.
        restored = true;
    });
    if (!zorv::testing::wait_until([&] { return restored.load(); }, std::chrono::seconds(5))) {
        ADD_FAILURE() << "the restore waited on the FIFO";
        // Frees a stuck restore: opening the write end lets the reader's open return, and closing
        // it gives the reader end of file. O_NONBLOCK makes this open fail at once if there is no
        // reader, instead of blocking the test itself.
        const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    // Joined whether or not the wait succeeded: the thread uses shell, file and restored, and
    // destroying a thread that is still joinable ends the program. The calls are compared after
    // it, when no more can come.
    restore.join();
    EXPECT_EQ(shell.calls(), (std::vector<std::string>{"min 1000x600", "size 1200x720", "center"}));
}

}  // namespace
}  // namespace zorv::app

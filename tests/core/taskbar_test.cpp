/*
 * Feeds progress values to a TaskbarProgressState and compares what a fake host recorded with the
 * expected list of updates. The expectations are that repeated values are sent once, that a
 * failure shows as an error unless the window is focused, and that an update the host refused is
 * sent again at the next set.
 */
#include <gtest/gtest.h>

#include "core/taskbar.hpp"
#include "testing/test_host.hpp"

namespace zorv {
namespace {

using Update = testing::TestHost::TaskbarUpdate;

// One call to set, with the window focus that holds when it is made.
struct Step {
    TaskbarProgress progress;
    bool focused = false;
};

// One case: the steps run in order, and sent is the complete list of updates, so an extra one
// fails too.
struct Row {
    const char* name;
    std::vector<Step> steps;
    std::vector<Update> sent;
};

TEST(TaskbarProgress, SendsOnlyChanges) {
    // Changes are judged on the progress as given, before the cap: 150 and 160 both reach the host
    // as 100.0 and still make two updates.
    const Row rows[] = {
        {"same percent twice sends once",
         {{TaskbarProgress::at(40)}, {TaskbarProgress::at(40)}},
         {{TaskbarStatus::normal, 40.0}}},
        {"a new percent is sent", {{TaskbarProgress::at(40)}, {TaskbarProgress::at(41)}},
         {{TaskbarStatus::normal, 40.0}, {TaskbarStatus::normal, 41.0}}},
        {"over 100 shows 100, and 150 then 160 are two values",
         {{TaskbarProgress::at(150)}, {TaskbarProgress::at(160)}},
         {{TaskbarStatus::normal, 100.0}, {TaskbarStatus::normal, 100.0}}},
        {"busy twice sends once, then none", {{TaskbarProgress::busy()}, {TaskbarProgress::busy()}, {TaskbarProgress::none()}},
         {{TaskbarStatus::indeterminate, std::nullopt}, {TaskbarStatus::none, std::nullopt}}},
        {"nothing at start sends nothing", {{TaskbarProgress::none()}}, {}},
        {"failed while focused shows nothing", {{TaskbarProgress::at(10)}, {TaskbarProgress::failed(), true}},
         {{TaskbarStatus::normal, 10.0}, {TaskbarStatus::none, std::nullopt}}},
        {"failed unfocused is an error at 100", {{TaskbarProgress::failed()}}, {{TaskbarStatus::error, 100.0}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Host and state are new for each row, since a remembered value would suppress the first
        // update of the next one.
        testing::TestHost host;
        TaskbarProgressState state;
        for (const auto& step : row.steps) {
            // Focus is set first because it decides at the time of set whether a failure becomes
            // an error at 100 or nothing.
            host.set_main_window_focused(step.focused);
            state.set(host, step.progress);
        }
        EXPECT_EQ(host.taskbar_updates(), row.sent);
    }
}

TEST(TaskbarProgress, FocusClearsAFailureShownMeanwhile) {
    testing::TestHost host;
    TaskbarProgressState state;
    state.set(host, TaskbarProgress::failed());
    host.set_main_window_focused(true);
    state.on_focused(host);
    // The second call finds nothing left to clear and must send no update.
    state.on_focused(host);
    EXPECT_EQ(host.taskbar_updates(),
              (std::vector<Update>{{TaskbarStatus::error, 100.0}, {TaskbarStatus::none, std::nullopt}}));
}

TEST(TaskbarProgress, RefusedUpdateIsTriedAgain) {
    testing::TestHost host;
    TaskbarProgressState state;
    host.refuse_taskbar(true);
    state.set(host, TaskbarProgress::at(5));
    host.refuse_taskbar(false);
    // The same value as before goes out now, because the refused one did not count as sent.
    state.set(host, TaskbarProgress::at(5));
    EXPECT_EQ(host.taskbar_updates(), (std::vector<Update>{{TaskbarStatus::normal, 5.0}}));
    EXPECT_EQ(state.remembered(), TaskbarProgress::at(5));
}

}  // namespace
}  // namespace zorv

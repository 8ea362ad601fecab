/*
 * Table cases for three desktop helpers that need no window: the mapping from a progress status to
 * launcher entry properties, the lookup of scripted dialog answers by index, and the decision
 * whether GL runs on the processor. Each row feeds in plain values, a text or a temporary folder
 * and compares the result.
 */
#include <gtest/gtest.h>

#include "shell/desktop.hpp"
#include "testing/testing.hpp"

namespace zorv::shell {
namespace {

// Percentages become fractions held between 0 and 1: 40 gives 0.4, 150 gives 1.0 and -3 gives 0.
// An error fills the bar whatever the percentage, so 20 still gives 1.0, and it alone sets urgent.
TEST(TaskbarProgress, StatusesMapToLauncherEntryProperties) {
    struct Case {
        ProgressStatus status;
        std::optional<double> percent;
        LauncherEntryUpdate expected;
    } cases[] = {
        {ProgressStatus::None, std::nullopt, {0, false, false}},
        {ProgressStatus::Indeterminate, std::nullopt, {0, true, false}},
        {ProgressStatus::Normal, 40, {0.4, true, false}},
        {ProgressStatus::Normal, 150, {1.0, true, false}},
        {ProgressStatus::Normal, -3, {0, true, false}},
        {ProgressStatus::Normal, std::nullopt, {0, true, false}},
        {ProgressStatus::Error, 20, {1.0, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        const auto update = launcher_entry_update(c.status, c.percent);
        EXPECT_DOUBLE_EQ(update.progress, c.expected.progress);
        EXPECT_EQ(update.progress_visible, c.expected.progress_visible);
        EXPECT_EQ(update.urgent, c.expected.urgent);
    }
}

TEST(DialogScript, LinesAnswerDialogsInOrder) {
    const std::string script = "[\"/tmp/a\",\"/tmp/b c\"]\nnull\n[\"/x\"]\nnot json\n[1]\n";
    struct Case {
        std::size_t index;
        std::optional<std::optional<std::vector<std::string>>> answer;  // outer none: no usable line
    } cases[] = {
        {0, std::optional<std::vector<std::string>>(std::vector<std::string>{"/tmp/a", "/tmp/b c"})},
        {1, std::optional<std::vector<std::string>>()},
        {2, std::optional<std::vector<std::string>>(std::vector<std::string>{"/x"})},
        {3, std::nullopt},
        {4, std::nullopt},
        {9, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const auto answer = scripted_dialog_answer(script, c.index);
        // Stops here on a mismatch, as the comparison below would otherwise dereference an empty
        // row answer.
        ASSERT_EQ(answer.has_value(), c.answer.has_value());
        if (answer) {
            EXPECT_EQ(answer->paths, *c.answer);
        }
    }
}

// The window paints without GL compositing only where GL can only be llvmpipe.
TEST(SoftwareGl, OnlyARenderNodeMeansAGraphicsCard) {
    struct Case {
        const char* name;
        std::vector<std::string> nodes;  // files made under the folder; none: the folder is missing
        std::optional<std::string> forced;  // LIBGL_ALWAYS_SOFTWARE
        // A render node gives false unless the setting is "1"; "0" and an empty setting change
        // nothing, and a card node alone is not enough.
        bool expected;
    } cases[] = {
        {"no folder", {}, std::nullopt, true},
        {"a card node only", {"card0"}, std::nullopt, true},
        {"a render node", {"card0", "renderD128"}, std::nullopt, false},
        {"a render node, software forced", {"renderD128"}, "1", true},
        {"a render node, software forced off", {"renderD128"}, "0", false},
        {"a render node, empty setting", {"renderD128"}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new folder, so nodes made for one row cannot turn up in the next.
        testing::TempDir root;
        const auto dri = root.path() / "dri";
        for (const auto& node : c.nodes) testing::write_file(dri / node, "");
        // Named so that the setting lasts until the check below has run; an unnamed temporary
        // would end with this statement.
        testing::ScopedEnv forced("LIBGL_ALWAYS_SOFTWARE", c.forced);
        EXPECT_EQ(gl_on_processor(dri), c.expected);
    }
}

}  // namespace
}  // namespace zorv::shell

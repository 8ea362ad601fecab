#include <gtest/gtest.h>

#include "shell/desktop.hpp"

namespace zorv::shell {
namespace {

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
        ASSERT_EQ(answer.has_value(), c.answer.has_value());
        if (answer) {
            EXPECT_EQ(answer->paths, *c.answer);
        }
    }
}

}  // namespace
}  // namespace zorv::shell

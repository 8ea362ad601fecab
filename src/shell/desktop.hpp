#pragma once

// The plain rules behind the desktop calls of desktop_gtk.cpp: the taskbar entry's properties and
// the dialog answers a test build reads from a script.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::shell {

// What the taskbar shows for a window.
enum class ProgressStatus { None, Indeterminate, Normal, Error };

// The properties of one Unity LauncherEntry "Update" signal.
struct LauncherEntryUpdate {
    double progress = 0;  // 0 to 1
    bool progress_visible = false;
    bool urgent = false;
    bool operator==(const LauncherEntryUpdate&) const = default;
};

// There is no "error" state in that interface: a full bar plus the urgent hint stands in for it.
[[nodiscard]] LauncherEntryUpdate launcher_entry_update(ProgressStatus status, std::optional<double> percent);

// Test builds answer file dialogs from a script instead of a person: one line per dialog, in
// order, each a JSON list of paths or null for a cancelled dialog.
struct ScriptedAnswer {
    std::optional<std::vector<std::string>> paths;  // none: cancelled
};
// The answer on line `index` (from 0), or none when the script has no such usable line.
[[nodiscard]] std::optional<ScriptedAnswer> scripted_dialog_answer(std::string_view script, std::size_t index);

// Whether GL can only run on the processor: no render node under `dri` (Mesa then uses llvmpipe)
// or LIBGL_ALWAYS_SOFTWARE set. There the window paints the page without GL compositing, which
// costs a fraction of compositing every frame through llvmpipe.
[[nodiscard]] bool gl_on_processor(const std::filesystem::path& dri = "/dev/dri");

}  // namespace zorv::shell

/*
 * Holds the desktop rules that need neither a window nor the bus: mapping a progress state to
 * taskbar properties, reading one scripted dialog answer, and looking for a GPU render node. The
 * functions are independent of each other and keep no state.
 */
#include "shell/desktop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "text/json_reader.hpp"

namespace zorv::shell {

LauncherEntryUpdate launcher_entry_update(ProgressStatus status, std::optional<double> percent) {
    switch (status) {
    case ProgressStatus::None: return {0, false, false};
    case ProgressStatus::Indeterminate: return {0, true, false};
    case ProgressStatus::Normal: {
        // A missing, NaN or infinite percent gives an empty bar. 250 is clamped to 100 and ends as
        // 1.0; 42 ends as 0.42.
        const double value = percent && std::isfinite(*percent) ? std::clamp(*percent, 0.0, 100.0) : 0.0;
        return {value / 100.0, true, false};
    }
    case ProgressStatus::Error: return {1, true, true};
    }
    return {};
}

std::optional<ScriptedAnswer> scripted_dialog_answer(std::string_view script, std::size_t index) {
    std::size_t line_start = 0;
    for (std::size_t line = 0; line_start <= script.size(); ++line) {
        // With the lines null and ["/a"] and index 1, the newline is at 4, so the second line
        // starts at 5 and, having no newline, runs to the end at 11.
        auto line_end = script.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = script.size();
        if (line == index) {
            const auto read = text::parse_json_strict(script.substr(line_start, line_end - line_start));
            if (!read) return std::nullopt;
            const nlohmann::json& parsed = *read;
            // The inner empty value means a cancelled dialog, while nullopt means the line is
            // unusable.
            if (parsed.is_null()) return ScriptedAnswer{};
            if (!parsed.is_array()) return std::nullopt;
            std::vector<std::string> paths;
            for (const auto& item : parsed) {
                if (!item.is_string()) return std::nullopt;
                paths.push_back(item.get<std::string>());
            }
            return ScriptedAnswer{std::move(paths)};
        }
        if (line_end == script.size()) break;
        line_start = line_end + 1;
    }
    return std::nullopt;
}

bool gl_on_processor(const std::filesystem::path& dri) {
    const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (forced != nullptr && *forced != '\0' && std::string_view(forced) != "0") return true;
    // The error_code overloads keep a missing directory from throwing; the loop then has nothing
    // to visit and the result is true.
    std::error_code error;
    for (std::filesystem::directory_iterator entry(dri, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().filename().string().starts_with("renderD")) return false;
    return true;
}

}  // namespace zorv::shell

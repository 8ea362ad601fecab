#pragma once

// Why a game crashed: the evidence it left (its crash report, the Java runtime's error log, the
// last lines it printed) read into one text, and the first group of known failure texts found in it.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorv::launch {

// Each evidence file joins the crash text with at most this many bytes, and at most this many of
// the game's last lines.
inline constexpr std::size_t crash_file_bytes = 98'304;
inline constexpr std::size_t crash_log_lines = 400;
inline constexpr std::size_t crash_detail_chars = 240;

// The newest "crash-*.txt" of the folder modified at or after `since`.
[[nodiscard]] std::optional<std::filesystem::path> newest_crash_report(const std::filesystem::path& folder,
                                                                       std::chrono::system_clock::time_point since);
// The newest "hs_err_pid*.log" of the folder modified at or after `since`.
[[nodiscard]] std::optional<std::filesystem::path> newest_jvm_crash_log(const std::filesystem::path& folder,
                                                                        std::chrono::system_clock::time_point since);

// The text the causes are looked for in: the report's and the error log's first bytes, then the
// last lines the game itself printed ("OUT " and "ERR " lines of the launch log; the launcher's own
// lines, its command line with the player's Java options among them, are no evidence). The error
// log's event lists and its copy of the command line are left out for the same reason: they
// record what the runtime did and was told, not why it failed.
[[nodiscard]] std::string build_crash_text(const std::optional<std::filesystem::path>& report,
                                           const std::optional<std::filesystem::path>& jvm_log,
                                           std::span<const std::string> log_lines);

// The error log as it joins the crash text, without its event lists and command line.
[[nodiscard]] std::string jvm_log_evidence(std::string_view log);

struct CrashVerdict {
    std::string_view cause;             // "memoryTooHigh", …, "unknown"
    std::optional<std::string> detail;  // the clean detail line, not yet cut or masked
};

[[nodiscard]] CrashVerdict classify_crash(std::string_view crash_text);

// A line trimmed, without its leading "ERR " and "OUT " words, trimmed again.
[[nodiscard]] std::string clean_crash_line(std::string_view line);

}  // namespace zorv::launch

#pragma once

// The play history: one line per game of 30 s or more in <data root>/history/played.jsonl, and the
// totals the home page and the servers page show ("play_history").

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <expected>

#include <nlohmann/json.hpp>

#include "launch/session/summary.hpp"

namespace zorv::launch::history {

// An append that brings the file to cut_at non-blank lines keeps only its last kept_lines.
inline constexpr std::size_t cut_at = 1200;
inline constexpr std::size_t kept_lines = 1000;
inline constexpr std::uint64_t week_ms = 604'800'000;

[[nodiscard]] std::filesystem::path play_history_path();

// {"endedAt","seconds","servers","crashed"}, compact, as one line of the file (without its "\n").
[[nodiscard]] std::string played_line(std::uint64_t ended_at, std::uint64_t seconds, std::span<const Stay> stays,
                                      bool crashed);

struct Appended {
    // The line went in, but the cut back to kept_lines failed: why. The file keeps every line.
    std::error_code cut_error;
};

// Why the line did not go in: the error of the step that failed. The file is left as it was, but
// for `part_left`: the line went in in part and could not be taken out again (the next line then
// starts on a line of its own).
struct NotAdded {
    std::error_code error;
    bool part_left = false;
};

// Appends one game, whole or not at all.
[[nodiscard]] std::expected<Appended, NotAdded> append_played(std::uint64_t ended_at, std::uint64_t seconds,
                                                                     std::span<const Stay> stays, bool crashed);

// The totals over the file's text; lines that are not a game are skipped.
[[nodiscard]] nlohmann::ordered_json summarize_play_history(std::string_view file_text, std::uint64_t now_ms);

// "play_history": the file as it is now, against the wall clock. Never fails because of the file.
[[nodiscard]] nlohmann::ordered_json play_history();

}  // namespace zorv::launch::history

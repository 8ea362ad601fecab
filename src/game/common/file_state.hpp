#pragma once

// The check's verdicts on single files, as the manifest helpers need them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorv::game {

// In this order; the numbering is part of the value.
enum class FileState { Ok, Missing, ContentMismatch, PermissionDenied, InUse, Unreadable, Redirected, NotAFile };

// The JSON name ("content_mismatch").
[[nodiscard]] std::string_view file_state_name(FileState state);
[[nodiscard]] std::optional<FileState> file_state_from_name(std::string_view name);

// One file that is not ok; size is the manifest's.
struct FileIssue {
    std::string path;
    FileState state = FileState::Missing;
    std::uint64_t size = 0;
    bool operator==(const FileIssue&) const = default;
};

// The launch-time check's verdict on one file.
struct FileVerdict {
    std::string path;
    bool intact = false;
};

}  // namespace zorv::game

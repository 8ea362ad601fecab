/*
 * Turns FileState values into their JSON names and back through one table indexed by the
 * enumerator's number, so the table must keep the enum's order; an unknown name gives no value.
 */
#include "game/common/file_state.hpp"

#include <array>

namespace zorv::game {
namespace {

constexpr std::array<std::string_view, 8> names = {
    "ok", "missing", "content_mismatch", "permission_denied", "in_use", "unreadable", "redirected", "not_a_file",
};

}  // namespace

std::string_view file_state_name(FileState state) { return names[static_cast<std::size_t>(state)]; }

std::optional<FileState> file_state_from_name(std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<FileState>(i);
    return std::nullopt;
}

}  // namespace zorv::game

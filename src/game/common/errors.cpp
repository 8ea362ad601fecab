/*
 * Turns the errors of game tasks into a readable message and into a failure code whose name can be
 * sent out and read back. The makers here keep the raw system error; wording and classification
 * happen on demand, from that error and its kind. Kinds that carry a system error are classified
 * through io_failure_code, the others map straight to a code.
 */
#include "game/common/errors.hpp"

#include <array>
#include <cerrno>

#include "base/error.hpp"

namespace zorv::game {
namespace {

// Indexed by the numeric value of FailureCode, so the order must match the enumerators:
// "betaDenied" is 0 and "unknown" is 15. An entry out of place would shift names in both
// directions of the lookup.
constexpr std::array<std::string_view, 16> failure_code_names = {
    "betaDenied", "betaUnavailable", "manifestUnavailable", "manifestInvalid",
    "platformMismatch", "busy", "gameRunning", "gameStateUnknown",
    "fileInUse", "permissionDenied", "diskFull", "network",
    "verifyFailed", "unsafePath", "packageInvalid", "unknown",
};

// The number is an errno value only in these two categories; in another one the same number means
// something else.
bool is_system_error(const std::error_code& error, int number) {
    return error.category() == std::system_category() || error.category() == std::generic_category()
               ? error.value() == number
               : false;
}

}  // namespace

GameTaskError GameTaskError::replace(std::filesystem::path target, std::error_code error) {
    GameTaskError out(Kind::Replace);
    out.path_ = std::move(target);
    out.io_error_ = error;
    return out;
}

GameTaskError GameTaskError::save_download(std::error_code error) {
    GameTaskError out(Kind::SaveDownload);
    out.io_error_ = error;
    return out;
}

GameTaskError GameTaskError::io(std::error_code error) {
    GameTaskError out(Kind::Io);
    out.io_error_ = error;
    return out;
}

std::string fmt_game_task_error(const GameTaskError& error) {
    using Kind = GameTaskError::Kind;
    switch (error.kind()) {
        case Kind::Cancelled: return "cancelled";
        case Kind::Busy: return "another launcher task is using the game folder";
        case Kind::Replace:
            return "could not replace " + error.path().string() + ": " + io_error_text(error.io_error());
        case Kind::SaveDownload: return "could not save the download: " + io_error_text(error.io_error());
        case Kind::Io: return io_error_text(error.io_error());
        // The remaining kinds bring their own text from the place that raised them.
        default: return error.text();
    }
}

std::string_view failure_code_name(FailureCode code) {
    return failure_code_names[static_cast<std::size_t>(code)];
}

// The match is exact, case included: "diskFull" gives the code with value 10, while "DiskFull"
// gives nothing, not Unknown.
std::optional<FailureCode> failure_code_from_name(std::string_view name) {
    for (std::size_t i = 0; i < failure_code_names.size(); ++i)
        if (failure_code_names[i] == name) return static_cast<FailureCode>(i);
    return std::nullopt;
}

FailureCode io_failure_code(const std::error_code& error, bool forced_disk_full) {
    if (forced_disk_full) return FailureCode::DiskFull;
    // A used-up quota counts as a full disk.
    if (is_system_error(error, ENOSPC) || is_system_error(error, EDQUOT)) return FailureCode::DiskFull;
    // ETXTBSY is what Linux reports for writing to a program that is running.
    if (is_system_error(error, EAGAIN) || is_system_error(error, ETXTBSY)) return FailureCode::FileInUse;
    if (is_system_error(error, EACCES) || is_system_error(error, EPERM)) return FailureCode::PermissionDenied;
    return FailureCode::Unknown;
}

// A cancellation has no code of its own, so the caller chooses one. forced_disk_full matters only
// for SaveDownload and Io.
FailureCode failure_code(const GameTaskError& error, bool forced_disk_full, FailureCode code_for_cancelled) {
    using Kind = GameTaskError::Kind;
    switch (error.kind()) {
        case Kind::Cancelled: return code_for_cancelled;
        case Kind::Busy: return FailureCode::Busy;
        case Kind::BetaDenied: return FailureCode::BetaDenied;
        case Kind::BetaUnavailable: return FailureCode::BetaUnavailable;
        case Kind::ManifestUnavailable: return FailureCode::ManifestUnavailable;
        case Kind::ManifestInvalid: return FailureCode::ManifestInvalid;
        case Kind::PlatformMismatch: return FailureCode::PlatformMismatch;
        case Kind::UnsafePath: return FailureCode::UnsafePath;
        case Kind::Verify: return FailureCode::VerifyFailed;
        case Kind::HttpRejected:
        case Kind::Network: return FailureCode::Network;
        case Kind::PackageInvalid: return FailureCode::PackageInvalid;
        case Kind::Replace: {
            // A target that refuses to be replaced is almost always held open by a running program.
            const FailureCode code = io_failure_code(error.io_error(), false);
            // EACCES on a replace therefore becomes FileInUse, while ENOSPC stays DiskFull.
            return code == FailureCode::PermissionDenied ? FailureCode::FileInUse : code;
        }
        case Kind::SaveDownload:
        case Kind::Io: return io_failure_code(error.io_error(), forced_disk_full);
    }
    return FailureCode::Unknown;
}

}  // namespace zorv::game

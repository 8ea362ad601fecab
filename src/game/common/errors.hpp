#pragma once

// The one error value of every task that reads or changes the game folder, and its
// classification for the page.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zorv::game {

class GameTaskError {
public:
    // In this order; the numbering is part of the value.
    enum class Kind {
        Cancelled,
        Busy,
        BetaDenied,
        BetaUnavailable,
        ManifestUnavailable,
        ManifestInvalid,
        PlatformMismatch,
        UnsafePath,
        Verify,
        Replace,
        SaveDownload,
        HttpRejected,
        Network,
        PackageInvalid,
        Io,
    };

    static GameTaskError cancelled() { return GameTaskError(Kind::Cancelled); }
    static GameTaskError busy() { return GameTaskError(Kind::Busy); }
    // The variants that carry only a message.
    static GameTaskError beta_denied(std::string text) { return with_text(Kind::BetaDenied, std::move(text)); }
    static GameTaskError beta_unavailable(std::string text) { return with_text(Kind::BetaUnavailable, std::move(text)); }
    static GameTaskError manifest_unavailable(std::string text) {
        return with_text(Kind::ManifestUnavailable, std::move(text));
    }
    static GameTaskError manifest_invalid(std::string text) { return with_text(Kind::ManifestInvalid, std::move(text)); }
    static GameTaskError platform_mismatch(std::string text) {
        return with_text(Kind::PlatformMismatch, std::move(text));
    }
    static GameTaskError unsafe_path(std::string text) { return with_text(Kind::UnsafePath, std::move(text)); }
    static GameTaskError verify(std::string text) { return with_text(Kind::Verify, std::move(text)); }
    static GameTaskError http_rejected(std::string text) { return with_text(Kind::HttpRejected, std::move(text)); }
    static GameTaskError network(std::string text) { return with_text(Kind::Network, std::move(text)); }
    static GameTaskError package_invalid(std::string text) { return with_text(Kind::PackageInvalid, std::move(text)); }
    // The variants that carry an I/O error.
    static GameTaskError replace(std::filesystem::path target, std::error_code error);
    static GameTaskError save_download(std::error_code error);
    static GameTaskError io(std::error_code error);

    [[nodiscard]] Kind kind() const { return kind_; }
    // The message of a text variant; empty for the others.
    [[nodiscard]] const std::string& text() const { return text_; }
    // The target of Replace.
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // The I/O error of Replace, SaveDownload and Io.
    [[nodiscard]] const std::error_code& io_error() const { return io_error_; }

    bool operator==(const GameTaskError&) const = default;

private:
    explicit GameTaskError(Kind kind) : kind_(kind) {}
    static GameTaskError with_text(Kind kind, std::string text) {
        GameTaskError error(kind);
        error.text_ = std::move(text);
        return error;
    }

    Kind kind_;
    std::string text_;
    std::filesystem::path path_;
    std::error_code io_error_;
};

template <typename T>
using GameTaskResult = std::expected<T, GameTaskError>;
using GameTaskStatus = std::expected<void, GameTaskError>;

[[nodiscard]] inline std::unexpected<GameTaskError> task_fail(GameTaskError error) {
    return std::unexpected<GameTaskError>(std::move(error));
}

// The text the player sees: the check's failure message and the "detail" of events and errors.
[[nodiscard]] std::string fmt_game_task_error(const GameTaskError& error);

// In this order; the numbering is part of the value.
enum class FailureCode {
    BetaDenied,
    BetaUnavailable,
    ManifestUnavailable,
    ManifestInvalid,
    PlatformMismatch,
    Busy,
    GameRunning,
    GameStateUnknown,
    FileInUse,
    PermissionDenied,
    DiskFull,
    Network,
    VerifyFailed,
    UnsafePath,
    PackageInvalid,
    Unknown,
};

// The wire name ("diskFull"), which also follows "repair.failure." in message keys.
[[nodiscard]] std::string_view failure_code_name(FailureCode code);
[[nodiscard]] std::optional<FailureCode> failure_code_from_name(std::string_view name);

// The one mapping from errors to codes. forced_disk_full: free space is known to be too small.
[[nodiscard]] FailureCode failure_code(const GameTaskError& error, bool forced_disk_full,
                                       FailureCode code_for_cancelled);
[[nodiscard]] FailureCode io_failure_code(const std::error_code& error, bool forced_disk_full);

}  // namespace zorv::game

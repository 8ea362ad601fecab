/*
 * Pins down how task errors appear to the outside: the text shown to a user, the failure code
 * chosen for each error, and the names under which codes are sent. The tables build errors through
 * their factory functions, many of them around a system error number, and pass them to the
 * formatting and mapping functions. The last test ties the names to the numeric order of the enum.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "game/common/errors.hpp"

namespace zorv::game {
namespace {

// Uses the system category, so the number is an errno value and the message is the platform's own
// text.
std::error_code os_error(int number) { return std::error_code(number, std::system_category()); }

// Errors made from a text show just that text. Those that wrap a system error add its message and
// number, so ENOSPC ends in "(os error 28)".
TEST(GameTaskErrorTest, DisplayTexts) {
    const struct {
        GameTaskError error;
        std::string text;
    } rows[] = {
        {GameTaskError::cancelled(), "cancelled"},
        {GameTaskError::busy(), "another launcher task is using the game folder"},
        {GameTaskError::beta_denied("Beta access denied or expired"), "Beta access denied or expired"},
        {GameTaskError::manifest_invalid("Duplicate manifest path: a"), "Duplicate manifest path: a"},
        {GameTaskError::replace("/g/minecraft/1.8.9.jar", os_error(ETXTBSY)),
         "could not replace /g/minecraft/1.8.9.jar: Text file busy (os error 26)"},
        {GameTaskError::save_download(os_error(ENOSPC)), "could not save the download: No space left on device (os error 28)"},
        {GameTaskError::io(os_error(ENOENT)), "No such file or directory (os error 2)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(fmt_game_task_error(row.error), row.text);
    }
}

TEST(GameTaskErrorTest, EveryErrorMapsToOneFailureCode) {
    const struct {
        const char* name;
        // Most rows use the system category. The last one uses the generic category, so the
        // mapping has to recognise a full disk in either.
        GameTaskError error;
        // Matters only where writing failed: save and io errors become DiskFull when it is set,
        // whatever their number. The busy, verify and replace rows set it to show that it changes
        // nothing there.
        bool forced_disk_full;
        // The same number can give different codes. EACCES from a replace means the target is in
        // use, while from other file work it stays PermissionDenied.
        FailureCode expected;
    } rows[] = {
        {"cancelled takes the caller's code", GameTaskError::cancelled(), false, FailureCode::PermissionDenied},
        {"busy", GameTaskError::busy(), true, FailureCode::Busy},
        {"beta denied", GameTaskError::beta_denied("x"), false, FailureCode::BetaDenied},
        {"beta unavailable", GameTaskError::beta_unavailable("x"), false, FailureCode::BetaUnavailable},
        {"manifest unavailable", GameTaskError::manifest_unavailable("x"), false, FailureCode::ManifestUnavailable},
        {"manifest invalid", GameTaskError::manifest_invalid("x"), false, FailureCode::ManifestInvalid},
        {"platform", GameTaskError::platform_mismatch("x"), false, FailureCode::PlatformMismatch},
        {"unsafe path", GameTaskError::unsafe_path("x"), false, FailureCode::UnsafePath},
        {"verify", GameTaskError::verify("x"), true, FailureCode::VerifyFailed},
        {"an HTTP 404 is a network failure", GameTaskError::http_rejected("x"), false, FailureCode::Network},
        {"network", GameTaskError::network("x"), false, FailureCode::Network},
        {"package", GameTaskError::package_invalid("x"), false, FailureCode::PackageInvalid},
        {"replace refused for permission: the file is in use", GameTaskError::replace("t", os_error(EACCES)), false,
         FailureCode::FileInUse},
        {"replace not permitted", GameTaskError::replace("t", os_error(EPERM)), false, FailureCode::FileInUse},
        {"replace on a full disk", GameTaskError::replace("t", os_error(ENOSPC)), false, FailureCode::DiskFull},
        {"replace ignores the forced flag", GameTaskError::replace("t", os_error(ENOENT)), true, FailureCode::Unknown},
        {"save over quota", GameTaskError::save_download(os_error(EDQUOT)), false, FailureCode::DiskFull},
        {"save with a missing folder", GameTaskError::save_download(os_error(ENOENT)), false, FailureCode::Unknown},
        {"save forced", GameTaskError::save_download(os_error(ENOENT)), true, FailureCode::DiskFull},
        {"io text busy", GameTaskError::io(os_error(ETXTBSY)), false, FailureCode::FileInUse},
        {"io would block", GameTaskError::io(os_error(EAGAIN)), false, FailureCode::FileInUse},
        {"io permission", GameTaskError::io(os_error(EACCES)), false, FailureCode::PermissionDenied},
        {"io forced", GameTaskError::io(os_error(EACCES)), true, FailureCode::DiskFull},
        {"io generic errc", GameTaskError::io(std::make_error_code(std::errc::no_space_on_device)), false, FailureCode::DiskFull},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // PermissionDenied is passed as the caller's code, which only a cancelled error should
        // take. An unmapped error such as a save with ENOENT must give Unknown, so a leaking
        // fallback would show. Names are compared to make failures readable.
        EXPECT_EQ(failure_code_name(failure_code(row.error, row.forced_disk_full, FailureCode::PermissionDenied)),
                  failure_code_name(row.expected));
    }
}

TEST(GameTaskErrorTest, FailureCodeNamesAreTheWireNamesInOrder) {
    // The position in this list is the enum value, so moving or inserting a code fails here. The
    // names go over the wire, and renaming one changes what a receiver sees.
    const std::vector<std::string_view> names = {
        "betaDenied", "betaUnavailable", "manifestUnavailable", "manifestInvalid", "platformMismatch", "busy",
        "gameRunning", "gameStateUnknown", "fileInUse", "permissionDenied", "diskFull", "network",
        "verifyFailed", "unsafePath", "packageInvalid", "unknown"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(failure_code_name(static_cast<FailureCode>(i)), names[i]);
        // Checks the way back too, so a name that was written can be read again as the same code.
        EXPECT_EQ(failure_code_from_name(names[i]), static_cast<FailureCode>(i));
    }
    // The lookup is case-sensitive: only "diskFull" is a name, and an unknown one gives an empty
    // result.
    EXPECT_FALSE(failure_code_from_name("DiskFull"));
}

}  // namespace
}  // namespace zorv::game

// Token protection and the key file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include "accounts/tokens.hpp"
#include "accounts_fixture.hpp"
#include "fs/files.hpp"
#include "testing/testing.hpp"
#include "text/base64.hpp"

namespace zorv::accounts {
namespace {

using zorv::testing::read_file;
using zorv::testing::write_file;

class Tokens : public AccountsTest {};

// Copies exactly as many bytes as the key holds and ignores the rest, so a 33-byte key file gives
// the key of its first 32. The source must be at least that long, because copy_n does not check
// where it ends.
AccountKey key_of(std::string_view bytes) {
    AccountKey key{};
    std::copy_n(bytes.begin(), key.size(), key.begin());
    return key;
}

TEST_F(Tokens, PlainTextComesBackUnchangedProtectedFormsNeedTheirKey) {
    struct Row {
        std::string stored;
        bool is_protected;
        std::optional<std::string> plain;  // none: "account.storageFailure"
        std::string_view cause = {};      // its detail
    };
    // is_protected goes by prefix and version alone: "dpapi:v1:AAAA" counts as protected although
    // it cannot be opened here. An unknown version counts as unprotected, yet unprotect_token
    // still refuses it instead of handing it back as plain text. The row of forty \x07 bytes has a
    // valid shape, 12 of nonce, 12 of ciphertext and 16 of tag, so it fails at the key check.
    // Cutting the 56 base64 characters of forty bytes to 50 breaks the encoding itself, which is
    // damage.
    const Row rows[] = {
        {"M.R3_BAY.abc", false, "M.R3_BAY.abc"},
        {"0", false, "0"},
        {"", false, "0"},
        {"secret-service", false, "secret-service"},
        {"dpapi:v1:AAAA", true, std::nullopt, token_of_another_system},
        {"keyfile:v1:" + text::base64_encode(std::string(40, '\x07')), true, std::nullopt, token_of_another_key},
        {"secret-service:v2:" + text::base64_encode("too short"), true, std::nullopt, token_of_missing_keyring},
        {"keyfile:v1:" + text::base64_encode(std::string(40, 'x')).substr(0, 50), true, std::nullopt, token_damaged},
        {"keyfile:v2:AAAA", false, std::nullopt, token_of_unknown_form},
        {"secret-service:v1:AAAA", false, std::nullopt, token_of_unknown_form},
        {"dpapi:", false, std::nullopt, token_of_unknown_form},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(is_protected_token(row.stored), row.is_protected);
        const auto plain = unprotect_token(row.stored);
        if (row.plain) {
            // Compares the whole result with the text, so an unexpected error fails here as well
            // and needs no check of its own.
            EXPECT_EQ(plain, *row.plain);
        } else {
            ASSERT_FALSE(plain.has_value());
            EXPECT_EQ(plain.error(), storage_failure(row.cause));
        }
    }
}

TEST_F(Tokens, ProtectedTokenIsNonceCiphertextAndTag) {
    // Sizes are counted in bytes, not characters: the second sample is two characters but five
    // bytes of UTF-8.
    for (const std::string& token : std::vector<std::string>{"M.C5_token", "\u00e9\u6f22", std::string(3000, 'z')}) {
        SCOPED_TRACE(token.size());
        const auto stored = protect_token(token);
        ASSERT_TRUE(stored.has_value());
        ASSERT_TRUE(stored->starts_with("keyfile:v1:"));
        // 11 is the length of "keyfile:v1:"; what follows must be strict base64.
        const auto sealed = text::base64_decode_strict(stored->substr(11));
        ASSERT_TRUE(sealed.has_value());
        // The ciphertext is as long as the token, so the ten bytes of "M.C5_token" seal to 12 + 10
        // + 16 = 38.
        EXPECT_EQ(sealed->size(), 12 + token.size() + 16);
        EXPECT_EQ(unprotect_token(*stored), token);
        // Opened with the key file's bytes by the cipher alone: the file is the key.
        EXPECT_EQ(open_token(key_of(read_file(key_file)), *sealed), token);
        EXPECT_NE(protect_token(token), stored) << "a fresh nonce at every sealing";
    }
    // An empty token and "0" are both stored as a bare "0", with no prefix and no sealing, and
    // unprotect_token reads that form back as "0".
    for (const std::string token : {"", "0"}) EXPECT_EQ(protect_token(token), "0");
}

TEST_F(Tokens, AnyChangeToAProtectedTokenIsRefused) {
    const auto stored = protect_token("M.C5_token-value");
    ASSERT_TRUE(stored.has_value());
    const std::string body = stored->substr(11);
    // The sample token has 16 bytes, so this is 44 bytes long: nonce at 0 to 11, ciphertext at 12
    // to 27, tag at 28 to 43. The offsets used in the rows rest on that layout.
    const std::string sealed = *text::base64_decode_strict(body);
    // Flips the lowest bit of one byte and encodes again, so the base64 stays valid and only the
    // check of the tag can notice the change.
    const auto with_byte = [&](std::size_t at) {
        std::string changed = sealed;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        return "keyfile:v1:" + text::base64_encode(changed);
    };
    std::string unpadded = body;
    while (unpadded.ends_with('=')) unpadded.pop_back();
    // Sealed with the real key, so the tag is right and the refusal can only come from looking at
    // the opened text. The protect_token call above needed the key file, so it exists by now.
    const auto not_utf8 = seal_token(key_of(read_file(key_file)), "ok\xFF");
    ASSERT_TRUE(not_utf8.has_value());
    struct Row {
        const char* name;
        std::string stored;
        std::string_view cause;
    };
    // Cutting the tag off leaves 28 bytes, still enough for a nonce and a tag, so the last 16 are
    // taken for the tag and the key check fails. Twelve bytes are too few for both and count as
    // damaged.
    const Row rows[] = {
        {"a bit of the nonce", with_byte(0), token_of_another_key},
        {"a bit of the ciphertext", with_byte(14), token_of_another_key},
        {"a bit of the tag", with_byte(sealed.size() - 1), token_of_another_key},
        {"the tag cut off", "keyfile:v1:" + text::base64_encode(sealed.substr(0, sealed.size() - 16)), token_of_another_key},
        {"only the nonce", "keyfile:v1:" + text::base64_encode(sealed.substr(0, 12)), token_damaged},
        {"padding removed", "keyfile:v1:" + unpadded, token_damaged},
        {"a line break", "keyfile:v1:" + body.substr(0, 8) + "\n" + body.substr(8), token_damaged},
        {"another version", "keyfile:v2:" + body, token_of_unknown_form},
        {"another system's prefix", "dpapi:v1:" + body, token_of_another_system},
        {"the keyring's prefix without a keyring", "secret-service:v2:" + body, token_of_missing_keyring},
        {"plaintext that is not UTF-8", "keyfile:v1:" + text::base64_encode(*not_utf8), token_damaged},
    };
    // 44 bytes encode to 60 characters with one "=". A token one byte longer would seal to 45
    // bytes and need no padding, and the "padding removed" row would then hold the untouched
    // token.
    if (unpadded == body) GTEST_FAIL() << "the sample must need padding";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto opened = unprotect_token(row.stored);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error(), storage_failure(row.cause));
    }
    EXPECT_EQ(unprotect_token(*stored), "M.C5_token-value") << "the untouched token still opens";
}

TEST_F(Tokens, KeyFileIsMadeOnceAndReadByItsFirst32Bytes) {
    struct Row {
        const char* name;
        std::optional<std::string> content;  // none: no file
        bool works;
    };
    const std::string key(32, 'K');
    const Row rows[] = {
        {"missing: made", std::nullopt, true},
        {"31 bytes", key.substr(0, 31), false},
        {"32 bytes", key, true},
        {"33 bytes: the first 32", key + "!", true},
        {"empty", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Takes away what the row before left, so that "missing" really starts without a key file.
        std::filesystem::remove_all(root / "config");
        if (row.content) write_file(key_file, *row.content);
        // The order matters for the missing file: protect_token has to make the key, and
        // keyfile_key then has to find that same one.
        const auto stored = protect_token("token");
        const auto from_file = keyfile_key();
        // A short file, even an empty one, counts as a broken key and not as a missing one. Making
        // a new key over it would lose whatever the old one had sealed.
        if (!row.works) {
            ASSERT_FALSE(stored.has_value());
            EXPECT_EQ(stored.error(), storage_failure("account.key is shorter than its 32 bytes"));
            ASSERT_FALSE(from_file.has_value());
            EXPECT_EQ(from_file.error(), stored.error());
            EXPECT_EQ(read_file(key_file), *row.content) << "an existing key file is never replaced";
            continue;
        }
        ASSERT_TRUE(stored.has_value());
        ASSERT_TRUE(from_file.has_value());
        EXPECT_EQ(unprotect_token(*stored), "token");
        const std::string on_disk = read_file(key_file);
        // A longer file keeps its extra byte on disk: 33 bytes stay 33, though only 32 of them are
        // used.
        EXPECT_EQ(on_disk.size(), row.content ? row.content->size() : 32u);
        EXPECT_EQ(*from_file, key_of(on_disk));
        if (!row.content) {
            EXPECT_EQ(permission_bits(key_file), 0600u);
            EXPECT_EQ(keyfile_key(), from_file) << "read back, not made again";
        }
    }
}

TEST_F(Tokens, AKeyFileThatCannotBeReadIsNeverReplaced) {
    struct Row {
        const char* name;
        std::function<void()> make;
        std::filesystem::file_type type;
        AppError refusal;
    };
    const Row rows[] = {
        {"a folder", [&] { std::filesystem::create_directories(key_file); }, std::filesystem::file_type::directory,
         store_refusal("folder", key_file)},
        {"a pipe nobody writes to",
         [&] {
             std::filesystem::create_directories(key_file.parent_path());
             // Opening a pipe for reading normally blocks until someone writes, so the refusal has
             // to come without such a wait; otherwise the test would hang here.
             ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0);
         },
         std::filesystem::file_type::fifo, store_refusal("notRegularFile", key_file)},
        {"a dangling link",
         [&] {
             std::filesystem::create_directories(key_file.parent_path());
             // The target is relative, so it would lie beside the link in the config folder, which
             // is where the check after the loop looks for it.
             std::filesystem::create_symlink("elsewhere", key_file);
         },
         // Why it could not be opened, not that the new one could not be made.
         std::filesystem::file_type::symlink, key_file_failure(std::make_error_code(std::errc::no_such_file_or_directory))},
        // Its owner knows it, whoever may read it.
        {"another user's key",
         [&] {
             // The content is a full 32-byte key and the mode lets everyone read it, so nothing
             // but the owner is left as a reason to refuse.
             write_file(key_file, std::string(32, 'K'));
             ASSERT_EQ(::chmod(key_file.c_str(), 0644), 0);
             ASSERT_EQ(::chown(key_file.c_str(), 65534, 65534), 0);
         },
         std::filesystem::file_type::regular, store_refusal("anotherUser", key_file)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Skips just this row, with continue instead of GTEST_SKIP, so the rest of the test still
        // counts for ordinary users.
        if (row.refusal == store_refusal("anotherUser", key_file) && ::geteuid() != 0) {
            std::cout << "[ SKIPPED  ] only root can give a file to another user\n";
            continue;
        }
        std::filesystem::remove_all(root / "config");
        row.make();
        const auto key = keyfile_key();
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error(), row.refusal);
        // symlink_status does not follow links. With status a dangling link would be reported as
        // not found, and the row could not tell that the link is still there.
        EXPECT_EQ(std::filesystem::symlink_status(key_file).type(), row.type);
    }
    EXPECT_FALSE(std::filesystem::exists(root / "config" / "elsewhere")) << "nothing made through the link";
    if (::geteuid() == 0) {
        EXPECT_EQ(read_file(key_file), std::string(32, 'K'));
        EXPECT_EQ(permission_bits(key_file), 0644u) << "another user's key is left as it is";
    }
}

TEST_F(Tokens, ANewKeyFileLeavesEarlierTokensUnreadable) {
    const auto stored = protect_token("token");
    ASSERT_TRUE(stored.has_value());
    // With the file gone, unprotect_token makes a fresh key and then fails the tag check with it.
    // The caller therefore hears of another key and not of a missing file, and the 32 bytes on
    // disk afterwards are the new key.
    std::filesystem::remove(key_file);
    const auto opened = unprotect_token(*stored);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), storage_failure(token_of_another_key));
    EXPECT_EQ(read_file(key_file).size(), 32u);
}

}  // namespace
}  // namespace zorv::accounts

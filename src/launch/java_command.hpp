#pragma once

// The game's Java command line, built from the settings, the account and the installed files, and
// the small preparations the launch makes just before it: the game's language, its first settings
// file and the account's pictures where the client looks for them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/account_state.hpp"

namespace zorv::launch {

// The folders of a game root that the command names.
struct GameDirs {
    std::filesystem::path minecraft;  // the game jars
    std::filesystem::path natives;
    std::filesystem::path assets;
    std::filesystem::path game;  // the game's working folder

    [[nodiscard]] static GameDirs of(const std::filesystem::path& game_root);
};

struct GameLanguage {
    std::string code;    // what the client is told: "cn", "cn_tr", "en", "ja"
    std::string locale;  // the game's own: "zh_CN", "zh_TW", "en_US", "ja_JP"
    bool operator==(const GameLanguage&) const = default;
};

// One launch's settings, copied by the caller.
struct LaunchOptions {
    std::string window_title;  // empty: the game's own
    std::vector<std::string> jvm_options;
    std::optional<std::string> server_host;
    std::uint16_t server_port = 0;
    std::int64_t memory_gb = 2;
    std::int64_t width = 0;  // 0: the game's default
    std::int64_t height = 0;
    std::optional<GameLanguage> language;
    std::int64_t theme_id = 0;
    bool fullscreen = false;
    bool tuned_gc = true;
};

// The arguments after the program, in their fixed order. `external_managed` is the synced
// manifest's managedExternalDependencies; the libraries come from the verified receipt.
[[nodiscard]] std::vector<std::string> build_java_command(const GameDirs& dirs, const accounts::Account& account,
                                                          const LaunchOptions& options, bool external_managed,
                                                          const std::vector<std::filesystem::path>& libraries);

// The user's extra Java options: split at white space outside double quotes (the quotes dropped),
// only options beginning with one "-", none that would replace the launcher's heap, classpath,
// library path or main jar, at most 32.
[[nodiscard]] std::vector<std::string> user_jvm_options(std::string_view jvm_args);

// The launcher's language codes the game knows; none for any other text.
[[nodiscard]] std::optional<GameLanguage> game_language(std::string_view launcher_language);

// Creates <game folder>/options.txt holding "lang:<locale>" when there is none: true when it wrote
// it, false when one was already there (never changed), or the I/O error.
[[nodiscard]] std::expected<bool, std::error_code> write_first_game_settings(const std::filesystem::path& game_folder,
                                                                             std::string_view locale);

// Copies the account's cached head and skin pictures to <game folder>/zorv/cache/{head,skin}/
// <name>.png, where the client finds them. Every failure is ignored; a name that is not one plain
// file name copies nothing.
void copy_skin_cache_to_game(std::string_view account_name, const std::filesystem::path& game_folder);

// The command as one line for the launch log; the access token shows as "***".
[[nodiscard]] std::string quote_command_line(const std::filesystem::path& program,
                                             const std::vector<std::string>& args);

}  // namespace zorv::launch

/*
 * Turns the settings, account and paths of one launch into the argument list for the Java process,
 * and holds the helpers that feed or show that list. The caller runs the raw option text through
 * user_jvm_options first, because build_java_command inserts the options it is given without
 * filtering them. quote_command_line later renders the finished list for the log and finds the
 * token by the argument before it. No state is kept between calls.
 */
#include "launch/java_command.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/file_descriptor.hpp"
#include "config/roots.hpp"
#include "fs/files.hpp"
#include "skins/skins.hpp"
#include "text/lossy.hpp"
#include "text/utf8.hpp"

namespace zorv::launch {
namespace {

// Counts kept options, so rejected words do not use up the limit.
constexpr std::size_t max_user_options = 32;
// The cached skin and head pictures are a few kilobytes; a file far larger is not read whole.
constexpr std::uint64_t max_cached_picture_bytes = 16 << 20;

// HotSpot accepts an experimental flag such as G1NewSizePercent only after the unlock flag, so
// that one has to stay first.
constexpr std::array<std::string_view, 6> tuning_options = {
    "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",          "-XX:G1NewSizePercent=20",
    "-XX:G1ReservePercent=20",          "-XX:MaxGCPauseMillis=50", "-XX:G1HeapRegionSize=32M"};

// What only the launcher decides: the heap, the classpath, the native libraries, the main jar.
constexpr std::array<std::string_view, 6> reserved_prefixes = {"-Xmx", "-Xms", "-cp", "-classpath",
                                                               "-Djava.library.path", "-jar"};


// An option that picks a garbage collector of its own (-XX:+UseZGC, -XX:+UseG1GC ...).
bool selects_collector(std::string_view option) { return option.starts_with("-XX:+Use") && option.ends_with("GC"); }

}  // namespace

GameDirs GameDirs::of(const std::filesystem::path& game_root) {
    return GameDirs{game_root / "minecraft", game_root / "natives", game_root / "assets", game_root / "game"};
}

std::vector<std::string> build_java_command(const GameDirs& dirs, const accounts::Account& account,
                                            const LaunchOptions& options, bool external_managed,
                                            const std::vector<std::filesystem::path>& libraries) {
    const bool microsoft = account.kind == accounts::AccountKind::microsoft;
    std::vector<std::string> args = {
        "-Xmx" + std::to_string(options.memory_gb) + "G",
        "-Xms" + std::to_string(options.memory_gb) + "G",
        "-Dzorv.launcher.account=true",
        std::string("-Dzorv.launcher.accountType=") + (microsoft ? "microsoft" : "offline"),
    };
    if (options.language) args.push_back("-Dzorv.launcher.language=" + options.language->code);
    args.push_back("-Dzorv.launcher.theme=" + std::to_string(options.theme_id));
    if (external_managed) args.emplace_back("-Dzorv.external.managed=true");
    // Two different collectors on one command line stop the JVM from starting, so a collector
    // chosen by the user, such as -XX:+UseZGC, drops all six tuning options.
    const bool own_collector = std::ranges::any_of(options.jvm_options, selects_collector);
    if (options.tuned_gc && !own_collector) args.insert(args.end(), tuning_options.begin(), tuning_options.end());
    // User options follow the tuning ones because HotSpot lets the last value of a repeated flag
    // win: -XX:MaxGCPauseMillis=100 here beats the 50 above.
    args.insert(args.end(), options.jvm_options.begin(), options.jvm_options.end());
    args.emplace_back("-Dfml.ignorePatchDiscrepancies=true");
    args.emplace_back("-Dfml.ignoreInvalidMinecraftCertificates=true");
    args.push_back("-Djava.library.path=" + text::path_text(dirs.natives));

    std::string classpath;
    // Each library brings its own trailing colon, so an empty list still gives a well-formed path.
    // Java searches from left to right, so a class found in a library hides the same class in the
    // two jars.
    for (const auto& library : libraries) classpath += text::path_text(library) + ":";
    classpath += text::path_text(dirs.minecraft / "1.8.9.jar") + ":" + text::path_text(dirs.minecraft / "ZorvClient_special.jar");
    args.emplace_back("-cp");
    args.push_back(std::move(classpath));
    // The main class divides the list: what stands before it is read by the JVM, what follows goes
    // to the game.
    args.emplace_back("net.minecraft.launchwrapper.Launch");

    std::string uuid = account.uuid;
    std::erase(uuid, '-');
    // An absent uuid is passed as "0"; otherwise the dashes go, so 12ab-34cd becomes 12ab34cd.
    const bool no_uuid = account.uuid.empty() || account.uuid == "0";
    // The token must directly follow "--accessToken", since quote_command_line masks by that
    // neighbour.
    const std::vector<std::string> game_args = {
        "--accessToken", account.access_token.empty() ? "0" : account.access_token,
        "--version",     "1.8.9",
        "--username",    account.name,
        "--uuid",        no_uuid ? "0" : uuid,
        "--gameDir",     text::path_text(dirs.game),
        "--assetsDir",   text::path_text(dirs.assets),
        "--assetIndex",  "1.8",
        "--tweakClass",  "me.tarnwick.zorv.injection.mixin.ZorvTweaker",
    };
    args.insert(args.end(), game_args.begin(), game_args.end());
    // One side alone is not passed on: 1280 by 0 adds neither option.
    if (options.width > 0 && options.height > 0) {
        args.insert(args.end(), {"--width", std::to_string(options.width), "--height", std::to_string(options.height)});
    }
    if (options.fullscreen) args.emplace_back("--fullscreen");
    if (options.server_host)
        args.insert(args.end(), {"--server", *options.server_host, "--port", std::to_string(options.server_port)});
    if (!options.window_title.empty()) args.insert(args.end(), {"--windowTitle", options.window_title});
    return args;
}

std::vector<std::string> user_jvm_options(std::string_view jvm_args) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    // next_scalar moves `at` on, and the bytes it passed over are copied as they were. The text
    // -Da="x y" -Xss1M gives the two tokens -Da=x y and -Xss1M; an unclosed quote takes in the
    // rest of the text.
    for (std::size_t at = 0; at < jvm_args.size();) {
        const std::size_t start = at;
        const char32_t c = text::next_scalar(jvm_args, at);
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && text::is_whitespace(c)) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else {
            current.append(jvm_args.substr(start, at - start));
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));

    std::vector<std::string> kept;
    for (std::string& token : tokens) {
        if (kept.size() == max_user_options) break;
        // A value written as its own word goes as well: of "-cp my.jar", the second word fails
        // here and the first at the reserved prefixes.
        if (!token.starts_with('-') || token.starts_with("--")) continue;
        if (std::ranges::any_of(reserved_prefixes, [&](std::string_view prefix) { return token.starts_with(prefix); }))
            continue;
        kept.push_back(std::move(token));
    }
    return kept;
}

std::optional<GameLanguage> game_language(std::string_view launcher_language) {
    if (launcher_language == "zh_cn") return GameLanguage{"cn", "zh_CN"};
    if (launcher_language == "zh_tw") return GameLanguage{"cn_tr", "zh_TW"};
    if (launcher_language == "en_us") return GameLanguage{"en", "en_US"};
    if (launcher_language == "ja_jp") return GameLanguage{"ja", "ja_JP"};
    return std::nullopt;
}

std::expected<bool, std::error_code> write_first_game_settings(const std::filesystem::path& game_folder,
                                                               std::string_view locale) {
    return fs::write_file_if_missing(game_folder / "options.txt", "lang:" + std::string(locale) + "\n");
}

void copy_skin_cache_to_game(std::string_view account_name, const std::filesystem::path& game_folder) {
    // The name becomes part of a path that is read and one that is written, so it is checked
    // before either is built.
    if (!skins::is_picture_name(account_name)) return;
    const std::string file_name = std::string(account_name) + ".png";
    for (const std::string_view folder : {"head", "skin"}) {
        const auto picture = fs::read_file_limited(config::cache_dir() / folder / file_name, max_cached_picture_bytes);
        if (!picture) continue;
        // Whole, under the store rule: another user's file, or what is no file, stays as it is.
        static_cast<void>(fs::write_file_atomic(game_folder / "zorv" / "cache" / folder / file_name, *picture));
    }
}

std::string quote_command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::string out = text::path_text(program);
    for (std::size_t i = 0; i < args.size(); ++i) {
        out += ' ';
        // Comes before the test for spaces, so that the token never reaches the branches that
        // print an argument.
        if (i > 0 && args[i - 1] == "--accessToken") {
            out += "***";
        } else if (args[i].find(' ') != std::string::npos) {
            out += '"';
            for (const char c : args[i]) {
                if (c == '"') out += '\\';
                out += c;
            }
            out += '"';
        } else {
            out += args[i];
        }
    }
    return out;
}

}  // namespace zorv::launch

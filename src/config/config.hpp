#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fs/files.hpp"

namespace zorv::config {

// The launcher settings: one flat record, members named and ordered as their JSON keys.
struct Config {
    std::string gameWindowTitle;
    std::int64_t memoryGb = 2;
    std::int64_t themeId = 0;
    std::int64_t glassStrength = 70;
    std::string language;
    std::string gameRoot;
    std::string gameChannel = "stable";
    std::string launcherChannel = "stable";
    std::string avatarAction = "idle";
    std::int64_t windowWidth = 0;
    std::int64_t windowHeight = 0;
    bool fullscreen = false;
    std::string jvmArgs;
    bool sceneDaylight = true;
    double backdropFootX = 0.625;
    double backdropFootY = 0.78;
    bool lowSpec = false;
    bool capeAccent = false;
    bool siteScene = true;
    bool tunedGc = true;
    bool welcomed = false;

    // `Config::default` (a keyword in C++).
    [[nodiscard]] static Config defaults() { return Config{}; }

    // Repairs every key in place into its allowed range; never fails.
    void sanitize();

    // The compact JSON object (keys in the order above), as replies carry it.
    [[nodiscard]] nlohmann::ordered_json to_json() const;

    bool operator==(const Config&) const = default;
};

// The form of Config.json: "{" and "}" alone on their lines, one two-space-indented key per line,
// no line break at the end.
[[nodiscard]] std::string to_pretty_json(const Config& config);

enum class ConfigErrorKind {
    invalid_json,   // not one JSON value, or trailing text
    duplicate_key,  // a key repeated anywhere in the text
    not_object,
    wrong_type,     // `key` holds a value of the wrong JSON type (null included) or out of range
};

struct ConfigReadError {
    ConfigErrorKind kind;
    std::string key;  // for wrong_type
    std::string description;
};

// Reads a record: unknown keys are skipped, absent keys take their default, and any mistyped
// value refuses the whole record. Not sanitised.
[[nodiscard]] std::expected<Config, ConfigReadError> read_config(const nlohmann::json& value);

// The same from the bytes of a file or message (invalid UTF-8 read as U+FFFD).
[[nodiscard]] std::expected<Config, ConfigReadError> parse_config(std::string_view bytes);

[[nodiscard]] std::filesystem::path config_file_path();

// Config.json as start-up reads it: the sanitised record, or the defaults when the file is
// missing, unreadable or damaged in any way. Never writes the file.
[[nodiscard]] Config load_config_file();

// Writes the pretty form to config_file_path, creating the config folder when needed. A file
// there that cannot be read is not replaced (its error); a damaged one is kept aside first.
[[nodiscard]] fs::IoStatus save_config_file(const Config& config);

}  // namespace zorv::config

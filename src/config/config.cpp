/*
 * Converts the launcher settings between the Config record, its JSON form and Config.json on disk.
 * Loading runs from the bytes through parse_config to read_config, which checks JSON types, and
 * then through sanitize, which repairs values. Saving writes the record as it is given, without
 * sanitizing it. The keys are listed in both to_json and read_config, and the two lists must stay
 * in step: a key written but not read would fall back to its default at the next load.
 */
#include "config/config.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "config/roots.hpp"
#include "fs/store.hpp"
#include "text/json_reader.hpp"
#include "text/lossy.hpp"
#include "text/utf8.hpp"

namespace zorv::config {
namespace {

using json = nlohmann::json;

// Config.json is a few hundred bytes; anything far larger is not ours.
constexpr std::uint64_t max_config_file_bytes = 1 << 20;

// Compared exactly, case included. An unlisted language is cleared by sanitize, while an unlisted
// avatar action becomes "idle".
constexpr std::array<std::string_view, 4> languages = {"zh_cn", "zh_tw", "en_us", "ja_jp"};
constexpr std::array<std::string_view, 14> avatar_actions = {
    "idle", "walk", "run", "wave", "cheer", "dance", "crouch",
    "sit", "rummage", "hit", "swim", "fly", "flaunt", "elytra"};

template <std::size_t N>
bool is_one_of(const std::string& value, const std::array<std::string_view, N>& allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}


// Counts characters instead of bytes, so a cut does not split a multi-byte one. The result owns
// its text, which lets sanitize assign it back to the field the view was taken from.
std::string first_scalars(std::string_view value, std::size_t count) {
    return std::string(text::take_scalars(value, count));
}

// NaN has to be caught first, because std::clamp would hand it back unchanged. Infinities take the
// fallback too, while a finite 1.2 becomes 0.95.
double clamp_foot(double value, double fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, 0.05, 0.95);
}

// Reads each key by its JSON type; the first mistyped key decides the error.
class RecordReader {
public:
    explicit RecordReader(const json& object) : object_(object) {}

    // Set at most once; read_config looks at it after the last key.
    std::optional<ConfigReadError> error;

    void text(const char* key, std::string& field) {
        read(key, [&](const json& value) {
            if (!value.is_string()) return false;
            field = value.get<std::string>();
            return true;
        });
    }
    // The check has to come before the get, which would convert a fraction or an oversized number
    // silently instead of refusing it.
    void integer(const char* key, std::int64_t& field) {
        read(key, [&](const json& value) {
            if (!text::is_json_i64(value)) return false;
            field = value.get<std::int64_t>();
            return true;
        });
    }
    // Takes whole numbers as well, so a 1 in the file is read as 1.0.
    void number(const char* key, double& field) {
        read(key, [&](const json& value) {
            if (!value.is_number()) return false;
            field = value.get<double>();
            return true;
        });
    }
    void boolean(const char* key, bool& field) {
        read(key, [&](const json& value) {
            if (!value.is_boolean()) return false;
            field = value.get<bool>();
            return true;
        });
    }

private:
    // Only a reference, so the JSON object must outlive the reader.
    const json& object_;

    // Once an error is set, later calls return at once, so the order of calls in read_config, not
    // the order in the file, picks the reported key. An absent key leaves the field as it was,
    // which is how defaults survive.
    template <typename Take>
    void read(const char* key, Take take) {
        if (error) return;
        const auto found = object_.find(key);
        if (found == object_.end()) return;
        // `take` returns false without touching the field. A string under memoryGb gives "wrong
        // type for memoryGb: string".
        if (!take(*found))
            error = ConfigReadError{ConfigErrorKind::wrong_type, key,
                                    std::string("wrong type for ") + key + ": " + found->type_name()};
    }
};

}  // namespace

void Config::sanitize() {
    gameWindowTitle = first_scalars(text::trim_whitespace(gameWindowTitle), 64);
    if (memoryGb < 1) memoryGb = 1;
    if (memoryGb > 8) memoryGb = 8;
    // An unknown theme goes back to 0 and not to the nearest id: 9 becomes 0, not 6.
    if (themeId < 0 || themeId > 6) themeId = 0;
    // The type is spelled out because the field is 64-bit and the limits are plain int, so
    // deduction would fail.
    glassStrength = std::clamp<std::int64_t>(glassStrength, 0, 200);
    if (!is_one_of(language, languages)) language.clear();
    gameRoot = text::trimmed(gameRoot);
    // A relative folder is cleared, and game_root_for then takes the default game folder.
    if (!gameRoot.starts_with('/')) gameRoot.clear();
    if (gameChannel != "stable" && gameChannel != "beta") gameChannel = "stable";
    if (launcherChannel != "stable" && launcherChannel != "beta") launcherChannel = "stable";
    if (!is_one_of(avatarAction, avatar_actions)) avatarAction = "idle";

    // The pair is either both 0 (the game's default) or both within their ranges.
    windowWidth = windowWidth <= 0 ? 0 : std::clamp<std::int64_t>(windowWidth, 320, 7680);
    // The width is settled first because a zero on either side clears both: 1280 by 0 ends as 0 by
    // 0, while 100 by 100 becomes 320 by 240.
    if (windowHeight <= 0 || windowWidth == 0) {
        windowWidth = 0;
        windowHeight = 0;
    } else {
        windowHeight = std::clamp<std::int64_t>(windowHeight, 240, 4320);
    }

    // Control characters go first, so blanks behind them are still trimmed and they do not use up
    // the 512 characters.
    jvmArgs = first_scalars(text::trim_whitespace(text::remove_control_characters(jvmArgs)), 512);
    // The fallbacks repeat the member defaults in config.hpp and have to change together with
    // them.
    backdropFootX = clamp_foot(backdropFootX, 0.625);
    backdropFootY = clamp_foot(backdropFootY, 0.78);
}

// ordered_json keeps insertion order, so the order of these lines is the order of keys in the
// file.
nlohmann::ordered_json Config::to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["gameWindowTitle"] = gameWindowTitle;
    out["memoryGb"] = memoryGb;
    out["themeId"] = themeId;
    out["glassStrength"] = glassStrength;
    out["language"] = language;
    out["gameRoot"] = gameRoot;
    out["gameChannel"] = gameChannel;
    out["launcherChannel"] = launcherChannel;
    out["avatarAction"] = avatarAction;
    out["windowWidth"] = windowWidth;
    out["windowHeight"] = windowHeight;
    out["fullscreen"] = fullscreen;
    out["jvmArgs"] = jvmArgs;
    out["sceneDaylight"] = sceneDaylight;
    out["backdropFootX"] = backdropFootX;
    out["backdropFootY"] = backdropFootY;
    out["lowSpec"] = lowSpec;
    out["capeAccent"] = capeAccent;
    out["siteScene"] = siteScene;
    out["tunedGc"] = tunedGc;
    out["welcomed"] = welcomed;
    return out;
}

std::string to_pretty_json(const Config& config) {
    // With `replace`, invalid UTF-8 in a string is written as U+FFFD; the default handler would
    // throw. The `false` leaves non-ASCII text unescaped.
    return config.to_json().dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<Config, ConfigReadError> read_config(const json& value) {
    if (!value.is_object())
        return std::unexpected(ConfigReadError{ConfigErrorKind::not_object, {}, "settings are not a JSON object"});
    Config config;
    RecordReader reader(value);
    reader.text("gameWindowTitle", config.gameWindowTitle);
    reader.integer("memoryGb", config.memoryGb);
    reader.integer("themeId", config.themeId);
    reader.integer("glassStrength", config.glassStrength);
    reader.text("language", config.language);
    reader.text("gameRoot", config.gameRoot);
    reader.text("gameChannel", config.gameChannel);
    reader.text("launcherChannel", config.launcherChannel);
    reader.text("avatarAction", config.avatarAction);
    reader.integer("windowWidth", config.windowWidth);
    reader.integer("windowHeight", config.windowHeight);
    reader.boolean("fullscreen", config.fullscreen);
    reader.text("jvmArgs", config.jvmArgs);
    reader.boolean("sceneDaylight", config.sceneDaylight);
    reader.number("backdropFootX", config.backdropFootX);
    reader.number("backdropFootY", config.backdropFootY);
    reader.boolean("lowSpec", config.lowSpec);
    reader.boolean("capeAccent", config.capeAccent);
    reader.boolean("siteScene", config.siteScene);
    reader.boolean("tunedGc", config.tunedGc);
    reader.boolean("welcomed", config.welcomed);
    // One mistyped key discards the values already read, so no half-filled record gets out.
    if (reader.error) return std::unexpected(std::move(*reader.error));
    return config;
}

std::expected<Config, ConfigReadError> parse_config(std::string_view bytes) {
    auto value = text::parse_json_strict(bytes);
    if (!value) {
        // A repeated key keeps its own kind; every other parse error is reported as invalid_json.
        const auto kind = value.error().kind == text::JsonErrorKind::duplicate_key ? ConfigErrorKind::duplicate_key
                                                                                   : ConfigErrorKind::invalid_json;
        return std::unexpected(ConfigReadError{kind, {}, std::move(value.error().description)});
    }
    return read_config(*value);
}

std::filesystem::path config_file_path() { return config::config_dir() / "Config.json"; }

Config load_config_file() {
    const auto bytes = fs::read_file_limited(config_file_path(), max_config_file_bytes);
    if (!bytes) return Config::defaults();
    // There is no partial recovery: a single mistyped key loads the defaults for all settings.
    Config config = parse_config(*bytes).value_or(Config::defaults());
    config.sanitize();
    return config;
}

fs::IoStatus save_config_file(const Config& config) {
    fs::StoreFile file = fs::read_store_file(config_file_path(), max_config_file_bytes);
    // A file can be readable and still not hold settings, for instance with a mistyped key. Values
    // merely out of range do not count as damage, since parse_config does not sanitize.
    if (file.usable() && !parse_config(file.text)) file.state = fs::StoreFile::State::damaged;
    return fs::replace_store_file(config_file_path(), file, to_pretty_json(config));
}

}  // namespace zorv::config

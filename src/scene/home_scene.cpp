/*
 * Gives the page the home scene as JSON with its photo embedded as a data URL, or null.
 * load_home_scene fetches the feed, scene_from_feed turns it into a SceneInfo, and store_scene
 * brings the cache up to date before the photo is attached from there. The cache folder is the
 * shared state: scene.json describes the scene, and the photo lies beside it under a name made of
 * id and revision. When the network or the answer fails, the cached scene is given instead; when
 * the server has no current scene, the cache is cleared.
 */
#include "scene/home_scene.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "config/roots.hpp"
#include "fs/files.hpp"
#include "community/client.hpp"
#include "text/base64.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"

namespace zorv::scene {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The feed's action is kept just when it is in this list. The count has to match the names: one
// set too high leaves empty entries at the end, which an empty action would match.
constexpr std::array<std::string_view, 14> actions = {"idle",   "walk", "run",     "wave", "cheer", "dance",  "crouch",
                                                      "sit",    "rummage", "hit",  "swim", "fly",   "flaunt", "elytra"};
constexpr std::array<std::string_view, 3> photo_types = {"image/jpeg", "image/png", "image/webp"};

bool is_photo_type(std::string_view type) { return std::ranges::find(photo_types, type) != photo_types.end(); }

// Unsigned values are tested first, because the JSON library counts them as integers too and one
// above the signed range would come out wrong through int64. Numbers with a fraction part, even
// 3.0, give none.
std::optional<std::uint64_t> non_negative_integer(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

// ---- End time --------------------------------------------------------------------------------

std::optional<std::int64_t> read_integer(std::string_view text) {
    // from_chars takes no plus sign, so one is removed here; a sign still in front after that is
    // refused, which rules out "-5" and "+-5".
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be used up, so "12a" is refused, as is a number too large for 64 bits.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> read_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    double value = 0;
    // The fixed format stops at an exponent, so "1e3" leaves characters over and is refused, while
    // "59.5" is read.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Days from 1970-01-01 of a proleptic Gregorian date; months and days outside their ranges roll
// over into the neighbouring ones.
__int128 days_from_civil(__int128 year, __int128 month, __int128 day) {
    // The 128-bit type leaves room for a year anywhere in the 64-bit range, which times 365 would
    // overflow 64 bits.
    const __int128 month0 = month - 1;
    // Division rounding down, where C++ rounds toward zero. Month 14 has month0 13 and carry 1,
    // giving February of the next year; month 0 has month0 -1 and carry -1, giving December of the
    // year before.
    const __int128 carry = month0 >= 0 ? month0 / 12 : -((11 - month0) / 12);
    year += carry;
    month = month0 - carry * 12 + 1;
    // Years are counted from March, so the leap day comes last and the month lengths before it
    // follow one formula.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years, or 146097 days, after which the calendar repeats. The shift by 399
    // makes negative years round down as well.
    const __int128 era = (year >= 0 ? year : year - 399) / 400;
    const __int128 year_of_era = year - era * 400;
    // With March as 0, this gives the days before the month: 0 for March, 31 for April, 61 for
    // May.
    const __int128 day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const __int128 day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 719468 is the distance from 0000-03-01 to 1970-01-01. For 1970-01-01 the year becomes 1969,
    // so era 4 gives 584388 and the day of era is 135080; together they make 719468, and the
    // result is 0. The day is simply added, which is how day 32 rolls over.
    return era * 146097 + day_of_era - 719468 + (day - 1);
}

// Reads an ISO-like date and time into milliseconds since 1970. "2024-01-01T02:00:00+02:00" has
// day 19723, less two hours of offset and plus two of clock time, giving 1704067200000. Date,
// hours and minutes are required; seconds and zone may be left out.
std::optional<std::uint64_t> end_time_from_text(std::string_view text) {
    const auto t = text.find('T');
    if (t == std::string_view::npos) return std::nullopt;
    const std::string_view date = text.substr(0, t);
    std::string_view time = text.substr(t + 1);

    std::array<std::int64_t, 3> ymd{};
    std::string_view rest = date;
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            const auto dash = rest.find('-');
            if (dash == std::string_view::npos) return std::nullopt;
            rest.remove_prefix(dash + 1);
        }
        // A piece runs to the next dash or the end. An empty piece fails in read_integer, so a
        // date that starts with a minus sign is refused.
        const auto piece = rest.substr(0, rest.find('-'));
        auto value = read_integer(piece);
        if (!value) return std::nullopt;
        ymd[i] = *value;
    }

    // Stays 0 for "Z" and for a time with no zone, which is thus read as UTC.
    double offset_seconds = 0;
    if (!time.empty() && time.back() == 'Z') {
        time.remove_suffix(1);
    } else if (const auto sign = time.find_last_of("+-"); sign != std::string_view::npos) {
        // The zone's minutes may be missing: "+05" counts as five hours. "+05:30" gives 5 * 3600 +
        // 30 * 60 = 19800 seconds, which is subtracted below, as local time runs ahead of UTC
        // there.
        const std::string_view zone = time.substr(sign + 1);
        const auto colon = zone.find(':');
        const auto hours = read_integer(zone.substr(0, colon));
        const auto minutes = colon == std::string_view::npos ? std::optional<std::int64_t>(0)
                                                             : read_integer(zone.substr(colon + 1));
        if (!hours || !minutes) return std::nullopt;
        const double offset = static_cast<double>(*hours) * 3600 + static_cast<double>(*minutes) * 60;
        offset_seconds = time[sign] == '+' ? offset : -offset;
        time = time.substr(0, sign);
    }

    const auto first = time.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const auto hours = read_integer(time.substr(0, first));
    std::string_view after = time.substr(first + 1);
    const auto second = after.find(':');
    const auto minutes = read_integer(after.substr(0, second));
    // Seconds default to 0, so "12:30" is a full time; if a second colon is there, a number must
    // follow it.
    std::optional<double> seconds = 0.0;
    if (second != std::string_view::npos) {
        after.remove_prefix(second + 1);
        seconds = read_decimal(after.substr(0, after.find(':')));
    }
    if (!hours || !minutes || !seconds) return std::nullopt;

    const double days = static_cast<double>(days_from_civil(ymd[0], ymd[1], ymd[2]));
    const double total = days * 86400 + static_cast<double>(*hours) * 3600 + static_cast<double>(*minutes) * 60 +
                         *seconds - offset_seconds;
    const double millis = total * 1000;
    // Written as a negation so that NaN, for which the comparison is false, is refused together
    // with times before 1970.
    if (!(millis >= 0)) return std::nullopt;
    // The bound is 2^64. Converting a double that large to uint64 is undefined, so the result
    // stops at the largest value, in effect an end that does not come.
    if (millis >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(millis);
}

// ---- Picture headers -------------------------------------------------------------------------

std::uint32_t big_endian(std::string_view bytes, std::size_t at, std::size_t count) {
    // The caller makes sure that at + count lies within the bytes and that count is at most 4. The
    // cast to unsigned char matters where char is signed: a byte such as 0x80 would otherwise
    // spread ones over the higher bits. The bytes 07 80 give 1920.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    // Goes from the last byte to the first, so the last ends up highest: 80 07 gives 1920.
    for (std::size_t i = count; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::optional<PictureSize> jpeg_size(std::string_view bytes) {
    // Starts past the two-byte start marker that picture_size has matched, then goes from segment
    // to segment until a frame header gives the size.
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // These markers stand alone, with no length field after them; reading one would take the
        // next marker's bytes for a length.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::uint32_t length = big_endian(bytes, at + 2, 2);
        // The length counts its own two bytes, so a smaller value is malformed.
        if (length < 2) return std::nullopt;
        // C0 to CF are the frame headers except C4, C8 and CC, which lie in the range but carry no
        // picture size.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Height and width lie at offsets 5 to 8, past the four bytes the loop condition
            // vouches for. Height comes first in the file, hence the swapped offsets below.
            if (at + 9 > bytes.size()) return std::nullopt;
            return PictureSize{big_endian(bytes, at + 7, 2), big_endian(bytes, at + 5, 2)};
        }
        // Two marker bytes plus the length: a segment at 2 with length 16 puts the next marker at
        // 20.
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<PictureSize> webp_size(std::string_view bytes) {
    // Covers the furthest byte read by the three branches, so none of them needs a check of its
    // own.
    if (bytes.size() < 30) return std::nullopt;
    const std::string_view chunk = bytes.substr(12, 4);
    // The extended header stores each side less one in three bytes: 7F 07 00 is 1919, so the width
    // is 1920.
    if (chunk == "VP8X") return PictureSize{little_endian(bytes, 24, 3) + 1, little_endian(bytes, 27, 3) + 1};
    if (chunk == "VP8L") {
        if (static_cast<unsigned char>(bytes[20]) != 0x2F) return std::nullopt;
        // Lossless files pack both sides, less one, into 14 bits each: width in the low bits,
        // height right above.
        const std::uint32_t bits = little_endian(bytes, 21, 4);
        return PictureSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (chunk == "VP8 ") {
        if (bytes.substr(23, 3) != "\x9D\x01\x2A") return std::nullopt;
        // The top two bits of each 16-bit field hold a scaling hint, not size, so the mask removes
        // them. Here the sides are stored as they are, without the minus one.
        return PictureSize{little_endian(bytes, 26, 2) & 0x3FFF, little_endian(bytes, 28, 2) & 0x3FFF};
    }
    return std::nullopt;
}

// ---- Cache -----------------------------------------------------------------------------------

std::uint64_t now_millis() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

ordered_json optional_text(const std::optional<std::string>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

bool write_scene_json(const SceneInfo& scene) {
    SceneInfo stored = scene;
    // The photo has its own file. Left in, its data URL would also swell scene.json, which
    // read_cached_scene reads under the feed's size limit.
    stored.photo.reset();
    return fs::write_file_atomic(scene_json_path(), scene_to_json(stored).dump()).has_value();
}

// The photo's content type without parameters, when it is one of the three kinds.
bool is_picture_type(std::string_view content_type) {
    std::string_view type = content_type.substr(0, content_type.find(';'));
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    return is_photo_type(type);
}

bool photo_fits(std::string_view bytes) {
    const auto size = picture_size(bytes);
    // Checks the header's claimed size, not decoded pixels. A side of 0 is refused, and the
    // product is taken in 64 bits since two 32-bit sides could overflow.
    return size && size->width > 0 && size->height > 0 && size->width <= scene_photo_max_side &&
           size->height <= scene_photo_max_side &&
           std::uint64_t{size->width} * size->height <= scene_photo_max_pixels;
}

// Steps 9 to 11: the photo once per id and revision, then scene.json. False on any failure.
bool store_scene(const SceneInfo& scene) {
    std::error_code error;
    // A file for this id and revision means the photo is already stored, so the download is
    // skipped and just scene.json is rewritten, as the caption or end time may have changed.
    if (!std::filesystem::is_regular_file(scene_photo_path(scene), error)) {
        if (!community::check_id(scene.id)) return false;
        const std::string url = community::web_api_base() + "/launcher/scenes/" + scene.id +
                                "/photo?rev=" + std::to_string(scene.revision);
        auto answer = community::http_get(url, "image/*", scene_photo_limit);
        if (!answer || answer->status < 200 || answer->status > 299) return false;
        if (!is_picture_type(answer->content_type) || !photo_fits(answer->body)) return false;
        // Comes after the checks on the download, so a failed or unfit photo leaves the former
        // scene usable. It removes the whole folder, which is why the folder is made again next.
        clear_scene_cache();
        std::filesystem::create_directories(scene_cache_dir(), error);
        if (error) return false;
        if (!fs::write_file_atomic(scene_photo_path(scene), answer->body)) return false;
    }
    // Written last, so that scene.json does not name a photo before that photo is stored.
    return write_scene_json(scene);
}

ordered_json reply(const std::optional<SceneInfo>& scene) {
    return scene ? scene_to_json(*scene) : ordered_json(nullptr);
}

}  // namespace

std::optional<std::uint64_t> scene_end_time(const json& value) {
    if (value.is_number_integer()) return non_negative_integer(value);
    if (value.is_string()) return end_time_from_text(value.get_ref<const std::string&>());
    return std::nullopt;
}

// Lenient about details and strict about the essentials: a missing or refused id, or a photo type
// outside the list, rejects the scene, while a bad revision, foot position, action or caption
// falls back to a default or is left out.
std::optional<SceneInfo> scene_from_feed(const json& feed) {
    if (!feed.is_object()) return std::nullopt;
    const auto found = feed.find("scene");
    if (found == feed.end() || !found->is_object()) return std::nullopt;
    const json& scene = *found;
    const auto member = [&scene](const char* key) -> const json* {
        const auto it = scene.find(key);
        return it == scene.end() ? nullptr : &*it;
    };

    SceneInfo info;
    const json* id = member("id");
    if (!id || !id->is_string() || !community::check_id(id->get_ref<const std::string&>())) return std::nullopt;
    info.id = id->get<std::string>();
    if (const json* type = member("photoType"); type && type->is_string()) {
        if (!is_photo_type(type->get_ref<const std::string&>())) return std::nullopt;
        info.photo_type = type->get<std::string>();
    }
    // The revision is part of the photo's file name and address; one that is not a non-negative
    // integer counts as 1.
    if (const json* revision = member("revision")) info.revision = non_negative_integer(*revision).value_or(1);
    const auto foot = [&](const char* key, double fallback) {
        const json* value = member(key);
        if (!value || !value->is_number()) return fallback;
        const double number = value->get<double>();
        // Keeps the point off the picture's edges: 0.99 becomes 0.95 and -1 becomes 0.05. A
        // missing or non-numeric value takes the fallback instead.
        return std::isfinite(number) ? std::clamp(number, 0.05, 0.95) : fallback;
    };
    info.foot_x = foot("footX", 0.625);
    info.foot_y = foot("footY", 0.78);
    if (const json* action = member("action"); action && action->is_string() &&
                                               std::ranges::find(actions, action->get_ref<const std::string&>()) !=
                                                   actions.end())
        info.action = action->get<std::string>();
    if (const json* caption = member("caption"); caption && caption->is_string()) {
        const std::string clean = text::remove_control_characters(caption->get_ref<const std::string&>());
        // Cut by Unicode scalars, not bytes, so a character is not split. Trimming just decides
        // whether the caption is blank; the kept text retains its spaces.
        const std::string kept(text::take_scalars(clean, 40));
        if (!text::trim_whitespace(kept).empty()) info.caption = kept;
    }
    // An end that can't be read gives none, which scene_is_current takes as a scene without an
    // end.
    if (const json* ends = member("endsAt")) info.ends_at = scene_end_time(*ends);
    return info;
}

// Serves both scene.json and the page's reply, so its keys must match those scene_from_cache_json
// reads. Missing values are written as null, but the photo's key is left out when there is none.
ordered_json scene_to_json(const SceneInfo& scene) {
    ordered_json out = ordered_json::object();
    out["id"] = scene.id;
    out["revision"] = scene.revision;
    out["endsAt"] = scene.ends_at ? ordered_json(*scene.ends_at) : ordered_json(nullptr);
    out["footX"] = scene.foot_x;
    out["footY"] = scene.foot_y;
    out["action"] = optional_text(scene.action);
    out["caption"] = optional_text(scene.caption);
    out["photoType"] = scene.photo_type;
    if (scene.photo) out["photo"] = *scene.photo;
    return out;
}

// Stricter than the feed reader, as it reads what scene_to_json wrote: a required member that is
// missing or of the wrong type rejects the entry, and no defaults are filled in.
std::optional<SceneInfo> scene_from_cache_json(const json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto get = [&value](const char* key) -> const json* {
        const auto it = value.find(key);
        return it == value.end() ? nullptr : &*it;
    };
    const json* id = get("id");
    const json* revision = get("revision");
    const json* foot_x = get("footX");
    const json* foot_y = get("footY");
    const json* type = get("photoType");
    if (!id || !id->is_string() || !community::check_id(id->get_ref<const std::string&>())) return std::nullopt;
    if (!revision || !non_negative_integer(*revision)) return std::nullopt;
    if (!foot_x || !foot_x->is_number() || !foot_y || !foot_y->is_number()) return std::nullopt;
    if (!type || !type->is_string() || !is_photo_type(type->get_ref<const std::string&>())) return std::nullopt;
    SceneInfo scene;
    scene.id = id->get<std::string>();
    scene.revision = *non_negative_integer(*revision);
    scene.foot_x = foot_x->get<double>();
    scene.foot_y = foot_y->get<double>();
    scene.photo_type = type->get<std::string>();
    // True means the field may stand, set or left empty for an absent or null member; false means
    // the member is there with another type.
    const auto text_or_null = [&](const char* key, std::optional<std::string>& field) {
        const json* member = get(key);
        if (!member || member->is_null()) return true;
        if (!member->is_string()) return false;
        field = member->get<std::string>();
        return true;
    };
    if (!text_or_null("action", scene.action) || !text_or_null("caption", scene.caption)) return std::nullopt;
    if (const json* ends = get("endsAt"); ends && !ends->is_null()) {
        scene.ends_at = non_negative_integer(*ends);
        if (!scene.ends_at) return std::nullopt;
    }
    return scene;
}

// Goes by the leading bytes, whatever content type was declared. The length tests cover the reads
// made here; the JPEG and WebP readers check the rest themselves.
std::optional<PictureSize> picture_size(std::string_view bytes) {
    if (bytes.size() >= 24 && bytes.starts_with("\x89PNG\r\n\x1A\n") && bytes.substr(12, 4) == "IHDR")
        return PictureSize{big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
    if (bytes.size() >= 4 && bytes.starts_with("\xFF\xD8\xFF")) return jpeg_size(bytes);
    if (bytes.size() >= 16 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return webp_size(bytes);
    return std::nullopt;
}

// The end is exclusive: a scene whose end equals the present millisecond is over.
bool scene_is_current(std::optional<std::uint64_t> ends_at) { return !ends_at || *ends_at > now_millis(); }

std::filesystem::path scene_cache_dir() { return config::cache_dir() / "scene"; }
std::filesystem::path scene_json_path() { return scene_cache_dir() / "scene.json"; }
std::filesystem::path scene_photo_path(const SceneInfo& scene) {
    // Including the revision gives a changed photo a new name, so store_scene misses the old file
    // and downloads again. The id goes into the name as it is, which is why both readers run
    // check_id on it.
    return scene_cache_dir() / (scene.id + "-" + std::to_string(scene.revision) + ".img");
}

void clear_scene_cache() { (void)fs::remove_own_tree(scene_cache_dir()); }

// Without its photo a scene is of no use to the page, so a missing or oversized file gives none
// instead of a bare scene.
std::optional<SceneInfo> attach_scene_photo(SceneInfo scene) {
    // A photo in the cache was checked when it was stored; the limit only guards against a file
    // put there by something else.
    auto bytes = fs::read_file_limited(scene_photo_path(scene), scene_photo_limit);
    if (!bytes) return std::nullopt;
    scene.photo = "data:" + scene.photo_type + ";base64," + text::base64_encode(*bytes);
    return scene;
}

std::optional<SceneInfo> read_cached_scene() {
    auto bytes = fs::read_file_limited(scene_json_path(), scene_feed_limit);
    if (!bytes) return std::nullopt;
    auto value = text::parse_json_strict(*bytes);
    if (!value) return std::nullopt;
    auto scene = scene_from_cache_json(*value);
    // An expired scene is passed over here but its files stay; load_home_scene clears them on a
    // refresh.
    if (!scene || !scene_is_current(scene->ends_at)) return std::nullopt;
    return attach_scene_photo(std::move(*scene));
}

// Without refresh the network is not touched. With it, failures to reach or understand the server
// fall back to the cache, whereas an answer that there is no scene empties it.
ordered_json load_home_scene(bool refresh) {
    if (!refresh) return reply(read_cached_scene());
    auto answer = community::http_get(community::web_api_base() + "/launcher/scene", "application/json", scene_feed_limit);
    if (!answer) return reply(read_cached_scene());
    if (answer->status == 204 || answer->status == 404) {
        clear_scene_cache();
        return nullptr;
    }
    if (answer->status < 200 || answer->status > 299) return reply(read_cached_scene());
    auto feed = text::parse_json_strict(answer->body);
    if (!feed) return reply(read_cached_scene());
    auto scene = scene_from_feed(*feed);
    // Readable JSON without a usable, current scene counts as the server having none, so the
    // former scene goes too.
    if (!scene || !scene_is_current(scene->ends_at)) {
        clear_scene_cache();
        return nullptr;
    }
    // If storing failed before the cache was cleared, the former scene can still be shown; after
    // that, the cache read gives null.
    if (!store_scene(*scene)) return reply(read_cached_scene());
    return reply(attach_scene_photo(std::move(*scene)));
}

}  // namespace zorv::scene

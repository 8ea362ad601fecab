#pragma once

// The cape records the cape commands reply with and the view cache stores, their JSON form and
// the strict readers that take them back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorv::capes {

enum class ViewMode { library, unbound, local, unavailable, unread };
enum class CapeGroup { basic, official, granted, animated, custom, builtin };

struct Animation {
    std::uint32_t frames = 0;
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    std::vector<std::uint32_t> delays;  // hundredths of a second, one per frame
    bool operator==(const Animation&) const = default;
};

struct SlotInfo {
    bool active = false;
    std::optional<std::string> expires_at, retained_until, period_ends_at;
    std::uint64_t uploads_used = 0;
    bool operator==(const SlotInfo&) const = default;
};

struct Management {
    bool can_upload = false, can_manage = false, can_wear_custom = false, can_add = false, over_limit = false;
    std::uint64_t used = 0, limit = 0;
    bool animated_enabled = false;
    std::uint64_t max_slots = 0, uploads_limit = 0;
    bool operator==(const Management&) const = default;
};

struct Uploaded {
    std::string key;
    bool deduplicated = false;
    bool operator==(const Uploaded&) const = default;
};

struct Item {
    std::string key{};
    CapeGroup group = CapeGroup::basic;
    std::string name{};
    std::string version{};
    bool has_image = false;
    std::optional<Animation> animation{};
    bool wearable = false;
    std::optional<std::int64_t> revision{};
    bool can_upload = false;
    bool blocked = false;
    std::optional<std::uint64_t> bytes{};
    std::optional<std::string> added_at{};
    std::optional<SlotInfo> slot{};
    bool operator==(const Item&) const = default;
};

struct CapesView {
    ViewMode mode = ViewMode::unread;
    std::string worn{};
    std::vector<Item> items{};
    std::optional<Management> management{};
    std::optional<Uploaded> uploaded{};
    bool operator==(const CapesView&) const = default;
};

struct OfficialCape {
    std::string id;     // dashed, lower case
    std::string alias;  // cleaned; the id when nothing is left
    std::string texture_hash;
    bool operator==(const OfficialCape&) const = default;
};

struct OfficialCapes {
    std::vector<OfficialCape> capes;
    std::optional<std::string> active_cape_id;
    bool operator==(const OfficialCapes&) const = default;
};

// Keys in their fixed order, every optional member written (null when absent): the page's reply.
[[nodiscard]] nlohmann::ordered_json capes_view_json(const CapesView& view);
// The same, compact, for the cache file.
[[nodiscard]] std::string serialize_capes_view(const CapesView& view);
// A stored view, strictly: any fault makes the whole of it unreadable.
[[nodiscard]] std::optional<CapesView> read_capes_view(std::string_view text);

// The texture service's "/texture/" address whose hashes official capes may carry (https and http).
[[nodiscard]] std::optional<OfficialCape> read_official_cape(const nlohmann::json& value,
                                                             std::string_view texture_host);
[[nodiscard]] OfficialCapes read_official_capes(const nlohmann::json& value, std::string_view texture_host);

// Control characters (C0, DEL, C1) and the section sign dropped, Unicode white space trimmed.
[[nodiscard]] std::string clean_cape_name(std::string_view text);

}  // namespace zorv::capes

/*
 * Turns cape views into JSON with a fixed key order, reads them back strictly, and separately
 * picks official capes out of a service's answer. Writing goes through the to_json overloads, one
 * per nested record. Reading goes through Fields, one reader per JSON object, with a single
 * success flag shared by reference. That flag only ever goes from true to false, so nested readers
 * carry on with default values after a fault and read_capes_view tests it once at the end. The
 * official cape readers are lenient instead: a cape that cannot be read is left out and the others
 * stay.
 */
#include "capes/records.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "text/ascii.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"
#include "text/uuid.hpp"

namespace zorv::capes {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

namespace {

// Indexed by the numeric value of ViewMode when writing and searched for that same index when
// reading, so the order must match the enum: "local" sits at 2, as ViewMode::local does.
constexpr std::array<std::string_view, 5> mode_names = {"library", "unbound", "local", "unavailable", "unread"};
// The same pairing for CapeGroup, for example "custom" at index 4. Stored text holds the name, so
// a renamed entry makes older stored views unreadable.
constexpr std::array<std::string_view, 6> group_names = {"basic", "official", "granted", "animated", "custom", "builtin"};

// Both arms are wrapped in ordered because the conditional operator needs one common type. An
// empty optional is written as null rather than left out.
template <typename T>
ordered or_null(const std::optional<T>& value) {
    return value ? ordered(*value) : ordered(nullptr);
}

ordered to_json(const Animation& animation) {
    ordered out = ordered::object();
    out["frames"] = animation.frames;
    out["frameWidth"] = animation.frame_width;
    out["frameHeight"] = animation.frame_height;
    out["delays"] = animation.delays;
    return out;
}

ordered to_json(const SlotInfo& slot) {
    ordered out = ordered::object();
    out["active"] = slot.active;
    out["expiresAt"] = or_null(slot.expires_at);
    out["retainedUntil"] = or_null(slot.retained_until);
    out["periodEndsAt"] = or_null(slot.period_ends_at);
    out["uploadsUsed"] = slot.uploads_used;
    return out;
}

// The keys must stay in step with read_management. It insists on canUpload, canManage, used and
// limit, so renaming one of those on one side rejects the stored view, while any other renamed key
// would quietly read as false or 0.
ordered to_json(const Management& management) {
    ordered out = ordered::object();
    out["canUpload"] = management.can_upload;
    out["canManage"] = management.can_manage;
    out["canWearCustom"] = management.can_wear_custom;
    out["canAdd"] = management.can_add;
    out["overLimit"] = management.over_limit;
    out["used"] = management.used;
    out["limit"] = management.limit;
    out["animatedEnabled"] = management.animated_enabled;
    out["maxSlots"] = management.max_slots;
    out["uploadsLimit"] = management.uploads_limit;
    return out;
}

// The group is used directly as an array index, so it must hold one of the named enumerators.
ordered to_json(const Item& item) {
    ordered out = ordered::object();
    out["key"] = item.key;
    out["group"] = group_names[static_cast<std::size_t>(item.group)];
    out["name"] = item.name;
    out["version"] = item.version;
    out["hasImage"] = item.has_image;
    out["animation"] = item.animation ? to_json(*item.animation) : ordered(nullptr);
    out["wearable"] = item.wearable;
    out["revision"] = or_null(item.revision);
    out["canUpload"] = item.can_upload;
    out["blocked"] = item.blocked;
    out["bytes"] = or_null(item.bytes);
    out["addedAt"] = or_null(item.added_at);
    out["slot"] = item.slot ? to_json(*item.slot) : ordered(nullptr);
    return out;
}

// Typed reads of one member; a wrong type or range marks the reader failed.
class Fields {
public:
    // A value that is not an object fails at once, and get then answers nullptr for each key, so
    // the typed reads below still run without touching it.
    Fields(const json& object, bool& ok) : object_(object), ok_(ok) {
        if (!object_.is_object()) ok_ = false;
    }

    // The pointer leads into the document itself and lasts only as long as that does. nullptr
    // means the key is absent; a key holding JSON null gives a real pointer.
    const json* get(const char* key) const {
        if (!object_.is_object()) return nullptr;
        const auto found = object_.find(key);
        return found == object_.end() ? nullptr : &*found;
    }
    // Treats an absent key and an explicit null alike. Once it returns true, the result of get for
    // the same key can be dereferenced.
    bool present(const char* key) const {
        const json* value = get(key);
        return value != nullptr && !value->is_null();
    }

    // A missing key fails here, and an explicit null fails in convert, since none of its branches
    // accepts null.
    template <typename T>
    T required(const char* key) {
        const json* value = get(key);
        if (value == nullptr) {
            ok_ = false;
            return T{};
        }
        return convert<T>(*value);
    }
    // The fallback stands in for a missing key only. A null or a value of the wrong type still
    // marks the reader failed.
    template <typename T>
    T defaulted(const char* key, T fallback) {
        const json* value = get(key);
        if (value == nullptr) return fallback;
        return convert<T>(*value);
    }
    // Absent and null both give nullopt without a failure. A wrong type fails and returns an
    // optional holding a default value, so the flag, not the optional, tells whether the read
    // worked.
    template <typename T>
    std::optional<T> optional(const char* key) {
        const json* value = get(key);
        if (value == nullptr || value->is_null()) return std::nullopt;
        return convert<T>(*value);
    }

    template <typename T>
    T convert(const json& value) {
        // bool has to be tested before the unsigned branch, because std::is_unsigned_v<bool> is
        // true as well.
        if constexpr (std::is_same_v<T, bool>) {
            if (value.is_boolean()) return value.get<bool>();
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (value.is_string()) return value.get<std::string>();
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            if (text::is_json_i64(value)) return value.get<std::int64_t>();
        } else if constexpr (std::is_unsigned_v<T>) {
            // The number is compared at 64 bits before narrowing, so 4294967296 read as a 32-bit
            // field fails instead of wrapping to 0. Negative numbers and fractions fail the first
            // test.
            if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<T>::max())
                return static_cast<T>(value.get<std::uint64_t>());
        }
        // Reached when no branch returned. A T that none of the branches names would compile and
        // then fail for any value, so a new field type needs its own branch.
        ok_ = false;
        return T{};
    }

private:
    // Both members are references: the JSON object and the flag must outlive the reader.
    const json& object_;
    bool& ok_;
};

// An exact, case-sensitive match; nullopt when the text is not among the names.
template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, const std::string& text) {
    const auto found = std::find(names.begin(), names.end(), text);
    if (found == names.end()) return std::nullopt;
    return static_cast<std::size_t>(found - names.begin());
}

// Faults are reported through ok alone. The returned record may be half filled, so the caller has
// to test the flag before using it.
Animation read_animation(const json& value, bool& ok) {
    Fields fields(value, ok);
    Animation animation;
    animation.frames = fields.required<std::uint32_t>("frames");
    animation.frame_width = fields.required<std::uint32_t>("frameWidth");
    animation.frame_height = fields.required<std::uint32_t>("frameHeight");
    const json* delays = fields.get("delays");
    if (delays == nullptr || !delays->is_array()) {
        ok = false;
        return animation;
    }
    // An element of the wrong type adds a 0 and marks the read failed, so the loop needs no exit
    // of its own.
    for (const auto& delay : *delays) animation.delays.push_back(fields.convert<std::uint32_t>(delay));
    return animation;
}

// The three times are kept as plain text and are not parsed here.
SlotInfo read_slot(const json& value, bool& ok) {
    Fields fields(value, ok);
    SlotInfo slot;
    slot.active = fields.required<bool>("active");
    slot.expires_at = fields.optional<std::string>("expiresAt");
    slot.retained_until = fields.optional<std::string>("retainedUntil");
    slot.period_ends_at = fields.optional<std::string>("periodEndsAt");
    slot.uploads_used = fields.required<std::uint64_t>("uploadsUsed");
    return slot;
}

Management read_management(const json& value, bool& ok) {
    Fields fields(value, ok);
    Management management;
    management.can_upload = fields.required<bool>("canUpload");
    management.can_manage = fields.required<bool>("canManage");
    management.can_wear_custom = fields.defaulted<bool>("canWearCustom", false);
    management.can_add = fields.defaulted<bool>("canAdd", false);
    management.over_limit = fields.defaulted<bool>("overLimit", false);
    management.used = fields.required<std::uint64_t>("used");
    management.limit = fields.required<std::uint64_t>("limit");
    management.animated_enabled = fields.defaulted<bool>("animatedEnabled", false);
    management.max_slots = fields.defaulted<std::uint64_t>("maxSlots", 0);
    management.uploads_limit = fields.defaulted<std::uint64_t>("uploadsLimit", 0);
    return management;
}

Item read_item(const json& value, bool& ok) {
    Fields fields(value, ok);
    Item item;
    item.key = fields.required<std::string>("key");
    const auto group = index_of(group_names, fields.required<std::string>("group"));
    if (!group) ok = false;
    // Index 0 merely keeps the cast in range for an unknown group; ok is already false by then, so
    // the item never reaches a caller of read_capes_view.
    item.group = static_cast<CapeGroup>(group.value_or(0));
    item.name = fields.required<std::string>("name");
    item.version = fields.required<std::string>("version");
    item.has_image = fields.required<bool>("hasImage");
    // The test for presence comes first because a null animation means a still cape, not a fault,
    // and because the pointer from get is dereferenced.
    if (fields.present("animation")) item.animation = read_animation(*fields.get("animation"), ok);
    item.wearable = fields.required<bool>("wearable");
    item.revision = fields.optional<std::int64_t>("revision");
    item.can_upload = fields.defaulted<bool>("canUpload", false);
    item.blocked = fields.defaulted<bool>("blocked", false);
    item.bytes = fields.optional<std::uint64_t>("bytes");
    item.added_at = fields.optional<std::string>("addedAt");
    if (fields.present("slot")) item.slot = read_slot(*fields.get("slot"), ok);
    return item;
}

// Accepts lower case only, so the text has to be lower-cased before the test.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

nlohmann::ordered_json capes_view_json(const CapesView& view) {
    ordered out = ordered::object();
    out["mode"] = mode_names[static_cast<std::size_t>(view.mode)];
    out["worn"] = view.worn;
    ordered items = ordered::array();
    for (const auto& item : view.items) items.push_back(to_json(item));
    out["items"] = std::move(items);
    out["management"] = view.management ? to_json(*view.management) : ordered(nullptr);
    if (view.uploaded) {
        ordered uploaded = ordered::object();
        uploaded["key"] = view.uploaded->key;
        uploaded["deduplicated"] = view.uploaded->deduplicated;
        out["uploaded"] = std::move(uploaded);
    } else {
        out["uploaded"] = nullptr;
    }
    return out;
}

std::string serialize_capes_view(const CapesView& view) {
    // An indent of -1 keeps the output on one line. The replace handler puts U+FFFD in place of
    // invalid UTF-8, where the default handler would throw.
    return capes_view_json(view).dump(-1, ' ', false, ordered::error_handler_t::replace);
}

// Faults that leave nothing to continue with return at once; those inside nested records only
// clear ok and are caught by the last test. Unknown keys are ignored.
std::optional<CapesView> read_capes_view(std::string_view text) {
    const auto parsed = text::parse_json_strict(text);
    if (!parsed) return std::nullopt;
    bool ok = true;
    Fields fields(*parsed, ok);
    CapesView view;
    const auto mode = index_of(mode_names, fields.required<std::string>("mode"));
    if (!mode) return std::nullopt;
    view.mode = static_cast<ViewMode>(*mode);
    view.worn = fields.required<std::string>("worn");
    const json* items = fields.get("items");
    if (items == nullptr || !items->is_array()) return std::nullopt;
    for (const auto& item : *items) view.items.push_back(read_item(item, ok));
    if (fields.present("management")) view.management = read_management(*fields.get("management"), ok);
    if (fields.present("uploaded")) {
        Fields uploaded(*fields.get("uploaded"), ok);
        view.uploaded = Uploaded{uploaded.required<std::string>("key"), uploaded.required<bool>("deduplicated")};
    }
    if (!ok) return std::nullopt;
    return view;
}

// The id and the texture hash are essential, and without either there is no cape. A missing or
// unusable alias is not a fault.
std::optional<OfficialCape> read_official_cape(const json& value, std::string_view texture_host) {
    if (!value.is_object()) return std::nullopt;
    const auto id = value.find("id");
    if (id == value.end() || !id->is_string()) return std::nullopt;
    auto uuid = text::normalize_uuid(id->get<std::string>());
    if (!uuid) return std::nullopt;

    const auto url = value.find("url");
    if (url == value.end() || !url->is_string()) return std::nullopt;
    const auto& address = url->get_ref<const std::string&>();
    std::string hash;
    for (const std::string_view scheme : {"https://", "http://"}) {
        // The host must be followed directly by "/texture/", so a longer host name that merely
        // begins with texture_host does not match. This comparison is case-sensitive.
        const std::string prefix = std::string(scheme) + std::string(texture_host) + "/texture/";
        if (address.starts_with(prefix)) {
            hash = address.substr(prefix.size());
            break;
        }
    }
    hash = text::ascii_lower(hash);
    // When neither scheme matched, hash is still empty and the length test refuses it. A query or
    // a further path segment after the hash fails the digit test.
    if (hash.size() < 32 || hash.size() > 64 || !std::all_of(hash.begin(), hash.end(), is_hex_digit))
        return std::nullopt;

    std::string alias;
    if (const auto found = value.find("alias"); found != value.end() && found->is_string())
        alias = clean_cape_name(found->get<std::string>());
    // This has to copy the id, because the return below moves out of uuid.
    if (alias.empty()) alias = *uuid;
    return OfficialCape{std::move(*uuid), std::move(alias), std::move(hash)};
}

// Never fails: anything unreadable simply leaves its part empty. The active id goes through the
// same normalization as the cape ids, so the two can be compared as text, but it is not checked
// against the list.
OfficialCapes read_official_capes(const json& value, std::string_view texture_host) {
    OfficialCapes out;
    if (!value.is_object()) return out;
    if (const auto capes = value.find("capes"); capes != value.end() && capes->is_array())
        for (const auto& cape : *capes)
            if (auto read = read_official_cape(cape, texture_host)) out.capes.push_back(std::move(*read));
    if (const auto active = value.find("activeCapeId"); active != value.end() && active->is_string())
        out.active_cape_id = text::normalize_uuid(active->get<std::string>());
    return out;
}

// Invalid UTF-8 is repaired first, so the loop steps over well-formed characters. Trimming comes
// last, so spaces that stood behind a dropped character at either end go too.
std::string clean_cape_name(std::string_view text) {
    const std::string valid = text::decode_utf8_lossy(text);
    std::string kept;
    kept.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const std::size_t start = i;
        const char32_t c = text::next_scalar(valid, i);
        // Only the section sign itself (0xA7) is dropped, not the character after it: "§cRed"
        // becomes "cRed". Tabs and line breaks are below 0x20, so "a", tab, "b" becomes "ab".
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xA7) continue;
        // next_scalar has moved i past the character, so this copies its whole byte sequence.
        kept.append(valid, start, i - start);
    }
    return std::string(text::trim_whitespace(kept));
}

}  // namespace zorv::capes

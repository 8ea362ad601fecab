/*
 * Carries out cape requests to the online service and turns the answers into a CapeLibrary or an
 * app error. Requests pass through send_with_retry, which takes a session from cape_session and
 * replaces it once after a 401. The library is read leniently: a bad entry is dropped, but a
 * different owner or an unreadable selection rejects the whole answer. Changing the selection
 * first fetches the library, because the request must carry the current revision. The remaining
 * functions check keys, names and PNG data locally, before or apart from any request.
 */
#include "capes/service.hpp"

#include <algorithm>
#include <limits>

#include "accounts/refresh.hpp"
#include "config/endpoints.hpp"
#include "core/core.hpp"
#include "fs/files.hpp"
#include "text/ascii.hpp"
#include "text/base64.hpp"
#include "text/hash.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"
#include "text/uuid.hpp"

namespace zorv::capes {

using nlohmann::json;

namespace {

// Holds no zero byte, so building the view from a plain literal keeps all eight bytes.
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

// Tried from the top by fetch_cape_library, which moves on only after a 400. The fullest request
// must stay first, since any other answer ends the search.
constexpr std::string_view library_paths[] = {
    "/v1/community/capes?granted=1&animated_large=1",
    "/v1/community/capes?granted=1",
    "/v1/community/capes",
};

// Accepts any JSON value, including the null that stands for an unreadable body, so the readers
// built on it need no type check of their own. A key holding null gives a pointer, not nullptr.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text_of(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Only a JSON true counts. A missing key, 1 or "true" gives false, so a permission that cannot be
// read is treated as not granted.
bool flag_of(const json& object, std::string_view key) {
    const json* value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// A whole number from 0 to 2^64-1, however the document holds it.
bool is_unsigned(const json& value) {
    // The parser stores non-negative whole numbers as unsigned, but a value built in code from a
    // signed integer is held as signed, hence the second test.
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

std::optional<std::uint64_t> unsigned_of(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (!value || !is_unsigned(*value)) return std::nullopt;
    return value->get<std::uint64_t>();
}

std::optional<std::int64_t> signed_of(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (!value || !text::is_json_i64(*value)) return std::nullopt;
    return value->get<std::int64_t>();
}

// Goes through 64 bits so that 4294967296 is refused instead of being cut down to 0.
std::optional<std::uint32_t> u32_of(const json& object, std::string_view key) {
    const auto value = unsigned_of(object, key);
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// A library entry's id: lower-cased, and a dashed UUID.
std::optional<std::string> entry_id(const json& object) {
    auto id = text_of(object, "id");
    if (!id) return std::nullopt;
    std::string lowered = text::ascii_lower(std::move(*id));
    if (!is_dashed_uuid(lowered)) return std::nullopt;
    return lowered;
}

// Upper case is refused rather than converted, because fetch_checked_picture compares the hash as
// text with the output of sha256_hex. Official texture hashes follow a looser rule, in
// read_official_cape.
bool is_picture_hash(std::string_view hash) {
    return hash.size() == 64 &&
           std::ranges::all_of(hash, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> entry_hash(const json& object) {
    auto hash = text_of(object, "hash");
    if (!hash || !is_picture_hash(*hash)) return std::nullopt;
    return hash;
}

// An empty optional never equals a string, so an entry without a status counts as unavailable.
bool available(const json& object) { return text_of(object, "status") == "AVAILABLE"; }

// The id, the hash and a name that survives cleaning are required, otherwise the entry is dropped.
// One that is merely unavailable stays in the list, marked blocked and without an image.
std::optional<Item> granted_item(const json& cape) {
    const auto id = entry_id(cape);
    const auto hash = entry_hash(cape);
    if (!id || !hash) return std::nullopt;
    const std::string name = clean_cape_name(text_of(cape, "name").value_or(""));
    if (name.empty()) return std::nullopt;
    std::optional<Animation> animation;
    if (text_of(cape, "kind") == "animated") {
        animation = read_cape_animation(cape);
        // An animated cape whose animation cannot be read is dropped whole, rather than being
        // listed as a still one.
        if (!animation) return std::nullopt;
    }
    const bool is_available = available(cape);
    return Item{.key = "granted:" + *id, .group = CapeGroup::granted, .name = name, .version = *hash,
                .has_image = is_available, .animation = std::move(animation), .wearable = is_available,
                .blocked = !is_available, .bytes = unsigned_of(cape, "bytes"), .added_at = text_of(cape, "grantedAt")};
}

// Only the id is required, because an empty slot is an entry too: it has no version and no image,
// and it is not blocked. The slot number, or 1 when unreadable, serves as the name.
std::optional<Item> slot_item(const json& slot) {
    const auto id = entry_id(slot);
    if (!id) return std::nullopt;
    const auto slot_no = unsigned_of(slot, "slotNo");
    const json* picture = member(slot, "item");
    // True for any value but null, even one of the wrong type. Such a slot then counts as filled
    // but unusable, and so as blocked, not as empty.
    const bool has_picture = picture && !picture->is_null();
    std::optional<std::string> hash;
    std::optional<Animation> animation;
    std::optional<std::uint64_t> bytes;
    bool is_available = false;
    if (has_picture && picture->is_object()) {
        hash = entry_hash(*picture);
        animation = read_cape_animation(*picture);
        bytes = unsigned_of(*picture, "bytes");
        is_available = available(*picture);
    }
    // All three are needed. An AVAILABLE picture with 3 frames but only 2 delays has no readable
    // animation, so has_image is false and the slot is blocked. This is worked out before
    // animation is moved into the item.
    const bool has_image = is_available && hash && animation;
    const bool active = flag_of(slot, "active");
    return Item{.key = "animated:" + *id, .group = CapeGroup::animated,
                .name = std::to_string(slot_no.value_or(1)), .version = hash.value_or(""),
                .has_image = has_image, .animation = std::move(animation), .wearable = has_image && active,
                .revision = signed_of(slot, "revision"), .can_upload = flag_of(slot, "canUpload"),
                .blocked = has_picture && !has_image, .bytes = bytes,
                .slot = SlotInfo{.active = active, .expires_at = text_of(slot, "expiresAt"),
                                 .retained_until = text_of(slot, "retainedUntil"),
                                 .period_ends_at = text_of(slot, "periodEndsAt"),
                                 .uploads_used = unsigned_of(slot, "uploadsUsed").value_or(0)}};
}

// Unlike a granted cape, this one may end up with an empty name. The select_custom right affects
// only wearable, so without it the cape still appears with its image.
std::optional<Item> custom_item(const json& cape, bool select_custom) {
    const auto id = entry_id(cape);
    const auto hash = entry_hash(cape);
    if (!id || !hash) return std::nullopt;
    const bool is_available = available(cape);
    return Item{.key = "custom:" + *id, .group = CapeGroup::custom,
                .name = clean_cape_name(text_of(cape, "name").value_or("")), .version = *hash,
                .has_image = is_available, .wearable = is_available && select_custom,
                .revision = signed_of(cape, "revision"), .blocked = !is_available,
                .bytes = unsigned_of(cape, "bytes"), .added_at = text_of(cape, "createdAt")};
}

Result<CapeAnswer> request_with_retry(Core& core, const accounts::OnlineIdentity& identity, net::Method method,
                                      std::string_view path, const std::optional<json>& body) {
    // Capturing by reference works because send_with_retry calls the function before it returns.
    // The same body goes out again on a second attempt.
    return send_with_retry(core, identity, [&](const OnlineSession& session) {
        return session_request(session, method, path, body, std::nullopt, cape_answer_limit);
    });
}

}  // namespace

std::string_view texture_host() {
    // Built on the first call and kept for the life of the program, which is why returning a view
    // of it is sound. Only the scheme is cut off. read_official_cape puts "/texture/" straight
    // after the result, so the configured origin must not end in a slash.
    static const std::string host = [] {
        std::string origin = config::built_in_endpoints().texture_service;
        if (const auto at = origin.find("://"); at != std::string::npos) origin.erase(0, at + 3);
        return origin;
    }();
    return host;
}

bool is_dashed_uuid(std::string_view text) {
    // The hyphen test keeps undashed forms out, whatever normalize_uuid accepts. Its result serves
    // as a yes or no only; callers keep their own text, which may be in upper case.
    return text.find('-') != std::string_view::npos && text::normalize_uuid(text).has_value();
}

// Accepts 2 to 64 frames, each 64 to 1024 wide and half as high, with exactly one delay per frame.
std::optional<Animation> read_cape_animation(const json& value) {
    const auto frames = u32_of(value, "frames");
    const auto width = u32_of(value, "frameWidth");
    const auto height = u32_of(value, "frameHeight");
    if (!frames || !width || !height) return std::nullopt;
    std::vector<std::uint32_t> delays;
    // Unreadable delays are skipped here and caught by the count below: 3 frames with the delays
    // 5, "x", 5 leave two values, and 2 is not 3.
    if (const json* list = member(value, "delays"); list && list->is_array())
        for (const json& delay : *list)
            if (is_unsigned(delay) && delay.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
                delays.push_back(delay.get<std::uint32_t>());
    // The height is doubled at 64 bits. At 32 bits, 2147483680 doubled would wrap to 64 and pass
    // for a frame 64 wide.
    if (*frames < 2 || *frames > 64 || *width < 64 || *width > 1024 ||
        static_cast<std::uint64_t>(*height) * 2 != *width || delays.size() != *frames)
        return std::nullopt;
    return Animation{*frames, *width, *height, std::move(delays)};
}

std::optional<std::string> read_dashed_uuid_field(const json& value, std::string_view key) {
    auto id = text_of(value, key);
    if (!id) return std::nullopt;
    std::string lowered = text::ascii_lower(std::move(*id));
    if (!is_dashed_uuid(lowered)) return std::nullopt;
    return lowered;
}

// The prefixes are those custom_item and slot_item give their keys, so the result can be matched
// against the library's items. uploadedId takes precedence; if it is missing or not a dashed UUID,
// animatedSlotId is tried.
std::optional<Uploaded> read_uploaded(const json& value) {
    const bool deduplicated = flag_of(value, "deduplicated");
    if (auto id = read_dashed_uuid_field(value, "uploadedId")) return Uploaded{"custom:" + *id, deduplicated};
    if (auto id = read_dashed_uuid_field(value, "animatedSlotId")) return Uploaded{"animated:" + *id, deduplicated};
    return std::nullopt;
}

// account_uuid must already be in the form normalize_uuid returns, because the owner is compared
// with it as text. Without a matching owner and a selection with kind and revision there is no
// library; other blocks may be missing and then read as empty, false or 0.
std::optional<CapeLibrary> parse_cape_library(const json& value, std::string_view account_uuid) {
    if (!value.is_object()) return std::nullopt;
    const auto owner = text_of(value, "minecraftUuid");
    if (!owner) return std::nullopt;
    const auto normalized = text::normalize_uuid(*owner);
    if (!normalized || *normalized != account_uuid) return std::nullopt;
    const json* selection = member(value, "selection");
    if (!selection || !selection->is_object()) return std::nullopt;
    const auto kind = text_of(*selection, "kind");
    const auto revision = signed_of(*selection, "revision");
    if (!kind || !revision) return std::nullopt;

    CapeLibrary library;
    library.selection_kind = *kind;
    library.selection_revision = *revision;
    // Lower-cased to match the ids inside the item keys, but not checked to be a UUID. The builtin
    // id below is kept as it came.
    if (auto id = text_of(*selection, "capeId")) library.selection_cape_id = text::ascii_lower(std::move(*id));
    library.selection_builtin_id = text_of(*selection, "builtinId");
    if (auto id = text_of(*selection, "slotId")) library.selection_slot_id = text::ascii_lower(std::move(*id));

    // Gives the references below something to bind to when a block is missing; each flag then
    // reads as false and each number as absent.
    static const json empty = json::object();
    const json* permissions = member(value, "permissions");
    const json& rights = permissions ? *permissions : empty;
    const bool select_custom = flag_of(rights, "selectCustom");

    // Items are added in a fixed order: granted, then animated slots, then custom.
    if (const json* granted = member(value, "granted"))
        if (const json* list = member(*granted, "items"); list && list->is_array())
            for (const json& cape : *list)
                if (auto item = granted_item(cape)) library.items.push_back(std::move(*item));

    const json* animated = member(value, "animated");
    const json& animation_block = animated ? *animated : empty;
    if (const json* slots = member(animation_block, "slots"); slots && slots->is_array()) {
        // Sorts pointers so that the JSON objects are not copied; they point into value, which
        // outlives this block.
        std::vector<const json*> ordered;
        for (const json& slot : *slots) ordered.push_back(&slot);
        std::ranges::stable_sort(ordered, [](const json* a, const json* b) {
            const auto left = unsigned_of(*a, "slotNo"), right = unsigned_of(*b, "slotNo");
            // Slots without a readable number go last, and the stable sort keeps equal ones in the
            // order received. Slots numbered 3, none, 1 come out as 1, 3, none.
            if (left.has_value() != right.has_value()) return left.has_value();
            return left && *left < *right;
        });
        for (const json* slot : ordered)
            if (auto item = slot_item(*slot)) library.items.push_back(std::move(*item));
    }

    if (const json* list = member(value, "items"); list && list->is_array())
        for (const json& cape : *list)
            if (auto item = custom_item(cape, select_custom)) library.items.push_back(std::move(*item));

    // Without the synced flag the official list is not read at all, and library.official keeps its
    // initial value.
    if (const json* official = member(value, "official"); official && flag_of(*official, "synced"))
        library.official = read_official_capes(*official, texture_host());

    const json* quota_block = member(value, "capeQuota");
    const json& quota = quota_block ? *quota_block : empty;
    // Uploading needs both the right and room in the quota, while can_add reports the quota alone,
    // which lets a caller tell the two apart.
    library.management = Management{
        .can_upload = flag_of(rights, "upload") && flag_of(quota, "canAdd"),
        .can_manage = flag_of(rights, "manage"),
        .can_wear_custom = select_custom,
        .can_add = flag_of(quota, "canAdd"),
        .over_limit = flag_of(quota, "overLimit"),
        .used = unsigned_of(quota, "used").value_or(0),
        .limit = unsigned_of(quota, "limit").value_or(0),
        .animated_enabled = flag_of(animation_block, "enabled"),
        .max_slots = unsigned_of(animation_block, "maxSlots").value_or(0),
        .uploads_limit = unsigned_of(animation_block, "uploadsLimit").value_or(0),
    };
    return library;
}

// kind is given without the colon. For the kind "custom", "custom:" followed by a dashed UUID
// yields that UUID in its original case; another prefix or a malformed id is refused.
Result<std::string> strip_cape_key(std::string_view key, std::string_view kind) {
    const std::string prefix = std::string(kind) + ":";
    if (!key.starts_with(prefix) || !is_dashed_uuid(key.substr(prefix.size()))) return fail(app_error("cape.notAllowed"));
    return std::string(key.substr(prefix.size()));
}

Status check_cape_png(std::string_view base64) {
    // The text limit is the Base64 length of the byte limit: 2,097,152 bytes make 699,051 groups
    // of three, the last one padded, and 4 characters each give 2,796,204.
    constexpr std::size_t text_limit = 2'796'204, byte_limit = 2'097'152;
    // Tested before decoding, so oversized text is never decoded.
    if (base64.size() > text_limit) return fail(app_error("cape.invalidImage"));
    const auto bytes = text::base64_decode_strict(base64);
    // The byte limit still needs its own test: text of the greatest length without padding decodes
    // to 2,097,153 bytes, one too many. Of the content only the signature is checked here, not the
    // dimensions.
    if (!bytes || bytes->size() < 8 || bytes->size() > byte_limit || !bytes->starts_with(png_signature))
        return fail(app_error("cape.invalidImage"));
    return {};
}

// Reads the first 24 bytes only: the signature, the length and type of the IHDR chunk, then the
// width at offset 16 and the height at 20. The rest of the picture is not examined.
std::optional<PngSize> png_size(std::string_view bytes) {
    // The length is spelled out because the text starts with zero bytes, and a view made from the
    // bare literal would be empty.
    constexpr std::string_view header("\0\0\0\x0dIHDR", 8);
    if (bytes.size() < 24 || !bytes.starts_with(png_signature) || bytes.substr(8, 8) != header) return std::nullopt;
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        // Big-endian: the bytes 0, 0, 8, 0 give 2048. Without the cast to an unsigned byte, values
        // from 0x80 up could be sign-extended and spoil the higher bits.
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
        return value;
    };
    const PngSize size{word(16), word(20)};
    if (size.width == 0 || size.height == 0) return std::nullopt;
    return size;
}

bool is_cape_png(std::string_view bytes) {
    const auto size = png_size(bytes);
    // Twice as wide as high, from 64x32 to 4096x2048. The product is taken at 64 bits, so a huge
    // height in the header cannot wrap round to a matching width.
    return size && size->width == 2 * std::uint64_t{size->height} && size->width >= 64 && size->width <= 4096;
}

// Refuses control characters, where clean_cape_name drops them, and returns the trimmed name. The
// UTF-8 check comes first because next_scalar then walks the text character by character.
Result<std::string> check_cape_name(std::string_view name) {
    if (!text::is_valid_utf8(name)) return fail(app_error("cape.invalidName"));
    const std::string_view trimmed = text::trim_whitespace(name);
    std::size_t count = 0;
    for (std::size_t at = 0; at < trimmed.size(); ++count) {
        const char32_t c = text::next_scalar(trimmed, at);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return fail(app_error("cape.invalidName"));
    }
    // The limit counts characters, not bytes: 40 letters "é" take 80 bytes and still pass.
    if (count < 1 || count > 40) return fail(app_error("cape.invalidName"));
    return std::string(trimmed);
}

// Never fails; it drops what a file name cannot hold. For example, "a/b:c.png.." loses the slash
// and the colon, then the dots at the end, and becomes "abc.png".
std::string sanitize_file_name(std::string_view name) {
    const std::string valid = text::decode_utf8_lossy(name);
    std::string kept;
    for (std::size_t at = 0; at < valid.size();) {
        const std::size_t start = at;
        const char32_t c = text::next_scalar(valid, at);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
        // The range test has to come before the cast. U+012F cut down to one byte would be 0x2F,
        // the slash, and the letter would be dropped by mistake.
        if (c < 0x80 && std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) continue;
        kept.append(valid, start, at - start);
    }
    std::string out(text::trim_whitespace(kept));
    while (out.ends_with('.')) out.pop_back();
    // Removing the dots can expose a space, as in "name .", so the end is trimmed again.
    out = std::string(text::trim_whitespace(out));
    return out.empty() ? "cape" : out;
}

// The order decides which error wins: 401 and 429 go by status whatever the body says, and after
// that the service's code is consulted. An unreadable body gives an empty code and, unless the
// status is 401, 413 or 429, ends in the general error.
AppError cape_service_error(const CapeAnswer& answer) {
    const json body = text::parse_json_strict(answer.body).value_or(nullptr);
    const std::string code = text_of(body, "code").value_or("");
    const auto is = [&code](std::initializer_list<std::string_view> codes) {
        return std::ranges::find(codes, code) != codes.end();
    };
    if (answer.status == 401) return app_error("cape.loginExpired");
    // Without a readable retryAfter the number passed on is 60.
    if (answer.status == 429) return app_error_with_number("cape.rateLimited", unsigned_of(body, "retryAfter").value_or(60));
    if (is({"MINECRAFT_AUTH_REQUIRED", "MINECRAFT_AUTH_EXPIRED", "MINECRAFT_ACCOUNT_MISMATCH"}))
        return app_error("cape.loginExpired");
    if (is({"IDEMPOTENCY_CONFLICT", "ANIMATED_SLOT_CONFLICT", "CAPE_CONFLICT"})) return app_error("cape.conflict");
    if (is({"ANIMATED_SLOT_LOCKED"})) return app_error("cape.slotLocked");
    if (is({"CAPES_LIMIT"})) return app_error("cape.limit");
    // The codes tested above win over the status: a 413 with CAPES_LIMIT is reported as
    // cape.limit, not as a bad image.
    if (answer.status == 413 || is({"INVALID_IMAGE"})) return app_error("cape.invalidImage");
    if (is({"CAPE_BLOCKED"})) return app_error("cape.blocked");
    if (is({"CAPE_REMOVED", "CAPE_NOT_FOUND"})) return app_error("cape.gone");
    if (is({"SUPPORTER_REQUIRED"})) return app_error("cape.supporterRequired");
    if (is({"ANIMATED_SLOT_INACTIVE"})) return app_error("cape.slotInactive");
    if (is({"OFFICIAL_CAPE_NOT_OWNED"})) return app_error("cape.notAllowed");
    return app_error_with_string("cape.unavailable", "HTTP " + std::to_string(answer.status) + " " + code);
}

AppError cape_session_error(const OnlineSessionError& error) {
    switch (error.kind) {
        case SessionErrorKind::NotLinked: return app_error("cape.notAllowed");
        case SessionErrorKind::AuthFailed: return app_error("cape.loginExpired");
        case SessionErrorKind::RateLimited: return app_error_with_number("cape.rateLimited", error.retry_after);
        // Leaves the switch for the shared return below, which also covers a value outside the
        // enumerators.
        case SessionErrorKind::Unavailable: break;
    }
    return app_error("cape.unavailable");
}

// The checks run in a fixed order, and the first to fail decides the error. account_name is the
// account the caller means; if another one has become current, the request is refused instead of
// acting on that one.
Result<CapeAccount> check_cape_account(Core& core, std::string_view account_name) {
    if (accounts::game_is_running(core)) return fail(app_error("cape.gameRunning"));
    auto account = accounts::current_account_for_capes(core);
    if (!account) return fail(std::move(account.error()));
    if (account->name != account_name || account->kind != accounts::AccountKind::microsoft) return fail(app_error("cape.notAllowed"));
    // Has to be done before the return, which moves the account away.
    auto identity = accounts::online_identity(*account);
    if (!identity) return fail(app_error("cape.loginExpired"));
    return CapeAccount{std::move(*account), std::move(*identity)};
}

std::expected<std::shared_ptr<OnlineSession>, OnlineSessionError> cape_session(Core& core,
                                                                              const accounts::OnlineIdentity& identity) {
    auto session = get_online_session(core.online_sessions, identity);
    // A session whose service does not announce the cape library counts as unavailable, so no cape
    // request is sent over it. The session itself is left open.
    if (session && !(*session)->has_capability("cape_library_v1"))
        return std::unexpected(OnlineSessionError{SessionErrorKind::Unavailable, 0});
    return session;
}

Result<CapeLibrary> fetch_cape_library(Core& core, const accounts::OnlineIdentity& identity) {
    for (const std::string_view path : library_paths) {
        auto answer = request_with_retry(core, identity, net::Method::Get, path, std::nullopt);
        if (!answer) return fail(std::move(answer.error()));
        // A 400 is taken to mean that this form of the request is not accepted, so the next
        // simpler path is tried. Any other failure ends the search at once.
        if (answer->status == 400) continue;
        if (answer->status < 200 || answer->status > 299) return fail(cape_service_error(*answer));
        // An unreadable body becomes null, which parse_cape_library refuses just as it refuses a
        // list belonging to another account, so both end in the same error.
        auto library = parse_cape_library(text::parse_json_strict(answer->body).value_or(nullptr), identity.uuid);
        if (!library) return fail(app_error_with_detail("cape.unavailable", "unreadable list"));
        return std::move(*library);
    }
    return fail(app_error_with_detail("cape.unavailable", "HTTP 400"));
}

// Takes two requests: one to learn the current revision, one to send it back as expectedRevision
// with the new choice. A key is "kind:id", or one of the bare words "follow" (wear the official
// cape) and "none". An unknown key is refused only after the library has been fetched.
Status put_cape_selection(Core& core, const accounts::OnlineIdentity& identity, std::string_view key) {
    auto library = fetch_cape_library(core, identity);
    if (!library) return fail(std::move(library.error()));
    const std::int64_t revision = library->selection_revision;
    json body;
    const auto colon = key.find(':');
    // Without a colon this is the whole key, which is why the branches below also test colon: a
    // bare "builtin" must not pass as a kind with an empty id.
    const std::string_view kind = key.substr(0, colon);
    const std::string rest = colon == std::string_view::npos ? std::string() : std::string(key.substr(colon + 1));
    if (colon != std::string_view::npos && kind == "builtin")
        body = {{"builtinId", rest}, {"expectedRevision", revision}, {"kind", "builtin"}};
    else if (colon != std::string_view::npos && (kind == "granted" || kind == "custom"))
        body = {{"capeId", rest}, {"expectedRevision", revision}, {"kind", kind}};
    else if (colon != std::string_view::npos && kind == "animated")
        body = {{"expectedRevision", revision}, {"kind", "animated"}, {"slotId", rest}};
    else if (key == "follow")
        body = {{"expectedRevision", revision}, {"kind", "official"}};
    else if (key == "none")
        body = {{"expectedRevision", revision}, {"kind", "none"}};
    else
        return fail(app_error("cape.unavailable"));
    auto answer = request_with_retry(core, identity, net::Method::Put, "/v1/community/capes/selection", body);
    if (!answer) return fail(std::move(answer.error()));
    if (answer->status < 200 || answer->status > 299) return fail(cape_service_error(*answer));
    return {};
}

// The hash is compared for 2xx answers only. Other statuses go back unchanged, so that
// send_with_retry can see a 401 and the caller can map the rest.
Result<CapeAnswer> fetch_checked_picture(const OnlineSession& session, std::string_view path, std::string_view hash) {
    auto answer = session_request(session, net::Method::Get, path, std::nullopt, std::nullopt, cape_answer_limit);
    if (!answer) return answer;
    if (answer->status >= 200 && answer->status <= 299 && text::sha256_hex(answer->body) != hash)
        return fail(app_error_with_detail("cape.unavailable", "picture does not match its hash"));
    return answer;
}

// send may be called twice, so it must be able to repeat its request. Only a 401 leads to a second
// attempt; a failed session or a failed request is returned at once.
Result<CapeAnswer> send_with_retry(Core& core, const accounts::OnlineIdentity& identity,
                                   const std::function<Result<CapeAnswer>(const OnlineSession&)>& send) {
    for (int attempt = 0;; ++attempt) {
        auto session = cape_session(core, identity);
        if (!session) return fail(cape_session_error(session.error()));
        auto answer = send(**session);
        // attempt is 1 on the second round, so a second 401 is handed back as an ordinary answer,
        // for the caller to turn into an error.
        if (!answer || answer->status != 401 || attempt == 1) return answer;
        // Drops the stored session, so that the next round does not take up the refused one again.
        // The local pointer keeps the object alive until this round ends.
        close_online_session(core.online_sessions);
    }
}

// A success here means that an answer arrived, not that it holds a picture: the caller still has
// to check the status.
Result<CapeAnswer> fetch_session_picture(Core& core, const accounts::OnlineIdentity& identity, std::string_view path,
                                         std::string_view hash) {
    return send_with_retry(core, identity,
                           [&](const OnlineSession& session) { return fetch_checked_picture(session, path, hash); });
}

// With a hash, the file counts only if its content matches, so a damaged or outdated copy gives
// nullopt just as an unreadable file does. Without one, whatever could be read within the limit is
// returned.
std::optional<std::string> cached_picture_matches(const std::filesystem::path& file,
                                                  const std::optional<std::string>& hash, std::uint64_t limit) {
    auto bytes = fs::read_file_limited(file, limit);
    if (!bytes) return std::nullopt;
    if (hash && text::sha256_hex(*bytes) != *hash) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace zorv::capes

/*
 * Stores skin pictures as files beside a JSON index and builds from both the reply that shows
 * them. A change holds the index mutex, reads the index, edits a copy of its entries, and writes
 * that copy back with the file state seen at the read. It then builds its answer from the edited
 * entries. Ids are hashes of pixels, so they link a new picture, a listed one and the account's
 * own. The arm model of each shown picture comes from the player's choice or from its pixels,
 * which a small in-memory cache saves decoding again.
 */
#include "skins/library.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_map>

#include <sys/stat.h>

#include "config/roots.hpp"
#include "core/core.hpp"
#include "base/try.hpp"
#include "fs/files.hpp"
#include "fs/store.hpp"
#include "skins/png.hpp"
#include "text/base64.hpp"
#include "text/buffer.hpp"
#include "text/hash.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"

namespace zorv::skins {
namespace {

constexpr std::uint64_t max_index_bytes = 4 << 20;
// Larger than any picture the library stores, so a file that grew by hand is still read whole
// and refused by the decoder rather than cut.
constexpr std::uint64_t max_library_file_bytes = max_skin_bytes + 1;
// The account caches hold what the profile service sent; a far larger file is no skin either.
constexpr std::uint64_t max_own_file_bytes = 16 << 20;

// Every read-change-write of the index holds this, so two changes at once (a drop while a rename
// runs) both land.
std::mutex& index_mutex() {
    // Built on the first call, which the language makes safe between threads, so no other static
    // object can meet it unconstructed.
    static std::mutex mutex;
    return mutex;
}

AppError save_failed(const std::filesystem::path& path, const std::error_code& error) {
    return fs::store_error("skin.saveFailed", path, error);
}

// What a library picture's pixels say about its arms, kept per file by path, size and change
// time, so a view decodes only pictures that are new or changed. None: the file is no skin.
class ArmsCache {
public:
    // Both fields must match for a hit: a file rewritten at the same length still counts as
    // changed when its time differs by a nanosecond.
    struct Key {
        std::uint64_t size = 0;
        std::int64_t changed_ns = 0;
        bool operator==(const Key&) const = default;
    };
    static std::optional<Key> key_of(const std::filesystem::path& path) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) return std::nullopt;
        // The seconds are widened before the multiplication, so it runs in 64 bits: 2 s and 5 ns
        // give 2'000'000'005.
        return Key{static_cast<std::uint64_t>(status.st_size),
                   static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
    }
    // The two optionals mean different things. An empty outer one says nothing is known for this
    // path and key; an outer one holding an empty inner one says the file was examined before and
    // is no skin.
    std::optional<std::optional<bool>> find(const std::string& path, const Key& key) {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(path);
        if (found == entries_.end() || !(found->second.first == key)) return std::nullopt;
        return found->second.second;
    }
    // A path has one entry, so a new key replaces the old one. Emptying the map when it is full
    // costs no more than decoding those pictures again.
    void keep(const std::string& path, const Key& key, std::optional<bool> slim) {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= 4096) entries_.clear();  // bounded: the library holds far fewer
        entries_[path] = {key, slim};
    }

private:
    // Guards entries_. It is taken by find and keep separately, so decoding runs outside it; two
    // threads may decode the same picture and the later result stays.
    std::mutex mutex_;
    std::unordered_map<std::string, std::pair<Key, std::optional<bool>>> entries_;
};

ArmsCache& arms_cache() {
    static ArmsCache cache;
    return cache;
}

// The picture's own arm model, or none when it is no skin: from the cache when the file is unchanged.
std::optional<bool> picture_arms(const std::filesystem::path& path, std::string_view bytes) {
    const auto key = ArmsCache::key_of(path);
    // The bytes were read before this stat, so the file may have been replaced in between. When
    // the sizes differ the key does not describe these bytes, and the cache is neither asked here
    // nor filled below.
    if (key && key->size == bytes.size())
        if (const auto known = arms_cache().find(path.string(), *key)) return *known;
    std::optional<bool> slim;
    // A picture that fails to decode leaves slim empty, and that answer is kept too, so a broken
    // file is not decoded for every view.
    if (const auto picture = decode_skin_picture(bytes)) slim = detect_slim_arms(*picture);
    if (key && key->size == bytes.size()) arms_cache().keep(path.string(), *key, slim);
    return slim;
}

std::uint64_t now_millis() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which would wrap to a huge unsigned number;
    // it becomes 0.
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::optional<std::string> read_picture_file(const std::filesystem::path& path, std::uint64_t limit) {
    auto bytes = fs::read_file_limited(path, limit);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The arm model in effect: the player's choice, else what the picture shows, else what is stored.
bool slim_in_effect(const Saved& entry, std::optional<bool> picture_slim) {
    // With a stored slim of false and pixels that show slim arms, the answer is true, unless
    // arms_chosen is set: then the stored false stands.
    if (entry.arms_chosen || !picture_slim) return entry.slim;
    return *picture_slim;
}

std::optional<Saved> read_entry(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto id = value.find("id");
    const auto name = value.find("name");
    const auto slim = value.find("slim");
    const auto added = value.find("addedAt");
    if (id == value.end() || !id->is_string() || name == value.end() || !name->is_string() ||
        slim == value.end() || !slim->is_boolean() || added == value.end())
        return std::nullopt;
    Saved entry{id->get<std::string>(), name->get<std::string>(), slim->get<bool>(), false, 0};
    // A negative or fractional time, such as -1 or 1.5, rejects the entry instead of being wrapped
    // or cut to fit.
    if (added->is_number_unsigned()) entry.added_at = added->get<std::uint64_t>();
    else if (added->is_number_integer() && added->get<std::int64_t>() >= 0) entry.added_at = added->get<std::uint64_t>();
    else return std::nullopt;
    // The key may be absent: the flag then stays false and the pixels decide the arms. Present
    // with another type, it rejects the entry.
    if (const auto chosen = value.find("armsChosen"); chosen != value.end()) {
        if (!chosen->is_boolean()) return std::nullopt;
        entry.arms_chosen = chosen->get<bool>();
    }
    return entry;
}

// Builds the view from an index already read; takes the account store's lock for the own picture.
SkinState view_of(Core& core, const std::vector<Saved>& entries) {
    SkinState state;
    // The account lock is released when this call returns, so the library's pictures are read
    // without it.
    const OwnPicture own = own_skin_picture(core);
    state.account = own.account;
    std::optional<std::string> own_id;
    if (own.bytes) {
        // An own picture that does not decode is left out of the reply, while the account is still
        // reported.
        if (const auto picture = decode_skin_picture(*own.bytes)) {
            own_id = skin_id(*picture);
            state.own = *own.bytes;
            state.own_slim = detect_slim_arms(*picture);
        }
    }
    for (const Saved& entry : entries) {
        const std::filesystem::path path = skin_picture_path(entry.id);
        const auto bytes = read_picture_file(path, max_library_file_bytes);
        // An entry whose picture cannot be read is left out of the view only; building a view does
        // not change the index.
        if (!bytes) continue;
        // Only the arms are needed, and only when the player has not chosen them.
        const std::optional<bool> slim = entry.arms_chosen ? std::nullopt : picture_arms(path, *bytes);
        state.items.push_back(SkinItem{entry.id, entry.name, slim_in_effect(entry, slim), entry.added_at,
                                       std::move(*bytes)});
        // Both ids come from pixels, so the worn skin is found even when the two PNG files were
        // encoded differently.
        if (own_id && entry.id == *own_id) state.worn = own_id;
    }
    // Counts the pictures shown, not the entries listed: 60 entries with one unreadable picture
    // give 59 items and false.
    state.full = state.items.size() >= max_library_skins;
    return state;
}

// The index as a change finds it: its entries, and the file's state for the write that follows.
struct Index {
    std::vector<Saved> entries;
    fs::StoreFile file;
};

// An unusable file gives no entries but keeps its state. Text that was read but breaks the format
// is marked damaged here, since only the parser can tell, and replace_index hands that state on to
// the store.
Index read_index() {
    Index index{{}, fs::read_store_file(skins_index_path(), max_index_bytes)};
    if (!index.file.usable()) return index;
    if (auto entries = parse_skins_index(index.file.text)) index.entries = std::move(*entries);
    else index.file.state = fs::StoreFile::State::damaged;
    return index;
}

// The index must be the one read under the same hold of the mutex, because its file state tells
// the store what is being replaced.
Status replace_index(const Index& index, const std::vector<Saved>& entries) {
    if (auto written = fs::replace_store_file(skins_index_path(), index.file, skins_index_text(entries)); !written)
        return fail(save_failed(skins_index_path(), written.error()));
    return {};
}

// Writes the changed index and answers with the view.
Result<SkinState> written(Core& core, const Index& index, const std::vector<Saved>& entries) {
    ZORV_TRY_VOID(replace_index(index, entries));
    return view_of(core, entries);
}

// The caller holds index_mutex, which is not recursive, so this must not take it again. The bytes
// are decoded and the index checked before anything is written, and the picture is stored before
// the index that names it, so a failed picture write adds no entry.
Result<SkinState> add_locked(Core& core, std::string_view name, std::string_view bytes, std::optional<bool> slim) {
    auto picture = decode_skin_picture(bytes);
    if (!picture) return fail(std::move(picture.error()));
    const std::string id = skin_id(*picture);
    const Index index = read_index();
    // An index that can't be read would lose its entries to this one: nothing is stored.
    if (auto replaceable = fs::check_replaceable(index.file); !replaceable)
        return fail(save_failed(skins_index_path(), replaceable.error()));
    std::vector<Saved> entries = index.entries;
    const std::string cleaned = clean_skin_name(name);
    const auto same = std::ranges::find(entries, id, &Saved::id);
    // Comes before the limit is checked, so pixels already listed can be renamed in a full
    // library. An empty cleaned name leaves the old one.
    if (same != entries.end()) {
        if (!cleaned.empty()) same->name = cleaned;
        return written(core, index, entries);
    }
    // An entry whose picture is gone is never shown, so the player could not remove it: it must
    // not hold a place among the 60.
    std::erase_if(entries, [](const Saved& entry) {
        // exists answers false both for a missing file and for a check that failed. The error code
        // tells them apart, so an entry is dropped only when its picture is known to be gone.
        std::error_code error;
        return !std::filesystem::exists(skin_picture_path(entry.id), error) && !error;
    });
    if (entries.size() >= max_library_skins) return fail(app_error("skin.full"));
    if (auto stored = fs::write_file_atomic(skin_picture_path(id), bytes); !stored)
        return fail(save_failed(skin_picture_path(id), stored.error()));
    // Inserting at the front keeps the newest first. A given slim, even false, is stored as the
    // player's choice; without one the detected model is stored and arms_chosen stays false.
    entries.insert(entries.begin(), Saved{id, cleaned.empty() ? "Skin" : cleaned,
                                          slim ? *slim : detect_slim_arms(*picture), slim.has_value(), now_millis()});
    return written(core, index, entries);
}

}  // namespace

// Joins the JSON by hand instead of through a document, so the large base64 text is written once,
// straight into the final buffer. The sizing pass and the writing pass must cover the same pieces,
// or the reserved size no longer fits.
std::string SkinState::to_json_text() const {
    constexpr std::string_view data_url = "data:image/png;base64,";
    // Quotes and escapes through the JSON library. The replace handler swaps invalid UTF-8 for the
    // replacement character, where the default would throw.
    const auto quoted = [](std::string_view text) {
        return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    // Padded base64 length: 3 bytes give 4 characters, and 4 bytes give (4 + 2) / 3 * 4 = 8.
    const auto base64_size = [](std::size_t bytes) { return (bytes + 2) / 3 * 4; };
    // The small parts first, so the whole size is known before a byte of the pictures is written.
    std::vector<std::string> heads;
    heads.reserve(items.size());
    std::size_t size = 0;
    for (const SkinItem& item : items) {
        // Each head after the first begins with the comma that parts it from the item before, and
        // ends inside the open image string.
        heads.push_back(std::string(heads.empty() ? "" : ",") + "{\"id\":" + quoted(item.id) + ",\"name\":" +
                        quoted(item.name) + ",\"slim\":" + (item.slim ? "true" : "false") +
                        ",\"addedAt\":" + std::to_string(item.added_at) + ",\"image\":\"" + std::string(data_url));
        // The 2 stands for the quote and brace that close each item in the writing loop.
        size += heads.back().size() + base64_size(item.png.size()) + 2;
    }
    std::string tail = "],\"worn\":" + (worn ? quoted(*worn) : "null") + ",\"own\":";
    // Begins with a closing quote only when there is an own picture, to match the quote that tail
    // opens; without one, tail ends in a bare null.
    std::string after_own = std::string(own ? "\"" : "") + ",\"ownSlim\":" + (own_slim ? "true" : "false") +
                            ",\"account\":" +
                            (!account ? "null" : *account == accounts::AccountKind::microsoft ? "\"MICROSOFT\"" : "\"OFFLINE\"") +
                            ",\"full\":" + (full ? "true" : "false") + "}";
    if (own) tail += "\"" + std::string(data_url);
    else tail += "null";
    constexpr std::string_view head = "{\"items\":[";
    size += head.size() + tail.size() + (own ? base64_size(own->size()) : 0) + after_own.size();

    std::string out;
    text::reserve_large(out, size);
    out += head;
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += heads[i];
        text::base64_append(out, items[i].png);
        out += "\"}";
    }
    out += tail;
    if (own) text::base64_append(out, *own);
    out += after_own;
    return out;
}

std::filesystem::path skins_folder() { return config::data_root() / "skins"; }
std::filesystem::path skins_index_path() { return skins_folder() / "index.json"; }
// The id goes into the path as it stands, so it must be a skin id. The callers here pass ids made
// by skin_id or found among entries that parse_skins_index let through.
std::filesystem::path skin_picture_path(std::string_view id) { return skins_folder() / (std::string(id) + ".png"); }

bool is_skin_id(std::string_view id) {
    return id.size() == 20 && std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::vector<Saved>> parse_skins_index(std::string_view text) {
    const auto document = text::parse_json_strict(text);
    if (!document || !document->is_array()) return std::nullopt;
    std::vector<Saved> entries;
    for (const nlohmann::json& value : *document) {
        auto entry = read_entry(value);
        // One malformed entry fails the whole text, while a well-formed entry with a foreign id is
        // merely skipped and so vanishes from the file at the next change.
        if (!entry) return std::nullopt;
        if (is_skin_id(entry->id)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::string skins_index_text(const std::vector<Saved>& entries) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Saved& entry : entries)
        out.push_back({{"id", entry.id}, {"name", entry.name}, {"slim", entry.slim},
                       {"armsChosen", entry.arms_chosen}, {"addedAt", entry.added_at}});
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<Saved> read_skins_index() { return read_index().entries; }

// Reads the index first for its file state, which the replacement needs; the entries it held are
// not used.
Status write_skins_index(const std::vector<Saved>& entries) { return replace_index(read_index(), entries); }

Result<Picture> decode_skin_picture(std::string_view bytes) {
    if (bytes.size() > max_skin_bytes) return fail(app_error("skin.invalid"));
    auto picture = decode_skin_png(bytes);
    if (!picture) return fail(app_error("skin.invalid"));
    return std::move(*picture);
}

// Hashes the size and the pixels, not the file, so recompressing a picture keeps its id. For 64 ×
// 64 the stream is 8 + 16384 = 16392 bytes. Changing anything about the stream would give stored
// pictures new ids and break the match with their entries.
std::string skin_id(const Picture& picture) {
    std::string stream;
    stream.reserve(8 + picture.rgba.size());
    // Width, then height, as four bytes each with the lowest first, whatever the machine's byte
    // order: 64 becomes 40 00 00 00 in hex.
    for (const std::uint32_t value : {picture.width, picture.height})
        for (int shift = 0; shift < 32; shift += 8) stream.push_back(static_cast<char>((value >> shift) & 0xff));
    for (std::size_t at = 0; at + 3 < picture.rgba.size(); at += 4) {
        // The colour under a fully transparent pixel is invisible and encoders may change it, so
        // (255, 0, 0, 0) is hashed as four zeros.
        if (picture.rgba[at + 3] == 0) stream.append(4, '\0');
        else stream.append(reinterpret_cast<const char*>(&picture.rgba[at]), 4);
    }
    // Keeps 80 of the hash's 256 bits; the length must agree with is_skin_id, or the index would
    // drop its own entries when read back.
    return text::sha256_hex(stream).substr(0, 20);
}

// The order matters: bytes are made valid UTF-8 before characters are examined, control characters
// go before trimming so that white space behind them is trimmed too, and the cut comes last so
// that trimmed space does not count towards the 32.
std::string clean_skin_name(std::string_view name) {
    const std::string valid = text::decode_utf8_lossy(name);
    const std::string without_controls = text::remove_control_characters(valid);
    return std::string(text::take_scalars(text::trim_whitespace(without_controls), max_skin_name_chars));
}

bool detect_slim_arms(const Picture& picture) {
    // A 64 × 32 picture has no rows for the lower two strips and counts as not slim. The length
    // check keeps the pixel reads below inside the buffer.
    if (picture.width != 64 || picture.height < 64 || picture.rgba.size() < std::size_t{64} * 64 * 4) return false;
    struct Strip {
        std::uint32_t x, y, width, height;
    };
    // The columns a slim-armed skin leaves empty beside both arms' top, bottom and side rows.
    constexpr Strip strips[] = {{50, 16, 2, 4}, {54, 20, 2, 12}, {42, 48, 2, 4}, {46, 52, 2, 12}};
    bool all_black = true, all_white = true;
    for (const Strip& strip : strips)
        for (std::uint32_t y = strip.y; y < strip.y + strip.height; ++y)
            for (std::uint32_t x = strip.x; x < strip.x + strip.width; ++x) {
                // The offset counts whole rows, then pixels, then four bytes each: the first pixel
                // looked at, (50, 16), is at (16 * 64 + 50) * 4 = 4296.
                const std::uint8_t* p = &picture.rgba[(std::size_t{y} * picture.width + x) * 4];
                // One pixel here that is not fully opaque settles it as slim, so the colours
                // matter only when all 64 pixels of the strips are opaque.
                if (p[3] != 255) return true;
                all_black = all_black && p[0] == 0 && p[1] == 0 && p[2] == 0;
                all_white = all_white && p[0] == 255 && p[1] == 255 && p[2] == 255;
            }
    // Opaque strips still count as empty when they are wholly black or wholly white, the fill of a
    // picture saved without transparency. One pixel of another colour, or a mix of both, means
    // wide arms.
    return all_black || all_white;
}

OwnPicture own_skin_picture(Core& core) {
    OwnPicture own;
    // Held until the return, since current points into the store. The account's name and kind are
    // copied out for use after that.
    auto store = core.accounts.lock();
    const accounts::Account* current = store->current();
    if (current == nullptr) return own;
    own.account = current->kind;
    own.name = current->name;
    const auto path = current->kind == accounts::AccountKind::offline ? skin_cache_path(current->name)
                                                                      : profile_skin_cache_path(current->name);
    if (path) own.bytes = read_picture_file(*path, max_own_file_bytes);
    return own;
}

SkinState skin_library_view(Core& core) { return view_of(core, read_skins_index()); }

Result<SkinState> add_skin(Core& core, std::string_view name, std::string_view bytes, std::optional<bool> slim) {
    std::lock_guard lock(index_mutex());
    return add_locked(core, name, bytes, slim);
}

Result<SkinState> keep_own_skin(Core& core) {
    // Read before the index mutex is taken. Elsewhere the account lock is taken while that mutex
    // is held, and taking them in the opposite order, both held, could deadlock.
    const OwnPicture own = own_skin_picture(core);
    if (!own.account) return fail(app_error("launch.noAccount"));
    if (!own.bytes) return fail(app_error("skin.noOwn"));
    std::lock_guard lock(index_mutex());
    // The name is set together with the account, so the check for an account above covers it too.
    return add_locked(core, *own.name, *own.bytes, std::nullopt);
}

Result<SkinState> update_skin(Core& core, std::string_view id, const std::optional<std::string>& name,
                              std::optional<bool> slim) {
    std::lock_guard lock(index_mutex());
    const Index index = read_index();
    std::vector<Saved> entries = index.entries;
    const auto entry = std::ranges::find(entries, id, &Saved::id);
    // An index that could not be read has no entries, so it ends here and is not written.
    if (entry == entries.end()) return fail(app_error("skin.gone"));
    if (name) {
        if (std::string cleaned = clean_skin_name(*name); !cleaned.empty()) entry->name = std::move(cleaned);
    }
    if (slim) {
        // From here on the choice outranks the pixels in slim_in_effect, even when it equals what
        // was detected.
        entry->slim = *slim;
        entry->arms_chosen = true;
    }
    return written(core, index, entries);
}

Result<SkinState> remove_skin(Core& core, std::string_view id) {
    std::lock_guard lock(index_mutex());
    const Index index = read_index();
    std::vector<Saved> entries = index.entries;
    if (std::erase_if(entries, [&](const Saved& entry) { return entry.id == id; }) == 0)
        return fail(app_error("skin.gone"));
    // The index goes first: if writing it fails, the entry and its picture are both still there. A
    // picture that cannot be deleted afterwards is no longer listed, so that result is ignored.
    ZORV_TRY_VOID(replace_index(index, entries));
    static_cast<void>(fs::remove_own_file(skin_picture_path(id)));
    return view_of(core, entries);
}

Result<LibrarySkin> library_skin(std::string_view id) {
    const std::vector<Saved> entries = read_skins_index();
    const auto entry = std::ranges::find(entries, id, &Saved::id);
    if (entry == entries.end()) return fail(app_error("skin.gone"));
    LibrarySkin skin{entry->id, skin_picture_path(entry->id), {}, {}, false};
    auto bytes = read_picture_file(skin.path, max_library_file_bytes);
    if (!bytes) return fail(app_error("skin.gone"));
    skin.bytes = std::move(*bytes);
    auto picture = decode_skin_picture(skin.bytes);
    if (!picture) return fail(std::move(picture.error()));
    skin.picture = std::move(*picture);
    // The pixels are decoded already, so the arms are read from them directly and not through the
    // cache.
    skin.slim = slim_in_effect(*entry, detect_slim_arms(skin.picture));
    return skin;
}

std::string png_data_url(std::string_view bytes) {
    constexpr std::string_view prefix = "data:image/png;base64,";
    std::string url;
    url.reserve(prefix.size() + (bytes.size() + 2) / 3 * 4);
    url += prefix;
    text::base64_append(url, bytes);
    return url;
}

}  // namespace zorv::skins

// The pack list: each pack of the game's pack folder with its description, icon, size and place
// in the game's enabled list.

#include <sys/stat.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <map>

#include "fs/files.hpp"
#include "packs/internal.hpp"
#include "packs/packs.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"

namespace zorv::packs {
namespace {

constexpr std::array<std::string_view, 16> colour_names = {
    "black", "dark_blue", "dark_green", "dark_aqua", "dark_red", "dark_purple", "gold",   "gray",
    "dark_gray", "blue", "green", "aqua", "red", "light_purple", "yellow", "white"};

// options.txt is small; anything beyond this is not the game's settings file.
constexpr std::uint64_t max_options_bytes = 16 << 20;

// The root locale keeps the result independent of the machine's language; under Turkish rules "I"
// would become a dotless "ı" and the sort order would shift.
std::string lower_case(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// Gives the names in file order. The first "resourcePacks:" line decides, and a value that is not
// an array made up of strings gives an empty list, not a partial one.
std::vector<std::string> enabled_packs(const std::filesystem::path& game) {
    const auto file = game / "options.txt";
    std::expected<std::string, std::error_code> bytes;
    {
        // Held for the read alone. The mutex is not recursive, so a caller that still holds this
        // file's lock would deadlock here.
        const auto lock = lock_options_file(file);
        bytes = fs::read_file_limited(file, max_options_bytes);
    }
    if (!bytes) return {};
    for (const std::string& line : read_options_lines(*bytes).lines) {
        if (!line.starts_with("resourcePacks:")) continue;
        // 14 is the length of "resourcePacks:". The lossy decoding matches the one list_packs uses
        // for entry.id, so both sides compare in the same form.
        const std::string rest = text::decode_utf8_lossy(std::string_view(line).substr(14));
        const auto parsed = text::parse_json_strict(text::trim_whitespace(rest)).value_or(nullptr);
        std::vector<std::string> names;
        if (!parsed.is_array()) return {};
        for (const auto& name : parsed) {
            if (!name.is_string()) return {};
            names.push_back(name.get<std::string>());
        }
        return names;
    }
    return {};
}

// Files below a folder pack, without following links, over at most 50,000 entries.
std::uint64_t folder_size(const std::filesystem::path& root) {
    // Folders still to visit; an explicit stack keeps deep nesting from using up the call stack.
    std::vector<std::filesystem::path> stack{root};
    std::uint64_t total = 0;
    std::size_t count = 0;
    while (!stack.empty()) {
        const auto folder = std::move(stack.back());
        stack.pop_back();
        std::error_code error;
        std::filesystem::directory_iterator it(folder, error);
        if (error) continue;
        for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (error) break;
            // The count runs over the whole tree, not per folder: entry 50,001 ends the walk and
            // the sum so far is the answer.
            if (++count > max_walk_entries) return total;
            std::error_code status_error;
            // Describes a link itself, not its target, so a link is neither a directory nor a
            // regular file below and can't lead out of the pack or into a loop.
            const auto status = it->symlink_status(status_error);
            if (status_error) continue;
            if (std::filesystem::is_directory(status)) {
                stack.push_back(it->path());
            } else if (std::filesystem::is_regular_file(status)) {
                std::error_code size_error;
                const auto size = it->file_size(size_error);
                if (!size_error) total += size;
            }
        }
    }
    return total;
}

}  // namespace

// Flattens recursively: arrays join their elements, objects give colour code, own text, then
// "extra". {"text":"Hi","color":"red"} becomes "§cHi"; null gives nothing.
std::string text_component_to_legacy(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return {};
        case nlohmann::json::value_t::boolean: return value.get<bool>() ? "true" : "false";
        case nlohmann::json::value_t::string: return value.get<std::string>();
        case nlohmann::json::value_t::array: {
            std::string out;
            for (const auto& element : value) out += text_component_to_legacy(element);
            return out;
        }
        case nlohmann::json::value_t::object: {
            std::string out;
            if (const auto colour = value.find("color"); colour != value.end() && colour->is_string()) {
                const auto name = colour->get<std::string>();
                const auto at = std::ranges::find(colour_names, name);
                if (at != colour_names.end()) {
                    out += "\u00A7";
                    // The position in colour_names is the code digit: "gold" at 6 gives "§6",
                    // "aqua" at 11 gives "§b". Reordering that array would change the colours.
                    out += "0123456789abcdef"[at - colour_names.begin()];
                }
            }
            if (const auto text = value.find("text"); text != value.end() && text->is_string())
                out += text->get<std::string>();
            if (const auto extra = value.find("extra"); extra != value.end() && extra->is_array())
                for (const auto& element : *extra) out += text_component_to_legacy(element);
            return out;
        }
        default: return value.dump();  // numbers
    }
}

// Splits at "\n" and drops one "\r" before it. Blank lines in the middle stay, so a rewrite can
// put them back; a final line break adds no extra line.
OptionsLines read_options_lines(std::string_view bytes) {
    OptionsLines out;
    // One "\r\n" anywhere marks the whole text. Empty input counts as CRLF too, which decides the
    // line ends of an options.txt that use_resource_pack creates.
    out.crlf = bytes.empty() || (bytes.size() >= 2 && bytes.find("\r\n") != std::string_view::npos);
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        std::string_view line = bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const bool last = end == std::string_view::npos;
        // The text after the last "\n" can only be empty here when it was a lone "\r".
        if (!(last && line.empty())) out.lines.emplace_back(line);
        if (last) break;
        start = end + 1;
    }
    return out;
}

nlohmann::ordered_json to_json(const PackEntry& entry) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = entry.id;
    out["description"] = entry.description;
    // A missing value is written as null, so the key is present either way.
    out["format"] = entry.format ? nlohmann::ordered_json(*entry.format) : nlohmann::ordered_json(nullptr);
    out["icon"] = entry.icon ? nlohmann::ordered_json(*entry.icon) : nlohmann::ordered_json(nullptr);
    out["folder"] = entry.folder;
    out["bytes"] = entry.bytes;
    out["enabled"] = entry.enabled ? nlohmann::ordered_json(*entry.enabled) : nlohmann::ordered_json(nullptr);
    return out;
}

nlohmann::ordered_json to_json(const std::vector<PackEntry>& entries) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& entry : entries) out.push_back(to_json(entry));
    return out;
}

// The enabled position compares as a number, 0 first. Names differing only in case, such as
// "A.zip" and "a.zip", come out equal though the entries are distinct.
std::strong_ordering pack_order(const PackEntry& a, const PackEntry& b) {
    if (a.enabled.has_value() != b.enabled.has_value())
        return a.enabled.has_value() ? std::strong_ordering::less : std::strong_ordering::greater;
    if (a.enabled && *a.enabled != *b.enabled) return *a.enabled <=> *b.enabled;
    const std::string left = lower_case(a.id);
    const std::string right = lower_case(b.id);
    const int order = left.compare(right);
    return order < 0 ? std::strong_ordering::less : order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::vector<PackEntry> list_packs(const std::filesystem::path& game) {
    const std::vector<std::string> enabled = enabled_packs(game);
    std::vector<PackEntry> packs;
    std::error_code error;
    std::filesystem::directory_iterator it(game / "resourcepacks", error);
    if (error) return packs;
    std::size_t counted = 0;
    // Entries that turn out not to be packs count towards the limit as well, which bounds the work
    // in a folder full of other files.
    for (; it != std::filesystem::directory_iterator() && counted < max_folder_entries; it.increment(error)) {
        if (error) break;
        ++counted;
        const auto path = it->path();
        const std::string raw_name = path.filename().string();
        std::error_code kind_error;
        // Follows links, so a linked folder is a folder pack. An error gives false, and the entry
        // then has to pass the ".zip" test.
        const bool folder = std::filesystem::is_directory(path, kind_error);
        if (!folder) {
            std::string lower = raw_name;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (!(lower.size() >= 4 && lower.ends_with(".zip"))) continue;
        }
        const auto pack = open_pack(path);
        if (!pack) continue;
        const auto mcmeta = pack->read("pack.mcmeta", max_mcmeta_bytes);
        if (!mcmeta) continue;
        PackEntry entry;
        entry.id = text::decode_utf8_lossy(raw_name);
        entry.folder = pack->folder();
        // Broken JSON becomes null: the pack is still listed, with an empty description and no
        // format.
        const auto parsed = text::parse_json_strict(strip_utf8_bom(*mcmeta)).value_or(nullptr);
        if (parsed.is_object()) {
            if (const auto meta = parsed.find("pack"); meta != parsed.end() && meta->is_object()) {
                if (const auto description = meta->find("description"); description != meta->end())
                    entry.description = std::string(
                        text::take_scalars(text::decode_utf8_lossy(text_component_to_legacy(*description)),
                                           max_description_chars));
            }
        }
        entry.format = pack_format(parsed);
        // The file's last name is the top of the game's list, so positions are counted from the
        // end: with ["a.zip","b.zip"], b.zip gets 2-1-1 = 0 and a.zip gets 2-1-0 = 1.
        if (const auto at = std::ranges::find(enabled, entry.id); at != enabled.end())
            entry.enabled = enabled.size() - 1 - static_cast<std::size_t>(at - enabled.begin());
        if (const auto icon = pack->read("pack.png", max_icon_bytes)) entry.icon = png_data_url(*icon);
        if (entry.folder) {
            entry.bytes = folder_size(path);
        } else {
            struct stat info{};
            // For a linked ZIP this is the size of the link itself. If the call fails, bytes stays
            // 0.
            if (::lstat(path.c_str(), &info) == 0) entry.bytes = static_cast<std::uint64_t>(info.st_size);
        }
        packs.push_back(std::move(entry));
    }
    // Stable, so entries that pack_order calls equal keep the order the directory gave them.
    std::ranges::stable_sort(packs, [](const PackEntry& a, const PackEntry& b) { return pack_order(a, b) < 0; });
    return packs;
}

// The JSON library stores a negative integer as signed, so -1 gives nothing, just like a missing
// key or a non-object.
std::optional<std::uint64_t> pack_format(const nlohmann::json& mcmeta) {
    if (!mcmeta.is_object()) return std::nullopt;
    const auto meta = mcmeta.find("pack");
    if (meta == mcmeta.end() || !meta->is_object()) return std::nullopt;
    const auto format = meta->find("pack_format");
    // Written as an integer: 1.0 or 1e0 is a number with a fraction part, as the game reads it.
    if (format == meta->end() || !format->is_number_unsigned()) return std::nullopt;
    return format->get<std::uint64_t>();
}

std::unique_lock<std::mutex> lock_options_file(const std::filesystem::path& file) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::error_code error;
    // Resolves links and dots so that different spellings of one path share a mutex; it also works
    // before options.txt exists.
    auto key = std::filesystem::weakly_canonical(file, error);
    if (error) key = std::filesystem::absolute(file, error);
    std::mutex* lock = nullptr;
    {
        // Guards the map alone and is released before the wait on the file's own mutex, so a long
        // hold on one file doesn't block callers for another. Map entries are never erased, so the
        // pointer stays valid.
        const std::lock_guard held(guard);
        auto& slot = locks[key.string()];
        if (!slot) slot = std::make_unique<std::mutex>();
        lock = slot.get();
    }
    return std::unique_lock(*lock);
}

}  // namespace zorv::packs

// Asset files for the preview: from the chosen pack when it has them, else from the game jar.

#include "base/try.hpp"
#include "os/environment.hpp"
#include "packs/packs.hpp"
#include "text/utf8.hpp"

namespace zorv::packs {
namespace {

constexpr std::size_t max_paths = 600;
constexpr std::size_t max_path_bytes = 160;
constexpr std::uint64_t max_file_bytes = 16777216;
constexpr std::uint64_t max_request_bytes = 167772160;

bool allowed_path(std::string_view path) {
    if (path.size() > max_path_bytes) return false;
    for (const char c : path) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '/';
        if (!ok) return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const auto piece = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return path.ends_with(".png") || path.ends_with(".png.mcmeta") || path.ends_with(".json");
}

}  // namespace

Result<nlohmann::ordered_json> read_pack_files(const std::filesystem::path& game, const std::filesystem::path& jar,
                                               const std::optional<std::string>& pack,
                                               const std::vector<std::string>& paths) {
    if (paths.size() > max_paths) return fail(app_error("packs.tooMany"));
    std::optional<OpenPack> pack_source;
    if (pack) {
        const auto path = ZORV_TRY(pack_dir_entry(game, *pack));
        pack_source = open_pack(path);
        if (!pack_source) return fail(app_error("packs.unreadable"));
    }
    // The jar only ever as an archive: a folder in its place, whatever it holds, is no game.
    const auto jar_source = open_archive(jar);
    // A jar that is there but will not open (damaged, cut short, a folder or anything else that is
    // no file) is for check and repair to mend; only a missing one means the game is not installed.
    std::error_code status_error;
    const bool jar_unreadable =
        !jar_source && std::filesystem::status(jar, status_error).type() != std::filesystem::file_type::not_found;
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    const std::uint64_t file_bytes = os::test_build_size_limit(max_file_bytes);
    const std::uint64_t request_bytes = os::test_build_size_limit(max_request_bytes);
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        if (!allowed_path(path)) continue;
        if (total >= request_bytes) break;
        const std::uint64_t limit = std::min(file_bytes, request_bytes - total);
        const std::string entry = "assets/minecraft/" + path;
        std::optional<std::string> bytes;
        bool from_pack = false;
        if (path.ends_with(".mcmeta")) {
            // An animation belongs to its picture: it comes from wherever the picture does.
            const std::string picture = entry.substr(0, entry.size() - 7);
            if (pack_source && pack_source->has_file(picture)) {
                bytes = pack_source->read(entry, limit);
                from_pack = true;
            } else if (jar_source) {
                bytes = jar_source->read(entry, limit);
            }
        } else {
            if (pack_source) {
                bytes = pack_source->read(entry, limit);
                from_pack = bytes.has_value();
            }
            if (!bytes && jar_source) bytes = jar_source->read(entry, limit);
        }
        if (!bytes) continue;
        total += bytes->size();
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        record["path"] = path;
        record["data"] = path.ends_with(".png") ? png_data_url(*bytes)
                                                : std::string(strip_utf8_bom(text::decode_utf8_lossy(*bytes)));
        record["fromPack"] = from_pack;
        files.push_back(std::move(record));
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["game"] = jar_source.has_value();
    out["gameUnreadable"] = jar_unreadable;
    out["files"] = std::move(files);
    return out;
}

}  // namespace zorv::packs

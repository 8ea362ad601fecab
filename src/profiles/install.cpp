// A community config installed as a game-client profile.

#include <algorithm>

#include "community/client.hpp"
#include "core/core.hpp"
#include "fs/files.hpp"
#include "fs/store.hpp"
#include "profiles/profiles.hpp"
#include "text/ascii.hpp"
#include "text/hash.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"

namespace zorv::profiles {

namespace {

// Downloads a community config, stores it as a profile file and records it in the profile index.
// install_config drives the steps: download fetches the body, profile_data replaces its "Profile
// Data", and unique_display_name picks a name not yet in the index. The same content from the same
// source is not stored twice; the existing entry is used again. The index is read, changed and
// written while the lock from lock_index is held, and the profile file is written before the index
// that names it.
constexpr std::size_t name_characters = 72;
constexpr std::size_t server_characters = 255;


// A missing key and a value that is_json_i64 rejects both give nothing, so the caller keeps its
// default.
std::optional<std::int64_t> whole_number(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !text::is_json_i64(*found)) return std::nullopt;
    return found->get<std::int64_t>();
}

// Starts from fixed defaults. Only a backup may override them, field by field, so one bad value
// doesn't discard the others; an Icon of 65, for example, leaves 3 in place.
nlohmann::json profile_data(const nlohmann::json& downloaded, bool from_backup) {
    nlohmann::json data = {{"Icon", 3}, {"Server", ""}, {"Type", 0}};
    if (!from_backup) return data;
    const auto found = downloaded.find("Profile Data");
    if (found == downloaded.end() || !found->is_object()) return data;
    if (const auto icon = whole_number(*found, "Icon"); icon && *icon >= 0 && *icon <= 64) data["Icon"] = *icon;
    if (const auto type = whole_number(*found, "Type"); type && (*type == 0 || *type == 1)) data["Type"] = *type;
    if (const auto server = found->find("Server"); server != found->end() && server->is_string()) {
        // Control characters go first, so they don't use up the 255 characters that are kept.
        const std::string clean = text::remove_control_characters(server->get_ref<const std::string&>());
        data["Server"] = std::string(text::take_scalars(clean, server_characters));
    }
    return data;
}

// Library configs come over a plain request, favorites and backups over an authorized one. The id
// is checked before it becomes part of the address.
Result<community::ApiAnswer> download(Core& core, const InstallRequest& request) {
    if (request.kind == "library") {
        const auto id = ZORV_TRY(community::check_id(request.id));
        return community::http_get(community::web_api_base() + "/configs/" + id + "/download", "application/json",
                                   config_download_limit);
    }
    const auto id = ZORV_TRY(community::check_uuid_id(request.id));
    // Any kind but "favorite" ends up at "backups" here, so install_config has to reject unknown
    // kinds before it calls this.
    const std::string folder = request.kind == "favorite" ? "favorites" : "backups";
    return community::authorized_request(core, std::nullopt, community::Method::get,
                                         "/v1/community/" + folder + "/" + id + "/download", std::nullopt,
                                         config_download_limit);
}

}  // namespace

// Compares without regard to ASCII case and treats "Default" as taken: the title "default" becomes
// "default (2)", and if that exists too, "default (3)".
std::string unique_display_name(std::string_view title, const nlohmann::json& entries) {
    const std::string clean = text::remove_control_characters(text::decode_utf8_lossy(title));
    // The limit applies to the title alone; a number added below comes on top of the 72
    // characters.
    std::string name(text::take_scalars(text::trim_whitespace(clean), name_characters));
    if (name.empty()) name = "Zorv";
    const auto clashes = [&](const std::string& candidate) {
        if (text::equal_ignoring_ascii_case(candidate, "Default")) return true;
        for (const auto& entry : entries)
            if (text::equal_ignoring_ascii_case(candidate, json_str_field(entry, "name"))) return true;
        return false;
    };
    if (!clashes(name)) return name;
    for (int n = 2; n <= 999; ++n) {
        std::string candidate = name + " (" + std::to_string(n) + ")";
        if (!clashes(candidate)) return candidate;
    }
    return name;
}

Result<nlohmann::ordered_json> install_config(Core& core, const InstallRequest& request) {
    ZORV_TRY_VOID(ensure_game_not_running(core));
    if (request.kind != "library" && request.kind != "favorite" && request.kind != "backup")
        return fail(app_error("profile.invalid"));
    const auto answer = ZORV_TRY(download(core, request));
    if (answer.status < 200 || answer.status > 299) return fail(community::answer_error(answer));
    // Asked again because the game may have been started while the download ran.
    ZORV_TRY_VOID(ensure_game_not_running(core));

    const std::filesystem::path root = game_root(core);
    // file_id becomes a file name below, so its form has to be settled before any path is built
    // from it.
    if (!is_uuid_text(request.file_id) || !is_uuid_text(request.record_id) || !is_uuid_text(request.id))
        return fail(app_error("profile.invalid"));
    auto downloaded = text::parse_json_strict(answer.body);
    if (!downloaded || !downloaded->is_object()) return fail(app_error("profile.invalid"));
    // Taken over the body as received, before "Profile Data" is replaced, so a repeated download
    // of the same content gives the same hash.
    const std::string hash = text::sha256_hex(answer.body);
    const bool from_backup = request.kind == "backup";
    // The prefix keeps a backup's id apart from a library or favorite id with the same text.
    const std::string source_id = from_backup ? "private-backup:" + request.id : request.id;

    // Held until the function returns, so the name chosen from `entries` is still free when the
    // index is written.
    const auto held = lock_index(root);
    nlohmann::json index = read_index(root);
    nlohmann::json entries = index_profiles(index);
    // Comes before the profile file is written, so a failure here leaves the folder unchanged.
    ZORV_TRY_VOID(check_index_writable(root));
    std::string name;
    std::string active_id;
    bool reused = false;
    // The keys are file names. An entry whose file is gone doesn't count as installed, so the
    // config is then written anew.
    for (const auto& [key, entry] : entries.items()) {
        std::error_code error;
        if (json_str_field(entry, "sourceId") == source_id && json_str_field(entry, "sourceHash") == hash &&
            std::filesystem::is_regular_file(profile_dir(root) / key, error)) {
            // The existing name and id are kept; the request's title, file_id and record_id go
            // unused in this case.
            name = json_str_field(entry, "name");
            active_id = json_str_field(entry, "id");
            reused = true;
            break;
        }
    }
    if (!reused) {
        (*downloaded)["Profile Data"] = profile_data(*downloaded, from_backup);
        name = unique_display_name(request.title, entries);
        std::string text;
        try {
            // Invalid UTF-8 inside strings is replaced instead of making dump throw.
            text = downloaded->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        } catch (const nlohmann::json::exception& error) {
            return fail(app_error_from_json("profile.writeFailed", error.what()));
        }
        const std::string file_name = request.file_id + ".json";
        if (auto written = fs::write_file_atomic(profile_dir(root) / file_name, text); !written)
            return fail(fs::store_error("profile.writeFailed", profile_dir(root) / file_name, written.error()));
        entries[file_name] = {{"id", request.record_id}, {"importedStateHash", ""}, {"name", name},
                              {"sourceHash", hash}, {"sourceId", source_id}};
        index["profiles"] = entries;
        active_id = request.record_id;
    }
    index["version"] = 1;
    // Without activate, the index keeps the active profile it had.
    if (request.activate) index["active"] = active_id;
    ZORV_TRY_VOID(write_index(root, index));

    nlohmann::ordered_json reply;
    reply["name"] = name;
    // Listed after write_index, so the reply already includes this install.
    reply["profiles"] = profiles_json(list_local_profiles(root));
    return reply;
}

}  // namespace zorv::profiles

// Media: music, screenshots, the backdrop and the home scene.

#include "base/try.hpp"
#include "commands/commands.hpp"
#include "core/core.hpp"
#include "music/covers.hpp"
#include "music/download.hpp"
#include "music/favorites.hpp"
#include "music/files.hpp"
#include "music/library.hpp"
#include "scene/backdrop.hpp"
#include "shots/list.hpp"
#include "shots/shots.hpp"
#include "scene/home_scene.hpp"

namespace zorv::commands {

using app::Args;
using app::CommandContext;
using app::Reply;
using app::Runs;
using enum app::ArgType;

namespace {

// Publishes music, screenshots, the backdrop and the home scene to the page. Most music and
// screenshot bodies look up the game folder from the core at call time and pass it to the feature,
// so these features work on the folder in force at that moment. Pictures travel as data URLs
// inside JSON, while songs travel as raw bytes in both directions. Music changes first test that
// the folder or the game is idle. The or_null helper turns an absent value into JSON null.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    // Both arms are given the JSON type because a T and a null have no common type for the
    // conditional.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::vector<app::Command> media_commands() {
    return {
        {.name = "music_list", .runs = Runs::async, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             // One lookup serves both calls below, so the tracks and the favourites come from the
             // same folder.
             const auto root = game_root(*context.core);
             // Starting from an explicit array makes an empty folder answer [] where a default
             // JSON value would answer null.
             auto list = nlohmann::ordered_json::array();
             for (const music::Track& track : music::list_tracks(root, music::favorite_set(root)))
                 list.push_back(music::track_json(track));
             return list;
         }},
        {.name = "music_cover", .runs = Runs::async, .args = {{"path", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // The cover is made first and then encoded as a data URL, so the page can use the
             // string directly as an image source.
             return nlohmann::ordered_json(
                 shots::data_url(ZORV_TRY(music::make_music_cover(game_root(*context.core), args.text("path")))));
         }},
        {.name = "music_audio", .runs = Runs::async, .args = {{"path", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // This body returns bytes and not JSON, and the row's .reply says so too; the two
             // must be changed together.
             return Reply::raw_bytes(ZORV_TRY(music::song_bytes(game_root(*context.core), args.text("path"))));
         },
         .reply = app::ReplyKind::bytes},
        {.name = "music_add", .runs = Runs::async, .args = {},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             std::string bytes;
             // The upload arrives in chunks that are copied onto one string, so chunks of 3 and 5
             // bytes leave 8 bytes in memory. The row's raw spec pairs music.tooLarge with
             // 314572800, which is 300 × 1024 × 1024. A failed read returns before anything is
             // added.
             ZORV_TRY_VOID(args.raw().read([&](std::string_view chunk) -> Status {
                 bytes.append(chunk);
                 return {};
             }));
             // The test stands after the upload has been read, because reading can take long and
             // the state that matters is the one just before the song is added.
             ZORV_TRY_VOID(context.core->busy.test(Starter::ensure_directory_idle));
             // The song's name comes from the raw body and not from an argument; this row declares
             // none.
             return music::track_json(ZORV_TRY(music::add_song(game_root(*context.core), args.raw().name, bytes)));
         },
         .raw = app::RawBodySpec{314572800, "music.tooLarge", "music.notAudio"}},
        {.name = "music_pick", .runs = Runs::async, .args = {{"dialogTitle", text, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // Testing before the dialog opens spares the user from choosing songs that would then
             // be refused.
             ZORV_TRY_VOID(context.core->busy.test(Starter::ensure_directory_idle));
             const auto picked =
                 ZORV_TRY(music::pick_songs(*context.host, game_root(*context.core), args.optional_text("dialogTitle").value_or("")));
             // Nothing picked is answered as null, which the page can tell from an error.
             return picked ? music::picked_json(*picked) : nlohmann::ordered_json(nullptr);
         }},
        {.name = "music_rename", .runs = Runs::async, .args = {{"path", text}, {"name", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // Renaming and deleting test for a running game, while adding and picking test only
             // that no folder change is under way.
             ZORV_TRY_VOID(ensure_game_not_running(*context.core));
             return music::track_json(
                 ZORV_TRY(music::rename_song(game_root(*context.core), args.text("path"), args.text("name"))));
         }},
        {.name = "music_delete", .runs = Runs::async, .args = {{"path", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // The order matters: a running game ends the command here, before the file is
             // deleted.
             ZORV_TRY_VOID(ensure_game_not_running(*context.core));
             ZORV_TRY_VOID(music::delete_song(game_root(*context.core), args.text("path")));
             return Reply();
         }},
        {.name = "music_favorite", .runs = Runs::sync, .args = {{"name", text}, {"on", boolean}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             ZORV_TRY_VOID(ensure_game_not_running(*context.core));
             // The file is written on the blocking pool, the changes in the order they came.
             return Reply::deferred([host = context.host, root = game_root(*context.core), name = args.text("name"),
                                     on = args.boolean("on")](app::Answer answer) mutable {
                 // The lambda is mutable so that the folder and the name can be moved out of it.
                 // It is therefore good for one call; a second would pass on moved-from strings.
                 music::set_favorite_later(*host, std::move(root), std::move(name), on,
                                           [answer](Status outcome) {
                                               // Success carries no data, so the page gets an empty
                                               // reply; a failed write passes its own error on.
                                               if (outcome) answer(Reply());
                                               else answer(fail(std::move(outcome.error())));
                                           });
             });
         }},
        {.name = "music_folder", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             ZORV_TRY_VOID(music::open_music_folder(*context.host, game_root(*context.core)));
             return Reply();
         }},
        {.name = "music_download", .runs = Runs::sync, .args = {{"url", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // The folder test comes first, so a download is not started towards a folder that is
             // being changed.
             ZORV_TRY_VOID(context.core->busy.test(Starter::ensure_directory_idle));
             // The reply confirms only that the download was started. The host goes in as a
             // pointer, while the core is passed by reference.
             ZORV_TRY_VOID(music::start_music_download(*context.core, context.host, game_root(*context.core), args.text("url")));
             return Reply();
         }},
        {.name = "music_cancel", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             music::cancel_music_download(*context.core);
             return Reply();
         }},
        {.name = "shot_list", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             // The listing has no error to unwrap, so its JSON is returned directly.
             return shots::shots_json(shots::list_shots(game_root(*context.core)));
         }},
        {.name = "shot_thumbnail", .runs = Runs::async, .args = {{"path", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // Thumbnails use the same data_url helper as the music covers, so the page handles
             // both alike.
             return nlohmann::ordered_json(
                 shots::data_url(ZORV_TRY(shots::make_shot_thumbnail(game_root(*context.core), args.text("path")))));
         }},
        {.name = "shot_full", .runs = Runs::async, .args = {{"path", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // The page's path is first resolved against the game folder, and only the resolved
             // picture is read. An error in either step ends the command.
             const auto picture = ZORV_TRY(shots::resolve_shot(game_root(*context.core), args.text("path")));
             return nlohmann::ordered_json(ZORV_TRY(shots::picture_data_url(picture)));
         }},
        {.name = "shot_reveal", .runs = Runs::sync, .args = {{"path", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             ZORV_TRY_VOID(shots::reveal_shot(*context.host, game_root(*context.core), args.text("path")));
             return Reply();
         }},
        {.name = "shot_folder", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             ZORV_TRY_VOID(shots::open_shot_folder(*context.host, game_root(*context.core)));
             return Reply();
         }},
        {.name = "shot_delete", .runs = Runs::async, .args = {{"path", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             ZORV_TRY_VOID(shots::delete_shot(game_root(*context.core), args.text("path")));
             return Reply();
         }},
        {.name = "backdrop_image", .runs = Runs::async, .args = {},
         .body = [](const CommandContext&, const Args&) -> Result<Reply> { return or_null(scene::backdrop_data_url()); }},
        {.name = "backdrop_version", .runs = Runs::async, .args = {},
         .body = [](const CommandContext&, const Args&) -> Result<Reply> {
             return or_null(scene::current_backdrop_version());
         }},
        {.name = "backdrop_set", .runs = Runs::async, .args = {{"path", text, true}, {"dialogTitle", text, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // There are three outcomes: an error is returned, a false result gives an empty
             // reply, and a true result goes on to send the picture. A missing path stays
             // optional, whereas a missing title becomes an empty string.
             if (!ZORV_TRY(scene::set_backdrop(*context.host, game_root(*context.core), args.optional_text("path"),
                                               args.optional_text("dialogTitle").value_or(""))))
                 return Reply();
             // The picture is read back after the change, so the page shows the backdrop now in
             // place.
             return or_null(scene::backdrop_data_url());
         }},
        {.name = "backdrop_place", .runs = Runs::async, .args = {{"path", text, true}, {"dialogTitle", text, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // This makes the same call as backdrop_set and has the same three outcomes, but a
             // success answers with the backdrop's version and not its picture.
             if (!ZORV_TRY(scene::set_backdrop(*context.host, game_root(*context.core), args.optional_text("path"),
                                               args.optional_text("dialogTitle").value_or(""))))
                 return Reply();
             return or_null(scene::current_backdrop_version());
         }},
        {.name = "backdrop_clear", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext&, const Args&) -> Result<Reply> {
             // Only a failure to clear is reported; success has nothing to send.
             ZORV_TRY_VOID(scene::clear_backdrop());
             return Reply();
         }},
        {.name = "home_scene", .runs = Runs::async, .args = {{"refresh", boolean}},
         .body = [](const app::CommandContext&, const app::Args& args) -> Result<app::Reply> {
             // Loading the scene returns a value without an error case, so the result goes
             // straight into the reply. The refresh flag is passed through unchanged.
             return app::Reply(scene::load_home_scene(args.boolean("refresh")));
         }},
    };
}

}  // namespace zorv::commands

// Media: music, screenshots, the backdrop and the home scene.

#include "base/try.hpp"
#include "commands/commands.hpp"
#include "commands/not_available.hpp"
#include "core/core.hpp"
#include "scene/backdrop.hpp"
#include "shots/list.hpp"
#include "shots/shots.hpp"

namespace zorv::commands {

using app::Args;
using app::CommandContext;
using app::Reply;
using app::Runs;
using enum app::ArgType;

namespace {

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::vector<app::Command> media_commands() {
    const auto later = not_available("music and the home scene");
    return {
        {.name = "music_list", .runs = Runs::async, .args = {}, .body = later},
        {.name = "music_cover", .runs = Runs::async, .args = {{"path", text}}, .body = later},
        {.name = "music_audio", .runs = Runs::async, .args = {{"path", text}}, .body = later,
         .reply = app::ReplyKind::bytes},
        {.name = "music_add", .runs = Runs::async, .args = {}, .body = later,
         .raw = app::RawBodySpec{314572800, "music.tooLarge", "music.notAudio"}},
        {.name = "music_pick", .runs = Runs::async, .args = {}, .body = later},
        {.name = "music_rename", .runs = Runs::async, .args = {{"path", text}, {"name", text}}, .body = later},
        {.name = "music_delete", .runs = Runs::async, .args = {{"path", text}}, .body = later},
        {.name = "music_favorite", .runs = Runs::sync, .args = {{"name", text}, {"on", boolean}}, .body = later},
        {.name = "music_folder", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "music_download", .runs = Runs::sync, .args = {{"url", text}}, .body = later},
        {.name = "music_cancel", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "shot_list", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             return shots::shots_json(shots::list_shots(game_root(*context.core)));
         }},
        {.name = "shot_thumbnail", .runs = Runs::async, .args = {{"path", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             return shots::data_url(ZORV_TRY(shots::make_shot_thumbnail(game_root(*context.core), args.text("path"))));
         }},
        {.name = "shot_full", .runs = Runs::async, .args = {{"path", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             const auto picture = ZORV_TRY(shots::resolve_shot(game_root(*context.core), args.text("path")));
             return ZORV_TRY(shots::picture_data_url(picture));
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
        {.name = "backdrop_set", .runs = Runs::async, .args = {{"path", text, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             if (!ZORV_TRY(scene::set_backdrop(*context.host, game_root(*context.core), args.optional_text("path"))))
                 return Reply();
             return or_null(scene::backdrop_data_url());
         }},
        {.name = "backdrop_place", .runs = Runs::async, .args = {{"path", text, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             if (!ZORV_TRY(scene::set_backdrop(*context.host, game_root(*context.core), args.optional_text("path"))))
                 return Reply();
             return or_null(scene::current_backdrop_version());
         }},
        {.name = "backdrop_clear", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext&, const Args&) -> Result<Reply> {
             ZORV_TRY_VOID(scene::clear_backdrop());
             return Reply();
         }},
        {.name = "home_scene", .runs = Runs::async, .args = {{"refresh", boolean}}, .body = later},
    };
}

}  // namespace zorv::commands

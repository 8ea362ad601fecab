// Media: music, screenshots, the backdrop and the home scene.

#include "commands/commands.hpp"
#include "commands/not_available.hpp"
#include "scene/home_scene.hpp"

namespace zorv::commands {

using app::Runs;
using enum app::ArgType;

std::vector<app::Command> media_commands() {
    const auto later = not_available("music, screenshots and the home scene");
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
        {.name = "shot_list", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "shot_thumbnail", .runs = Runs::async, .args = {{"path", text}}, .body = later},
        {.name = "shot_full", .runs = Runs::async, .args = {{"path", text}}, .body = later},
        {.name = "shot_reveal", .runs = Runs::sync, .args = {{"path", text}}, .body = later},
        {.name = "shot_folder", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "shot_delete", .runs = Runs::async, .args = {{"path", text}}, .body = later},
        {.name = "backdrop_image", .runs = Runs::async, .args = {}, .body = later},
        {.name = "backdrop_version", .runs = Runs::async, .args = {}, .body = later},
        {.name = "backdrop_set", .runs = Runs::async, .args = {{"path", text, true}}, .body = later},
        {.name = "backdrop_place", .runs = Runs::async, .args = {{"path", text, true}}, .body = later},
        {.name = "backdrop_clear", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "home_scene", .runs = Runs::async, .args = {{"refresh", boolean}},
         .body = [](const app::CommandContext&, const app::Args& args) -> Result<app::Reply> {
             return app::Reply(scene::load_home_scene(args.boolean("refresh")));
         }},
    };
}

}  // namespace zorv::commands

// Capes and skins.

#include "commands/commands.hpp"
#include "commands/not_available.hpp"

namespace zorv::commands {

using app::Runs;
using enum app::ArgType;

std::vector<app::Command> cape_commands() {
    const auto later = not_available("capes and skins");
    return {
        {.name = "capes", .runs = Runs::async, .args = {{"refresh", boolean}}, .body = later},
        {.name = "cape_image", .runs = Runs::async, .args = {{"key", text}}, .body = later},
        {.name = "wear_cape", .runs = Runs::async, .args = {{"key", text}}, .body = later},
        {.name = "upload_cape", .runs = Runs::async, .args = {{"account", text}, {"name", text}, {"pngBase64", text}, {"requestId", text}}, .body = later},
        {.name = "rename_cape", .runs = Runs::async, .args = {{"account", text}, {"key", text}, {"name", text}, {"revision", i64}}, .body = later},
        {.name = "delete_cape", .runs = Runs::async, .args = {{"account", text}, {"key", text}, {"revision", i64}}, .body = later},
        {.name = "upload_animated_cape", .runs = Runs::async, .args = {{"account", text}, {"key", text}, {"pngBase64", text}, {"frames", u32}, {"delays", u32_list}, {"revision", i64}, {"requestId", text}}, .body = later},
        {.name = "download_cape", .runs = Runs::async, .args = {{"account", text}, {"key", text}}, .body = later},
        {.name = "skin_library", .runs = Runs::async, .args = {}, .body = later},
        {.name = "skin_add", .runs = Runs::async, .args = {{"name", text}, {"pngBase64", text}, {"slim", boolean, true}}, .body = later},
        {.name = "skin_keep_own", .runs = Runs::async, .args = {}, .body = later},
        {.name = "skin_update", .runs = Runs::async, .args = {{"id", text}, {"name", text, true}, {"slim", boolean, true}}, .body = later},
        {.name = "skin_remove", .runs = Runs::async, .args = {{"id", text}}, .body = later},
        {.name = "skin_wear", .runs = Runs::async, .args = {{"id", text}}, .body = later},
    };
}

}  // namespace zorv::commands

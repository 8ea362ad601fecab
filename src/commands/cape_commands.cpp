// Capes.

#include "commands/commands.hpp"
#include "commands/not_available.hpp"

namespace zorv::commands {

using app::Runs;
using enum app::ArgType;

std::vector<app::Command> cape_commands() {
    const auto later = not_available("capes");
    return {
        {.name = "capes", .runs = Runs::async, .args = {{"refresh", boolean}}, .body = later},
        {.name = "cape_image", .runs = Runs::async, .args = {{"key", text}}, .body = later},
        {.name = "wear_cape", .runs = Runs::async, .args = {{"key", text}}, .body = later},
        {.name = "upload_cape", .runs = Runs::async, .args = {{"account", text}, {"name", text}, {"pngBase64", text}, {"requestId", text}}, .body = later},
        {.name = "rename_cape", .runs = Runs::async, .args = {{"account", text}, {"key", text}, {"name", text}, {"revision", i64}}, .body = later},
        {.name = "delete_cape", .runs = Runs::async, .args = {{"account", text}, {"key", text}, {"revision", i64}}, .body = later},
        {.name = "upload_animated_cape", .runs = Runs::async, .args = {{"account", text}, {"key", text}, {"pngBase64", text}, {"frames", u32}, {"delays", u32_list}, {"revision", i64}, {"requestId", text}}, .body = later},
        {.name = "download_cape", .runs = Runs::async, .args = {{"account", text}, {"key", text}}, .body = later},
    };
}

}  // namespace zorv::commands

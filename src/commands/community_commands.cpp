// The community site.

#include "commands/commands.hpp"
#include "commands/not_available.hpp"

namespace zorv::commands {

using app::Runs;
using enum app::ArgType;

std::vector<app::Command> community_commands() {
    const auto later = not_available("the community site");
    return {
        {.name = "community_status", .runs = Runs::async, .args = {}, .body = later},
        {.name = "community_activity", .runs = Runs::async, .args = {}, .body = later},
        {.name = "bind_begin", .runs = Runs::async, .args = {}, .body = later},
        {.name = "bind_cancel", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "bind_site", .runs = Runs::async, .args = {{"register", boolean}}, .body = later},
        {.name = "bind_site_cancel", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "bind_code_preview", .runs = Runs::async, .args = {{"code", text}}, .body = later},
        {.name = "bind_code_confirm", .runs = Runs::async, .args = {}, .body = later},
        {.name = "unlink_site", .runs = Runs::async, .args = {}, .body = later},
        {.name = "redeem_preview", .runs = Runs::async, .args = {{"code", text}}, .body = later},
        {.name = "redeem_code", .runs = Runs::async, .args = {{"code", text}, {"slot", u8, true}}, .body = later},
        {.name = "online_count", .runs = Runs::async, .args = {}, .body = later},
        {.name = "announcements", .runs = Runs::async, .args = {{"language", text}}, .body = later},
        {.name = "announcement", .runs = Runs::async, .args = {{"id", text}, {"language", text}}, .body = later},
        {.name = "announcement_image", .runs = Runs::async, .args = {{"id", text}, {"image", text}}, .body = later},
    };
}

}  // namespace zorv::commands

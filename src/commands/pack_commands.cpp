// Resource packs: reading the arguments and calling the pack library.

#include <sys/stat.h>
#include <unistd.h>

#include "base/try.hpp"
#include "commands/pack_commands.hpp"
#include "core/core.hpp"
#include "core/desktop.hpp"
#include "packs/packs.hpp"
#include "fs/files.hpp"

namespace zorv::commands {

Result<app::Reply> pack_list(const app::CommandContext& context, const app::Args&) {
    // The context carries the core as a pointer, and every pack command starts from the game root
    // found through it; packs live in that root's "game" folder.
    return packs::to_json(packs::list_packs(game_root(*context.core) / "game"));
}

Result<app::Reply> pack_files(const app::CommandContext& context, const app::Args& args) {
    const auto root = game_root(*context.core);
    // The pack argument may be absent and is passed on as none. The two roots differ: the pack
    // folder is under "game", while the 1.8.9 jar is beside it under "minecraft".
    return ZORV_TRY(packs::read_pack_files(root / "game", root / "minecraft" / "1.8.9.jar",
                                                  args.optional_text("pack"), args.text_list("paths")));
}

Result<app::Reply> pack_use(const app::CommandContext& context, const app::Args& args) {
    const auto pack = args.optional_text("pack");
    // This check comes before the pack library is called, so a failure here returns with the
    // current pack choice untouched.
    ZORV_TRY_VOID(ensure_game_not_running(*context.core));
    return packs::to_json(ZORV_TRY(packs::use_resource_pack(game_root(*context.core) / "game", pack)));
}

Result<app::Reply> install_pack(const app::CommandContext& context, const app::Args& args) {
    if (!args.has_raw()) return fail(app_error("pack.invalid"));
    const auto game = game_root(*context.core) / "game";
    // The body goes to a file as it streams in, so a 1 GiB pack never sits in memory.
    auto part = packs::create_part_file(game);
    // With nowhere to store the body, it is still read to its end and its chunks dropped. The
    // reply then carries the error of creating the file, whatever that read returned.
    if (!part) {
        (void)args.raw().read([](std::string_view) -> Status { return {}; });
        return fail(std::move(part.error()));
    }
    // The wrapper owns the descriptor from here on, so the early returns below need no close of
    // their own.
    FileDescriptor fd(part->fd);
    std::error_code write_error;
    // A failed write is kept in write_error instead of being returned, so the rest of the body is
    // still consumed. If the second of three chunks fails, the third is dropped and the second's
    // error is the one reported.
    auto read = args.raw().read([&](std::string_view chunk) -> Status {
        if (write_error) return {};
        if (auto written = write_all(fd.get(), chunk); !written) write_error = written.error();
        return {};
    });
    // Syncing makes sense only after a complete body and clean writes. errno is taken at once,
    // before another call can change it.
    if (read && !write_error && ::fsync(fd.get()) != 0) write_error = {errno, std::generic_category()};
    // Either failure removes the part file, and the result of that removal is ignored so it can't
    // hide the real cause. When both happened, the read error is the one answered.
    if (!read || write_error) {
        static_cast<void>(fs::remove_own_file(part->path));
        if (!read) return fail(std::move(read.error()));
        return fail(app_error_from_io("pack.saveFailed", write_error));
    }
    // Assigning an empty wrapper closes the file before the installer works on it by path.
    fd = FileDescriptor();
    const auto installed = ZORV_TRY(packs::install_pack_file(game, args.raw().name, part->path));
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["kind"] = installed.kind;
    out["name"] = installed.name;
    return out;
}

Result<app::Reply> open_packs_folder(const app::CommandContext& context, const app::Args&) {
    const auto folder = game_root(*context.core) / "game" / "resourcepacks";
    std::error_code error;
    // The return value is no use as a success test, because it is also false when the folder
    // already exists. Only the error code tells a failure apart.
    std::filesystem::create_directories(folder, error);
    if (error) return fail(app_error_from_io("packs.folderFailed", error));
    if (auto opened = open_with_desktop(*context.host, folder.string()); !opened)
        return fail(app_error_with_string("packs.folderFailed", std::move(opened.error())));
    return nlohmann::ordered_json(nullptr);
}

}  // namespace zorv::commands

/*
 * Joins the command lists of all the areas into one table that is built on the first call and
 * handed out as a view.
 */
#include "commands/commands.hpp"

namespace zorv::commands {

std::span<const app::Command> command_table() {
    // A function-local static is initialized once, even with several threads calling. The span
    // stays valid because the vector is const and lives until the program ends.
    static const std::vector<app::Command> table = [] {
        std::vector<app::Command> all;
        // Elements of an initializer list are const, so each list is copied into part first; only
        // then can its commands be moved out.
        for (auto part : {core_commands(), game_commands(), account_commands(), launch_commands(), cape_commands(),
                          skin_commands(),
                          community_commands(), content_commands(), media_commands(), support_commands()})
            all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        return all;
    }();
    return table;
}

}  // namespace zorv::commands

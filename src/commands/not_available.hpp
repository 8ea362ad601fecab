#pragma once

#include <string>
#include <string_view>

#include "app/dispatcher.hpp"

namespace zorv::commands {

// The body of a command whose feature this build does not have yet: it answers "unknown" with a
// detail that says so, and never reports success for work it did not do. A raw body is read to
// its end first, so its size is still refused with the command's own key.
[[nodiscard]] inline app::Body not_available(std::string_view feature) {
    return [detail = std::string(feature) + " is not available in this build yet"](
               const app::CommandContext&, const app::Args& args) -> Result<app::Reply> {
        if (args.has_raw()) {
            if (auto read = args.raw().read([](std::string_view) -> Status { return {}; }); !read)
                return fail(std::move(read.error()));
        }
        return fail(app_error_with_detail("unknown", detail));
    };
}

}  // namespace zorv::commands

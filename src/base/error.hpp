#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json_fwd.hpp>

namespace zorv {

// The one error value every command hands back to the page: a dotted message key the page
// translates, and an optional detail it may fill into the text. An empty detail is still present.
struct AppError {
    std::string code;
    std::optional<std::string> detail;

    [[nodiscard]] nlohmann::json to_json() const;
    bool operator==(const AppError&) const = default;
};

template <typename T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

[[nodiscard]] AppError app_error(std::string_view code);
[[nodiscard]] AppError app_error_with_detail(std::string_view code, std::string_view detail);
[[nodiscard]] AppError app_error_with_string(std::string_view code, std::string&& detail);
[[nodiscard]] AppError app_error_with_number(std::string_view code, std::uint64_t number);
// Description of an operating-system error: the system's message and its number; an error of
// another category by its message alone.
[[nodiscard]] std::string io_error_text(const std::error_code& error);
[[nodiscard]] AppError app_error_from_io(std::string_view code, const std::error_code& error);
// HTTP, shell and JSON errors arrive as their component's own description.
[[nodiscard]] AppError app_error_from_http(std::string_view code, std::string_view description);
[[nodiscard]] AppError app_error_from_shell(std::string_view code, std::string_view description);
[[nodiscard]] AppError app_error_from_json(std::string_view code, std::string_view description);

[[nodiscard]] inline std::unexpected<AppError> fail(AppError error) {
    return std::unexpected<AppError>(std::move(error));
}

}  // namespace zorv

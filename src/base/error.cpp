/*
 * Builds the error values that commands return and turns them into JSON. Each builder pairs a
 * message key with an optional detail: HTTP, shell and JSON descriptions go through
 * app_error_with_detail unchanged, while a system error is first put into words by io_error_text.
 */
#include "base/error.hpp"

#include <nlohmann/json.hpp>

namespace zorv {

nlohmann::json AppError::to_json() const {
    nlohmann::json out = nlohmann::json::object();
    out["code"] = code;
    // An absent detail is sent as null and an empty one as an empty string, so the two stay
    // distinct for the reader.
    out["detail"] = detail ? nlohmann::json(*detail) : nlohmann::json(nullptr);
    return out;
}

AppError app_error(std::string_view code) { return AppError{std::string(code), std::nullopt}; }

AppError app_error_with_detail(std::string_view code, std::string_view detail) {
    return AppError{std::string(code), std::string(detail)};
}

AppError app_error_with_string(std::string_view code, std::string&& detail) {
    return AppError{std::string(code), std::move(detail)};
}

AppError app_error_with_number(std::string_view code, std::uint64_t number) {
    return AppError{std::string(code), std::to_string(number)};
}

std::string io_error_text(const std::error_code& error) {
    // Only the system's own errors have a number worth showing; the launcher's own (a FIFO where a
    // file belongs) say what they are.
    if (error.category() != std::system_category() && error.category() != std::generic_category()) return error.message();
    // A missing file (ENOENT, 2) gives "No such file or directory (os error 2)" on Linux.
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

AppError app_error_from_io(std::string_view code, const std::error_code& error) {
    return AppError{std::string(code), io_error_text(error)};
}

AppError app_error_from_http(std::string_view code, std::string_view description) {
    return app_error_with_detail(code, description);
}

AppError app_error_from_shell(std::string_view code, std::string_view description) {
    return app_error_with_detail(code, description);
}

AppError app_error_from_json(std::string_view code, std::string_view description) {
    return app_error_with_detail(code, description);
}

}  // namespace zorv

#pragma once

#include <expected>
#include <utility>

// Unwraps a std::expected or returns its error from the enclosing function at once, so the main
// path reads straight down. A GNU statement expression: don't nest one ZORV_TRY inside another.
#define ZORV_TRY(...)                                                          \
    ({                                                                         \
        auto&& zorv_try_result_ = (__VA_ARGS__);                               \
        if (!zorv_try_result_.has_value())                                     \
            return std::unexpected(std::move(zorv_try_result_).error());       \
        std::move(zorv_try_result_).value();                                   \
    })

// For std::expected<void, E>.
#define ZORV_TRY_VOID(...)                                                     \
    do {                                                                       \
        auto&& zorv_try_result_ = (__VA_ARGS__);                               \
        if (!zorv_try_result_.has_value())                                     \
            return std::unexpected(std::move(zorv_try_result_).error());       \
    } while (false)

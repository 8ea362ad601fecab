#pragma once

#include <cstdint>

namespace zorv::text {

struct CivilDate {
    std::int64_t year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
    bool operator==(const CivilDate&) const = default;
};

// Proleptic Gregorian date of a count of days since 1970-01-01; exact for every count.
[[nodiscard]] CivilDate civil_from_days(std::int64_t days);

}  // namespace zorv::text

#include "text/date.hpp"

namespace zorv::text {

// Eras of 400 years (146097 days) that begin on 0000-03-01, so leap days fall at each year's end.
CivilDate civil_from_days(std::int64_t days) {
    // Work in 128 bits so the shift by 719468 cannot overflow at the ends of the range.
    const __int128 z = static_cast<__int128>(days) + 719468;
    const __int128 era = (z >= 0 ? z : z - 146096) / 146097;
    const auto day_of_era = static_cast<std::int64_t>(z - era * 146097);                         // [0, 146096]
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;     // [0, 399]
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;                            // [0, 11] from March
    const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    const __int128 year = static_cast<__int128>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return CivilDate{static_cast<std::int64_t>(year), month, day};
}

}  // namespace zorv::text

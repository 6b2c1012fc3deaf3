#pragma once

// A member's date: 32 bits of local time with no time zone, packed as the
// old disk-directory format packs them, the date in the low half and the
// time of day in the high half.
//
//   bits  0-4   day, 1-31            bits 16-20  seconds / 2, 0-29
//   bits  5-8   month, 1-12          bits 21-26  minute, 0-59
//   bits  9-15  year - 1980          bits 27-31  hour, 0-23

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel {

struct CalendarTime {
    int year = 1980;
    int month = 1;   // 1-12
    int day = 1;     // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;  // 0-59
};

inline constexpr int earliest_timestamp_year = 1980;
inline constexpr int latest_timestamp_year = 1980 + 127;

// The date a timestamp holds, or nothing when a field is out of range or the
// day does not exist in its month (such a timestamp is shown raw).
std::optional<CalendarTime> decode_timestamp(uint32_t raw);

// Packs a date. Seconds go in steps of two (an odd second is rounded down);
// a date before 1980 becomes the first the format holds (1980-01-01
// 00:00:00), one after 2107 the last (2107-12-31 23:59:58).
uint32_t encode_timestamp(const CalendarTime& time);

// "YYYY-MM-DD HH:MM:SS", with `between` in place of the blank ('T' for ISO 8601).
std::string format_calendar_time(const CalendarTime& time, char between = ' ');

}  // namespace tandrel

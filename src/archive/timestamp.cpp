/*
 * Converts between packed 32-bit timestamps and calendar dates, and prints dates as text. Packing
 * and unpacking share one table of bit fields, so both directions agree on the layout. Unpacking
 * rejects values that are no real date, while packing checks only the year and relies on the
 * caller for the other fields.
 */
#include "archive/timestamp.hpp"

namespace tandrel {

namespace {

// One field of the packed value: its lowest bit and its width.
struct Field {
    int shift;
    int width;
};

// clang-format off
constexpr Field day_field    = { 0, 5};
constexpr Field month_field  = { 5, 4};
constexpr Field year_field   = { 9, 7};
constexpr Field halves_field = {16, 5};  // seconds / 2
constexpr Field minute_field = {21, 6};
constexpr Field hour_field   = {27, 5};
// clang-format on

int get(uint32_t raw, Field field) { return static_cast<int>((raw >> field.shift) & ((1u << field.width) - 1)); }
// Does not mask: a value too wide for its field would spill into the next one.
uint32_t set(int value, Field field) { return static_cast<uint32_t>(value) << field.shift; }

int days_in_month(int year, int month) {
    constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The century rule matters in this range: 2000 is a leap year, 2100 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

void put_two(std::string& out, int value) {
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

std::optional<CalendarTime> decode_timestamp(uint32_t raw) {
    CalendarTime time;
    time.year = earliest_timestamp_year + get(raw, year_field);
    time.month = get(raw, month_field);
    time.day = get(raw, day_field);
    time.hour = get(raw, hour_field);
    time.minute = get(raw, minute_field);
    time.second = 2 * get(raw, halves_field);
    // The month is tested before days_in_month uses it as an array index. Five bits of half
    // seconds reach 62, hence the limit of 58.
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > days_in_month(time.year, time.month) ||
        time.hour > 23 || time.minute > 59 || time.second > 58)
        return std::nullopt;
    return time;
}

uint32_t encode_timestamp(const CalendarTime& time) {
    CalendarTime t = time;
    if (t.year < earliest_timestamp_year) t = CalendarTime{};
    if (t.year > latest_timestamp_year) t = CalendarTime{latest_timestamp_year, 12, 31, 23, 59, 58};
    // 2000-02-29 12:30:45 packs to 0x63D6285D: the date half is 29 + (2 << 5) + (20 << 9) =
    // 0x285D, and 45 seconds are stored as 22.
    return set(t.day, day_field) | set(t.month, month_field) | set(t.year - earliest_timestamp_year, year_field) |
           set(t.second / 2, halves_field) | set(t.minute, minute_field) | set(t.hour, hour_field);
}

std::string format_calendar_time(const CalendarTime& time, char between) {
    std::string out;
    out.reserve(19);
    // put_two keeps two digits, so the year goes in halves: 2107 as 21 and 07.
    put_two(out, time.year / 100);
    put_two(out, time.year % 100);
    out.push_back('-');
    put_two(out, time.month);
    out.push_back('-');
    put_two(out, time.day);
    out.push_back(between);
    put_two(out, time.hour);
    out.push_back(':');
    put_two(out, time.minute);
    out.push_back(':');
    put_two(out, time.second);
    return out;
}

}  // namespace tandrel

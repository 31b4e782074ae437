/*
 * Maps a tax office number to its state and moves a date forward to the next working day there.
 * next_working_day steps one day at a time and asks three tests about each day: weekend, holidays
 * that depend on Easter, and holidays on fixed dates. The last two take the state, and State::none
 * leaves just the nationwide days. All functions are pure and share no state.
 */
#include "country/de/holidays.hpp"

#include <algorithm>
#include <initializer_list>

namespace moraven::country::de {

namespace {

using std::chrono::sys_days;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool one_of(State state, std::initializer_list<State> states) {
  return std::find(states.begin(), states.end(), state) != states.end();
}

// Easter Sunday of the Gregorian calendar (the anonymous computus).
tax::Date easter_sunday(int year) {
  const int a = year % 19;
  const int b = year / 100;
  const int c = year % 100;
  const int d = b / 4;
  const int e = b % 4;
  const int f = (b + 8) / 25;
  const int g = (b - f + 1) / 3;
  const int h = (19 * a + b - d - g + 15) % 30;
  const int i = c / 4;
  const int k = c % 4;
  // h is at most 29 and k at most 3, so the 32 keeps the dividend from going negative, where %
  // would give a negative remainder.
  const int l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int m = (a + 11 * h + 22 * l) / 451;
  const int n = h + l - 7 * m + 114;
  // For 2025, h is 23, l is 6 and m is 0, so n is 143: 143 / 31 gives month 4 and 143 % 31 + 1
  // gives day 20, which is 20 April.
  return tax::Date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(n / 31)},
                   std::chrono::day{static_cast<unsigned>(n % 31 + 1)}};
}

bool is_weekend(tax::Date date) {
  const std::chrono::weekday weekday{sys_days{date}};
  return weekday == std::chrono::Saturday || weekday == std::chrono::Sunday;
}

// Good Friday, Easter Monday, Ascension Day, Whit Monday and Corpus Christi.
bool is_easter_holiday(tax::Date date, State state) {
  // Days from Easter Sunday of the same year, negative before it; Good Friday is -2.
  const int offset = static_cast<int>((sys_days{date} - sys_days{easter_sunday(tax::year_of(date))}).count());
  if (offset == -2 || offset == 1 || offset == 39 || offset == 50) return true;
  return offset == 60 && one_of(state, {State::BW, State::BY, State::HE, State::NW, State::RP, State::SL});
}

// The Wednesday from 16 to 22 November.
bool is_repentance_day(tax::Date date) {
  return tax::month_of(date) == 11 && tax::day_of(date) >= 16 && tax::day_of(date) <= 22 &&
         std::chrono::weekday{sys_days{date}} == std::chrono::Wednesday;
}

bool is_fixed_holiday(tax::Date date, State state) {
  const unsigned month = tax::month_of(date);
  const unsigned day = tax::day_of(date);
  auto on = [&](unsigned m, unsigned d) { return month == m && day == d; };
  // These dates hold nationwide, so they are tested before State::none is turned away.
  if (on(1, 1) || on(5, 1) || on(10, 3) || on(12, 25) || on(12, 26)) return true;
  if (state == State::none) return false;
  if (on(1, 6)) return one_of(state, {State::BW, State::BY, State::ST});
  if (on(3, 8)) return state == State::BE || (state == State::MV && tax::year_of(date) >= 2023);
  if (on(8, 15)) return state == State::SL;
  if (on(9, 20)) return state == State::TH;
  if (on(10, 31)) {
    return one_of(state, {State::BB, State::HB, State::HH, State::MV, State::NI, State::SN, State::ST,
                          State::SH, State::TH});
  }
  if (on(11, 1)) return one_of(state, {State::BW, State::BY, State::NW, State::RP, State::SL});
  // Reached on dates not named above; this holiday has no fixed day and is kept in Saxony only.
  return state == State::SN && is_repentance_day(date);
}

}  // namespace

State state_of_tax_office(std::string_view tax_office) {
  // The size counts bytes, so digits outside ASCII fail here too.
  if (tax_office.size() != 4 || !std::all_of(tax_office.begin(), tax_office.end(), is_ascii_digit)) {
    return State::none;
  }
  struct Prefix {
    std::string_view digits;
    State state;
  };
  // The two-digit prefixes come before the one-digit ones.
  static constexpr Prefix prefixes[] = {
      {"10", State::SL}, {"11", State::BE}, {"21", State::SH}, {"22", State::HH},
      {"23", State::NI}, {"24", State::HB}, {"26", State::HE}, {"27", State::RP},
      {"28", State::BW}, {"30", State::BB}, {"31", State::ST}, {"32", State::SN},
      {"40", State::MV}, {"41", State::TH}, {"5", State::NW},  {"9", State::BY},
  };
  for (const Prefix& prefix : prefixes) {
    if (tax_office.starts_with(prefix.digits)) return prefix.state;
  }
  // Four digits with an unlisted prefix, such as 1201.
  return State::none;
}

tax::Date next_working_day(tax::Date date, State state) {
  // Each new day is tested afresh, since one free day may follow another: Good Friday, 18 April
  // 2025, runs through the weekend and Easter Monday to 22 April. Easter is worked out again from
  // the year of the day in hand, so crossing into a new year is fine.
  while (is_weekend(date) || is_easter_holiday(date, state) || is_fixed_holiday(date, state)) {
    date = tax::add_days(date, 1);
  }
  return date;
}

}  // namespace moraven::country::de

/*
 * Checks the mapping from tax office numbers to states and the moving of dates over weekends and
 * holidays. Dates go in and come out as ISO text, so a table row reads as a date and its expected
 * result. The date tests run from rules shared by all states, through dates without a state, to
 * holidays of single states, where a state that keeps the day is often paired with one that does
 * not.
 */
#include "country/de/holidays.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace moraven::country::de {
namespace {

tax::Date day(const char* text) { return tax::parse_iso_date(text).value(); }

// Comparing text instead of date values makes a failed expectation print readable dates.
std::string moved(const char* text, State state) {
  return tax::format_iso_date(next_working_day(day(text), state));
}

// Includes State::none, so a loop over this list also covers a business without a known state.
const std::vector<State> all_states = {State::BW, State::BY, State::BE, State::BB, State::HB,  State::HH,
                                       State::HE, State::MV, State::NI, State::NW, State::RP,  State::SL,
                                       State::SN, State::ST, State::SH, State::TH, State::none};

// 4100 and 4071 share their first digit but differ in state, so two digits must be read, while
// 9101 and 5133 are decided by the first digit alone. 0001 and 1201 are well formed but have no
// known prefix. The last row looks like four digits, but its full-width characters take more than
// four bytes.
TEST(StateOfTaxOffice, follows_the_leading_digits_of_a_four_digit_number) {
  struct Case {
    const char* office;
    State state;
  };
  for (const Case& c :
       {Case{"9101", State::BY}, Case{"5133", State::NW}, Case{"2801", State::BW}, Case{"1010", State::SL},
        Case{"1101", State::BE}, Case{"4100", State::TH}, Case{"4071", State::MV}, Case{"2201", State::HH},
        Case{"3204", State::SN}, Case{"0001", State::none}, Case{"1201", State::none},
        Case{"12345", State::none}, Case{"91A1", State::none}, Case{"910", State::none},
        Case{"", State::none}, Case{"９１０１", State::none}}) {
    EXPECT_EQ(state_of_tax_office(c.office), c.state) << c.office;
  }
}

TEST(NextWorkingDay, moves_over_weekends_and_the_easter_holidays_in_every_state) {
  struct Case {
    const char* date;
    const char* expected;
  };
  // Every row has to hold in each state, so only weekends and nationwide holidays fit here. The
  // Reformation Day row qualifies because that Saturday is followed by a Sunday: the result is
  // Monday, 2 November, whether or not the state keeps the holiday.
  for (State state : all_states) {
    for (const Case& c : {
             Case{"2025-03-10", "2025-03-10"},
             Case{"2025-03-08", "2025-03-10"},
             Case{"2025-03-09", "2025-03-10"},
             Case{"2025-12-24", "2025-12-24"},
             Case{"2025-12-31", "2025-12-31"},
             // Easter Sunday on 20 April 2025, 5 April 2026 and 28 March 2027.
             Case{"2025-04-17", "2025-04-17"},
             Case{"2025-04-18", "2025-04-22"},
             Case{"2025-04-21", "2025-04-22"},
             Case{"2026-04-03", "2026-04-07"},
             Case{"2027-03-26", "2027-03-30"},
             // Ascension Day and Whit Monday 2025.
             Case{"2025-05-29", "2025-05-30"},
             Case{"2025-06-09", "2025-06-10"},
             // Reformation Day 2026 is a Saturday.
             Case{"2026-10-31", "2026-11-02"},
         }) {
      // The cast prints the state as a number; the scoped enum has no stream output of its own
      // here.
      EXPECT_EQ(moved(c.date, state), c.expected) << c.date << " in state " << static_cast<int>(state);
    }
  }
}

TEST(NextWorkingDay, holidays_of_the_whole_country_move_dates_without_a_state) {
  EXPECT_EQ(moved("2025-01-01", State::none), "2025-01-02");
  EXPECT_EQ(moved("2025-05-01", State::none), "2025-05-02");
  EXPECT_EQ(moved("2024-10-03", State::none), "2024-10-04");
  // Thursday and Friday are both holidays and the weekend follows, so the date moves four days.
  EXPECT_EQ(moved("2025-12-25", State::none), "2025-12-29");
  // Holidays of single states do not.
  for (const char* date : {"2025-01-06", "2025-06-19", "2025-08-15", "2025-09-19", "2025-10-31", "2024-11-01",
                           "2025-11-19", "2023-03-08"}) {
    // All these dates fall on weekdays, so a move could come only from a holiday rule applied by
    // mistake.
    EXPECT_EQ(moved(date, State::none), date);
  }
}

// A holiday on a Friday also runs into the weekend: 15 August 2025 moves to Monday the 18th in
// Saarland but stays put in Bavaria, which the table does not list for that day.
TEST(NextWorkingDay, holidays_of_single_states) {
  struct Case {
    const char* date;
    State state;
    const char* expected;
  };
  // The rows for 2022 and 2023 sit on either side of the first year in which
  // Mecklenburg-Vorpommern keeps 8 March. 12 November 2025 is a Wednesday too, but lies before the
  // 16th, so Saxony does not move it; the 19th falls inside the range and moves.
  for (const Case& c : {
           // 6 January 2025 is a Monday.
           Case{"2025-01-06", State::BW, "2025-01-07"},
           Case{"2025-01-06", State::BY, "2025-01-07"},
           Case{"2025-01-06", State::ST, "2025-01-07"},
           Case{"2025-01-06", State::BE, "2025-01-06"},
           // 8 March 2023 is a Wednesday; Mecklenburg-Vorpommern keeps it from 2023.
           Case{"2023-03-08", State::BE, "2023-03-09"},
           Case{"2023-03-08", State::MV, "2023-03-09"},
           Case{"2022-03-08", State::BE, "2022-03-09"},
           Case{"2022-03-08", State::MV, "2022-03-08"},
           Case{"2023-03-08", State::BB, "2023-03-08"},
           // Corpus Christi 2025 on Thursday 19 June.
           Case{"2025-06-18", State::BY, "2025-06-18"},
           Case{"2025-06-19", State::BW, "2025-06-20"},
           Case{"2025-06-19", State::BY, "2025-06-20"},
           Case{"2025-06-19", State::HE, "2025-06-20"},
           Case{"2025-06-19", State::NW, "2025-06-20"},
           Case{"2025-06-19", State::RP, "2025-06-20"},
           Case{"2025-06-19", State::SL, "2025-06-20"},
           Case{"2025-06-19", State::SN, "2025-06-19"},
           Case{"2025-08-15", State::SL, "2025-08-18"},
           Case{"2025-08-15", State::BY, "2025-08-15"},
           Case{"2024-09-20", State::TH, "2024-09-23"},
           Case{"2024-09-20", State::SN, "2024-09-20"},
           // 31 October 2025 is a Friday.
           Case{"2025-10-31", State::NI, "2025-11-03"},
           Case{"2025-10-31", State::BY, "2025-10-31"},
           Case{"2024-11-01", State::NW, "2024-11-04"},
           Case{"2024-11-01", State::NI, "2024-11-01"},
           // The Wednesday before 23 November.
           Case{"2025-11-19", State::SN, "2025-11-20"},
           Case{"2025-11-19", State::BY, "2025-11-19"},
           Case{"2025-11-12", State::SN, "2025-11-12"},
           Case{"2026-11-18", State::SN, "2026-11-19"},
       }) {
    EXPECT_EQ(moved(c.date, c.state), c.expected) << c.date << " in state " << static_cast<int>(c.state);
  }
}

}  // namespace
}  // namespace moraven::country::de

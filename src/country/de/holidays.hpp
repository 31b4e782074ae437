#pragma once
// The federal state of a business, taken from the number of its tax office,
// and the public holidays of the states: tax deadlines that fall on a
// weekend or a holiday move to the next working day.

#include <cstdint>
#include <string_view>

#include "tax/dates.hpp"

namespace moraven::country::de {

// The sixteen states in the alphabetical order of their German names.
enum class State : std::uint8_t {
  BW = 0,      // Baden-Württemberg
  BY,          // Bayern
  BE,          // Berlin
  BB,          // Brandenburg
  HB,          // Bremen
  HH,          // Hamburg
  HE,          // Hessen
  MV,          // Mecklenburg-Vorpommern
  NI,          // Niedersachsen
  NW,          // Nordrhein-Westfalen
  RP,          // Rheinland-Pfalz
  SL,          // Saarland
  SN,          // Sachsen
  ST,          // Sachsen-Anhalt
  SH,          // Schleswig-Holstein
  TH,          // Thüringen
  none = 255,  // no tax office, or one that is not recognised
};

// The state of a four-digit tax office number; State::none for any other text.
[[nodiscard]] State state_of_tax_office(std::string_view tax_office);

// The date itself when it is a working day in the state, else the first
// working day after it. Without a state only weekends and the holidays of
// the whole country count.
[[nodiscard]] tax::Date next_working_day(tax::Date date, State state);

}  // namespace moraven::country::de

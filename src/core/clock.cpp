/*
 * Wraps a callable that yields an instant; today() goes through now(), so a fixed clock fixes the
 * date too.
 */
#include "core/clock.hpp"

#include <ctime>

namespace moraven {

Clock Clock::system() {
  return Clock([] { return std::chrono::system_clock::now(); });
}

Clock Clock::fixed(SystemTime at) {
  return Clock([at] { return at; });
}

std::chrono::year_month_day Clock::today() const {
  std::time_t t = std::chrono::system_clock::to_time_t(now());
  std::tm local{};
  localtime_r(&t, &local);
  // tm_year counts from 1900 and tm_mon from 0: March 2024 arrives as 124 and 2.
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

}  // namespace moraven

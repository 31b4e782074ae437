#pragma once
// "Today" and "now" come from an injectable clock so that every rule that
// depends on the date can be tested with a fixed one.

#include <chrono>
#include <functional>

namespace moraven {

using SystemTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  // The real clock.
  static Clock system();
  // A clock that always answers the given instant.
  static Clock fixed(SystemTime at);

  SystemTime now() const { return now_(); }
  // The calendar date of now in local time.
  std::chrono::year_month_day today() const;

 private:
  explicit Clock(std::function<SystemTime()> now) : now_(std::move(now)) {}
  std::function<SystemTime()> now_;
};

}  // namespace moraven

/*
 * Checks the key rule and the German date conversion at its edges, without any network access. The
 * date cases go through a helper that adds a time of day to a UTC date and compares the ISO text.
 */
#include "qonto/client.hpp"

#include <gtest/gtest.h>

namespace moraven::qonto {
namespace {

using namespace std::chrono;

std::string german(sys_days day, hours h, minutes m = minutes(0), seconds s = seconds(0)) {
  return iso_date(german_local_date(sys_seconds(day) + h + m + s));
}

TEST(QontoKey, TheKeyIsLoginAndSecretWithoutSpaces) {
  for (std::string_view good : {"login:secret", "login:sec:ret"}) EXPECT_TRUE(check_qonto_key(good)) << good;
  // The last cases cover a no-break space in UTF-8, the delete character and an empty key.
  for (std::string_view bad : {":", ":secret", "login:", "loginsecret", "log in:secret", "login:sec\tret",
                               "login:sec\xC2\xA0ret", "login:sec\x7Fret", ""})
    EXPECT_FALSE(check_qonto_key(bad)) << bad;
}

TEST(GermanDate, SummerAndWinterTimeFollowTheEuRule) {
  EXPECT_EQ(german(sys_days{2026y / June / 30}, 23h, 30min), "2026-07-01");
  EXPECT_EQ(german(sys_days{2026y / January / 30}, 23h, 30min), "2026-01-31");
  // One hour of winter offset gives 23:59:59, the last second of the same day.
  EXPECT_EQ(german(sys_days{2026y / January / 30}, 22h, 59min, 59s), "2026-01-30");
  // 29 March and 25 October 2026 are the last Sundays.
  EXPECT_EQ(last_sunday_of_month(2026, 3), year_month_day{2026y / March / 29});
  EXPECT_EQ(last_sunday_of_month(2026, 10), year_month_day{2026y / October / 25});
  const auto march = sys_days{2026y / March / 29};
  EXPECT_EQ(german(march - days(1), 22h, 59min, 59s), "2026-03-28");  // still +1 the evening before
  EXPECT_EQ(german(march, 0h, 59min, 59s), "2026-03-29");
  EXPECT_EQ(german(march, 21h, 59min, 59s), "2026-03-29");
  EXPECT_EQ(german(march, 22h), "2026-03-30");  // +2 from 01:00 UTC on
  const auto october = sys_days{2026y / October / 25};
  // The evening before the change still has two hours: 22:00 UTC on the 24th is midnight on the
  // 25th.
  EXPECT_EQ(german(october - days(1), 22h), "2026-10-25");  // +2 until 01:00 UTC
  EXPECT_EQ(german(october, 22h, 59min, 59s), "2026-10-25");
  EXPECT_EQ(german(october, 23h), "2026-10-26");
}

}  // namespace
}  // namespace moraven::qonto

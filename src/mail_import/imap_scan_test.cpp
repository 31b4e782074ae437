/*
 * Pins down the date and search helpers of the IMAP scan with fixed moments, so no test needs a
 * server or the real clock.
 */
#include "mail_import/imap_scan.hpp"

#include <gtest/gtest.h>

namespace moraven::mail_import {
namespace {

using namespace std::chrono;

TEST(ImapScanWindow, SearchCriteriaFollowThePositionOrTheDate) {
  EXPECT_EQ(imap_search_criteria(0, false, year(2024) / March / 5), "SINCE 5-Mar-2024");
  EXPECT_EQ(imap_search_criteria(41, true, year(2024) / March / 5), "UID 42:* UNSEEN");
  // The largest UID is not raised by one, which would wrap to 0.
  EXPECT_EQ(imap_search_criteria(UINT32_MAX, false, year(2024) / March / 5), "UID 4294967295:*");
}

TEST(ImapScanWindow, TheLookBackStartsAnHourBeforeTheLastCheckOnlyForZeroDays) {
  const auto now = sys_days(year(2026) / December / 20) + 12h;
  const auto checked = now - 48h;
  EXPECT_EQ(lookback_start(0, checked, now), checked - 1h);
  EXPECT_EQ(lookback_start(7, checked, now), now - days(7));
  // With no earlier check, zero days leave only mail from now on.
  EXPECT_EQ(lookback_start(0, std::nullopt, now), now);
}

TEST(ImapScanWindow, InternalDatesAreReadInUtc) {
  EXPECT_EQ(parse_internal_date("17-Jul-1996 02:44:25 -0700"),
            duration_cast<seconds>((sys_days(year(1996) / July / 17) + 9h + 44min + 25s).time_since_epoch()).count());
  // Covers the padded day and a zone that moves the moment into the previous day and month.
  EXPECT_EQ(parse_internal_date(" 1-May-2024 00:30:00 +0200"),
            duration_cast<seconds>((sys_days(year(2024) / April / 30) + 22h + 30min).time_since_epoch()).count());
  EXPECT_FALSE(parse_internal_date("31-Foo-2024 00:00:00 +0000"));
  EXPECT_FALSE(parse_internal_date("gestern"));
}

}  // namespace
}  // namespace moraven::mail_import

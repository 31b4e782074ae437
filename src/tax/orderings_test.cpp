/*
 * Checks each comparison either through std::stable_sort on a mixed list or on single pairs in
 * which a less important key points the other way.
 */
#include "tax/orderings.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace moraven::tax {
namespace {

// Comparing the raw names would put "Sent" before "archive", as capitals precede small letters in
// ASCII; lower-casing reverses that.
TEST(MailFolderOrder, pins_the_inbox_and_puts_all_mail_last) {
  std::vector<MailFolderKey> folders = {
      {"Sent", "Sent"}, {"INBOX", "INBOX"}, {"archive", "archive"}, {"__all__", "All"}};
  std::stable_sort(folders.begin(), folders.end(), [](const MailFolderKey& a, const MailFolderKey& b) {
    return mail_folder_order("INBOX", a, b);
  });
  std::vector<std::string_view> ids;
  for (const MailFolderKey& folder : folders) ids.push_back(folder.id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"INBOX", "archive", "Sent", "__all__"}));
}

// False in both directions means equal, and a stable sort then leaves the two where they were.
TEST(MailFolderOrder, keeps_names_that_differ_only_in_case_in_their_order) {
  MailFolderKey upper{"1", "Work"};
  MailFolderKey lower{"2", "work"};
  EXPECT_FALSE(mail_folder_order("INBOX", upper, lower));
  EXPECT_FALSE(mail_folder_order("INBOX", lower, upper));
}

// The cancelled series has a missing date, no next date and the first vendor name, yet it must
// come last. "Z" leads despite its vendor and later date, because a missing date outweighs both.
TEST(CostSeriesOrder, puts_running_series_missing_dates_and_open_dates_first) {
  using namespace std::literals;
  CostSeriesKey cancelled{true, true, std::nullopt, "A"};
  CostSeriesKey missing{false, true, "2025-05-01"sv, "Z"};
  CostSeriesKey no_next{false, false, std::nullopt, "Y"};
  CostSeriesKey next{false, false, "2025-01-01"sv, "B"};
  CostSeriesKey later_vendor{false, false, "2025-01-01"sv, "c"};
  std::vector<CostSeriesKey> ordered = {cancelled, next, later_vendor, no_next, missing};
  std::stable_sort(ordered.begin(), ordered.end(), cost_series_order);
  std::vector<std::string_view> vendors;
  for (const CostSeriesKey& series : ordered) vendors.push_back(series.vendor);
  EXPECT_EQ(vendors, (std::vector<std::string_view>{"Z", "Y", "B", "c", "A"}));
}

// In the first three pairs the rank decides against the dates: 1 before 2, then twice 2 before 3
// through the flag. Kinds 2 and 0 share a rank, so there the date decides, while for two events of
// kind 7 it is ignored.
TEST(PaymentStatusRowOrder, ranks_rows_by_their_first_event_then_by_date) {
  auto row = [](std::uint8_t kind, std::uint8_t flag, std::string date) {
    return std::vector<StatusEvent>{{kind, flag, std::move(date), 0}};
  };
  EXPECT_TRUE(payment_status_row_order(row(0, 0, "2025-05-01"), row(4, 0, "2025-01-01")));
  EXPECT_TRUE(payment_status_row_order(row(1, 5, "2025-05-01"), row(1, 0, "2025-01-01")));
  EXPECT_TRUE(payment_status_row_order(row(3, 1, "2025-05-01"), row(3, 2, "2025-01-01")));
  EXPECT_TRUE(payment_status_row_order(row(2, 0, "2025-01-01"), row(0, 0, "2025-02-01")));
  EXPECT_FALSE(payment_status_row_order(row(7, 0, "2025-01-01"), row(7, 0, "2025-02-01")));
  EXPECT_TRUE(payment_status_row_order(row(6, 0, "2025-09-01"), row(7, 0, "2025-01-01")));
}

// 4294967295 is the largest 32-bit value, which also stands for unreadable codes, so it ties with
// them. From "x1" on all codes are therefore equal and stay in input order.
TEST(NumericCodeOrder, sorts_codes_by_value_and_unreadable_codes_last) {
  std::vector<std::string_view> codes = {"83", "09", "+10", "x1", "4294967295", "4294967296", "-1", "", "+"};
  std::stable_sort(codes.begin(), codes.end(), numeric_code_order);
  EXPECT_EQ(codes, (std::vector<std::string_view>{"09", "+10", "83", "x1", "4294967295", "4294967296", "-1",
                                                  "", "+"}));
}

}  // namespace
}  // namespace moraven::tax

#pragma once
// "Is less" comparisons that several listings share; meant for stable sorts,
// so elements that compare equal keep their order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moraven::tax {

// What the folder order reads of a mail folder.
struct MailFolderKey {
  std::string_view id;
  std::string_view name;
};

// The pinned folder ("INBOX", "inbox") first, the all-mail folder "__all__"
// last, the rest by their lower-cased names.
bool mail_folder_order(std::string_view pinned_id, const MailFolderKey& a, const MailFolderKey& b);

// What the order of recurring cost series reads of a series.
struct CostSeriesKey {
  bool cancelled = false;
  bool hasMissing = false;  // at least one expected date is missing
  std::optional<std::string_view> nextDate;
  std::string_view vendor;
};

// Series still running first, those with missing dates first, those without
// a next date first, then by next date and lower-cased vendor.
bool cost_series_order(const CostSeriesKey& a, const CostSeriesKey& b);

// One event of a row of the payment-status listing; the listing gives the
// kinds 0 to 7 their meaning.
struct StatusEvent {
  std::uint8_t kind = 0;
  std::uint8_t flag = 0;
  std::string date;
  std::int64_t amountCents = 0;
  friend bool operator==(const StatusEvent&, const StatusEvent&) = default;
};

// Compares the first events of two rows (rows are never empty when ordered).
bool payment_status_row_order(const std::vector<StatusEvent>& a, const std::vector<StatusEvent>& b);

// Codes by their unsigned decimal value ("09" as 9); codes that are no such
// number sort after all others.
bool numeric_code_order(std::string_view a, std::string_view b);

}  // namespace moraven::tax

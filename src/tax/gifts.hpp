#pragma once
// Business gifts: deductible only up to 50 euros per recipient and year.
// Gift expenses become one entry per gift and recipient for the recipients
// whose gifts of a year pass the limit.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/accounting_profile.hpp"
#include "tax/dates.hpp"
#include "tax/period.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::tax {

inline constexpr std::int64_t gift_limit_cents = 5'000;

// A recipient of a gift: the name given on the receipt; a gift without
// names counts as one recipient of its own, named by the receipt id.
struct GiftRecipient {
  std::string name;
  std::string receiptId;
  friend auto operator<=>(const GiftRecipient&, const GiftRecipient&) = default;
};

struct GiftEntry {
  TextRange yearKey;  // the fiscal (or calendar) year of the gift
  GiftRecipient recipient;
  std::string receiptId;
  std::optional<std::string> paymentDate;
  // The date on which the gift's input VAT is deducted.
  std::string vatDate;
  std::int64_t grossShareCents = 0;
  std::int64_t netShareCents = 0;
  std::int64_t vatShareCents = 0;
  std::int64_t deductedVatShareCents = 0;
  // Deducted VAT that stays deducted because the gift is within the limit of its calendar year.
  std::int64_t correctionCents = 0;
  // The gift passed the recipient's limit, or came after it.
  bool crossed = false;
  friend bool operator==(const GiftEntry&, const GiftEntry&) = default;
};

std::vector<GiftEntry> gift_entries(std::span<const SettledReceipt> receipts,
                                    const FiscalYearSettings& settings, bool include_unpaid);
std::vector<GiftEntry> gift_entries(std::span<const SettledReceipt> receipts,
                                    const records::AccountingProfile& profile, bool include_unpaid);
std::vector<GiftEntry> gift_entries_with_unpaid(std::span<const SettledReceipt> receipts,
                                                const records::AccountingProfile& profile);
// The entries of the fiscal years, their VAT corrections held to those of the calendar years.
std::vector<GiftEntry> gift_entries_by_vat_year(std::span<const SettledReceipt> receipts,
                                                const records::AccountingProfile& profile);
// The input VAT to correct for gifts over the limit paid in the range.
std::int64_t gift_vat_correction(std::span<const SettledReceipt> receipts,
                                 const records::AccountingProfile& profile, const TextRange& period);

}  // namespace moraven::tax

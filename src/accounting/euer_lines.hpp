#pragma once
// The lines of the Anlage EÜR of one accounting period: the bookings, the
// VAT and trade-tax payments, the depreciation of the fiscal year and the
// allowance lines summed onto their Kennzahlen, each line with the items
// that make up its amount. Pure computation over records in memory.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/allowance_lines.hpp"
#include "accounting/booking.hpp"
#include "accounting/depreciation.hpp"
#include "records/accounting_profile.hpp"
#include "records/json_value.hpp"
#include "records/replies.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::accounting {

// What the period review hands over; the views must outlive the call.
struct EuerInput {
  std::string periodStart;  // first and last day, ISO texts
  std::string periodEnd;
  std::span<const Booking> bookings;  // in the order they were built
  // The rows of VAT and trade-tax payments whose EÜR date lies in the fiscal year.
  std::span<const tax::SettledReceipt> taxPaymentRows;
  std::span<const DepreciationRow> depreciationRows;  // of the fiscal year
  std::span<const AllowanceLine> allowanceLines;      // of the fiscal year
  const records::AccountingProfile& profile;          // its own category lines
};

struct EuerLineEntry {
  std::int64_t cents = 0;
  std::vector<records::Value> evidence;  // one object per contributing item
  friend bool operator==(const EuerLineEntry&, const EuerLineEntry&) = default;
};

struct EuerMapping {
  std::int64_t incomeGrossCents = 0;
  std::int64_t expenseGrossCents = 0;
  std::int64_t outputVatCents = 0;             // Kz 140: bookings and allowance lines
  std::int64_t inputVatCents = 0;              // Kz 185: bookings
  std::map<std::string, EuerLineEntry> lines;  // by label, in byte order
};

// The known Kennzahl a label names ("Kz 229 – Arbeitsmittel", "kennzahl.185",
// "229"), or none.
std::optional<std::string_view> kennzahl_of_label(std::string_view label);

EuerMapping euer_lines(const EuerInput& input);

// One reply line per map entry, in map order.
std::vector<records::EuerLine> build_euer_line_list(const std::map<std::string, EuerLineEntry>& lines);

// The built-in categories in use whose EÜR line is missing or names no known
// Kennzahl; those that the mapping places by itself (business meals, gifts,
// car costs) are never among them.
std::vector<std::string> unmapped_categories(const std::set<std::string, std::less<>>& categories_in_use,
                                             const records::AccountingProfile& profile);

}  // namespace moraven::accounting

#pragma once
// A receipt together with what the settlement projection derived for it:
// what the tax rules read besides the receipt itself. The same view stands
// for a receipt's share of one payment (the receipt then being the prorated
// copy and the payment date that payment's date).

#include <optional>
#include <string>
#include <utility>

#include "records/receipt.hpp"
#include "tax/country.hpp"

namespace moraven::tax {

struct SettledReceipt {
  records::Receipt receipt;
  // The paid amount in euros, for a receipt in another currency.
  std::optional<double> paidAmountEur;
  // Absent while unpaid.
  std::optional<std::string> paymentDate;
  // Written by mark_partner_vat_ids.
  std::string partnerVatId;
  CountryClass countryClass = CountryClass::unknown;
  bool countryFlag = false;
  // The (VAT timing date, service end) pair that the projection fixed.
  std::optional<std::pair<std::string, std::string>> serviceDates;
  // For a cancellation of a receipt of the same list: that receipt's VAT timing date.
  std::optional<std::string> cancelledVatTimingDate;
  // Whether the projection keeps parts for the receipt (only emptiness is read).
  bool hasParts = false;
  // A further date and an exclusion mark of the projection (only presence is read).
  std::optional<std::string> furtherDate;
  bool excluded = false;
  // The payment repays a financing; such payments are never moved by the ten-day rule.
  bool financingRepayment = false;
  // The projection's key of the row, the last tie-breaker of orderings.
  std::string rowKey;
};

}  // namespace moraven::tax

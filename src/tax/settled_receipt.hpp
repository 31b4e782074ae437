#pragma once
// A receipt together with what the settlement projection derived for it:
// what the tax rules read besides the receipt itself. The same view stands
// for a receipt's share of one payment (the receipt then being the prorated
// copy and the payment date that payment's date).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/receipt.hpp"
#include "tax/country.hpp"

namespace moraven::tax {

// One VAT part of the advances that a final invoice deducts, in EUR cents.
struct ReductionVatPart {
  enum class Kind : std::uint8_t { margin = 0, not_counted = 1, regular = 2 };
  double rate = 0;
  std::int64_t netCents = 0;
  std::int64_t vatCents = 0;
  Kind kind = Kind::regular;
  friend bool operator==(const ReductionVatPart&, const ReductionVatPart&) = default;
};

struct SettledReceipt {
  records::Receipt receipt;
  // The paid amount in euros, for a receipt in another currency.
  std::optional<double> paidAmountEur;
  // Absent while unpaid.
  std::optional<std::string> paymentDate;
  // Written by mark_partner_vat_ids. The flag also marks a tax-exempt
  // service to a customer in another member state as a service abroad.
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
  // The movement is a repayment (of a financing); such payments are never
  // moved by the ten-day rule and never count as a receipt's first payment.
  bool financingRepayment = false;
  // The amounts of the advances deducted on a final invoice.
  std::vector<std::int64_t> advanceDeductionsCents;
  // A supplier's credit notes that, together with a discount or write-off on
  // this invoice, take back more than the invoice's amount.
  std::vector<std::string> creditNoteReceiptIds;
  // The VAT parts of the deducted advances; absent when EUR values are missing.
  std::optional<std::vector<ReductionVatPart>> reductionVatParts;
  // The date on which a rest of the receipt was written off.
  std::optional<std::string> writeOffDate;
  // What a credit note or cancellation of a paid invoice has not refunded yet.
  std::int64_t openRefundCents = 0;
  // Paid except for a paid advance of the same supplier that no invoice settles.
  bool unsettledAdvance = false;
  // A credit note of the same receipt matches the written-off rest.
  bool creditNoteWriteOff = false;
  // A VAT split's amount lies more than 99 cents off the VAT of its net at its rate.
  bool vatSplitsDeviate = false;
  // The projection's key of the row, the last tie-breaker of orderings.
  std::string rowKey;
};

}  // namespace moraven::tax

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

// One VAT rate of a receipt, in cents.
struct VatSplitCents {
  double rate = 0;
  std::int64_t netCents = 0;
  std::int64_t vatCents = 0;
  std::optional<records::MarginPart> margin;
  friend bool operator==(const VatSplitCents&, const VatSplitCents&) = default;
};

struct SettledReceipt {
  records::Receipt receipt;
  // The paid amount in euros: the payment itself for a receipt in euros,
  // its euro value for one in another currency (absent when unknown).
  std::optional<double> paidAmountEur;
  // The share's own EUR VAT where the payment's EUR VAT replaced it (income
  // in another currency whose VAT is reported in euros).
  std::optional<double> receiptEurVat;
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
  // On the last share of an invoice with credit notes: the VAT parts of the
  // credit notes that reduce it, and the same in euros when they are known.
  std::vector<VatSplitCents> creditNoteSplits;
  std::optional<std::vector<VatSplitCents>> creditNoteSplitsEur;
  // The open share of an expense that another paid receipt replaced.
  bool excluded = false;
  // The movement is a repayment (of a financing); such payments are never
  // moved by the ten-day rule and never count as a receipt's first payment.
  bool financingRepayment = false;
  // The amounts of the advances deducted on a final invoice.
  std::vector<std::int64_t> advanceDeductionsCents;
  // On a supplier's credit: the invoices of which, together with their
  // discount, it takes back more than was paid.
  std::vector<std::string> creditNoteReceiptIds;
  // The VAT parts of the deducted advances; absent when EUR values are missing.
  std::optional<std::vector<ReductionVatPart>> reductionVatParts;
  // The share of a discount entry: the date on which that rest of the
  // receipt was written off.
  std::optional<std::string> writeOffDate;
  // On the open share of a credit note or cancellation: what of it is still
  // expected as a refund (negative cents, 0 for none).
  std::int64_t openRefundCents = 0;
  // Paid except for a paid advance of the same supplier that no invoice settles.
  bool unsettledAdvance = false;
  // A credit of the same partner takes back exactly the written-off rest.
  bool creditNoteWriteOff = false;
  // A VAT split's amount lies more than 99 cents off the VAT of its net at its rate.
  bool vatSplitsDeviate = false;
  // The projection's key of the row, the last tie-breaker of orderings.
  std::string rowKey;
  friend bool operator==(const SettledReceipt&, const SettledReceipt&) = default;
};

}  // namespace moraven::tax

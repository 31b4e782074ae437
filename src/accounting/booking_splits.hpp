#pragma once
// Cutting one receipt booking into the bookings DATEV and the EÜR need: the
// private share (with the withdrawal of a reverse-charge private part), the
// non-deductible gift parts, the VAT rates and the deductible input VAT.
// The splits never lose or create a cent; the accounts are left to the
// classification.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "accounting/booking.hpp"
#include "records/accounting_profile.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::accounting {

// The share of a payment that goes to gift recipients above the yearly limit.
struct GiftPart {
  std::string receiptId;
  std::optional<std::string> paymentId;
  std::int64_t grossCents = 0;
  std::int64_t netCents = 0;
  std::int64_t vatCents = 0;
  std::int64_t deductibleVatCents = 0;
  std::int64_t correctionCents = 0;
};

struct PrivateShareSplit {
  Booking business;
  std::optional<Booking> privatePart;
};

// The private breakfast or private percentage of a receipt booking, taken
// out of the booking of its payment row.
PrivateShareSplit split_off_private_share(Booking booking, const tax::SettledReceipt& row);

// The withdrawal that moves a classified reverse-charge private part, with
// its reverse-charge VAT, to the private account.
Booking private_withdrawal_for_reverse_charge(const Booking& private_part,
                                              const records::AccountingProfile& profile);

// The booking with its non-deductible gift share apart: one or two bookings.
std::vector<Booking> split_off_gift_parts(Booking booking, std::span<const GiftPart> gifts);

// One booking per VAT-rate part of the row, or the booking itself.
std::vector<Booking> split_booking_by_vat_rates(const Booking& booking, const tax::SettledReceipt& row);

// An expense whose input VAT is only partly deductible, as its deductible
// and its non-deductible part; none when the amounts do not allow it.
// `standard` says whether the row is taxed under the standard tax case.
std::optional<std::array<Booking, 2>> split_by_deductible_vat(const Booking& booking, bool standard);

}  // namespace moraven::accounting

/*
 * Builds the JSON object that traces an EÜR amount back to its payment, converting cents to euros.
 */
#include "accounting/booking.hpp"

namespace moraven::accounting {

records::Value booking_euer_source(const Booking& booking) {
  records::Object source;
  source.set("receiptId", booking.receiptId);
  source.set("paymentId", booking.paymentId);
  source.set("paymentDate", booking.paymentDate);
  // 11905 cents become 119.05.
  source.set("amountEur", static_cast<double>(booking.amountEurCents) / 100.0);
  if (booking.euerDate != booking.paymentDate) source.set("euerDate", booking.euerDate);
  return source;
}

}  // namespace moraven::accounting

/*
 * Compares the exact JSON text written for a booking and for its EÜR source, so a renamed,
 * reordered or added key fails here. One fixture supplies a filled booking and the cases change
 * copies of it: the first checks the whole record, the second that in-memory fields stay out, the
 * third when the optional date appears.
 */
#include "accounting/booking.hpp"

#include <gtest/gtest.h>

namespace moraven::accounting {
namespace {

// Leaves receiptId, the VAT amounts, vatRate, taxKey, taxDate and the service dates untouched, so
// the expected text of the first case also fixes their defaults: empty texts, zero cents and no
// rate.
Booking year_input_booking() {
  Booking b;
  b.paymentId = "jahresangaben-2025-homeoffice";
  b.kind = "expense";
  b.amountEurCents = 126000;
  b.sourceAmountCents = 126000;
  b.netEurCents = 126000;
  b.currency = "EUR";
  b.account = "4288";
  b.contraAccount = "1890";
  b.documentDate = "2025-12-31";
  b.paymentDate = "2025-12-31";
  b.documentNumber = "Jahresangaben-2025";
  b.bookingText = "Homeoffice-Pauschale 2025";
  b.category = "Arbeitszimmer";
  b.taxCase = "not-taxable";
  return b;
}

TEST(BookingForm, writes_the_22_keys_in_order_with_empty_texts_and_a_null_rate) {
  EXPECT_EQ(
      records::write_json(year_input_booking()),
      R"({"receiptId":"","paymentId":"jahresangaben-2025-homeoffice","kind":"expense",)"
      R"("amountEurCents":126000,"sourceAmountCents":126000,"netEurCents":126000,"vatEurCents":0,)"
      R"("deductibleVatEurCents":0,"vatRate":null,"currency":"EUR","account":"4288","contraAccount":"1890",)"
      R"("taxKey":"","documentDate":"2025-12-31","paymentDate":"2025-12-31","taxDate":"",)"
      R"("documentNumber":"Jahresangaben-2025","bookingText":"Homeoffice-Pauschale 2025","serviceDate":"",)"
      R"("serviceEndDate":"","category":"Arbeitszimmer","taxCase":"not-taxable"})");
}

TEST(BookingForm, leaves_out_every_field_kept_in_memory_only) {
  Booking plain = year_input_booking();
  // Set before the copy so that both bookings carry the rate; the last check needs it to show that
  // a present rate is written as the number 19 and not as null.
  plain.vatRate = 19;
  Booking marked = plain;
  marked.smallBusinessLimitSplit = tax::VatSplitOfGross{19, 100, 19, 0};
  marked.euerDate = "2026-01-05";
  marked.datevCase = "expense:standard-19";
  marked.partnerVatId = "ATU12345678";
  marked.giftVatCorrectionCents = 5;
  marked.partnerRegion = tax::CountryClass::eu_member;
  // Pointers to members let one loop set the flags. A new in-memory flag is covered here once it
  // is added to this list by hand.
  for (bool Booking::*flag :
       {&Booking::partnerHasVatId, &Booking::isTaxPayment, &Booking::hasAsset, &Booking::excludedFromTurnover,
        &Booking::assetFinancingInterest, &Booking::exemptForeignSupply, &Booking::newVehicleSupply,
        &Booking::thirdCountryExport, &Booking::domesticExemptIncome, &Booking::euGoodsAcquisition,
        &Booking::privateShare, &Booking::smallBusinessModel, &Booking::fromYearInputs}) {
    marked.*flag = true;
  }
  marked.marginPart = records::MarginPart::taxed;
  EXPECT_EQ(records::write_json(marked), records::write_json(plain));
  EXPECT_NE(records::write_json(plain).find(R"("vatRate":19)"), std::string::npos);
}

TEST(BookingEuerSource, names_the_euer_date_only_when_it_differs_from_the_payment_date) {
  Booking b = year_input_booking();
  b.receiptId = "r-1";
  b.paymentId = "p-1";
  b.amountEurCents = 11950;
  // With equal dates the key is left out. The amount changes unit on the way: 11950 cents are
  // written as 119.5 euros.
  b.euerDate = b.paymentDate;
  EXPECT_EQ(records::write_json(booking_euer_source(b)),
            R"({"amountEur":119.5,"paymentDate":"2025-12-31","paymentId":"p-1","receiptId":"r-1"})");
  b.euerDate = "2026-01-03";
  EXPECT_EQ(records::write_json(booking_euer_source(b)),
            R"({"amountEur":119.5,"euerDate":"2026-01-03","paymentDate":"2025-12-31","paymentId":"p-1",)"
            R"("receiptId":"r-1"})");
}

}  // namespace
}  // namespace moraven::accounting

#pragma once
// One line of the bookkeeping: a payment of a receipt (or a part of it), a
// loan repayment or a yearly allowance, in euro cents with its accounts,
// DATEV tax key, dates, texts and tax case. The JSON form is the booking
// projection of the accounting package; the fields after it stay in memory.

#include <cstdint>
#include <optional>
#include <string>

#include "records/form_helpers.hpp"
#include "records/json.hpp"
#include "records/json_value.hpp"
#include "records/receipt.hpp"
#include "tax/country.hpp"
#include "tax/small_business.hpp"

namespace moraven::accounting {

struct Booking {
  std::string receiptId;  // empty for year-input bookings
  std::string paymentId;  // empty while unpaid
  std::string kind;       // "income", "expense", "financing-repayment", "private-withdrawal"
  std::int64_t amountEurCents = 0;
  std::int64_t sourceAmountCents = 0;  // in the receipt's own currency
  std::int64_t netEurCents = 0;
  std::int64_t vatEurCents = 0;
  std::int64_t deductibleVatEurCents = 0;
  std::optional<double> vatRate;
  std::string currency;
  std::string account;
  std::string contraAccount;
  std::string taxKey;
  std::string documentDate;
  std::string paymentDate;
  std::string taxDate;
  std::string documentNumber;
  std::string bookingText;
  std::string serviceDate;
  std::string serviceEndDate;
  std::string category;
  std::string taxCase;

  // Kept in memory only.
  // A small-business income booked after the year's limit was passed: the
  // net and the VAT contained in its gross.
  std::optional<tax::VatSplitOfGross> smallBusinessLimitSplit;
  std::string euerDate;
  std::string datevCase;
  std::string partnerVatId;
  std::int64_t giftVatCorrectionCents = 0;
  tax::CountryClass partnerRegion = tax::CountryClass::unknown;
  bool partnerHasVatId = false;
  bool isTaxPayment = false;
  bool hasAsset = false;
  bool excludedFromTurnover = false;
  bool assetFinancingInterest = false;
  bool exemptForeignSupply = false;
  bool newVehicleSupply = false;
  bool thirdCountryExport = false;
  bool domesticExemptIncome = false;
  bool euGoodsAcquisition = false;
  bool privateShare = false;
  bool smallBusinessModel = false;
  bool fromYearInputs = false;
  std::optional<records::MarginPart> marginPart;
};

// Where a booking's amount on an EÜR line comes from: receiptId, paymentId,
// paymentDate, amountEur, and euerDate when it differs from the payment date.
records::Value booking_euer_source(const Booking& booking);

}  // namespace moraven::accounting

namespace moraven::records {

// clang-format off
template <>
inline constexpr auto json_form<accounting::Booking> = record("Booking", Strict,
    always("receiptId", &accounting::Booking::receiptId),
    always("paymentId", &accounting::Booking::paymentId),
    always("kind", &accounting::Booking::kind),
    always("amountEurCents", &accounting::Booking::amountEurCents),
    always("sourceAmountCents", &accounting::Booking::sourceAmountCents),
    always("netEurCents", &accounting::Booking::netEurCents),
    always("vatEurCents", &accounting::Booking::vatEurCents),
    always("deductibleVatEurCents", &accounting::Booking::deductibleVatEurCents),
    optional("vatRate", &accounting::Booking::vatRate),
    always("currency", &accounting::Booking::currency),
    always("account", &accounting::Booking::account),
    always("contraAccount", &accounting::Booking::contraAccount),
    always("taxKey", &accounting::Booking::taxKey),
    always("documentDate", &accounting::Booking::documentDate),
    always("paymentDate", &accounting::Booking::paymentDate),
    always("taxDate", &accounting::Booking::taxDate),
    always("documentNumber", &accounting::Booking::documentNumber),
    always("bookingText", &accounting::Booking::bookingText),
    always("serviceDate", &accounting::Booking::serviceDate),
    always("serviceEndDate", &accounting::Booking::serviceEndDate),
    always("category", &accounting::Booking::category),
    always("taxCase", &accounting::Booking::taxCase));
// clang-format on

}  // namespace moraven::records

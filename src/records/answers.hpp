/*
 * Plain value structs, each paired further down with a json_form that binds key names to members;
 * the generic reader and writer pick the form by type. The order of keys in a form is the order in
 * which they are written. Strict forms refuse an unknown key, while the lenient form of the
 * outside service's reply skips it. A full specialisation has to be visible before the first use
 * for its type, which is why the forms sit in the same header as the structs.
 */
#pragma once
// Small records handed to the interface or read from outside services:
// exchange rates, rows and issues of the asset register, findings of ELSTER
// checks, tax offices, and the VAT-ID confirmation service's answer.

#include <cstdint>
#include <optional>
#include <string>

#include "records/form_helpers.hpp"
#include "records/json.hpp"

namespace moraven::records {

// The reference rate of a currency for a day; also the element of the stored
// rate cache.
struct Quote {
  // The three texts come first and share one type, so swapping them would still compile where a
  // Quote is built by position, as the tests do.
  std::string currency;
  std::string requestedDate;
  std::string rateDate;
  // Must be finite to survive storage: NaN is written as null, and null is refused when the quote
  // is read again.
  double foreignUnitsPerEur = 0;
  // May be missing from the input and then reads as false, but it is written even when false.
  bool cached = false;
  friend bool operator==(const Quote&, const Quote&) = default;
};

struct MonthlyExchangeRate {
  std::string currency;
  std::string month;
  double foreignUnitsPerEur = 0;
};

// One fixed asset in the depreciation overview of a period.
struct AssetRegisterRow {
  std::string receiptId;
  std::string label;
  std::string category;
  std::string acquisitionDate;
  // Money is kept as whole signed cents, so sums need no rounding: 119900 stands for 1199.00.
  std::int64_t costCents = 0;
  std::int64_t netCents = 0;
  std::uint8_t usefulLifeYears = 0;
  std::string method;  // "linear", "full-year", "gwg"
  std::string kz;
  std::int64_t bookStartCents = 0;
  std::int64_t additionCents = 0;
  std::int64_t afaCents = 0;
  // Empty while the asset is still held, like `saleReceiptId` and `proceedsCents`. All three are
  // then written as null, so that a reader finds the keys in every row.
  std::optional<std::string> disposalDate;
  std::int64_t residualCents = 0;
  std::optional<std::string> saleReceiptId;
  std::optional<std::int64_t> proceedsCents;
  std::int64_t bookEndCents = 0;
  // Has three states: when empty the key is left out, whereas false is written as false.
  std::optional<bool> electric;
};

struct AssetIssue {
  std::string code;
  std::string message;
  std::string receiptId;
  std::string label;
};

struct ElsterFinding {
  // This and `line` may both be empty and are then written as null; `text` is there in any case,
  // if need be as an empty string.
  std::optional<std::string> kennzahl;
  std::optional<std::string> line;
  std::string text;
};

struct TaxOffice {
  std::string number;
  std::string name;
};

// The VAT-ID confirmation service's reply, in the service's key names.
struct Answer {
  // The only key the reply must have. Each of the others may be missing or null, and both read as
  // empty.
  std::string status;
  std::optional<std::string> id;
  std::optional<std::string> anfrageZeitpunkt;
  std::optional<std::string> gueltigAb;
  std::optional<std::string> gueltigBis;
  std::optional<std::string> ergFirmenname;
  std::optional<std::string> ergStrasse;
  std::optional<std::string> ergPlz;
  std::optional<std::string> ergOrt;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// --- JSON forms.
// clang-format off

template <>
inline constexpr auto json_form<Quote> = record("Quote", Strict,
    always("currency", &Quote::currency),
    always("requestedDate", &Quote::requestedDate),
    always("rateDate", &Quote::rateDate),
    always("foreignUnitsPerEur", &Quote::foreignUnitsPerEur),
    defaulted("cached", &Quote::cached));

template <>
inline constexpr auto json_form<MonthlyExchangeRate> = record("MonthlyExchangeRate", Strict,
    always("currency", &MonthlyExchangeRate::currency),
    always("month", &MonthlyExchangeRate::month),
    always("foreignUnitsPerEur", &MonthlyExchangeRate::foreignUnitsPerEur));

// The forms of the row use two kinds of empty value: `optional` writes null, `unless_absent` drops
// the key. Changing one for the other changes the text that readers of the row receive.
template <>
inline constexpr auto json_form<AssetRegisterRow> = record("AssetRegisterRow", Strict,
    always("receiptId", &AssetRegisterRow::receiptId),
    always("label", &AssetRegisterRow::label),
    always("category", &AssetRegisterRow::category),
    always("acquisitionDate", &AssetRegisterRow::acquisitionDate),
    always("costCents", &AssetRegisterRow::costCents),
    always("netCents", &AssetRegisterRow::netCents),
    always("usefulLifeYears", &AssetRegisterRow::usefulLifeYears),
    always("method", &AssetRegisterRow::method),
    always("kz", &AssetRegisterRow::kz),
    always("bookStartCents", &AssetRegisterRow::bookStartCents),
    always("additionCents", &AssetRegisterRow::additionCents),
    always("afaCents", &AssetRegisterRow::afaCents),
    optional("disposalDate", &AssetRegisterRow::disposalDate),
    always("residualCents", &AssetRegisterRow::residualCents),
    optional("saleReceiptId", &AssetRegisterRow::saleReceiptId),
    optional("proceedsCents", &AssetRegisterRow::proceedsCents),
    always("bookEndCents", &AssetRegisterRow::bookEndCents),
    unless_absent("electric", &AssetRegisterRow::electric));

template <>
inline constexpr auto json_form<AssetIssue> = record("AssetIssue", Strict,
    always("code", &AssetIssue::code),
    always("message", &AssetIssue::message),
    always("receiptId", &AssetIssue::receiptId),
    always("label", &AssetIssue::label));

template <>
inline constexpr auto json_form<ElsterFinding> = record("ElsterFinding", Strict,
    optional("kennzahl", &ElsterFinding::kennzahl),
    optional("line", &ElsterFinding::line),
    always("text", &ElsterFinding::text));

template <>
inline constexpr auto json_form<TaxOffice> = record("TaxOffice", Strict,
    always("number", &TaxOffice::number),
    always("name", &TaxOffice::name));

// Lenient, because the key set belongs to the service: a key it adds later is skipped instead of
// making the whole reply unreadable.
template <>
inline constexpr auto json_form<Answer> = record("Answer", Lenient,
    always("status", &Answer::status),
    unless_absent("id", &Answer::id),
    unless_absent("anfrageZeitpunkt", &Answer::anfrageZeitpunkt),
    unless_absent("gueltigAb", &Answer::gueltigAb),
    unless_absent("gueltigBis", &Answer::gueltigBis),
    unless_absent("ergFirmenname", &Answer::ergFirmenname),
    unless_absent("ergStrasse", &Answer::ergStrasse),
    unless_absent("ergPlz", &Answer::ergPlz),
    unless_absent("ergOrt", &Answer::ergOrt));

// clang-format on

}  // namespace moraven::records

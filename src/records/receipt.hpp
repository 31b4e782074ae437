/*
 * Defines the receipt with its nested details, then the JSON forms that read and write them. Each
 * form lists its keys in a fixed order, which serves both as the order of the written text and as
 * the positions of the array form. The entry kinds settle how an empty or false member is written
 * and whether its array element may be missing. Nested records get their forms before the records
 * that hold them. Changing a member therefore means changing struct, form and stored JSON
 * together.
 */
#pragma once
// The receipt: the one record behind every document the books hold, with the
// small detail records that only some receipts carry. Amounts are decimals in
// the receipt's own currency; the tax rules turn them into cents.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/form_helpers.hpp"
#include "records/json.hpp"

namespace moraven::records {

// Which part of a margin-scheme sale a VAT split stands for.
enum class MarginPart { taxed, rest };

// margin is set only when the split stands for a part of a margin-scheme sale; without it the
// written object has just the three numbers.
struct VatSplit {
  double rate = 0;
  double netAmount = 0;
  double vatAmount = 0;
  std::optional<MarginPart> margin;
  friend bool operator==(const VatSplit&, const VatSplit&) = default;
};

// A payment to, or refund from, the tax office.
struct TaxPayment {
  std::string tax;     // "vat", "income-tax", "trade-tax"
  std::string period;  // a period key
  // Both flags are left out of the JSON when false, and a missing key reads as false. A null is
  // refused, since a flag is a plain bool and not an optional.
  bool extendedDeadline = false;
  bool directDebit = false;
  friend bool operator==(const TaxPayment&, const TaxPayment&) = default;
};

// Present on an asset once it has been disposed of. saleReceiptId may be empty, so a disposal can
// be recorded without a receipt for a sale.
struct AssetDisposal {
  std::string date;
  std::optional<std::string> saleReceiptId;
  friend bool operator==(const AssetDisposal&, const AssetDisposal&) = default;
};

struct Asset {
  // The form takes whole numbers from 0 to 255; 256, -1 and 5.5 are refused on reading. 0 passes,
  // so code that divides by it must check first.
  std::uint8_t usefulLifeYears = 0;
  std::optional<AssetDisposal> disposal;
  // Three states: empty, false and true. False is written out, so an explicit no is not lost.
  std::optional<bool> electric;
  friend bool operator==(const Asset&, const Asset&) = default;
};

// participants is required by the form even when nobody is listed; an empty list is written as [],
// a missing key is refused.
struct Entertainment {
  std::string occasion;
  std::vector<std::string> participants;
  friend bool operator==(const Entertainment&, const Entertainment&) = default;
};

struct Travel {
  std::string occasion;
  std::string destination;
  friend bool operator==(const Travel&, const Travel&) = default;
};

struct Breakfast {
  double amount = 0;
  double vatRate = 0;
  friend bool operator==(const Breakfast&, const Breakfast&) = default;
};

// Members stand in the same order as the entries of the form below, 42 in both. The defaulted ==
// compares them all, notes and extracted text included, so two receipts are equal only if nothing
// differs; a NaN amount makes a receipt unequal even to itself.
struct Receipt {
  std::optional<std::string> partnerId;
  std::string id;
  // The event behind this version of the receipt; ReceiptVersion pairs the same value with the id.
  std::optional<std::string> versionEventId;
  std::string kind;  // "expense" or "income"
  std::optional<std::string> cancelsReceiptId;
  std::string vendor;
  std::optional<std::string> purpose;
  std::string invoiceDate;
  std::optional<std::string> dueDate;
  std::optional<std::string> serviceDate;
  std::optional<std::string> serviceEndDate;
  std::string invoiceNumber;
  double netAmount = 0;
  // Empty means that no single rate is given, which differs from a rate of 0. It is written as
  // null, not left out.
  std::optional<double> vatRate;
  double vatAmount = 0;
  double deductibleVatAmount = 0;
  std::optional<double> vatAmountEur;
  std::string taxCase;
  // An empty list and no list are different values: the first is written as [], the second leaves
  // the key out. The same goes for giftRecipients.
  std::optional<std::vector<VatSplit>> vatSplits;
  double grossAmount = 0;
  std::string currency;
  std::string category;
  std::optional<TaxPayment> taxPayment;
  std::optional<Asset> asset;
  // Read as a whole number from 0 to 255. The kind of number counts, not its value: 50 is
  // accepted, 50.0 and 5e1 are refused.
  std::optional<std::uint8_t> privatePercent;
  std::optional<std::vector<std::string>> giftRecipients;
  std::optional<Entertainment> entertainment;
  std::optional<Travel> travel;
  std::optional<Breakfast> breakfast;
  std::optional<bool> recurring;
  std::string status;  // "Zu prüfen", "Bereit", "Abgelegt"
  std::string notes;
  std::optional<std::string> originalFileName;
  std::optional<std::string> originalPath;
  std::optional<std::string> mimeType;
  std::optional<std::string> filedPath;
  std::string createdAt;
  // Any JSON value, kept as a tree without a declared form. Objects inside it are written with
  // their keys in byte order, so they may not come out in the order they were read.
  std::optional<Value> invoiceData;
  std::optional<std::string> extractedText;
  std::optional<std::string> extractionStatus;
  std::optional<std::string> extractionSource;
  std::optional<double> extractionConfidence;
  friend bool operator==(const Receipt&, const Receipt&) = default;
};

// The version of a receipt a caller last saw.
struct ReceiptVersion {
  std::string id;
  std::optional<std::string> versionEventId;
  friend bool operator==(const ReceiptVersion&, const ReceiptVersion&) = default;
};

// The order matters: the codes below are matched to the enumerators by position.
enum class InvoiceDeletionReason { test, mistake };

// The group an issued-invoice deletion removed, as every member's "delete"
// event carries it, so that the trash can bring the group back as one.
struct InvoiceDeletion {
  std::string sourceId;
  InvoiceDeletionReason reason = InvoiceDeletionReason::test;
  std::vector<ReceiptVersion> members;
  friend bool operator==(const InvoiceDeletion&, const InvoiceDeletion&) = default;
};

// --- JSON forms.
// clang-format off

template <>
inline constexpr auto json_codes<MarginPart> = codes("taxed", "rest");
// Position links code and enumerator: "test" belongs to the first, "mistake" to the second. A new
// reason must go into both lists at the same place.
template <>
inline constexpr auto json_codes<InvoiceDeletionReason> = codes("test", "mistake");

// With `unless_absent` the last array element may be missing: [19,100,19] reads as a split without
// margin, while [19,100] is refused.
template <>
inline constexpr auto json_form<VatSplit> = record("VatSplit", Strict,
    always("rate", &VatSplit::rate),
    always("netAmount", &VatSplit::netAmount),
    always("vatAmount", &VatSplit::vatAmount),
    unless_absent("margin", &VatSplit::margin));

// `unless_true` writes a flag only when it is true. In the array form trailing flags may be
// missing, so ["vat","2025-Q1",true] leaves directDebit false.
template <>
inline constexpr auto json_form<TaxPayment> = record("TaxPayment", Strict,
    always("tax", &TaxPayment::tax),
    always("period", &TaxPayment::period),
    unless_true("extendedDeadline", &TaxPayment::extendedDeadline),
    unless_true("directDebit", &TaxPayment::directDebit));

// `optional_left_out` drops an empty member from the object but still wants its array element:
// ["2026-01-01",null] is read, ["2025-01-01"] is refused.
template <>
inline constexpr auto json_form<AssetDisposal> = record("AssetDisposal", Strict,
    always("date", &AssetDisposal::date),
    optional_left_out("saleReceiptId", &AssetDisposal::saleReceiptId));

// The two kinds of optional entry meet here: [3,null] is enough because electric may be missing,
// but [5] is refused because disposal needs its element.
template <>
inline constexpr auto json_form<Asset> = record("Asset", Strict,
    always("usefulLifeYears", &Asset::usefulLifeYears),
    optional_left_out("disposal", &Asset::disposal),
    unless_absent("electric", &Asset::electric));

template <>
inline constexpr auto json_form<Entertainment> = record("Entertainment", Strict,
    always("occasion", &Entertainment::occasion),
    always("participants", &Entertainment::participants));

template <>
inline constexpr auto json_form<Travel> = record("Travel", Strict,
    always("occasion", &Travel::occasion),
    always("destination", &Travel::destination));

template <>
inline constexpr auto json_form<Breakfast> = record("Breakfast", Strict,
    always("amount", &Breakfast::amount),
    always("vatRate", &Breakfast::vatRate));

// Every optional key of the receipt still needs its element in the array
// form; 17 of them are left out when absent, the other 10 written as null.
template <>
inline constexpr auto json_form<Receipt> = record("Receipt", Strict,
    optional_left_out("partnerId", &Receipt::partnerId),
    always("id", &Receipt::id),
    optional_left_out("versionEventId", &Receipt::versionEventId),
    always("kind", &Receipt::kind),
    optional_left_out("cancelsReceiptId", &Receipt::cancelsReceiptId),
    always("vendor", &Receipt::vendor),
    optional_left_out("purpose", &Receipt::purpose),
    always("invoiceDate", &Receipt::invoiceDate),
    optional_left_out("dueDate", &Receipt::dueDate),
    optional_left_out("serviceDate", &Receipt::serviceDate),
    optional_left_out("serviceEndDate", &Receipt::serviceEndDate),
    always("invoiceNumber", &Receipt::invoiceNumber),
    always("netAmount", &Receipt::netAmount),
    optional("vatRate", &Receipt::vatRate),
    always("vatAmount", &Receipt::vatAmount),
    always("deductibleVatAmount", &Receipt::deductibleVatAmount),
    optional_left_out("vatAmountEur", &Receipt::vatAmountEur),
    always("taxCase", &Receipt::taxCase),
    optional_left_out("vatSplits", &Receipt::vatSplits),
    always("grossAmount", &Receipt::grossAmount),
    always("currency", &Receipt::currency),
    always("category", &Receipt::category),
    optional_left_out("taxPayment", &Receipt::taxPayment),
    optional_left_out("asset", &Receipt::asset),
    optional_left_out("privatePercent", &Receipt::privatePercent),
    optional_left_out("giftRecipients", &Receipt::giftRecipients),
    optional_left_out("entertainment", &Receipt::entertainment),
    optional_left_out("travel", &Receipt::travel),
    optional_left_out("breakfast", &Receipt::breakfast),
    optional_left_out("recurring", &Receipt::recurring),
    always("status", &Receipt::status),
    always("notes", &Receipt::notes),
    optional("originalFileName", &Receipt::originalFileName),
    optional("originalPath", &Receipt::originalPath),
    optional("mimeType", &Receipt::mimeType),
    optional("filedPath", &Receipt::filedPath),
    always("createdAt", &Receipt::createdAt),
    optional("invoiceData", &Receipt::invoiceData),
    optional("extractedText", &Receipt::extractedText),
    optional("extractionStatus", &Receipt::extractionStatus),
    optional("extractionSource", &Receipt::extractionSource),
    optional("extractionConfidence", &Receipt::extractionConfidence));

// An empty versionEventId is written as null here, although the receipt itself leaves the same key
// out.
template <>
inline constexpr auto json_form<ReceiptVersion> = record("ReceiptVersion", Strict,
    always("id", &ReceiptVersion::id),
    optional("versionEventId", &ReceiptVersion::versionEventId));

// The one form in this file declared Lenient instead of Strict. It comes after the form of
// ReceiptVersion, which its members use.
template <>
inline constexpr auto json_form<InvoiceDeletion> = record("InvoiceDeletion", Lenient,
    always("sourceId", &InvoiceDeletion::sourceId),
    always("reason", &InvoiceDeletion::reason),
    always("members", &InvoiceDeletion::members));

// clang-format on

}  // namespace moraven::records

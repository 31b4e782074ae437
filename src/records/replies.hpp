/*
 * Declares plain value structs and, below them, the JSON form of each, which pairs a key with a
 * member pointer. write_json follows the form, so the form and not the struct settles key names,
 * key order and what is left out. A member listed with always is written whatever its value,
 * optional writes null when empty, and unless_absent drops the key altogether. Larger records hold
 * smaller ones by value, and each nested record is written through its own form. Nothing here
 * computes or checks a value, so whoever fills a struct must keep its sums, dates and codes
 * consistent.
 */
#pragma once
// Records that exist only to carry a command's answer: the EÜR preview and
// the export review, the results of the accounting package and exports, the
// text recognition of an image, the business evaluation, the cash forecast,
// the recurring-cost series, and the cloud sign-in token the credential store
// keeps. The bank replies live in bank.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/form_helpers.hpp"
#include "records/json.hpp"
#include "records/periods.hpp"

namespace moraven::records {

// Member order matters beyond the layout. Callers may fill the struct by position, as in
// EuerLine{"144", label, 12000, std::nullopt, -1}, so a member inserted in the middle shifts the
// values after it.
struct EuerLine {
  std::optional<std::string> code;
  std::string label;
  // A whole number of cents, so 12000 is 120.00 and adding lines loses no fraction.
  std::int64_t cents = 0;
  std::optional<std::string> section;  // "income" or "expense"
  // An eight-bit integer is usually a character type in C++, yet the JSON carries it as a number:
  // -1 is written as "sign":-1.
  std::int8_t sign = 0;
};

struct IssueProfileField {
  std::string field;
  std::optional<std::string> category;
  std::optional<std::string> taxCase;
};

struct ReviewIssue {
  std::string code;
  std::string message;
  // Empty when the issue names no receipt; the key still appears in the JSON, as null.
  std::optional<std::string> receiptId;
  std::string severity;  // "action", "check", "info"
  // When set, this becomes a nested object with its own nullable category and tax case; when
  // empty, the whole object is null.
  std::optional<IssueProfileField> profileField;
};

struct EuerPreview {
  std::vector<EuerLine> lines;
  // An empty sum differs from a sum of zero: the three optional sums go out as null when unset,
  // while 0 states a result. The struct does not derive them from lines, so the code that fills it
  // has to decide.
  std::optional<std::int64_t> incomeCents;
  std::optional<std::int64_t> expensesCents;
  std::optional<std::int64_t> profitCents;
  std::vector<ReviewIssue> issues;
  // These four amounts start at 0 and, unlike the sums above, cannot say "unknown". The known and
  // the plain amounts are stored separately and may differ, for example 100 known withdrawals
  // beside 150; neither is derived from the other here.
  std::int64_t knownWithdrawalsCents = 0;
  std::int64_t knownDepositsCents = 0;
  std::int64_t withdrawalsCents = 0;
  std::int64_t depositsCents = 0;
};

struct PeriodOption {
  std::string key;
  std::string label;
  std::string kind;  // "year", "quarter", "month"
};

struct ExportHistoryEntry {
  std::string id;
  std::string createdAt;
  std::string periodStart;
  std::string periodEnd;
  std::string periodLabel;
  std::string archiveHash;
  // The fingerprint of the data the export was built from; not written.
  std::string rowsHash;
  // Stored as a count of its own, since the entry holds no list of receipts to take it from.
  std::uint64_t receiptCount = 0;
  std::uint8_t formatVersion = 0;
};

struct ExportReview {
  std::string period;
  std::string periodLabel;
  std::vector<PeriodOption> availablePeriods;
  std::string taxYear;
  std::string periodStart;
  std::string periodEnd;
  std::uint64_t receiptCount = 0;
  std::uint64_t paymentCount = 0;
  // Both lists hold the same type, so the list an issue is put in marks it as blocker or warning.
  // The issue's own severity text is independent of that, and nothing here ties the two together.
  std::vector<ReviewIssue> blockers;
  std::vector<ReviewIssue> warnings;
  std::vector<ExportHistoryEntry> history;
  std::optional<std::string> datevVariant;
  std::optional<std::string> elsterRuleVersion;
};

// Counting parts and sent separately lets a partial result be told: parts 2, sent 1 and an error
// text mean that one of two parts went out. The struct does not enforce that sent stays at or
// below parts.
struct AccountingPackageResult {
  std::optional<ExportReview> review;
  std::uint32_t parts = 0;
  std::uint32_t sent = 0;
  std::optional<std::string> error;
  std::string plan;
};

struct SavedAccountingPackage {
  std::string location;
  bool shared = false;
  // A full copy of the review, not a reference, so the result stays valid after the review it was
  // built from is gone.
  ExportReview review;
};

struct SavedExport {
  std::string location;
  bool shared = false;
};

struct DueAccountingPeriod {
  std::string period;
  std::string periodLabel;
};

// Spans and refusal are independent members, so the type does not rule out both being filled or
// both being empty. Both keys are always in the JSON: spans as a list, perhaps empty, and refusal
// as text or null.
struct FiscalYearPreview {
  std::vector<tax::PeriodDescription> spans;
  std::optional<std::string> refusal;
};

struct AttachmentNames {
  std::string document;
  std::optional<std::string> reminder;
  std::optional<std::string> xrechnung;
};

// The struct sets no range for the confidence or for the box, so a reader has to know the scale
// from the code that fills it.
struct OcrBlock {
  std::string text;
  double confidence = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct OcrResult {
  std::string text;
  double confidence = 0;
  std::string engine;
  std::vector<OcrBlock> blocks;
  // The document's four corners, each [x, y]; absent when none were found.
  std::optional<std::vector<std::vector<double>>> corners;
};

// One shape serves the revenue, each cost group and the result; the text in group tells them apart
// once they are written.
struct BwaGroup {
  std::string group;
  std::int64_t monthCents = 0;
  std::int64_t yearCents = 0;
  std::int64_t previousCents = 0;
};

struct BwaReport {
  BwaGroup revenue;
  std::vector<BwaGroup> costs;
  // Stored, not calculated from revenue and costs, so a change to either has to be carried over
  // here by the code that builds the report.
  BwaGroup result;
  std::uint32_t unconverted = 0;
};

struct CashForecastMonth {
  std::string month;
  std::int64_t incomeCents = 0;
  std::int64_t expenseCents = 0;
};

// The order of the enumerators is tied to the code list further down, which names them by
// position. A new value must go into both at the same place.
enum class Rhythm { weekly, monthly, quarterly, yearly };

struct SeriesDate {
  std::string date;
  std::string key;
};

struct CostSeries {
  std::string vendor;
  std::optional<std::string> purpose;
  Rhythm rhythm = Rhythm::monthly;
  // A floating-point amount in units of the currency below, unlike the integer cents used
  // elsewhere in these records: 39.95 here would be 3995 there. Convert before combining the two.
  double grossAmount = 0;
  std::string currency;
  std::uint64_t receipts = 0;
  std::string lastReceiptId;
  std::string lastDate;
  // Empty when there is no next date to give. It is then written as null, whereas an empty purpose
  // leaves its key out.
  std::optional<std::string> nextDate;
  // Missing and settled share one type, so a date's state is told only by the list it stands in;
  // the struct does not stop a date from being in both.
  std::vector<SeriesDate> missing;
  std::vector<SeriesDate> settled;
  bool cancelled = false;
};

// The sign-in of a cloud provider as the credential store keeps it.
struct OAuthToken {
  // The one member a stored token must have: reading JSON without this key is refused, while the
  // two optional members below may be null or absent.
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::optional<std::string> expiresAt;
  // Compares all three members, and two empty optionals count as equal. That lets a token be
  // checked as a whole after it was written and read back.
  friend bool operator==(const OAuthToken&, const OAuthToken&) = default;
};

// --- JSON forms.
// clang-format off

template <>
inline constexpr auto json_form<EuerLine> = record("EuerLine", Strict,
    optional("code", &EuerLine::code),
    always("label", &EuerLine::label),
    always("cents", &EuerLine::cents),
    optional("section", &EuerLine::section),
    always("sign", &EuerLine::sign));

template <>
inline constexpr auto json_form<IssueProfileField> = record("IssueProfileField", Strict,
    always("field", &IssueProfileField::field),
    optional("category", &IssueProfileField::category),
    optional("taxCase", &IssueProfileField::taxCase));

// profileField is written through the form of IssueProfileField above. Keep a nested record's form
// ahead of the form that uses it, because C++ wants a specialisation declared before the first use
// that would instantiate it.
template <>
inline constexpr auto json_form<ReviewIssue> = record("ReviewIssue", Strict,
    always("code", &ReviewIssue::code),
    always("message", &ReviewIssue::message),
    optional("receiptId", &ReviewIssue::receiptId),
    always("severity", &ReviewIssue::severity),
    optional("profileField", &ReviewIssue::profileField));

// The three sums use optional so that their keys stay in place as null when unset; a consumer can
// rely on finding every key of the preview.
template <>
inline constexpr auto json_form<EuerPreview> = record("EuerPreview", Strict,
    always("lines", &EuerPreview::lines),
    optional("incomeCents", &EuerPreview::incomeCents),
    optional("expensesCents", &EuerPreview::expensesCents),
    optional("profitCents", &EuerPreview::profitCents),
    always("issues", &EuerPreview::issues),
    always("knownWithdrawalsCents", &EuerPreview::knownWithdrawalsCents),
    always("knownDepositsCents", &EuerPreview::knownDepositsCents),
    always("withdrawalsCents", &EuerPreview::withdrawalsCents),
    always("depositsCents", &EuerPreview::depositsCents));

template <>
inline constexpr auto json_form<PeriodOption> = record("PeriodOption", Strict,
    always("key", &PeriodOption::key),
    always("label", &PeriodOption::label),
    always("kind", &PeriodOption::kind));

// rowsHash has no entry here, and that alone keeps it out of the JSON. An entry read back through
// this form therefore cannot recover it.
template <>
inline constexpr auto json_form<ExportHistoryEntry> = record("ExportHistoryEntry", Strict,
    always("id", &ExportHistoryEntry::id),
    always("createdAt", &ExportHistoryEntry::createdAt),
    always("periodStart", &ExportHistoryEntry::periodStart),
    always("periodEnd", &ExportHistoryEntry::periodEnd),
    always("periodLabel", &ExportHistoryEntry::periodLabel),
    always("archiveHash", &ExportHistoryEntry::archiveHash),
    always("receiptCount", &ExportHistoryEntry::receiptCount),
    always("formatVersion", &ExportHistoryEntry::formatVersion));

// The three issue and history lists are written even when empty, as [], so a consumer need not
// tell an absent list from an empty one.
template <>
inline constexpr auto json_form<ExportReview> = record("ExportReview", Strict,
    always("period", &ExportReview::period),
    always("periodLabel", &ExportReview::periodLabel),
    always("availablePeriods", &ExportReview::availablePeriods),
    always("taxYear", &ExportReview::taxYear),
    always("periodStart", &ExportReview::periodStart),
    always("periodEnd", &ExportReview::periodEnd),
    always("receiptCount", &ExportReview::receiptCount),
    always("paymentCount", &ExportReview::paymentCount),
    always("blockers", &ExportReview::blockers),
    always("warnings", &ExportReview::warnings),
    always("history", &ExportReview::history),
    optional("datevVariant", &ExportReview::datevVariant),
    optional("elsterRuleVersion", &ExportReview::elsterRuleVersion));

// The review becomes a nested object or null, so a result that carries only an error still has the
// same five keys.
template <>
inline constexpr auto json_form<AccountingPackageResult> = record("AccountingPackageResult", Strict,
    optional("review", &AccountingPackageResult::review),
    always("parts", &AccountingPackageResult::parts),
    always("sent", &AccountingPackageResult::sent),
    optional("error", &AccountingPackageResult::error),
    always("plan", &AccountingPackageResult::plan));

template <>
inline constexpr auto json_form<SavedAccountingPackage> = record("SavedAccountingPackage", Strict,
    always("location", &SavedAccountingPackage::location),
    always("shared", &SavedAccountingPackage::shared),
    always("review", &SavedAccountingPackage::review));

template <>
inline constexpr auto json_form<SavedExport> = record("SavedExport", Strict,
    always("location", &SavedExport::location),
    always("shared", &SavedExport::shared));

template <>
inline constexpr auto json_form<DueAccountingPeriod> = record("DueAccountingPeriod", Strict,
    always("period", &DueAccountingPeriod::period),
    always("periodLabel", &DueAccountingPeriod::periodLabel));

template <>
inline constexpr auto json_form<FiscalYearPreview> = record("FiscalYearPreview", Strict,
    always("spans", &FiscalYearPreview::spans),
    optional("refusal", &FiscalYearPreview::refusal));

template <>
inline constexpr auto json_form<AttachmentNames> = record("AttachmentNames", Strict,
    always("document", &AttachmentNames::document),
    optional("reminder", &AttachmentNames::reminder),
    optional("xrechnung", &AttachmentNames::xrechnung));

template <>
inline constexpr auto json_form<OcrBlock> = record("OcrBlock", Strict,
    always("text", &OcrBlock::text),
    always("confidence", &OcrBlock::confidence),
    always("x", &OcrBlock::x),
    always("y", &OcrBlock::y),
    always("width", &OcrBlock::width),
    always("height", &OcrBlock::height));

// Corners use unless_absent, so without corners the object ends after blocks and has no
// "corners":null. A consumer must test for the key itself.
template <>
inline constexpr auto json_form<OcrResult> = record("OcrResult", Strict,
    always("text", &OcrResult::text),
    always("confidence", &OcrResult::confidence),
    always("engine", &OcrResult::engine),
    always("blocks", &OcrResult::blocks),
    unless_absent("corners", &OcrResult::corners));

template <>
inline constexpr auto json_form<BwaGroup> = record("BwaGroup", Strict,
    always("group", &BwaGroup::group),
    always("monthCents", &BwaGroup::monthCents),
    always("yearCents", &BwaGroup::yearCents),
    always("previousCents", &BwaGroup::previousCents));

// Revenue and result are written as single objects and costs as a list of the same object, in the
// order in which the groups were added.
template <>
inline constexpr auto json_form<BwaReport> = record("BwaReport", Strict,
    always("revenue", &BwaReport::revenue),
    always("costs", &BwaReport::costs),
    always("result", &BwaReport::result),
    always("unconverted", &BwaReport::unconverted));

template <>
inline constexpr auto json_form<CashForecastMonth> = record("CashForecastMonth", Strict,
    always("month", &CashForecastMonth::month),
    always("incomeCents", &CashForecastMonth::incomeCents),
    always("expenseCents", &CashForecastMonth::expenseCents));

// Texts are matched to the enumerators by position: the second, "monthly", belongs to
// Rhythm::monthly. Swapping two texts would still compile and would silently change the meaning of
// the JSON.
template <>
inline constexpr auto json_codes<Rhythm> = codes("weekly", "monthly", "quarterly", "yearly");

template <>
inline constexpr auto json_form<SeriesDate> = record("SeriesDate", Strict,
    always("date", &SeriesDate::date),
    always("key", &SeriesDate::key));

// Two kinds of emptiness meet in this form. A series with neither purpose nor next date has no
// "purpose" key but does have "nextDate":null.
template <>
inline constexpr auto json_form<CostSeries> = record("CostSeries", Strict,
    always("vendor", &CostSeries::vendor),
    unless_absent("purpose", &CostSeries::purpose),
    always("rhythm", &CostSeries::rhythm),
    always("grossAmount", &CostSeries::grossAmount),
    always("currency", &CostSeries::currency),
    always("receipts", &CostSeries::receipts),
    always("lastReceiptId", &CostSeries::lastReceiptId),
    always("lastDate", &CostSeries::lastDate),
    optional("nextDate", &CostSeries::nextDate),
    always("missing", &CostSeries::missing),
    always("settled", &CostSeries::settled),
    always("cancelled", &CostSeries::cancelled));

// The only Lenient form among these records, because a stored token may carry keys this version
// does not know. An added key such as canSend is passed over on reading, and the token stays
// usable.
template <>
inline constexpr auto json_form<OAuthToken> = record("OAuthToken", Lenient,
    always("accessToken", &OAuthToken::accessToken),
    optional("refreshToken", &OAuthToken::refreshToken),
    optional("expiresAt", &OAuthToken::expiresAt));

// clang-format on

}  // namespace moraven::records

/*
 * Declares plain value records for settlements, advance deductions and payment requests, and pairs
 * each struct with a `json_form` that fixes its JSON shape. The structs hold data and defaults;
 * reading and writing go through the forms, which nest, so a request reads its settlement and that
 * settlement its entries by their own forms. The order of fields in a form is the order they are
 * written in, and the order in which an array given instead of an object is matched. Forms check
 * keys, types and integer ranges, not whether amounts agree with one another.
 */
#pragma once
// How a receipt was paid: its settlement with the entries that make it up,
// the references to advance invoices a final invoice deducts, and the small
// records the payment dialogs read.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/form_helpers.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"

namespace moraven::records {

// The strings in `json_codes<EntryKind>` are matched by position, so both lists must change
// together. A kind inserted at index 1 here alone would move `repayment` from index 2 to 3, and it
// would be written as "discount".
enum class EntryKind { payment, financing, repayment, discount };

enum class ExchangeRateSource { ecb, manual };

struct ExchangeRateReference {
  ExchangeRateSource source = ExchangeRateSource::ecb;
  std::string requestedDate;
  std::string rateDate;
  // Foreign currency per one euro, so converting to euro divides: -500 cents at 1.1111111111111112
  // give -450 euro cents. The initial 0 cannot serve as a divisor, so a rate has to be filled in
  // first.
  double foreignUnitsPerEur = 0;
  friend bool operator==(const ExchangeRateReference&, const ExchangeRateReference&) = default;
};

// One movement of a settlement; amounts in cents of the receipt's currency.
struct Entry {
  std::string id;
  EntryKind kind = EntryKind::payment;
  std::string date;
  std::int64_t amountCents = 0;
  // Empty differs from 0. An empty value is written as null, whereas the other optional fields of
  // an entry are left out of the JSON.
  std::optional<std::int64_t> eurAmountCents;
  std::optional<ExchangeRateReference> exchangeRate;
  std::int64_t interestCents = 0;
  std::optional<std::int64_t> vatEurCents;
  std::optional<std::string> bankAccount;
  std::optional<std::int64_t> reminderCents;
  // Written only when true, so an entry with `false` and one without the key come out as the same
  // text. `cash` works the same way.
  bool specialRepayment = false;
  bool cash = false;
  std::optional<std::string> offsetReceiptId;
  // Compares every member, the exchange rate's double included, so an entry whose rate was rounded
  // on the way counts as changed.
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct FinancingTerms {
  std::int64_t totalRepaymentCents = 0;
  // The type caps the term at 65535. A JSON value of 70000 is refused, not wrapped round to 4464.
  std::optional<std::uint16_t> termMonths;
  std::optional<std::string> firstDueDate;
  friend bool operator==(const FinancingTerms&, const FinancingTerms&) = default;
};

struct Settlement {
  std::vector<Entry> entries;
  std::string lender;
  std::vector<std::string> advances;
  std::optional<FinancingTerms> financingTerms;
  friend bool operator==(const Settlement&, const Settlement&) = default;
};

// Amounts here are doubles in currency units, unlike the integer cents of an `Entry`, and the rate
// is in percent: net 100.0 at 19.0 gives tax 19.0. Moving a value over to cents takes a factor of
// 100 and a rounding, since 1.9 has no exact double.
struct AdvanceTaxGroup {
  double rate = 0;
  double net = 0;
  double tax = 0;
  // Two groups of one invoice can share a rate and differ only here, so the rate alone does not
  // identify a group.
  std::optional<MarginPart> margin;
  friend bool operator==(const AdvanceTaxGroup&, const AdvanceTaxGroup&) = default;
};

// An advance (down-payment) invoice named on a final invoice.
struct AdvanceInvoiceRef {
  std::string receiptId;
  std::string invoiceNumber;
  std::string issueDate;
  std::vector<AdvanceTaxGroup> taxGroups;
  std::optional<double> received;
  friend bool operator==(const AdvanceInvoiceRef&, const AdvanceInvoiceRef&) = default;
};

struct AdvanceDeduction {
  AdvanceInvoiceRef invoice;
  // Held by value, so it is independent of `invoice`: changing one leaves the other as it was.
  std::optional<AdvanceInvoiceRef> deduction;
  bool paid = false;
  // Written as given. Nothing derives it from the tax groups, so code that changes the groups has
  // to set this as well.
  double gross = 0;
  bool sameOrder = false;
  friend bool operator==(const AdvanceDeduction&, const AdvanceDeduction&) = default;
};

// The payment status labels are German; they are also stored as such.
enum class PaymentStatus { open, partlyPaid, overdue, paid, cancelled, none };

struct PaymentState {
  std::string receiptId;
  PaymentStatus paymentStatus = PaymentStatus::none;
  // Separate from `paymentStatus`, which has an `overdue` value of its own. Setting one does not
  // set the other, and the JSON carries both.
  bool overdue = false;
  bool remindable = false;
  std::optional<std::string> lock;
  std::optional<std::string> kept;
  friend bool operator==(const PaymentState&, const PaymentState&) = default;
};

// --- JSON forms.
// clang-format off

template <>
inline constexpr auto json_codes<EntryKind> = codes("payment", "financing", "repayment", "discount");
// Codes are compared with their case: "ECB" is refused.
template <>
inline constexpr auto json_codes<ExchangeRateSource> = codes("ecb", "manual");
// "—" is one em dash (U+2014).
template <>
inline constexpr auto json_codes<PaymentStatus> =
    codes("Offen", "Teilbezahlt", "\u00dcberf\u00e4llig", "Bezahlt", "Storniert", "\u2014");

template <>
inline constexpr auto json_form<ExchangeRateReference> = record("ExchangeRateReference", Strict,
    always("source", &ExchangeRateReference::source),
    always("requestedDate", &ExchangeRateReference::requestedDate),
    always("rateDate", &ExchangeRateReference::rateDate),
    always("foreignUnitsPerEur", &ExchangeRateReference::foreignUnitsPerEur));

// An array must supply these 13 fields in this order; one with five elements is refused, although
// an object gets by with five keys. Moving a line therefore changes the written text and also what
// an array element means.
template <>
inline constexpr auto json_form<Entry> = record("Entry", Strict,
    always("id", &Entry::id),
    always("kind", &Entry::kind),
    always("date", &Entry::date),
    always("amountCents", &Entry::amountCents),
    optional("eurAmountCents", &Entry::eurAmountCents),
    optional_left_out("exchangeRate", &Entry::exchangeRate),
    always("interestCents", &Entry::interestCents),
    optional_left_out("vatEurCents", &Entry::vatEurCents),
    optional_left_out("bankAccount", &Entry::bankAccount),
    optional_left_out("reminderCents", &Entry::reminderCents),
    unless_true("specialRepayment", &Entry::specialRepayment),
    unless_true("cash", &Entry::cash),
    optional_left_out("offsetReceiptId", &Entry::offsetReceiptId));

// The two empty optionals differ: terms with just a total of 1000 become
// {"totalRepaymentCents":1000,"termMonths":null}, with no trace of the due date.
template <>
inline constexpr auto json_form<FinancingTerms> = record("FinancingTerms", Strict,
    always("totalRepaymentCents", &FinancingTerms::totalRepaymentCents),
    optional("termMonths", &FinancingTerms::termMonths),
    optional_left_out("firstDueDate", &FinancingTerms::firstDueDate));

// A missing `always` key is refused, as is a key not listed. Payment events nest this form, so a
// further `always` field would make events written without it unreadable.
template <>
inline constexpr auto json_form<Settlement> = record("Settlement", Strict,
    always("entries", &Settlement::entries),
    always("lender", &Settlement::lender),
    always("advances", &Settlement::advances),
    optional_left_out("financingTerms", &Settlement::financingTerms));

template <>
inline constexpr auto json_form<AdvanceTaxGroup> = record("AdvanceTaxGroup", Strict,
    always("rate", &AdvanceTaxGroup::rate),
    always("net", &AdvanceTaxGroup::net),
    always("tax", &AdvanceTaxGroup::tax),
    unless_absent("margin", &AdvanceTaxGroup::margin));

template <>
inline constexpr auto json_form<AdvanceInvoiceRef> = record("AdvanceInvoiceRef", Strict,
    always("receiptId", &AdvanceInvoiceRef::receiptId),
    always("invoiceNumber", &AdvanceInvoiceRef::invoiceNumber),
    always("issueDate", &AdvanceInvoiceRef::issueDate),
    always("taxGroups", &AdvanceInvoiceRef::taxGroups),
    optional("received", &AdvanceInvoiceRef::received));

template <>
inline constexpr auto json_form<AdvanceDeduction> = record("AdvanceDeduction", Strict,
    always("invoice", &AdvanceDeduction::invoice),
    optional_left_out("deduction", &AdvanceDeduction::deduction),
    always("paid", &AdvanceDeduction::paid),
    always("gross", &AdvanceDeduction::gross),
    always("sameOrder", &AdvanceDeduction::sameOrder));

template <>
inline constexpr auto json_form<PaymentState> = record("PaymentState", Strict,
    always("receiptId", &PaymentState::receiptId),
    always("paymentStatus", &PaymentState::paymentStatus),
    always("overdue", &PaymentState::overdue),
    always("remindable", &PaymentState::remindable),
    optional_left_out("lock", &PaymentState::lock),
    optional_left_out("kept", &PaymentState::kept));


// The argument of `save_receipt_payments`: a whole settlement with the
// versions the caller saw.
struct PaymentsRequest {
  std::string receiptId;
  std::optional<std::string> receiptVersion;
  std::vector<std::string> expectedVersions;
  Settlement settlement;
  // A null version is not the same as an id that is not listed: looking up the first with `at`
  // yields an empty optional, the second throws.
  std::map<std::string, std::optional<std::string>> advanceVersions;
};

struct FullPayment {
  std::string date;
  std::optional<std::int64_t> eurAmountCents;
  std::optional<std::int64_t> vatEurCents;
  // A missing key reads as `false`, but null is refused, unlike for the two optional amounts.
  bool full = false;
};

// The argument of `save_receipt_full_payment`; no payment removes it.
struct FullPaymentRequest {
  // A missing key leaves this empty just as null does, so a caller that wants to keep a payment
  // has to send it.
  std::optional<FullPayment> payment;
  std::vector<std::string> expectedVersions;
};

template <>
inline constexpr auto json_form<PaymentsRequest> = record("Request", Strict,
    always("receiptId", &PaymentsRequest::receiptId),
    optional("receiptVersion", &PaymentsRequest::receiptVersion),
    always("expectedVersions", &PaymentsRequest::expectedVersions),
    always("settlement", &PaymentsRequest::settlement),
    always("advanceVersions", &PaymentsRequest::advanceVersions));

template <>
inline constexpr auto json_form<FullPayment> = record("FullPayment", Strict,
    always("date", &FullPayment::date),
    optional("eurAmountCents", &FullPayment::eurAmountCents),
    optional("vatEurCents", &FullPayment::vatEurCents),
    defaulted("full", &FullPayment::full));

template <>
inline constexpr auto json_form<FullPaymentRequest> = record("FullPaymentRequest", Strict,
    optional("payment", &FullPaymentRequest::payment),
    always("expectedVersions", &FullPaymentRequest::expectedVersions));

// What the payment dialog of one receipt needs. The settlement state
// (`Payments`) is the settlements module's record; it is nested as it is.
template <class Payments>
struct PaymentContextOf {
  std::vector<Receipt> receipts;
  Payments payments;
  std::vector<Settlement> conflictVersions;
  std::optional<std::int64_t> reminderChargesCents;
  // The map sorts its keys, so equal contents give equal text whatever the order of insertion.
  std::map<std::string, std::int64_t> advanceCents;
  // The empty string stands for no IBAN and is left out, while `statedIban` is an optional and is
  // left out when it has no value.
  std::string partnerIban;
  std::optional<std::string> statedIban;
};

// Instantiating this needs a `json_form` for `Payments` too, as the record is nested through it.
template <class Payments>
inline constexpr auto json_form<PaymentContextOf<Payments>> = record("PaymentContext", Strict,
    always("receipts", &PaymentContextOf<Payments>::receipts),
    always("payments", &PaymentContextOf<Payments>::payments),
    always("conflictVersions", &PaymentContextOf<Payments>::conflictVersions),
    unless_absent("reminderChargesCents", &PaymentContextOf<Payments>::reminderChargesCents),
    unless_empty("advanceCents", &PaymentContextOf<Payments>::advanceCents),
    unless_empty("partnerIban", &PaymentContextOf<Payments>::partnerIban),
    unless_absent("statedIban", &PaymentContextOf<Payments>::statedIban));

// A receipt with what its editor needs; `PaymentRow` is the settlements
// module's payment row of one receipt.
template <class PaymentRow>
struct ReceiptContextOf {
  std::vector<Receipt> receipts;
  std::vector<PaymentRow> payments;
  std::vector<PaymentState> states;
  std::map<std::string, std::uint8_t> privateShares;
};

// The three lists are written even when empty, the shares only when there are some, so a consumer
// has to take a missing `privateShares` as none.
template <class PaymentRow>
inline constexpr auto json_form<ReceiptContextOf<PaymentRow>> = record("ReceiptContext", Strict,
    always("receipts", &ReceiptContextOf<PaymentRow>::receipts),
    always("payments", &ReceiptContextOf<PaymentRow>::payments),
    always("states", &ReceiptContextOf<PaymentRow>::states),
    unless_empty("privateShares", &ReceiptContextOf<PaymentRow>::privateShares));

// clang-format on

}  // namespace moraven::records

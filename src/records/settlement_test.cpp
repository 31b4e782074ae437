/*
 * Pins the exact JSON text and the refusal messages of the settlement forms. Accepted input is
 * read, written back and compared as a string, so a moved key, an extra null or a field that
 * should be left out fails even where the data is equal. Refusals are compared by their full
 * message, except for one where only the start is checked. The dialog records are templates and
 * get `FakePayments` as the nested type. The tests share no state and can run in any order.
 */
#include "records/settlement.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/form_test_support.hpp"

namespace moraven::records {
namespace {

// Stands in for the settlement state the settlements module nests.
struct FakePayments {
  std::vector<std::string> rows;
};

}  // namespace

// The unnamed namespace is closed around this because an explicit specialization has to stand in a
// namespace that encloses its template; inside the unnamed one it would not compile.
template <>
inline constexpr auto json_form<FakePayments> = record("FakePayments", Strict,
                                                       always("rows", &FakePayments::rows));

namespace {

using testing::Refusal;
using testing::rewrite;
using testing::rewrite_value;
using testing::text_refusal;
using testing::value_refusal;

TEST(SettlementForm, writes_its_golden_texts) {
  struct Case {
    std::string_view input;
    std::string_view written;
  };
  // The second input has its keys out of order and the third is an array matched by position. Both
  // must come out as objects in form order, with the missing `eurAmountCents` and `termMonths` of
  // the second added as null.
  const Case cases[] = {
      {R"({"entries":[],"lender":"","advances":[]})", R"({"entries":[],"lender":"","advances":[]})"},
      {R"({"advances":["a1"],"lender":"Bank","entries":[{"id":"e1","kind":"payment","date":"2025-01-02",)"
       R"("amountCents":11900,"interestCents":0}],"financingTerms":{"totalRepaymentCents":50000}})",
       R"({"entries":[{"id":"e1","kind":"payment","date":"2025-01-02","amountCents":11900,"eurAmountCents":null,)"
       R"("interestCents":0}],"lender":"Bank","advances":["a1"],"financingTerms":{"totalRepaymentCents":50000,)"
       R"("termMonths":null}})"},
      {R"([[],"",[],[1000,12,"2025-02-01"]])",
       R"({"entries":[],"lender":"","advances":[],"financingTerms":{"totalRepaymentCents":1000,"termMonths":12,)"
       R"("firstDueDate":"2025-02-01"}})"},
  };
  // The input is appended to the failure message because all cases fail on the same source line.
  for (const Case& c : cases) EXPECT_EQ(rewrite<Settlement>(c.input), c.written) << c.input;

  // Fills all 13 fields in form order, so the text must survive unchanged. A new field belongs
  // here too. The long rate shows that a double keeps its digits through reading and writing.
  const std::string_view full_entry =
      R"({"id":"e2","kind":"repayment","date":"2025-03-01","amountCents":-500,"eurAmountCents":-450,)"
      R"("exchangeRate":{"source":"manual","requestedDate":"2025-03-01","rateDate":"2025-03-01",)"
      R"("foreignUnitsPerEur":1.1111111111111112},"interestCents":25,"vatEurCents":-72,"bankAccount":"1200",)"
      R"("reminderCents":500,"specialRepayment":true,"cash":true,"offsetReceiptId":"r5"})";
  EXPECT_EQ(rewrite<Entry>(full_entry), full_entry);
  EXPECT_EQ(rewrite_value<Entry>(full_entry), full_entry);
  // A code may also arrive as an object with the code as its key and null as its value; it is
  // written back as a plain string. The two `false` flags vanish and the missing euro amount
  // appears as null.
  EXPECT_EQ(
      rewrite<Entry>(R"({"id":"e","kind":{"discount":null},"date":"d","amountCents":1,"interestCents":0,)"
                     R"("specialRepayment":false,"cash":false})"),
      R"({"id":"e","kind":"discount","date":"d","amountCents":1,"eurAmountCents":null,"interestCents":0})");
}

TEST(SettlementForm, refuses_what_the_form_does_not_allow) {
  // Some refusals are stricter than they look: 1.0 is no integer although it is whole, and `cash`
  // may be missing but not null.
  const Refusal settlements[] = {
      {R"({"entries":[],"lender":"","advances":[],"x":1})",
       "unknown field `x`, expected one of `entries`, `lender`, `advances`, `financingTerms`"},
      {R"({"entries":[],"advances":[]})", "missing field `lender`"},
      {R"({"entries":[],"lender":null,"advances":[]})", "invalid type: null, expected a string"},
      {R"([[],""])", "invalid length 2, expected struct Settlement with 4 elements"},
      {R"({"entries":[{"id":"e","kind":"refund","date":"d","amountCents":1,"interestCents":0}],"lender":"",)"
       R"("advances":[]})",
       "unknown variant `refund`, expected one of `payment`, `financing`, `repayment`, `discount`"},
      {R"({"entries":[{"id":"e","kind":"payment","date":"d","amountCents":1.0,"interestCents":0}],"lender":"",)"
       R"("advances":[]})",
       "invalid type: floating point `1.0`, expected i64"},
      {R"({"entries":[{"id":"e","kind":"payment","date":"d","amountCents":1,"interestCents":0,"cash":null}],)"
       R"("lender":"","advances":[]})",
       "invalid type: null, expected a boolean"},
      {R"({"entries":[],"lender":"","advances":[],"financingTerms":{"termMonths":70000,"totalRepaymentCents":1}})",
       "invalid value: integer `70000`, expected u16"},
  };
  for (const Refusal& c : settlements) EXPECT_EQ(value_refusal<Settlement>(c.json), c.text) << c.json;

  // The next element would be `exchangeRate`, which an object may omit. An array may not stop
  // short there.
  EXPECT_EQ(value_refusal<Entry>(R"(["e","payment","d",1,null])"),
            "invalid length 5, expected struct Entry with 13 elements");
  EXPECT_EQ(value_refusal<ExchangeRateReference>(R"({"source":"ECB","requestedDate":"d","rateDate":"d",)"
                                                 R"("foreignUnitsPerEur":1})"),
            "unknown variant `ECB`, expected `ecb` or `manual`");
  // A repeated key is refused even when both values are equal. The position follows the message,
  // so the test compares the start and leaves the column open.
  std::string refusal = text_refusal<Settlement>(R"({"lender":"","lender":"","entries":[],"advances":[]})");
  // `rfind` with position 0 can match only at the very start, which makes this a prefix check.
  EXPECT_EQ(refusal.rfind("duplicate field `lender` at line 1 column ", 0), 0u) << refusal;
}

TEST(AdvanceForms, write_their_golden_texts) {
  // Whole doubles keep their ".0", the first group shows no `margin` key, and the empty `received`
  // stays as null.
  const std::string_view ref =
      R"({"receiptId":"a1","invoiceNumber":"AR-1","issueDate":"2025-01-10","taxGroups":[{"rate":19.0,"net":100.0,)"
      R"("tax":19.0},{"rate":19.0,"net":10.0,"tax":1.9,"margin":"taxed"}],"received":null})";
  EXPECT_EQ(rewrite<AdvanceInvoiceRef>(ref), ref);
  // The values follow the member order of the struct. The empty `deduction` must leave no key
  // between `invoice` and `paid`.
  AdvanceDeduction deduction{*read_json<AdvanceInvoiceRef>(ref), std::nullopt, true, 119.0, false};
  EXPECT_EQ(write_json(deduction), std::string(R"({"invoice":)") + std::string(ref) +
                                       R"(,"paid":true,"gross":119.0,"sameOrder":false})");
}

TEST(PaymentStatus, is_written_as_its_german_label) {
  // The label for `overdue` is split after \x9C because a hex escape takes in all hex digits that
  // follow, and "be" would count as such. After \xA4 comes "l", which is no hex digit, so no split
  // is needed there.
  const std::pair<PaymentStatus, std::string_view> labels[] = {
      {PaymentStatus::open, R"("Offen")"},
      {PaymentStatus::partlyPaid, R"("Teilbezahlt")"},
      {PaymentStatus::overdue,
       "\"\xC3\x9C"
       "berf\xC3\xA4llig\""},
      {PaymentStatus::paid, R"("Bezahlt")"},
      {PaymentStatus::cancelled, R"("Storniert")"},
      {PaymentStatus::none, "\"\xE2\x80\x94\""},
  };
  for (const auto& [status, text] : labels) {
    EXPECT_EQ(write_json(status), text);
    EXPECT_EQ(read_json<PaymentStatus>(text).value(), status);
  }
  // A plain hyphen is not the em dash of `none`, though the two look alike.
  EXPECT_EQ(value_refusal<PaymentStatus>(R"("-")"),
            "unknown variant `-`, expected one of `Offen`, `Teilbezahlt`, `\xC3\x9C"
            "berf\xC3\xA4llig`, `Bezahlt`, "
            "`Storniert`, `\xE2\x80\x94`");
}

TEST(PaymentRequestForms, read_the_arguments_of_the_payment_commands) {
  // Both kinds of version are read here: null for `a1` and a string for `a2`, which is not among
  // the settlement's advances.
  Result<PaymentsRequest> request = read_json<PaymentsRequest>(
      R"({"receiptId":"r1","receiptVersion":null,"expectedVersions":["e1"],)"
      R"("settlement":{"entries":[],"lender":"","advances":["a1"]},"advanceVersions":{"a1":null,"a2":"e7"}})");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->advanceVersions.at("a1"), std::nullopt);
  EXPECT_EQ(request->advanceVersions.at("a2"), std::optional<std::string>("e7"));
  // `receiptVersion` is missing as well, yet the refusal names only `advanceVersions`: the first
  // may be left out, the map may not, even when there is nothing to put in it.
  EXPECT_EQ(
      value_refusal<PaymentsRequest>(R"({"receiptId":"r1","expectedVersions":[],"settlement":{"entries":[],)"
                                     R"("lender":"","advances":[]}})"),
      "missing field `advanceVersions`");

  Result<FullPaymentRequest> removal = read_json<FullPaymentRequest>(R"({"expectedVersions":[]})");
  ASSERT_TRUE(removal) << removal.error();
  EXPECT_FALSE(removal->payment.has_value());
  Result<FullPaymentRequest> full = read_json<FullPaymentRequest>(
      R"({"payment":{"date":"2025-01-02","eurAmountCents":100},"expectedVersions":[]})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_FALSE(full->payment->full);
  // With two possible keys the message says "expected `a` or `b`", with more it says "expected one
  // of".
  const Refusal cases[] = {
      {R"({"expectedVersions":[],"x":1})", "unknown field `x`, expected `payment` or `expectedVersions`"},
      {R"({"payment":{"date":"d","full":null},"expectedVersions":[]})",
       "invalid type: null, expected a boolean"},
      {R"({"payment":{"date":"d","when":1},"expectedVersions":[]})",
       "unknown field `when`, expected one of `date`, `eurAmountCents`, `vatEurCents`, `full`"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(value_refusal<FullPaymentRequest>(c.json), c.text) << c.json;
}

TEST(PaymentDialogForms, leave_out_empty_maps_and_absent_ibans) {
  PaymentContextOf<FakePayments> context;
  context.payments.rows = {"r1"};
  EXPECT_EQ(write_json(context), R"({"receipts":[],"payments":{"rows":["r1"]},"conflictVersions":[]})");
  context.reminderChargesCents = 250;
  // Inserted as b, a and expected as a, b, since the map orders its keys.
  context.advanceCents = {{"b", 2}, {"a", 1}};
  context.partnerIban = "DE02";
  context.statedIban = "DE03";
  context.conflictVersions.push_back(Settlement{});
  EXPECT_EQ(write_json(context),
            R"({"receipts":[],"payments":{"rows":["r1"]},"conflictVersions":[{"entries":[],"lender":"",)"
            R"("advances":[]}],"reminderChargesCents":250,"advanceCents":{"a":1,"b":2},"partnerIban":"DE02",)"
            R"("statedIban":"DE03"})");

  ReceiptContextOf<FakePayments> editor;
  // `lock` is empty and must not show up, while `kept` has text and must.
  editor.states.push_back(PaymentState{"r1", PaymentStatus::paid, false, true, std::nullopt, "Bleibt"});
  EXPECT_EQ(
      write_json(editor),
      R"({"receipts":[],"payments":[],"states":[{"receiptId":"r1","paymentStatus":"Bezahlt","overdue":false,)"
      R"("remindable":true,"kept":"Bleibt"}]})");
  // The leading comma and the two closing braces pin the shares as the last member. The byte 30
  // must appear as a number, not as a character.
  editor.privateShares = {{"Telefon", 30}};
  EXPECT_NE(write_json(editor).find(R"(,"privateShares":{"Telefon":30}})"), std::string::npos);
}

}  // namespace
}  // namespace moraven::records

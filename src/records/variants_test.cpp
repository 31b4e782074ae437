/*
 * Pins down how the tagged variants read from and write to JSON, down to the exact refusal texts.
 * The tests either parse a literal and compare it with a value built by hand, or write a value and
 * compare the text. The bank change variant is a template over record types, so small fakes with
 * JSON forms of their own fill its parameters. Refusals of a well-formed document go through
 * value_refusal, while repeated keys go through text_refusal, whose texts end in a line and
 * column.
 */
#include "records/variants.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/form_test_support.hpp"

namespace moraven::records {
namespace {

// Stand in for the bank module's records.
struct FakeAccount {
  std::string id;
};
struct FakeLine {
  std::string id;
};
struct FakeBalance {
  std::int64_t cents = 0;
};
struct FakeRule {
  std::string match;
};
enum class FakeSource { file, fints };

}  // namespace

// The unnamed namespace is closed before these specializations because C++ allows them only in a
// namespace that encloses the primary template. They must also stand before the first use of the
// form they specialize, so they come ahead of the tests.
template <>
inline constexpr auto json_form<FakeAccount> = record("Account", Strict, always("id", &FakeAccount::id));
template <>
inline constexpr auto json_form<FakeLine> = record("Line", Strict, always("id", &FakeLine::id));
template <>
inline constexpr auto json_form<FakeBalance> = record("Balance", Strict,
                                                      always("cents", &FakeBalance::cents));
template <>
inline constexpr auto json_form<FakeRule> = record("Rule", Strict, always("match", &FakeRule::match));
// Codes pair with enumerators by position, so this list has to follow the order of FakeSource.
template <>
inline constexpr auto json_codes<FakeSource> = codes("file", "fints");

namespace {

using BankChange = BankChangeOf<FakeAccount, FakeLine, FakeBalance, FakeRule, FakeSource>;
using testing::Refusal;
using testing::text_refusal;
using testing::value_refusal;

// In an object the tag is found even after the other fields; in an array it must be element 0, and
// the fields follow in their declared order.
TEST(PartForm, the_tag_may_stand_anywhere_and_the_array_form_begins_with_it) {
  Result<Part> part = read_json<Part>(R"({"amountCents":500,"kind":"private"})");
  ASSERT_TRUE(part) << part.error();
  EXPECT_EQ(*part, Part{PrivatePart{500}});
  EXPECT_EQ(read_json<Part>(R"(["private",250])").value(), Part{PrivatePart{250}});
  // The array stops before the origin, which then falls back to linked. Trailing optional fields
  // of a transfer may be left off in the same way and become nullopt.
  EXPECT_EQ(read_json<Part>(R"(["payment",100,"r1","e1"])").value(),
            (Part{PaymentPart{100, "r1", "e1", PartOrigin::linked}}));
  EXPECT_EQ(read_json<Part>(R"(["transfer",100])").value(),
            (Part{TransferPart{100, std::nullopt, std::nullopt}}));
  EXPECT_EQ(write_json(Part{PaymentPart{100, "r1", "e1", PartOrigin::booked}}),
            R"({"kind":"payment","amountCents":100,"receiptId":"r1","entryId":"e1","origin":"booked"})");
}

// Linked is the default origin, so writing drops it, while booked is written out in the test
// above. Reading must accept both the short text and an explicit "linked" and give equal values.
TEST(PartForm, a_linked_payment_is_written_without_its_origin_and_read_in_both_forms) {
  const Part linked{PaymentPart{100, "r1", "e1", PartOrigin::linked}};
  EXPECT_EQ(write_json(linked), R"({"kind":"payment","amountCents":100,"receiptId":"r1","entryId":"e1"})");
  EXPECT_EQ(read_json<Part>(write_json(linked)).value(), linked);
  EXPECT_EQ(
      read_json<Part>(R"({"kind":"payment","amountCents":100,"receiptId":"r1","entryId":"e1","origin":"linked"})")
          .value(),
      linked);
}

TEST(PartForm, refuses_with_the_conventions_texts) {
  // Lengths in these texts don't count the tag: ["private"] has length 0 and ["private",1,2] has
  // length 2. Too few elements name the variant, too many name only the count. Variant names are
  // case-sensitive, so "Payment" is refused.
  const Refusal values[] = {
      {R"({"amountCents":1})", "missing field `kind`"},
      {R"([])", "missing field `kind`"},
      {R"({"kind":"Payment"})",
       "unknown variant `Payment`, expected one of `payment`, `transfer`, `private`"},
      {R"(["private"])", "invalid length 0, expected struct variant Part::Private with 1 element"},
      {R"(["private",1,2])", "invalid length 2, expected 1 element in sequence"},
      {R"({"kind":7})", "invalid type: integer `7`, expected variant identifier"},
      {R"("payment")", "invalid type: string \"payment\", expected internally tagged enum Part"},
      {R"({"kind":"private","amountCents":1,"x":0})", "unknown field `x`, expected `amountCents`"},
  };
  for (const Refusal& c : values) EXPECT_EQ(value_refusal<Part>(c.json), c.text) << c.json;
  std::string refusal = text_refusal<Part>(R"({"kind":"private","kind":"private","amountCents":1})");
  // rfind with start position 0 can match only at the beginning, so this is a prefix test. It
  // leaves the column number open.
  EXPECT_EQ(refusal.rfind("duplicate field `kind` at line 1 column ", 0), 0u) << refusal;
}

TEST(DecisionForm, reads_its_four_states) {
  // The open state ignores a stray key in object form, yet its array form refuses an extra element
  // below. The awaiting state does refuse foreign keys, and its missing note reads as an empty
  // string.
  EXPECT_EQ(read_json<Decision>(R"({"state":"open","note":"x"})").value(), Decision{OpenDecision{}});
  EXPECT_EQ(read_json<Decision>(R"({"state":"awaiting"})").value(), Decision{AwaitingDecision{""}});
  EXPECT_EQ(
      read_json<Decision>(R"({"state":"assigned","parts":[{"kind":"private","amountCents":-5}]})").value(),
      Decision{AssignedDecision{{Part{PrivatePart{-5}}}}});
  EXPECT_EQ(value_refusal<Decision>(R"(["open",1])"), "invalid length 1, expected 0 elements in sequence");
  EXPECT_EQ(value_refusal<Decision>(R"({"state":"awaiting","parts":[]})"),
            "unknown field `parts`, expected `note`");
  EXPECT_EQ(value_refusal<Decision>("true"),
            "invalid type: boolean `true`, expected internally tagged enum Decision");
  // The repeated key sits in a part nested inside the decision, which shows that the check reaches
  // below the top-level object.
  std::string refusal =
      text_refusal<Decision>(R"({"state":"assigned","parts":[{"kind":"private","kind":"private",)"
                             R"("amountCents":1}]})");
  EXPECT_EQ(refusal.rfind("duplicate field `kind` at line 1 column ", 0), 0u) << refusal;
}

TEST(PartInputForm, reads_its_variants_and_refuses_out_of_range_instalments) {
  EXPECT_EQ(read_json<PartInput>(R"({"kind":"pay","amountCents":100,"receiptId":"r","expectedVersions":[]})")
                .value(),
            (PartInput{PayInput{100, "r", std::nullopt, {}, std::nullopt, false}}));
  // An instalment is a u16, so its largest value is 65535. Both 70000 and -1 must be refused
  // rather than wrapped, and the text quotes the number as given.
  EXPECT_EQ(value_refusal<PartInput>(R"({"kind":"pay","amountCents":1,"receiptId":"r","expectedVersions":[],)"
                                     R"("instalment":70000})"),
            "invalid value: integer `70000`, expected u16");
  EXPECT_EQ(value_refusal<PartInput>(R"({"kind":"pay","amountCents":1,"receiptId":"r","expectedVersions":[],)"
                                     R"("instalment":-1})"),
            "invalid value: integer `-1`, expected u16");
  EXPECT_EQ(value_refusal<PartInput>(R"(["link",1,"r"])"),
            "invalid length 2, expected struct variant PartInput::Link with 3 elements");
  // The missing key belongs to the nested receipt, and the text names it without a path to it.
  EXPECT_EQ(value_refusal<PartInput>(R"({"kind":"book","amountCents":1,"receipt":{}})"),
            "missing field `id`");
}

TEST(PaymentChangeForm, carries_one_settlement) {
  // This literal is both input and expected output, so its keys must stay in writing order without
  // spaces. The empty lender and the empty lists are there to show that they are written rather
  // than left out.
  const std::string_view change =
      R"({"kind":"settlementSet","receiptId":"r1","parents":["e0"],"settlement":{"entries":[],"lender":"",)"
      R"("advances":[]}})";
  Result<PaymentChange> read = read_json<PaymentChange>(change);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(std::get<SettlementSet>(*read).parents, std::vector<std::string>{"e0"});
  EXPECT_EQ(write_json(*read), change);
  EXPECT_EQ(value_refusal<PaymentChange>(R"({"kind":"settlementSet","receiptId":"r1","parents":[]})"),
            "missing field `settlement`");
  // With a single variant the text names it directly, without the "one of" used for longer lists.
  EXPECT_EQ(value_refusal<PaymentChange>(R"({"kind":"x"})"), "unknown variant `x`, expected `settlementSet`");
}

TEST(PaymentEventForm, writes_its_keys_in_order_with_the_change_tagged_by_kind) {
  const std::string_view event =
      R"({"formatVersion":11,"eventId":"e1","deviceId":"d1","occurredAt":"2025-01-02T10:00:00+00:00",)"
      R"("change":{"kind":"settlementSet","receiptId":"r1","parents":[],"settlement":{"entries":[],"lender":"",)"
      R"("advances":[]}}})";
  Result<PaymentEvent> read = read_json<PaymentEvent>(event);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(write_json(*read), event);
  // Sorting applies at each level and to the tag as well: "change" moves ahead of "formatVersion",
  // and inside it "parents" comes before "receiptId", the reverse of the plain order.
  EXPECT_EQ(write_json_sorted(*read).rfind(
                R"({"change":{"kind":"settlementSet","parents":[],"receiptId":"r1",)", 0),
            0u);
  // The expected list includes `person`, a key the event above neither supplies nor writes back,
  // so it may be absent. Changing the fields of the event changes this text too.
  EXPECT_EQ(
      value_refusal<PaymentEvent>(R"({"formatVersion":11,"eventId":"e","deviceId":"d","occurredAt":"t",)"
                                  R"("change":{"kind":"settlementSet","receiptId":"r","parents":[],)"
                                  R"("settlement":{"entries":[],"lender":"","advances":[]}},"revison":1})"),
      "unknown field `revison`, expected one of `formatVersion`, `eventId`, `deviceId`, `person`, "
      "`occurredAt`, `change`");
}

TEST(BankChangeForm, reads_its_variants_with_nested_decisions) {
  Result<BankChange> lines =
      read_json<BankChange>(R"({"kind":"lines","accountId":"a","source":"file","lines":[]})");
  ASSERT_TRUE(lines) << lines.error();
  // Index 1 is the alternative for "lines"; std::get throws if another one is held, so the order
  // of alternatives matters here. The input has no balances, which read as an empty list.
  EXPECT_TRUE(std::get<1>(*lines).balances.empty());
  // The decision is in object form while its part is in array form; the two may be mixed at
  // different depths.
  Result<BankChange> decision = read_json<BankChange>(
      R"({"kind":"decision","lineId":"l","parents":[],"decision":{"state":"assigned","parts":[["private",3]]}})");
  ASSERT_TRUE(decision) << decision.error();
  EXPECT_EQ(std::get<DecisionChange>(*decision).decision, Decision{AssignedDecision{{Part{PrivatePart{3}}}}});
  EXPECT_EQ(value_refusal<BankChange>(R"({"kind":"duplicate","lineId":"l","otherId":"m"})"),
            "missing field `same`");
  EXPECT_EQ(value_refusal<BankChange>(R"({"kind":"rule"})"), "missing field `rule`");
  // Two choices are joined with "or"; three or more are listed after "one of".
  EXPECT_EQ(value_refusal<BankChange>(R"({"kind":"lines","accountId":"a","source":"csv","lines":[]})"),
            "unknown variant `csv`, expected `file` or `fints`");
  EXPECT_EQ(value_refusal<BankChange>("null"), "invalid type: null, expected internally tagged enum Change");
}

}  // namespace
}  // namespace moraven::records

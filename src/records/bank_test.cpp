/*
 * Pins the exact JSON text with which bank connections, connection drafts, bank replies and PayPal
 * pages are read, written and refused. Many cases send a literal through a support helper that
 * reads it and returns either the rewritten record or the refusal text, and compare that string
 * with a golden one. Key order and wording therefore count as much as the values. The tests keep
 * no state between them, so they can run in any order.
 */
#include "records/bank.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/form_test_support.hpp"

namespace moraven::records {
namespace {

using testing::Refusal;
using testing::rewrite;
using testing::rewrite_value;
using testing::text_refusal;
using testing::value_refusal;

// The keys stand in the order the writer emits them, so this one literal serves as both input and
// expected output.
constexpr std::string_view bare_fints =
    R"({"kind":"fints","url":"https://banking.example/fints","bankCode":"12030000","user":"u1","pin":"1234"})";

TEST(ConnectionForm, a_fints_login_with_only_the_required_keys_writes_exactly_those) {
  EXPECT_EQ(rewrite<Connection>(bare_fints), bare_fints);
  // The record is kept in a named variable because `access` below refers into it.
  Connection connection = *read_json<Connection>(bare_fints);
  const Access& access = std::get<Access>(connection);
  EXPECT_FALSE(access.customer.has_value());
  EXPECT_FALSE(access.proven);
  EXPECT_TRUE(access.methods.empty());
  // Defaults spelled out in the input vanish on writing: a false `proven` and an empty `methods`
  // are dropped, and `kind`, read last here, moves to the front.
  EXPECT_EQ(
      rewrite<Connection>(R"({"url":"a","bankCode":"b","user":"c","pin":"d","proven":false,"methods":[],)"
                          R"("kind":"fints"})"),
      R"({"kind":"fints","url":"a","bankCode":"b","user":"c","pin":"d"})");
}

TEST(ConnectionForm, every_variant_round_trips_and_later_keys_are_skipped) {
  // Gives a value to all fifteen members after the tag, so a member lost or moved in the form
  // would change the text. The 0 in `tanVersion` has to survive, because a given zero is not the
  // same as an absent key.
  const std::string_view full =
      R"({"kind":"fints","url":"u","bankCode":"b","user":"c","customer":"k","pin":"p","systemId":"s",)"
      R"("method":"942","medium":"Handy","tanVersion":0,"proven":true,"fetchedAt":"t1","releaseWanted":true,)"
      R"("refusedAt":"t2","coveredFrom":"2025-01-01","methods":["942","912"]})";
  EXPECT_EQ(rewrite<Connection>(full), full);
  // The parsed tree takes another reading path, which has to end in the same record.
  EXPECT_EQ(rewrite_value<Connection>(full), full);
  // Unknown keys such as `note` and `later` are skipped, nested values included. In the array form
  // the tag comes first and the members follow in form order, so null holds the place of
  // `customer` before `pin`, and the members after `pin` may be cut off.
  const Refusal cases[] = {
      {R"({"kind":"fints","url":"u","bankCode":"b","user":"c","pin":"p","note":{"a":[1]}})",
       R"({"kind":"fints","url":"u","bankCode":"b","user":"c","pin":"p"})"},
      {R"({"key":"q","kind":"qonto","later":1})", R"({"kind":"qonto","key":"q"})"},
      {R"({"kind":"paypal","clientId":"id","secret":"s","coveredFrom":"2024-01-01"})",
       R"({"kind":"paypal","clientId":"id","secret":"s","coveredFrom":"2024-01-01"})"},
      {R"(["fints","u","b","c",null,"p"])",
       R"({"kind":"fints","url":"u","bankCode":"b","user":"c","pin":"p"})"},
      {R"(["qonto","q"])", R"({"kind":"qonto","key":"q"})"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(rewrite<Connection>(c.json), c.text) << c.json;

  // `b` is listed before `a`, yet the text starts with `a`: the output is ordered by key and not
  // by insertion.
  Connections stored{{"b", Connection{QontoConnection{"q", std::nullopt}}},
                     {"a", Connection{PaypalConnection{"i", "s", std::nullopt}}}};
  EXPECT_EQ(write_json(stored),
            R"({"a":{"kind":"paypal","clientId":"i","secret":"s"},"b":{"kind":"qonto","key":"q"}})");
  EXPECT_EQ(*read_json<Connections>(write_json(stored)), stored);
}

TEST(ConnectionForm, refuses_with_the_conventions_texts) {
  // 4294967296 is 2^32, one above the largest u32. The long array has 18 elements; less the tag
  // that gives the 17 in the text, two more than the 15 members. In the short array, 4 is the
  // zero-based place of `pin`, since `url`, `bankCode`, `user` and `customer` take 0 to 3.
  const Refusal cases[] = {
      {R"({"kind":"hbci","url":"u"})", "unknown variant `hbci`, expected one of `fints`, `qonto`, `paypal`"},
      {R"({"url":"u"})", "missing field `kind`"},
      {R"([])", "missing field `kind`"},
      {R"("fints")", "invalid type: string \"fints\", expected internally tagged enum Connection"},
      {R"({"kind":"fints","url":"u","bankCode":"b","user":"c"})", "missing field `pin`"},
      {R"({"kind":"fints","url":"u","bankCode":"b","user":"c","pin":"p","tanVersion":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"fints","url":"u","bankCode":"b","user":"c","pin":"p","tanVersion":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"(["fints","u","b","c"])", "invalid length 4, expected struct Access with 15 elements"},
      {R"(["fints","u","b","c",null,"p",null,null,null,null,false,null,false,null,null,[],1,2])",
       "invalid length 17, expected 15 elements in sequence"},
      {R"({"kind":"qonto"})", "missing field `key`"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(value_refusal<Connection>(c.json), c.text) << c.json;
  // The doubled key goes through the text reader, whose refusals carry a position.
  std::string refusal =
      text_refusal<Connection>(R"({"kind":"fints","url":"u","url":"v","bankCode":"b","user":"c","pin":"p"})");
  // With start 0, `rfind` can match only at the beginning, which makes this a prefix check that
  // leaves the column number open.
  EXPECT_EQ(refusal.rfind("duplicate field `url` at line 1 column ", 0), 0u) << refusal;
}

TEST(ConnectionForm, two_accesses_of_one_server_bank_and_user_are_the_same_login) {
  // `a` and `b` differ in `customer` and `pin` and still count as one login; `c` has another
  // `user`, which sets it apart.
  Access a{.url = "u", .bankCode = "b", .user = "c", .customer = "k1", .pin = "1"};
  Access b{.url = "u", .bankCode = "b", .user = "c", .customer = "k2", .pin = "2"};
  Access c{.url = "u", .bankCode = "b", .user = "d", .pin = "1"};
  EXPECT_TRUE(same_login(a, b));
  EXPECT_FALSE(same_login(a, c));
}

TEST(AccessDraftForm, refuses_keys_it_does_not_have) {
  // The helper returns "read" when nothing was refused, so this checks that a null `customer` is
  // accepted.
  EXPECT_EQ(value_refusal<AccessDraft>(R"({"url":"u","bankCode":"b","user":"c","customer":null,"pin":"p"})"),
            "read");
  EXPECT_EQ(value_refusal<AccessDraft>(R"({"url":"u","bankCode":"b","user":"c","pin":"p","note":1})"),
            "unknown field `note`, expected one of `url`, `bankCode`, `user`, `customer`, `pin`");
  EXPECT_EQ(value_refusal<AccessDraft>(R"({"url":"u","bankCode":"b","user":"c"})"), "missing field `pin`");
  // Read as a command argument, the same refusal gains a prefix naming the argument and the
  // command, while the inner text stays as above.
  Value args = parse_json(R"({"access":{"url":"u","bankCode":"b","user":"c","pin":"p","note":1}})").value();
  EXPECT_EQ(read_argument<AccessDraft>(args, "connect_bank", "access").error(),
            "invalid args `access` for command `connect_bank`: unknown field `note`, expected one of `url`, "
            "`bankCode`, `user`, `customer`, `pin`");
}

TEST(BankReplies, write_their_golden_texts) {
  EXPECT_EQ(write_json(BankStep{TanStep{"Bitte TAN eingeben", std::nullopt, false, false, false}}),
            R"({"kind":"tan","text":"Bitte TAN eingeben","image":null,"decoupled":false,"again":false,)"
            R"("onlyMethod":false})");
  EXPECT_EQ(write_json(BankStep{MethodsStep{{TanMethod{"942", "pushTAN"}}, std::nullopt}}),
            R"({"kind":"methods","methods":[{"function":"942","name":"pushTAN"}],"preferred":null})");
  EXPECT_EQ(write_json(BankStep{MediaStep{{"Handy"}}}), R"({"kind":"media","names":["Handy"]})");
  // The five counts are given by position, so reordering the struct's members would move the
  // numbers to other keys.
  EXPECT_EQ(write_json(BankStep{DoneStep{BankImportResult{3, 1, 0, 2, 0}, {"DE02"}, "Hinweis"}}),
            R"({"kind":"done","imported":{"added":3,"known":1,"beforeStart":0,"skippedPending":2,)"
            R"("skippedForeign":0},"ibans":["DE02"],"notice":"Hinweis"})");

  BankConnectionsOverview overview;
  // `z` is given first but written last, and no `bridge` key appears until one is set below.
  overview.accounts = {{"z", ConnectionKind::paypal}, {"a", ConnectionKind::fints}};
  EXPECT_EQ(write_json(overview), R"({"accounts":{"a":"fints","z":"paypal"},"fints":false,"releases":[]})");
  overview.bridge = BankBridge{"12030000", "https://bridge.example"};
  // Searches the whole text, so the place of `bridge` among the other keys is left open.
  EXPECT_NE(write_json(overview).find(R"("bridge":{"bankCode":"12030000","url":"https://bridge.example"})"),
            std::string::npos);

  EXPECT_EQ(write_json(AutoFetchOutcome{0, 0, {}}), R"({"added":0,"asked":0,"refused":[]})");
  // An unset `customerId` leaves no key at all, whereas the preview further down writes null for
  // what it lacks.
  EXPECT_EQ(write_json(FintsBankInfo{"Bank", "https://f", std::nullopt}),
            R"({"name":"Bank","url":"https://f"})");
  EXPECT_EQ(write_json(FintsBankInfo{"Bank", "https://f", true}),
            R"({"name":"Bank","url":"https://f","customerId":true})");
  EXPECT_EQ(
      write_json(BankFilePreview{}),
      R"({"accountIban":null,"accountId":null,"lines":0,"firstDate":null,"lastDate":null,"skippedPending":0,)"
      R"("skippedForeign":0})");
}

TEST(PaypalReplies, read_leniently_with_defaults) {
  const std::string_view page =
      R"({"transaction_details":[{"transaction_info":{"transaction_id":"T1","transaction_initiation_date":"2025-01-01",)"
      R"("transaction_amount":{"currency_code":"EUR","value":"-12.34"},"paypal_account_id":"x"},)"
      R"("payer_info":{"payer_name":{"alternate_full_name":"Max"}}}],"total_pages":3,"links":[]})";
  Result<paypal::SearchPage> read = read_json<paypal::SearchPage>(page);
  // Stops the test on a refusal, since the lines below dereference the result.
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->total_pages, 3u);
  ASSERT_EQ(read->transaction_details.size(), 1u);
  // The amount stays the text that was sent and is not turned into a number.
  EXPECT_EQ(read->transaction_details[0].transaction_info.transaction_amount.value, "-12.34");
  EXPECT_EQ(read->transaction_details[0].payer_info->payer_name->alternate_full_name,
            std::optional<std::string>("Max"));
  Result<paypal::SearchPage> empty = read_json<paypal::SearchPage>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->total_pages, 0u);
  // Leniency ends at `transaction_info`: a detail without it is refused.
  EXPECT_EQ(value_refusal<paypal::Detail>(R"({"payer_info":{}})"), "missing field `transaction_info`");
}

}  // namespace
}  // namespace moraven::records

// The value reader and the command argument readers built on it.

#include <gtest/gtest.h>

#include <string>

#include "records/json.hpp"
#include "records/json_test_records.hpp"

namespace moraven::records::test {
namespace {

// EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value; bad
// input records a failure and the test goes on with a null value.
Value tree(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v) << v.error();
  return v ? *v : Value();
}

// Reads from a parsed tree rather than from text, which is why the expected messages carry no
// position. Success is folded into the string "ok", so one table can hold both outcomes.
template <class T>
std::string value_error(std::string_view text) {
  auto r = read_value<T>(tree(text));
  return r ? std::string("ok") : r.error();
}

// The error is a std::string because one expectation is assembled at run time, with 300 zeros in
// the middle.
struct Case {
  const char* input;
  std::string error;
};

template <class T>
void check_table(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(value_error<T>(c.input), c.error) << "input: " << c.input;
}

TEST(ValueReader, gives_the_texts_without_position) {
  // The tree sorts its keys, so of zz and aa the unknown field reported is aa, although zz comes
  // first in the text. An array fills the fields by position: in ["a",1] the 1 lands on recipient.
  check_table<ShareRequest>({
      {R"({"receiptId":null,"recipient":null,"subject":"s","body":"b","attachments":[]})", "ok"},
      {R"({"receiptId":null,"recipient":null,"subject":"s","body":"b","attachments":[],"cc":1})",
       "unknown field `cc`, expected one of `receiptId`, `recipient`, `subject`, `body`, `attachments`"},
      {R"({"zz":1,"aa":2})",
       "unknown field `aa`, expected one of `receiptId`, `recipient`, `subject`, `body`, `attachments`"},
      {R"({"subject":"s","body":"b"})", "missing field `attachments`"},
      {R"({"subject":5})", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected struct ShareRequest"},
      {"[\"a\",1]", "invalid type: integer `1`, expected a string"},
      {R"([null,null,"s","b",[],7])", "invalid length 6, expected fewer elements in array"},
      {R"([null,null,"s","b"])", "invalid length 4, expected struct ShareRequest with 5 elements"},
      {R"({"attachments":{}})", "invalid type: map, expected a sequence"},
  });
  // Limits are tested one step outside: 9223372036854775808 is 2^63, one above the i64 maximum,
  // and -2147483649 is one below the i32 minimum. A number out of range is an invalid value, while
  // 12.0 is an invalid type for an integer although it is whole. Floats are quoted in plain digits
  // without an exponent.
  check_table<Numbers>({
      {R"({"i64":12.0})", "invalid type: floating point `12.0`, expected i64"},
      {R"({"i64":"12"})", "invalid type: string \"12\", expected i64"},
      {R"({"u8":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"u8":300})", "invalid value: integer `300`, expected u8"},
      {R"({"i64":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"f64":5,"u64":18446744073709551615})", "ok"},
      {R"({"f64":true})", "invalid type: boolean `true`, expected f64"},
      {R"({"flag":null})", "invalid type: null, expected a boolean"},
      {R"({"i64":1.5e-7})", "invalid type: floating point `0.00000015`, expected i64"},
      {R"({"i64":1e300})", "invalid type: floating point `1" + std::string(300, '0') + ".0`, expected i64"},
  });
  // In the last case three elements are given but the message says 4: that is the index of the
  // first absent element that is required, as the fourth may be left out.
  check_table<AccountDraft>({
      {"{}", "missing field `name`"},
      {R"({"name":"n","startDate":"d","closed":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"n","startDate":"d","statedBalance":null})", "ok"},
      {R"([null,"n",null,null,"d"])", "ok"},
      {R"([null,"n",null])", "invalid length 4, expected struct AccountDraft with 7 elements"},
  });
  // A struct with a single field takes the singular "element" in the text.
  check_table<GraphSender>({{"[]", "invalid length 0, expected struct GraphSender with 1 element"}});
  check_table<Nothing>({{R"({"a":1})", "unknown field `a`, there are no fields"}, {"{}", "ok"}});
  // Loose accepts the unknown key x with its nested content, yet still insists on id.
  check_table<Loose>({{R"({"x":[{"y":1}],"id":"a"})", "ok"}, {R"({"x":1})", "missing field `id`"}});
}

TEST(ValueReader, reads_enumerations_from_a_string_or_a_one_key_map) {
  EXPECT_EQ(*read_value<Language>(tree(R"("tr")")), Language::tr);
  EXPECT_EQ(*read_value<Language>(tree(R"({"fr":null})")), Language::fr);
  // Variant names are case-sensitive. A map must have exactly one key, so none and two give the
  // same text; the name is checked there as well, and its value must be null, so 1 fails as not
  // being a unit.
  check_table<Language>({
      {R"("Visible")", "unknown variant `Visible`, expected one of `de`, `en`, `es`, `fr`, `tr`, `pl`, `hr`"},
      {"0", "invalid type: integer `0`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"de":null,"en":null})", "invalid value: map, expected map with a single key"},
      {R"({"de":1})", "invalid type: integer `1`, expected unit"},
      {R"({"De":null})", "unknown variant `De`, expected one of `de`, `en`, `es`, `fr`, `tr`, `pl`, `hr`"},
  });
  // Two variants are joined with "or"; the "one of" list appears for the longer enumeration above.
  check_table<Pair>({{R"("STARTTLS")", "unknown variant `STARTTLS`, expected `ecb` or `manual`"}});
  // The optional accepts null itself, which the enumeration reader alone would reject.
  check_table<std::optional<Pair>>({{"null", "ok"}, {R"("manual")", "ok"}});
  check_table<std::vector<Pair>>({{R"(["ecb",""])", "unknown variant ``, expected `ecb` or `manual`"}});
}

TEST(ArgumentReader, wraps_the_readers_text_with_the_command_and_key) {
  const Value args =
      tree(R"({"account":{"startDate":"2024-01-01"},"nothing":null,"language":"DE","extra":1})");
  EXPECT_EQ(read_argument<AccountDraft>(args, "save_bank_account", "account").error(),
            "invalid args `account` for command `save_bank_account`: missing field `name`");
  // A key that is present with null reaches the struct reader and fails on its type; the two cases
  // below, where the key cannot be found, get the "missing required key" text instead.
  EXPECT_EQ(read_argument<AccountDraft>(args, "save_bank_account", "nothing").error(),
            "invalid args `nothing` for command `save_bank_account`: invalid type: null, expected struct "
            "AccountDraft");
  EXPECT_EQ(
      read_argument<AccountDraft>(tree("{}"), "save_bank_account", "account").error(),
      "invalid args `account` for command `save_bank_account`: command save_bank_account missing required "
      "key account");
  // Arguments that are no object at all behave like an empty object, since looking up a key in
  // either finds nothing.
  EXPECT_EQ(
      read_argument<AccountDraft>(Value(), "save_bank_account", "account").error(),
      "invalid args `account` for command `save_bank_account`: command save_bank_account missing required "
      "key account");
  EXPECT_EQ(
      read_argument<Language>(args, "set_language", "language").error(),
      "invalid args `language` for command `set_language`: unknown variant `DE`, expected one of `de`, `en`, "
      "`es`, `fr`, `tr`, `pl`, `hr`");
  // For an optional argument, null and an absent key both succeed with an empty optional. The
  // outer result is asserted first because the next line dereferences it.
  auto none = read_optional_argument<std::string>(args, "x", "nothing");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto absent = read_optional_argument<std::string>(args, "x", "missing");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  // Being optional excuses absence, not a wrong type: the integer 1 is still refused as a string,
  // while the next check reads the same key as an integer.
  EXPECT_EQ(read_optional_argument<std::string>(args, "x", "extra").error(),
            "invalid args `extra` for command `x`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(*read_argument<std::int64_t>(args, "x", "extra"), 1);
  EXPECT_EQ(bytes_payload_text("import_bank_file", "path"),
            "command import_bank_file expected a value for key path but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace moraven::records::test

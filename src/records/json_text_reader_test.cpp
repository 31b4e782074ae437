// The strict text reader: golden tables of inputs and their exact texts.

#include <gtest/gtest.h>

#include <string>

#include "records/json.hpp"
#include "records/json_test_records.hpp"

namespace moraven::records::test {
namespace {

// Success becomes the text "ok", so one table can hold accepted and refused inputs side by side.
template <class T>
std::string text_error(std::string_view text) {
  auto r = read_json<T>(text);
  return r ? std::string("ok") : r.error();
}

// Inputs are C strings, so one with an embedded zero byte would be cut off there; such a case
// needs a test of its own.
struct Case {
  const char* input;
  const char* error;
};

// Compares the whole text, position included, so a change in wording or in the byte blamed fails a
// row. The input is printed because the rows share one source line.
template <class T>
void check_table(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(text_error<T>(c.input), c.error) << "input: " << c.input;
}

TEST(TextReader, reads_a_share_request_and_refuses_an_extra_key) {
  auto ok = read_json<ShareRequest>(
      R"({"receiptId":null,"recipient":null,"subject":"Rechnung","body":"Hallo","attachments":[]})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_FALSE(ok->receiptId.has_value());
  EXPECT_EQ(ok->subject, "Rechnung");
  EXPECT_TRUE(ok->attachments.empty());
  // The column tells which step refused the text. An unknown or repeated key is blamed just past
  // its closing quotation mark, before its value is read: column 4 for {"x":1}. A missing field is
  // known only after the closing brace. receiptId and recipient may be left out, attachments may
  // not.
  check_table<ShareRequest>({
      {R"({"receiptId":null,"recipient":null,"subject":"s","body":"b","attachments":[],"cc":"x"})",
       "unknown field `cc`, expected one of `receiptId`, `recipient`, `subject`, `body`, `attachments` at "
       "line 1 "
       "column 81"},
      {R"({"ReceiptId":null})",
       "unknown field `ReceiptId`, expected one of `receiptId`, `recipient`, `subject`, `body`, "
       "`attachments` at line "
       "1 column 12"},
      {R"({"subject":"s","body":"b","attachments":[]})", "ok"},
      {R"({"subject":"s","body":"b"})", "missing field `attachments` at line 1 column 26"},
      {R"({"subject":"s","subject":"t"})", "duplicate field `subject` at line 1 column 24"},
      {R"({"x":1})",
       "unknown field `x`, expected one of `receiptId`, `recipient`, `subject`, `body`, `attachments` "
       "at line 1 column 4"},
      {R"({"subject":5,"x":1})", "invalid type: integer `5`, expected a string at line 1 column 12"},
      {R"({"subject":null})", "invalid type: null, expected a string at line 1 column 15"},
      {R"({"attachments":null,"subject":"s","body":"b"})",
       "invalid type: null, expected a sequence at line 1 column 19"},
      {R"({"attachments":["a",1]})", "invalid type: integer `1`, expected a string at line 1 column 21"},
      {"null", "invalid type: null, expected struct ShareRequest at line 1 column 4"},
      {"\"x\"", "invalid type: string \"x\", expected struct ShareRequest at line 1 column 3"},
      {"12.5", "invalid type: floating point `12.5`, expected struct ShareRequest at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct ShareRequest at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
  });
}

TEST(TextReader, keeps_integer_and_float_tokens_apart_and_checks_ranges) {
  // Every integer sits at a limit of its type, and f64 is given as 5 to show that an integer token
  // is accepted for a floating field.
  auto n = read_json<Numbers>(
      R"({"i64":-9223372036854775808,"i32":-2147483648,"u8":255,"u16":65535,"u32":4294967295,)"
      R"("u64":18446744073709551615,"f64":5,"flag":true})");
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(n->i64, INT64_MIN);
  EXPECT_EQ(n->u64, UINT64_MAX);
  EXPECT_EQ(n->f64, 5.0);
  // A token with a point or an exponent is refused by type even when its value is whole: 1e3 shows
  // as 1000.0. -0 counts as floating as well. An integer token that does not fit is refused by
  // value and keeps its digits, even 18446744073709551616, which exceeds 64 bits. 1e-400 passes
  // because underflow is no fault, unlike 1e400.
  check_table<Numbers>({
      {R"({"i64":12.0})", "invalid type: floating point `12.0`, expected i64 at line 1 column 11"},
      {R"({"i64":1e3})", "invalid type: floating point `1000.0`, expected i64 at line 1 column 10"},
      {R"({"i64":-0})", "invalid type: floating point `-0.0`, expected i64 at line 1 column 9"},
      {R"({"i64":"12"})", "invalid type: string \"12\", expected i64 at line 1 column 11"},
      {R"({"i64":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
      {R"({"i64":-9223372036854775809})",
       "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 27"},
      {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 17"},
      {R"({"u8":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 8"},
      {R"({"u8":300})", "invalid value: integer `300`, expected u8 at line 1 column 9"},
      {R"({"u16":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 12"},
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {R"({"u64":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 27"},
      {R"({"f64":"5"})", "invalid type: string \"5\", expected f64 at line 1 column 10"},
      {R"({"f64":1e400})", "number out of range at line 1 column 12"},
      {R"({"f64":1e-400})", "ok"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {R"({"flag":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 14"},
      {R"({"flag":nul})", "expected ident at line 1 column 12"},
      {R"({"flag":tru)", "EOF while parsing a value at line 1 column 11"},
      {R"({"i64":01})", "invalid number at line 1 column 9"},
      {R"({"i64":-})", "invalid number at line 1 column 9"},
      {R"({"i64":1.})", "invalid number at line 1 column 10"},
      {R"({"i64":1e})", "invalid number at line 1 column 10"},
      {R"({"i64":+1})", "expected value at line 1 column 8"},
  });
}

TEST(TextReader, reports_the_structural_faults_of_the_text) {
  // A trailing comma is blamed at the closing brace behind it, not at the comma. Only a newline
  // starts a new line; tabs and carriage returns are plain whitespace. Whitespace may follow the
  // value, while anything else counts as trailing characters.
  check_table<Numbers>({
      {R"({"i64":1,})", "trailing comma at line 1 column 10"},
      {R"({"i64":1 "u8":2})", "expected `,` or `}` at line 1 column 10"},
      {R"({"i64" 1})", "expected `:` at line 1 column 8"},
      {R"({i64:1})", "key must be a string at line 1 column 2"},
      {R"({"i64":1)", "EOF while parsing an object at line 1 column 8"},
      {R"({"i64":)", "EOF while parsing a value at line 1 column 7"},
      {R"({"i64)", "EOF while parsing a string at line 1 column 5"},
      {R"({"i64":1} x)", "trailing characters at line 1 column 11"},
      {"{\"i64\":1}\n\n  ", "ok"},
      {"{\n  \"i64\": 1,\n  \"u8\": x\n}", "expected value at line 3 column 9"},
      {"{\n  \"i64\": 1,\n  \"u8\": 256\n}", "invalid value: integer `256`, expected u8 at line 3 column 11"},
      {"\t{ \"i64\" :\r\n 7 }\r\n", "ok"},
  });
}

TEST(TextReader, reads_strings_with_escapes_and_refuses_bad_ones) {
  auto s = read_json<std::string>(R"("a\"b\\c\/d\b\f\n\r\t\u00e4\ud83d\ude00")");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(*s, "a\"b\\c/d\b\f\n\r\t\xC3\xA4\xF0\x9F\x98\x80");
  // The literal is split before the e because a hex escape takes in every hex digit that follows;
  // \x9Fe would be read as one escape.
  EXPECT_EQ(*read_json<std::string>("\"Gr\xC3\xBC\xC3\x9F"
                                    "e\""),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  check_table<std::string>({
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xFF\\n\"", "invalid unicode code point at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
      {"[]", "invalid type: sequence, expected a string at line 1 column 0"},
      {"{}", "invalid type: map, expected a string at line 1 column 0"},
  });
}

TEST(TextReader, reads_enumerations_from_a_code_or_a_one_key_object) {
  EXPECT_EQ(*read_json<Language>(R"("pl")"), Language::pl);
  // The object form has the code as its one key and null as its value.
  EXPECT_EQ(*read_json<Language>(R"({"hr":null})"), Language::hr);
  // Codes are matched by case, so DE is unknown. Inputs that open with neither a quotation mark
  // nor a brace get the general "expected value" rather than a type message. In the object form
  // the key is judged before its value, which puts the xx fault at column 5.
  check_table<Language>({
      {R"("DE")",
       "unknown variant `DE`, expected one of `de`, `en`, `es`, `fr`, `tr`, `pl`, `hr` at line 1 column 4"},
      {"0", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
      {"[\"de\"]", "expected value at line 1 column 1"},
      {R"({"de":1})", "invalid type: integer `1`, expected unit at line 1 column 7"},
      {R"({"xx":null})",
       "unknown variant `xx`, expected one of `de`, `en`, `es`, `fr`, `tr`, `pl`, `hr` at line 1 "
       "column 5"},
  });
  // An enumeration of two codes takes the "`a` or `b`" wording instead of "one of".
  check_table<Pair>(
      {{R"("STARTTLS")", "unknown variant `STARTTLS`, expected `ecb` or `manual` at line 1 column 10"}});
}

TEST(TextReader, reads_the_array_form_of_records) {
  // Elements fill the fields in order. The list stops after the fifth of seven, and the two left
  // out take their defaults, so closed is false.
  auto a = read_json<AccountDraft>(R"([null,"Giro",null,null,"2024-01-01"])");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->name, "Giro");
  EXPECT_FALSE(a->closed);
  auto b = read_json<Balance>(R"(["2024-01-31",-1500])");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->cents, -1500);
  // Surplus elements are trailing characters, blamed at the first byte of the extra element:
  // column 8 for the c. A comma straight before the bracket is still reported as a trailing comma.
  check_table<GraphSender>({
      {"[]", "invalid length 0, expected struct GraphSender with 1 element at line 1 column 2"},
      {R"(["a@b"])", "ok"},
      {R"(["a@b","c"])", "trailing characters at line 1 column 8"},
      {R"(["a@b",])", "trailing comma at line 1 column 8"},
      {R"(["a@b" "c"])", "trailing characters at line 1 column 8"},
      {R"([5])", "invalid type: integer `5`, expected a string at line 1 column 2"},
      {R"(["a@b")", "EOF while parsing a list at line 1 column 6"},
  });
  // The length named is the index of the first required element that is missing, not the number
  // read. [null,"Giro"] has two elements but reports 4, since the third and fourth may be left out
  // and the fifth, the start date, may not.
  check_table<AccountDraft>({
      {R"([null,"Giro"])",
       "invalid length 4, expected struct AccountDraft with 7 elements at line 1 column 13"},
      {R"([null,"Giro",null,null,"2024-01-01",["2024-01-31",5],true])", "ok"},
      {R"([null])", "invalid length 1, expected struct AccountDraft with 7 elements at line 1 column 6"},
  });
  // Elements are not matched by type: in the second row "s" and "b" go to receiptId and recipient,
  // so the array meets subject and is refused.
  check_table<ShareRequest>({
      {R"([null,"r","s","b"])",
       "invalid length 4, expected struct ShareRequest with 5 elements at line 1 column 18"},
      {R"(["s","b",[]])", "invalid type: sequence, expected a string at line 1 column 9"},
  });
}

TEST(TextReader, refuses_a_key_of_a_record_without_fields) {
  // Both empty forms are accepted. An element in the array form is refused as trailing characters,
  // without a length message.
  check_table<Nothing>({
      {"{}", "ok"},
      {"[]", "ok"},
      {R"({"a":1})", "unknown field `a`, there are no fields at line 1 column 4"},
      {"[1]", "trailing characters at line 1 column 2"},
  });
}

TEST(TextReader, lenient_records_skip_unknown_keys_with_any_value) {
  // Unknown keys stand before, between and after the known ones, with nested and escaped values,
  // to show that skipping ends exactly at the end of each value.
  auto r = read_json<Loose>(R"({"x":{"deep":[1,{"y":null}]},"id":"a","z":[[]],"size":3,"w":"\u00e4"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->id, "a");
  EXPECT_EQ(r->size, 3);
  // Lenient covers unknown names only. A known key may still not repeat, and skipped values must
  // be well formed: the comma in [1,] and the word tru are refused inside x. size accepts null, so
  // the last row fails on id alone.
  check_table<Loose>({
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {R"({"x":[1,],"id":"a"})", "trailing comma at line 1 column 9"},
      {R"({"x":tru,"id":"a"})", "expected ident at line 1 column 9"},
      {R"({"size":null})", "missing field `id` at line 1 column 13"},
  });
}

TEST(TextReader, reports_the_first_fault_in_the_order_met) {
  // The first two rows hold the same two faults in opposite order, and the one that stands first
  // in the text is reported. Names are therefore not checked ahead of values, nor values ahead of
  // names.
  check_table<ShareRequest>({
      {R"({"zz":1,"subject":5})",
       "unknown field `zz`, expected one of `receiptId`, `recipient`, `subject`, `body`, "
       "`attachments` at line 1 column 5"},
      {R"({"subject":5,"zz":1})", "invalid type: integer `5`, expected a string at line 1 column 12"},
      {R"({"subject":"s","body":5})", "invalid type: integer `5`, expected a string at line 1 column 23"},
  });
}

TEST(TextReader, optional_nested_records_read_null_as_absent) {
  auto a = read_json<AccountDraft>(R"({"name":"n","startDate":"d","statedBalance":null})");
  ASSERT_TRUE(a) << a.error();
  EXPECT_FALSE(a->statedBalance.has_value());
  auto b = read_json<AccountDraft>(R"({"name":"n","startDate":"d","statedBalance":{"date":"x","cents":3}})");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->statedBalance->cents, 3);
  // Leaving a key out and giving it null are different things: closed may be left out, as the
  // reads above show, but null is refused because the field is a plain boolean. A missing field of
  // a nested record is placed at that record's own closing brace.
  check_table<AccountDraft>({
      {R"({"name":"n","startDate":"d","statedBalance":nul})", "expected ident at line 1 column 48"},
      {R"({"name":"n","startDate":"d","statedBalance":{"date":"x"}})",
       "missing field `cents` at line 1 column 56"},
      {R"({"name":"n","startDate":"d","closed":null})",
       "invalid type: null, expected a boolean at line 1 column 41"},
  });
  // The same rule holds with an optional as the outermost type. A first letter n commits the
  // reader to null, so nul and nulL fail as literals and not as a Balance.
  check_table<std::optional<Balance>>({{"null", "ok"},
                                       {" nul", "EOF while parsing a value at line 1 column 4"},
                                       {" nulL", "expected ident at line 1 column 5"}});
}

TEST(TextReader, refuses_nesting_deeper_than_128_levels) {
  // The object is one level and the arrays are the rest, hence levels - 1 brackets on each side.
  auto nest = [](int levels) {
    std::string s = R"({"value":)";
    s.append(static_cast<std::size_t>(levels - 1), '[');
    s.append(static_cast<std::size_t>(levels - 1), ']');
    s.push_back('}');
    return s;
  };
  EXPECT_EQ(text_error<Deep>(nest(128)), "ok");
  // The prefix {"value": has 9 bytes, and the 128th array is the 129th level: 9 + 128 = 137.
  EXPECT_EQ(text_error<Deep>(nest(129)), "recursion limit exceeded at line 1 column 137");
  std::string skipped = R"({"id":"a","x":)";
  // The brackets are never closed, so the limit has to be noticed on the way in, before the end of
  // the text is reached. The prefix has 14 bytes, and 14 + 128 = 142. Skipped values are held to
  // the same limit.
  skipped.append(128, '[');
  EXPECT_EQ(text_error<Loose>(skipped), "recursion limit exceeded at line 1 column 142");
  // Plain arrays have no object around them, so the 129th bracket is the one refused and the
  // column equals the level.
  EXPECT_EQ(parse_json(std::string(129, '[') + std::string(129, ']')).error(),
            "recursion limit exceeded at line 1 column 129");
  EXPECT_TRUE(parse_json(std::string(128, '[') + std::string(128, ']')));
}

TEST(TextReader, maps_and_lists_read_their_elements) {
  auto m = read_json<std::map<std::string, std::vector<std::int64_t>>>(R"({"b":[1,2],"a":[],"b":[3]})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->size(), 2u);
  // In a map the last of two equal keys wins and replaces the whole earlier list; records refuse a
  // repeated key instead.
  EXPECT_EQ(m->at("b"), std::vector<std::int64_t>{3});
  using IntMap = std::map<std::string, std::int64_t>;
  EXPECT_EQ(text_error<IntMap>("[]"), "invalid type: sequence, expected a map at line 1 column 0");
  EXPECT_EQ(
      text_error<std::vector<Language>>(R"(["de",""])"),
      "unknown variant ``, expected one of `de`, `en`, `es`, `fr`, `tr`, `pl`, `hr` at line 1 column 8");
  EXPECT_EQ(text_error<std::vector<std::int64_t>>("[1 2]"), "expected `,` or `]` at line 1 column 4");
  EXPECT_EQ(text_error<std::vector<std::int64_t>>("[1,]"), "trailing comma at line 1 column 4");
  // After the bracket alone the list is what is cut short; after a comma, as in the next check, it
  // is a value that is awaited, so the messages differ.
  EXPECT_EQ(text_error<std::vector<std::int64_t>>("["), "EOF while parsing a list at line 1 column 1");
  EXPECT_EQ(text_error<std::vector<std::int64_t>>("[1,"), "EOF while parsing a value at line 1 column 3");
}

}  // namespace
}  // namespace moraven::records::test

// Tagged variant records from JSON text, from a value tree and from buffered content.

#include <gtest/gtest.h>

#include <string>

#include "records/json.hpp"
#include "records/json_test_records.hpp"

namespace moraven::records::test {
namespace {

// Folds success and failure into one string, so that a table row can expect either "ok" or an
// exact error text.
template <class T>
std::string text_error(std::string_view text) {
  auto r = read_json<T>(text);
  return r ? std::string("ok") : r.error();
}

// Goes through the tree in two stages. A syntax error from parse_json gets the prefix "parse: ",
// which keeps it apart from a refusal by read_value.
template <class T>
std::string value_error(std::string_view text) {
  auto v = parse_json(text);
  if (!v) return "parse: " + v.error();
  auto r = read_value<T>(*v);
  return r ? std::string("ok") : r.error();
}

// One input with the result expected from each reader. The two differ in more than the position:
// the tree has already dropped repeated keys, so some inputs that the text reader refuses are "ok"
// for the value reader.
struct Case {
  const char* input;
  const char* text;   // the text reader's error
  const char* value;  // the value reader's error
};

// T appears in no parameter type, so callers have to name the record, as in check_table<Part>.
template <class T>
void check_table(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    // The input is added to the message because a failure is reported at this line whichever row
    // caused it.
    EXPECT_EQ(text_error<T>(c.input), c.text) << "text input: " << c.input;
    EXPECT_EQ(value_error<T>(c.input), c.value) << "value input: " << c.input;
  }
}

TEST(TaggedVariants, choose_the_variant_by_the_tag_wherever_it_stands) {
  // The amount comes before the tag, so it has to be held back until the tag tells which variant
  // it belongs to.
  auto p = read_json<Part>(R"({"amountCents":500,"kind":"private"})");
  ASSERT_TRUE(p) << p.error();
  ASSERT_TRUE(std::holds_alternative<PrivatePart>(*p));
  EXPECT_EQ(std::get<PrivatePart>(*p).amountCents, 500);
  // In the array form the tag comes first and the fields follow by position. The fourth field,
  // origin, is left out here and falls back to linked.
  auto pay = read_json<Part>(R"(["payment",100,"r-1","e-1"])");
  ASSERT_TRUE(pay) << pay.error();
  EXPECT_EQ(std::get<PaymentPart>(*pay).origin, Origin::linked);
  EXPECT_EQ(std::get<PaymentPart>(*pay).entryId, "e-1");
  // The same array form read from a tree; the fields after the amount may be missing, and
  // accountId is then empty.
  auto t = read_value<Part>(*parse_json(R"(["transfer",100])"));
  ASSERT_TRUE(t) << t.error();
  EXPECT_FALSE(std::get<TransferPart>(*t).accountId.has_value());
  auto a = read_json<Decision>(R"({"state":"awaiting"})");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(std::get<Awaiting>(*a).note, "");
}

TEST(TaggedVariants, refuse_with_the_conventions_texts) {
  // Lengths in the array errors leave out the tag: ["private"] has length 0 and ["private",1,2]
  // length 2. The message names all fields of the variant, so payment reports 4 elements although
  // origin may be left out. A wrong tag is reported where the tag stands (column 9 for
  // {"kind":5}), while a wrong field is found after the whole object has been buffered and is
  // reported at its closing brace (column 43 for the extra x). The integer 9223372036854775808 is
  // one above the i64 maximum.
  check_table<Part>({
      {R"({"kind":"private","amountCents":1,"kind":"private"})", "duplicate field `kind` at line 1 column 40",
       "ok"},
      {R"({"amountCents":1})", "missing field `kind` at line 1 column 17", "missing field `kind`"},
      {"[]", "missing field `kind` at line 1 column 2", "missing field `kind`"},
      {R"({"kind":"Payment"})",
       "unknown variant `Payment`, expected one of `payment`, `transfer`, `private` at line 1 column 17",
       "unknown variant `Payment`, expected one of `payment`, `transfer`, `private`"},
      {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9",
       "invalid type: integer `5`, expected variant identifier"},
      {R"([5])", "invalid type: integer `5`, expected variant identifier at line 1 column 2",
       "invalid type: integer `5`, expected variant identifier"},
      {R"(["private",250])", "ok", "ok"},
      {R"(["private"])",
       "invalid length 0, expected struct variant Part::Private with 1 element at line 1 column 11",
       "invalid length 0, expected struct variant Part::Private with 1 element"},
      {R"(["private",1,2])", "invalid length 2, expected 1 element in sequence at line 1 column 15",
       "invalid length 2, expected 1 element in sequence"},
      {R"(["payment",1,"r"])",
       "invalid length 2, expected struct variant Part::Payment with 4 elements at line 1 column 17",
       "invalid length 2, expected struct variant Part::Payment with 4 elements"},
      {R"({"kind":"private","amountCents":1,"x":null})",
       "unknown field `x`, expected `amountCents` at line 1 column 43",
       "unknown field `x`, expected `amountCents`"},
      {R"({"kind":"private","amountCents":"1"})",
       "invalid type: string \"1\", expected i64 at line 1 column 36",
       "invalid type: string \"1\", expected i64"},
      {R"({"kind":"private","amountCents":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 52",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"kind":"payment","amountCents":1,"receiptId":"r","entryId":"e","origin":"x"})",
       "unknown variant `x`, expected one of `linked`, `recorded`, `booked` at line 1 column 77",
       "unknown variant `x`, expected one of `linked`, `recorded`, `booked`"},
      {R"("private")",
       "invalid type: string \"private\", expected internally tagged enum Part at line 1 column 9",
       "invalid type: string \"private\", expected internally tagged enum Part"},
      {"null", "invalid type: null, expected internally tagged enum Part at line 1 column 4",
       "invalid type: null, expected internally tagged enum Part"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum Part at line 1 column 4",
       "invalid type: boolean `true`, expected internally tagged enum Part"},
      {R"({"kind":"private","amountCents":1,})", "trailing comma at line 1 column 35",
       "parse: trailing comma at line 1 column 35"},
  });
  // Strictness depends on the variant and on the form. The open variant ignores an extra key in an
  // object but refuses an extra array element. The awaiting variant refuses unknown keys, and its
  // note may be missing but not null. The assigned variant can't do without parts.
  check_table<Decision>({
      {R"({"state":"open","note":"x"})", "ok", "ok"},
      {R"(["open",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 10",
       "invalid length 1, expected 0 elements in sequence"},
      {R"(["ignored"])", "ok", "ok"},
      {R"({"state":"awaiting","parts":[]})", "unknown field `parts`, expected `note` at line 1 column 31",
       "unknown field `parts`, expected `note`"},
      {R"({"state":"awaiting","note":null})", "invalid type: null, expected a string at line 1 column 32",
       "invalid type: null, expected a string"},
      {R"(["awaiting"])", "ok", "ok"},
      {R"({"state":"assigned"})", "missing field `parts` at line 1 column 20", "missing field `parts`"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Decision at line 1 column 1",
       "invalid type: integer `5`, expected internally tagged enum Decision"},
  });
  // The instalment has to fit u16, 0 to 65535, so 70000 and -1 are both refused instead of being
  // wrapped. In the array form the amount alone is enough after the tag.
  check_table<PartInput>({
      {R"({"kind":"pay","amountCents":1,"instalment":70000})",
       "invalid value: integer `70000`, expected u16 at line 1 column 49",
       "invalid value: integer `70000`, expected u16"},
      {R"({"kind":"pay","amountCents":1,"instalment":-1})",
       "invalid value: integer `-1`, expected u16 at line 1 column 46",
       "invalid value: integer `-1`, expected u16"},
      {R"(["pay",1])", "ok", "ok"},
  });
}

TEST(TaggedVariants, nested_variants_are_read_from_the_buffered_content) {
  // The parts come before the outer tag, so the whole list is buffered first and each part is then
  // read from that buffer. Object and array forms may be mixed within one list.
  auto d = read_json<Decision>(
      R"({"parts":[{"amountCents":5,"kind":"private"},["transfer",7,"acc",null]],"state":"assigned"})");
  ASSERT_TRUE(d) << d.error();
  const auto& parts = std::get<Assigned>(*d).parts;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(std::get<PrivatePart>(parts[0]).amountCents, 5);
  EXPECT_EQ(std::get<TransferPart>(parts[1]).accountId, "acc");
  // The buffer keeps repeated keys, so the text reader still finds duplicates inside nested parts,
  // whereas the tree has merged them and the value reader says "ok". Single positions are not
  // kept: each error here carries the column of the last brace of the input. For example, the bad
  // tag in [[0,1]] is reported at column 36, the end of the text, and not where the 0 stands.
  check_table<Decision>({
      {R"({"state":"assigned","parts":[{"kind":"private","kind":"private","amountCents":1}]})",
       "duplicate field `kind` at line 1 column 82", "ok"},
      {R"({"state":"assigned","parts":[{"kind":"private","amountCents":1,"amountCents":2}]})",
       "duplicate field `amountCents` at line 1 column 81", "ok"},
      {R"({"state":"assigned","parts":[[0,1]]})",
       "invalid type: integer `0`, expected variant identifier at line 1 column 36",
       "invalid type: integer `0`, expected variant identifier"},
      {R"({"state":"assigned","parts":[["private",1,2]]})",
       "invalid length 2, expected 1 element in sequence at line 1 column 46",
       "invalid length 2, expected 1 element in sequence"},
  });
  // An empty parts list is accepted; a missing one is not.
  auto change = read_json<LineChange>(R"({"lineId":"l","decision":{"state":"assigned","parts":[]}})");
  ASSERT_TRUE(change) << change.error();
  // The position is the closing brace of the inner decision, column 45, and not that of the
  // surrounding record at column 46.
  EXPECT_EQ(text_error<LineChange>(R"({"lineId":"l","decision":{"state":"assigned"}})"),
            "missing field `parts` at line 1 column 45");
}

TEST(TaggedVariants, lenient_variants_skip_unknown_keys_and_records_take_the_rest) {
  // Unlike the variants of Part, these skip unknown keys, even when the value is a nested object.
  auto q = read_json<Connection>(R"({"kind":"qonto","key":"k","extra":{"a":[1]}})");
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(std::get<Qonto>(*q).key, "k");
  EXPECT_FALSE(std::get<Qonto>(*q).coveredFrom.has_value());
  // The tag stands between other keys and an unknown key follows. Writing the result moves the tag
  // to the front and loses the unknown key, so reading and writing back is not lossless for such
  // input.
  auto f = read_json<Connection>(R"({"url":"u","kind":"fints","bankCode":"1","future":true,"tanVersion":0})");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(std::get<Access>(*f).tanVersion, 0);
  EXPECT_EQ(write_json(*f), R"({"kind":"fints","url":"u","bankCode":"1","tanVersion":0})");
  // An empty coveredFrom is left out, while an empty accountId in a transfer part is written as
  // null. The difference belongs to the format of each record.
  EXPECT_EQ(write_json(Connection{Qonto{"k", std::nullopt}}), R"({"kind":"qonto","key":"k"})");
  EXPECT_EQ(write_json(Connection{Paypal{"c", "s", "2024-01-01"}}),
            R"({"kind":"paypal","clientId":"c","secret":"s","coveredFrom":"2024-01-01"})");
  // Skipping unknown keys doesn't relax the required ones: a missing bankCode or secret is still
  // an error.
  EXPECT_EQ(text_error<Connection>(R"({"kind":"fints","url":"u"})"),
            "missing field `bankCode` at line 1 column 26");
  EXPECT_EQ(text_error<Connection>(R"({"kind":"paypal","clientId":"c"})"),
            "missing field `secret` at line 1 column 32");
}

TEST(TaggedVariants, write_the_tag_first_and_round_trip) {
  // These texts are already in the writer's own form, with the tag first, the fields in declared
  // order and no spaces, so the output can be compared with the input itself.
  const char* texts[] = {
      R"({"state":"open"})",
      R"({"state":"awaiting","note":"Beleg fehlt"})",
      R"({"state":"assigned","parts":[{"kind":"payment","amountCents":100,"receiptId":"r","entryId":"e","origin":"booked"},{"kind":"transfer","amountCents":-5,"accountId":null,"lineId":"l"}]})",
  };
  for (const char* t : texts) {
    auto d = read_json<Decision>(t);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(write_json(*d), t);
    // The detour through a tree loses the declared order, but reading the record back restores it
    // on writing.
    EXPECT_EQ(write_json(*read_value<Decision>(to_value(*d))), t);
  }
  // With sorted output the tag has no special place: kind comes after entryId.
  EXPECT_EQ(write_json_sorted(Part{PaymentPart{1, "r", "e", Origin::recorded}}),
            R"({"amountCents":1,"entryId":"e","kind":"payment","origin":"recorded","receiptId":"r"})");
}

}  // namespace
}  // namespace moraven::records::test

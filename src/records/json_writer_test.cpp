// The writers: key order, omission rules, number forms, escapes, layouts,
// and byte-identical round trips.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "records/json.hpp"
#include "records/json_test_records.hpp"

namespace moraven::records::test {
namespace {

// The fields are declared in an order that is not alphabetical, so output in declared order and
// output in byte order give different texts.
struct Identity {
  std::string product;
  std::uint8_t formatVersion = 0;
  std::string vaultId;
};

}  // namespace
}  // namespace moraven::records::test

// A specialization has to stand in a namespace that encloses the template's own, so the test
// namespaces are closed above and reopened below. It must also come before the first use of
// Identity's form.
template <>
inline constexpr auto moraven::records::json_form<moraven::records::test::Identity> =
    moraven::records::record("Identity", moraven::records::Strict,
                             moraven::records::always("product", &moraven::records::test::Identity::product),
                             moraven::records::always("formatVersion",
                                                      &moraven::records::test::Identity::formatVersion),
                             moraven::records::always("vaultId", &moraven::records::test::Identity::vaultId));

namespace moraven::records::test {
namespace {

// The exponent form starts at 1e16 and at 1e-6; 1e15 and 0.00001 are still written out. A whole
// number keeps ".0", so that it is read back as floating and not as an integer. JSON has no NaN or
// infinity, so these become null and can't be recovered.
TEST(Writer, writes_floats_in_their_shortest_form) {
  struct Case {
    double in;
    const char* out;
  };
  const Case cases[] = {
      {100, "100.0"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {1.5e-7, "1.5e-7"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {0, "0.0"},
      {-12.345, "-12.345"},
      {0.30000000000000004, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_json(c.in), c.out) << c.in;
    EXPECT_EQ(format_double(c.in), c.out);
  }
  // describe_double writes out the digits where write_json would use an exponent: 1.5e-7 becomes
  // 0.00000015.
  EXPECT_EQ(describe_double(1.5e-7), "0.00000015");
  EXPECT_EQ(describe_double(12), "12.0");
  EXPECT_EQ(describe_double(1e16), "10000000000000000.0");
}

TEST(Writer, writes_integers_in_plain_digits) {
  // The minimum is built by subtraction because 9223372036854775808 doesn't fit a signed 64-bit
  // literal.
  EXPECT_EQ(write_json(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(write_json(std::uint64_t{18446744073709551615u}), "18446744073709551615");
  // The 8-bit types are character types in C++, so this makes sure they come out as numbers.
  EXPECT_EQ(write_json(std::uint8_t{255}), "255");
  EXPECT_EQ(write_json(std::int8_t{-8}), "-8");
  EXPECT_EQ(write_json(std::int32_t{0}), "0");
}

TEST(Writer, escapes_texts_as_the_conventions_say) {
  EXPECT_EQ(write_json(std::string("q\" b\\ t\t n\n r\r f\f b\b \x1f \x01 \x7f / \xC3\xA4 \xE2\x82\xAC")),
            "\"q\\\" b\\\\ t\\t n\\n r\\r f\\f b\\b \\u001f \\u0001 \x7f / \xC3\xA4 \xE2\x82\xAC\"");
  // Built with a length, since a string made from a plain literal would end at the zero byte.
  std::string zero(1, '\0');
  EXPECT_EQ(write_json(zero), "\"\\u0000\"");
}

TEST(Writer, follows_the_omission_rules_in_declared_order) {
  Shapes s;
  // With defaults, some empty fields are written as null or "" and others are left out, so each
  // field's rule shows in this one text.
  EXPECT_EQ(write_json(s), R"({"text":"","nullable":null,"free":null,"language":null})");
  s.text = "t";
  s.nullable = "n";
  s.leftOut = "l";
  s.list = {"x"};
  // The map is filled as b, B, a and written as B, a, b, in byte order; the record's own keys stay
  // in declared order.
  s.map = {{"b", 1}, {"B", 2}, {"a", 3}};
  s.onlyTrue = true;
  s.free = *parse_json(R"({"z":1,"a":[1.0,2]})");
  s.language = Language::hr;
  const std::string text =
      R"({"text":"t","nullable":"n","leftOut":"l","list":["x"],"map":{"B":2,"a":3,"b":1},"onlyTrue":true,)"
      R"("free":{"a":[1.0,2],"z":1},"language":"hr"})";
  EXPECT_EQ(write_json(s), text);
  auto back = read_json<Shapes>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(write_json(*back), text);
  EXPECT_EQ(write_json(Nothing{}), "{}");
  EXPECT_EQ(write_json(std::optional<Balance>{}), "null");
}

TEST(Writer, indents_by_two_spaces_with_no_line_break_at_the_end) {
  const Identity id{"Moraven", 1, "v-1"};
  EXPECT_EQ(write_json(id, Layout::indented),
            "{\n  \"product\": \"Moraven\",\n  \"formatVersion\": 1,\n  \"vaultId\": \"v-1\"\n}");
  // Empty objects and arrays stay on one line as {} and [] even in the indented layout, at any
  // depth.
  Shapes s;
  s.list = {"a", "b"};
  s.free = *parse_json(R"({"e":{},"l":[],"n":[{"x":[1]}]})");
  EXPECT_EQ(write_json(s, Layout::indented),
            "{\n"
            "  \"text\": \"\",\n"
            "  \"nullable\": null,\n"
            "  \"list\": [\n"
            "    \"a\",\n"
            "    \"b\"\n"
            "  ],\n"
            "  \"free\": {\n"
            "    \"e\": {},\n"
            "    \"l\": [],\n"
            "    \"n\": [\n"
            "      {\n"
            "        \"x\": [\n"
            "          1\n"
            "        ]\n"
            "      }\n"
            "    ]\n"
            "  },\n"
            "  \"language\": null\n"
            "}");
  EXPECT_EQ(write_json(std::vector<Balance>{}, Layout::indented), "[]");
}

TEST(Writer, value_trees_of_records_come_out_in_byte_order) {
  const Identity id{"Moraven", 1, "v-1"};
  // The tree holds the keys in byte order, so the declared order can't be seen in it. It returns
  // once the record is read back and written.
  const Value v = to_value(id);
  EXPECT_EQ(write_value(v), R"({"formatVersion":1,"product":"Moraven","vaultId":"v-1"})");
  EXPECT_EQ(write_json_sorted(id), R"({"formatVersion":1,"product":"Moraven","vaultId":"v-1"})");
  EXPECT_EQ(write_json(*read_value<Identity>(v)), write_json(id));
  Shapes s;
  s.onlyTrue = false;
  // The omission rules apply to trees as well: the default list, map and false flag are missing
  // here too.
  EXPECT_EQ(write_value(to_value(s)), R"({"free":null,"language":null,"nullable":null,"text":""})");
  EXPECT_EQ(to_value(std::nan("")), Value());
}

TEST(Writer, round_trips_are_byte_identical) {
  const char* texts[] = {
      R"({"receiptId":"r-1","recipient":null,"subject":"Rechnung 2024-001 \u00fcber \"Beratung\"","body":"Zeile 1\nZeile 2\t\u001f","attachments":["a.pdf","b.xml"]})",
      R"({"receiptId":null,"recipient":"x@y.de","subject":"","body":"\\","attachments":[]})",
  };
  for (const char* t : texts) {
    auto r = read_json<ShareRequest>(t);
    ASSERT_TRUE(r) << r.error();
    const std::string once = write_json(*r);
    auto again = read_json<ShareRequest>(once);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(write_json(*again), once);
  }
  // Limits of several integer types, already in the writer's form, so the output must equal the
  // input.
  const std::string numbers =
      R"({"i64":-9223372036854775808,"i32":2147483647,"u8":0,"u16":65535,"u32":4294967295,"u64":18446744073709551615,"f64":0.1,"flag":true})";
  auto n = read_json<Numbers>(numbers);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(write_json(*n), numbers);
  // 1 and 1.0 have to stay distinct through the tree. The keys are already in byte order, so
  // sorting changes nothing.
  const std::string tree = R"({"a":[1,1.0,-1,-1.5,1e16,1.5e-7,true,false,null,"\u0001x"],"b":{}})";
  EXPECT_EQ(write_value(*parse_json(tree)), tree);
}

}  // namespace
}  // namespace moraven::records::test

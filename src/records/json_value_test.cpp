// The value tree: kinds of numbers, byte order of keys, comparisons.

#include <gtest/gtest.h>

#include "records/json.hpp"

namespace moraven::records {
namespace {

// JSON numbers fall into three kinds, and the kind takes part in equality, so code that compares
// trees must not expect 1 to match 1.0. An integer beyond the 64-bit range becomes floating
// instead of failing: 18446744073709551615 is the largest unsigned value, and one more is
// floating. The text -0 is floating too, as an integer can't hold a negative zero.
TEST(ValueTree, keeps_integer_and_float_kinds_apart) {
  auto v = parse_json("[1,1.0,-1,-0,18446744073709551615,18446744073709551616,-9223372036854775808]");
  ASSERT_TRUE(v) << v.error();
  const Array& a = v->as_array();
  EXPECT_EQ(a[0].kind(), Value::Kind::unsigned_integer);
  EXPECT_EQ(a[1].kind(), Value::Kind::floating);
  EXPECT_EQ(a[2].kind(), Value::Kind::negative_integer);
  EXPECT_EQ(a[3].kind(), Value::Kind::floating);
  EXPECT_EQ(a[4].as_unsigned(), 18446744073709551615u);
  EXPECT_EQ(a[5].kind(), Value::Kind::floating);
  EXPECT_EQ(a[6].as_negative(), INT64_MIN);
  EXPECT_NE(a[0], a[1]);
  // A non-negative signed integer is stored as unsigned, so the C++ type it came from doesn't
  // affect equality.
  EXPECT_EQ(Value(1), Value(std::uint64_t{1}));
  EXPECT_EQ(Value(std::int64_t{-3}).kind(), Value::Kind::negative_integer);
  EXPECT_EQ(Value(2.0), Value(2.0));
  EXPECT_NE(Value(2.0), Value(2));
}

TEST(ValueTree, sorts_object_keys_by_bytes_and_keeps_the_last_of_repeated_keys) {
  // The escape is decoded before sorting, so the key becomes the bytes C3 A4 and lands after the
  // ASCII keys; "B" (0x42) comes before "a" (0x61).
  auto v = parse_json(R"({"b":1,"B":2,"a":3,"\u00e4":4,"b":5})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(write_value(*v), "{\"B\":2,\"a\":3,\"b\":5,\"\xC3\xA4\":4}");
  EXPECT_EQ(v->find("b")->as_unsigned(), 5u);
  EXPECT_EQ(v->find("c"), nullptr);
  EXPECT_EQ(Value(1).find("a"), nullptr);
}

TEST(ValueTree, objects_built_in_any_order_compare_as_maps) {
  // push_back appends without sorting, yet find and equality still work on the unsorted object.
  Object held;
  held.push_back("z", Value(1));
  held.push_back("a", Value("x"));
  EXPECT_FALSE(held.is_sorted());
  Object sorted;
  sorted.set("a", Value("x"));
  sorted.set("z", Value(1));
  EXPECT_EQ(Value(held), Value(sorted));
  EXPECT_EQ(write_value(Value(held)), R"({"z":1,"a":"x"})");
  EXPECT_EQ(write_value_sorted(Value(held)), R"({"a":"x","z":1})");
  EXPECT_EQ(held.find("a")->as_string(), "x");
  // set replaces the value of an existing key, so the size stays 2.
  sorted.set("a", Value(false));
  EXPECT_EQ(sorted.size(), 2u);
  EXPECT_NE(Value(held), Value(sorted));
  // The initializer list is sorted on construction: y, c is written as c, y.
  const Object list{{"y", Value()}, {"c", Value(Array{Value(1), Value(2.5)})}};
  EXPECT_EQ(write_value(Value(list)), R"({"c":[1,2.5],"y":null})");
}

TEST(ValueTree, copies_and_moves_keep_the_contents) {
  Value v = *parse_json(R"({"a":[{"b":"text that is longer than the small buffer"}]})");
  Value copy = v;
  Value moved = std::move(copy);
  EXPECT_EQ(moved, v);
  // A moved-from Value is null, and it can be assigned to again.
  EXPECT_TRUE(copy.is_null());
  copy = moved;
  EXPECT_EQ(copy, v);
  copy = Value(3);
  EXPECT_EQ(write_value(copy), "3");
}

TEST(ValueTree, parse_failures_carry_their_position) {
  // The column counts from 1. Here the object takes columns 1 to 7 and the space column 8, so the
  // stray 2 is at column 9.
  EXPECT_EQ(parse_json("{\"a\":1} 2").error(), "trailing characters at line 1 column 9");
  EXPECT_EQ(parse_json("[1,2").error(), "EOF while parsing a list at line 1 column 4");
  EXPECT_EQ(parse_json("\n\n  ]").error(), "expected value at line 3 column 3");
  EXPECT_EQ(parse_json("NaN").error(), "expected value at line 1 column 1");
  EXPECT_EQ(parse_json("[1e999]").error(), "number out of range at line 1 column 6");
}

}  // namespace
}  // namespace moraven::records

/*
 * Takes small records through a whole round: text is read into a C++ value, written again and
 * compared letter by letter, with the exact error messages for bad input. One group of types
 * declares its form through hooks in its own namespace, the other through specialisations of
 * json_form and json_codes. Both ways end in the same read_json and write_json calls.
 */
#include <gtest/gtest.h>

#include "records/json.hpp"

namespace moraven::elsewhere {
// A record outside the engine's namespace declares its form through the hooks.
struct Floor {
  std::string version;
};
enum class Channel { website, store };
// Found by argument-dependent lookup: FormOf<Floor> has Floor as template argument, which brings
// in the namespace of Floor. The hook must therefore stay in that namespace.
constexpr auto record_form(records::FormOf<Floor>) {
  return records::record("Floor", records::Strict, records::always("version", &Floor::version));
}
// Codes match enumerators by position, so website (0) is "website" and store (1) is "store".
// Reordering one list without the other would swap the texts.
constexpr auto enum_codes(records::FormOf<Channel>) { return records::codes("website", "store"); }
}  // namespace moraven::elsewhere

namespace moraven::records {
namespace {
TEST(Smoke, records_elsewhere_declare_their_form_by_hook) {
  auto f = read_json<elsewhere::Floor>(R"({"version":"1.2.3"})");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(write_json(*f), R"({"version":"1.2.3"})");
  // Column 4 is the closing quote of "v": the key is refused before its value is looked at.
  EXPECT_EQ(read_json<elsewhere::Floor>(R"({"v":1})").error(),
            "unknown field `v`, expected `version` at line 1 column 4");
  EXPECT_EQ(*read_json<elsewhere::Channel>(R"("store")"), elsewhere::Channel::store);
  EXPECT_EQ(write_json(elsewhere::Channel::website), R"("website")");
}
struct Address {
  std::string street, houseNumber, postcode, city;
};
enum class Level { info, success, error };
struct Ev {
  Level level = Level::info;
  std::optional<std::string> note;
  std::vector<std::int64_t> xs;
  bool flag = false;
  double amount = 0;
  std::map<std::string, std::uint8_t> m;
};
struct Private {
  std::int64_t amountCents = 0;
};
struct Open {};
// The inherited constructors let an alternative turn into a Part directly, as in Part{Open{}}.
struct Part : std::variant<Private, Open> {
  using variant::variant;
};
}  // namespace
// The unnamed namespace is closed above because a specialisation must stand in a namespace that
// encloses its template. It must also come before the first use of the form.
template <>
inline constexpr auto json_form<Address> = record("Address", Strict, always("street", &Address::street),
                                                  always("houseNumber", &Address::houseNumber),
                                                  always("postcode", &Address::postcode),
                                                  always("city", &Address::city));
template <>
inline constexpr auto json_codes<Level> = codes("info", "success", "error");
template <>
inline constexpr auto json_form<Ev> = record("Ev", Strict, always("level", &Ev::level),
                                             optional("note", &Ev::note), unless_empty("xs", &Ev::xs),
                                             unless_true("flag", &Ev::flag), defaulted("amount", &Ev::amount),
                                             unless_empty("m", &Ev::m));
template <>
inline constexpr auto json_form<Part> = tagged<Part>(
    "Part", "kind",
    struct_variant("private", "Part::Private", Strict, always("amountCents", &Private::amountCents)),
    unit_variant<Open>("open"));

namespace {
TEST(Smoke, reads_and_writes) {
  auto a = read_json<Address>(R"({"street":"A","houseNumber":"1","postcode":"2","city":"C"})");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(write_json(*a), R"({"street":"A","houseNumber":"1","postcode":"2","city":"C"})");
  auto b = read_json<Address>(R"({"street":"A","houseNumber":"1","postcode":"2"})");
  // Column 47 is the closing brace, the first place where it is certain that `city` will not
  // follow.
  EXPECT_EQ(b.error(), "missing field `city` at line 1 column 47");
  auto e = read_json<Ev>(R"({"level":"error","note":null,"xs":[1,-2],"amount":5,"m":{"b":1,"B":2,"a":3}})");
  ASSERT_TRUE(e) << e.error();
  // The note was null and is written as null, while flag was missing, keeps its default false and
  // is left out. The integer 5 was read into a double and comes back as 5.0. std::map sorts its
  // keys by byte, so "B" comes before "a".
  EXPECT_EQ(write_json(*e),
            R"({"level":"error","note":null,"xs":[1,-2],"amount":5.0,"m":{"B":2,"a":3,"b":1}})");
  // The tag comes after the field here, so the reader may not count on seeing it first; the writer
  // puts it first.
  auto p = read_json<Part>(R"({"amountCents":500,"kind":"private"})");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(write_json(*p), R"({"kind":"private","amountCents":500})");
  EXPECT_EQ(write_json(Part{Open{}}, Layout::indented), "{\n  \"kind\": \"open\"\n}");
  auto v = parse_json(R"({"b":[1,1.0,-0],"a":{"y":null,"x":true}})");
  ASSERT_TRUE(v) << v.error();
  // The free value keeps 1 and 1.0 apart, reads -0 as the floating point -0.0 and writes its keys
  // sorted.
  EXPECT_EQ(write_value(*v), R"({"a":{"x":true,"y":null},"b":[1,1.0,-0.0]})");
  auto ev = read_value<Ev>(*parse_json(R"({"level":"nope"})"));
  // Reading from a parsed value gives a message without line and column, unlike reading from text.
  EXPECT_EQ(ev.error(), "unknown variant `nope`, expected one of `info`, `success`, `error`");
}
}  // namespace
}  // namespace moraven::records

// Fuzzes the strict text reader: any input either fails with a text or reads;
// what reads writes back, reads again and writes the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/json_codec.hpp"

namespace fz {

enum class Level { info, success, error };

struct Inner {
  std::string date;
  std::int64_t cents = 0;
};

// Mixes text, numbers of several widths, containers, a nested record and a free value under
// different member rules, so one input can reach many branches of the reader and writer.
struct Wide {
  std::string text;
  std::optional<std::string> maybe;
  std::optional<std::string> leftOut;
  std::vector<std::string> list;
  std::map<std::string, std::int32_t> map;
  bool flag = false;
  std::uint8_t small = 0;
  std::uint16_t port = 0;
  std::uint64_t big = 0;
  double amount = 0;
  std::optional<Inner> inner;
  std::vector<Level> levels;
  moraven::records::Value free;
};

struct Loose {
  std::string id;
  std::optional<double> size;
};

struct Pay {
  std::int64_t amountCents = 0;
  std::optional<std::uint16_t> instalment;
};
struct Open {};
struct Parts {
  // Tagged is only declared here. A vector may hold an incomplete element type as long as it is
  // complete before the vector's members are used, and this is what lets parts nest inside parts.
  std::vector<struct Tagged> parts;
};
// A struct and not an alias, because Parts has to name the type before it is defined. A
// default-constructed Tagged holds the first alternative, a Pay with zero cents.
struct Tagged : std::variant<Pay, Open, Loose, Parts> {
  using variant::variant;
};

}  // namespace fz

namespace moraven::records {
// The codes name no enumerators and so depend on position: "info" stands for the first,
// Level::info. Reordering either list alone would change the meaning of the texts. This and the
// forms below must be declared before the first use that would instantiate them.
template <>
inline constexpr auto json_codes<fz::Level> = codes("info", "success", "error");
template <>
inline constexpr auto json_form<fz::Inner> = record("Inner", Strict, always("date", &fz::Inner::date),
                                                    defaulted("cents", &fz::Inner::cents));
template <>
inline constexpr auto json_form<fz::Wide> =
    record("Wide", Strict, always("text", &fz::Wide::text), optional("maybe", &fz::Wide::maybe),
           unless_absent("leftOut", &fz::Wide::leftOut), unless_empty("list", &fz::Wide::list),
           unless_empty("map", &fz::Wide::map), unless_true("flag", &fz::Wide::flag),
           defaulted("small", &fz::Wide::small), defaulted("port", &fz::Wide::port),
           defaulted("big", &fz::Wide::big), defaulted("amount", &fz::Wide::amount),
           optional_default("inner", &fz::Wide::inner), unless_empty("levels", &fz::Wide::levels),
           defaulted("free", &fz::Wide::free));
template <>
inline constexpr auto json_form<fz::Loose> = record("Loose", Lenient, always("id", &fz::Loose::id),
                                                    optional("size", &fz::Loose::size));
// The member "kind" selects the alternative. Pay and Parts have their members listed here, while
// Loose is entered by its type and has its own form above.
template <>
inline constexpr auto json_form<fz::Tagged> = tagged<fz::Tagged>(
    "Tagged", "kind",
    struct_variant("pay", "Tagged::Pay", Strict, always("amountCents", &fz::Pay::amountCents),
                   optional_default("instalment", &fz::Pay::instalment)),
    unit_variant<fz::Open>("open"), record_variant<fz::Loose>("loose"),
    struct_variant("parts", "Tagged::Parts", Strict, always("parts", &fz::Parts::parts)));
}  // namespace moraven::records

namespace {

using namespace moraven::records;

// Aborting is what makes the fuzzer report the input as a crash; noreturn lets callers go on
// without handling a return.
[[noreturn]] void broken(const char* what) {
  __builtin_printf("round trip broken: %s\n", what);
  std::abort();
}

// Reads the text into a T, writes it, and takes that output back by two routes: directly into a T,
// and through a Value tree. Texts are compared and not records, so T needs no equality operator.
// The input itself is not compared, since it may be spaced differently from what the writer
// produces.
template <class T>
void round_trip(std::string_view text) {
  T first{};
  std::string error;
  // Arbitrary input may be refused, provided the error says why; from here on a refusal is a
  // failure, because the text comes from the writer.
  if (!read_json_to(text, first, error)) {
    if (error.empty()) broken("failure without text");
    return;
  }
  for (Layout layout : {Layout::compact, Layout::indented}) {
    std::string once;
    append_json(once, first, layout);
    T second{};
    if (!read_json_to(once, second, error)) broken(error.c_str());
    std::string twice;
    append_json(twice, second, layout);
    if (once != twice) broken("record text differs");
    // The value reader accepts what the writer wrote.
    Value tree;
    // The same output now goes through the tree, so a difference between the two readers shows up
    // as different text.
    if (!parse_json_to(once, tree, error)) broken(error.c_str());
    T third{};
    if (!read_value_to(tree, third, error)) broken(error.c_str());
    std::string thrice;
    append_json(thrice, third, layout);
    if (once != thrice) broken("value reader differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Value tree;
  std::string error;
  // Valid JSON of whatever shape must survive as a tree, in both layouts, before record types come
  // into play.
  if (parse_json_to(text, tree, error)) {
    for (Layout layout : {Layout::compact, Layout::indented}) {
      std::string once;
      append_value(once, tree, layout);
      Value back;
      if (!parse_json_to(once, back, error)) broken(error.c_str());
      // Equal text alone would not reveal a value that was altered by the first write and then
      // stayed stable, so the trees are compared too.
      if (!(back == tree)) broken("value tree differs");
      std::string twice;
      append_value(twice, back, layout);
      if (once != twice) broken("value text differs");
    }
    // Reading records from the tree must not crash either.
    fz::Wide w;
    (void)read_value_to(tree, w, error);
    fz::Tagged t;
    (void)read_value_to(tree, t, error);
    fz::Level l;
    (void)read_value_to(tree, l, error);
  } else if (error.empty()) {
    broken("parse failure without text");
  }
  // These run even when the tree parse failed, so the direct reader meets malformed text as well.
  // The types differ at the top level: records, a tagged choice, a list and an optional.
  round_trip<fz::Wide>(text);
  round_trip<fz::Tagged>(text);
  round_trip<fz::Loose>(text);
  round_trip<std::vector<fz::Level>>(text);
  round_trip<std::optional<fz::Inner>>(text);
  return 0;
}

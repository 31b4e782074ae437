#pragma once
// How a record declares its JSON form, once, for both readers and every writer.
//
//   struct Address { std::string street, houseNumber, postcode, city; };
//   template <> inline constexpr auto records::json_form<Address> =
//       records::record("Address", records::Strict,
//                       records::always("street", &Address::street),
//                       records::always("houseNumber", &Address::houseNumber),
//                       records::always("postcode", &Address::postcode),
//                       records::always("city", &Address::city));
//
// The specialisation may be written in namespace moraven::records, or at
// global scope with the qualified name. A record that lives in another
// namespace may instead give an ADL hook beside its type:
//
//   constexpr auto record_form(records::FormOf<Address>) { return records::record(...); }
//   constexpr auto enum_codes(records::FormOf<DiagnosticLevel>) { return records::codes(...); }
//
// Field rules (reading / writing):
//   always(k, m)           required; missing fails, null fails unless m is std::optional.
//   optional(k, m)         std::optional: missing or null read as absent; the array form
//                          still needs its element. Written as null when absent.
//   optional_default(k, m) as optional, and the array form may also end before it.
//   unless_absent(k, m)    as optional_default, and left out when absent.
//   defaulted(k, m)        missing (or the array ending before it) keeps the member's
//                          default (its initialiser in the struct); null fails. Always written.
//   unless_empty(k, m)     defaulted; left out when empty (text, list, map).
//   unless_true(k, m)      defaulted bool; left out unless true.
//   unless_default(k, m)   defaulted; left out when it equals the value-initialised
//                          member (for an enumeration: its first code).
//   field<Presence, Omit>(k, m) for any other combination.
//
// Enumerations: enumerators 0..N-1 in declared order match the codes:
//   enum class DiagnosticLevel { info, success, error };
//   template <> inline constexpr auto records::json_codes<DiagnosticLevel> =
//       records::codes("info", "success", "error");
//
// Tagged variant records: the C++ type is (or derives from) a std::variant;
// each variant names its alternative type and tag:
//   template <> inline constexpr auto records::json_form<Connection> =
//       records::tagged<Connection>("Connection", "kind",
//           records::record_variant<Access>("fints"),            // the rest is an Access
//           records::struct_variant("qonto", "Connection::Qonto", records::Lenient,
//                                   records::always("key", &Qonto::key),
//                                   records::unless_absent("coveredFrom", &Qonto::coveredFrom)),
//           records::unit_variant<Open>("open"));                // no fields

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

namespace moraven::records {

// Unknown keys: a strict record refuses them, a lenient one skips them with their value.
enum class Unknown : std::uint8_t { refuse, skip };
inline constexpr Unknown Strict = Unknown::refuse;
inline constexpr Unknown Lenient = Unknown::skip;

enum class Presence : std::uint8_t { required, optional, optional_default, defaulted };
enum class Omit : std::uint8_t { never, when_absent, when_empty, unless_true, when_default };

// --- Declaration hooks.

struct NotDeclared {};
template <class T>
inline constexpr NotDeclared json_form{};
template <class E>
inline constexpr NotDeclared json_codes{};

template <class T>
struct FormOf {};

// --- Fields.

template <class T, class M, Presence P, Omit O>
struct Field {
  using owner_type = T;
  using member_type = M;
  static constexpr Presence presence = P;
  static constexpr Omit omit = O;
  std::string_view key;
  M T::*member;
};

namespace detail {
template <class X>
struct is_optional : std::false_type {};
template <class X>
struct is_optional<std::optional<X>> : std::true_type {};
}  // namespace detail

template <Presence P, Omit O, class T, class M>
constexpr Field<T, M, P, O> field(std::string_view key, M T::*member) {
  return {key, member};
}
template <class T, class M>
constexpr auto always(std::string_view key, M T::*member) {
  return field<Presence::required, Omit::never>(key, member);
}
template <class T, class M>
constexpr auto optional(std::string_view key, M T::*member) {
  static_assert(detail::is_optional<M>::value, "optional fields are std::optional members");
  return field<Presence::optional, Omit::never>(key, member);
}
template <class T, class M>
constexpr auto optional_default(std::string_view key, M T::*member) {
  static_assert(detail::is_optional<M>::value, "optional fields are std::optional members");
  return field<Presence::optional_default, Omit::never>(key, member);
}
template <class T, class M>
constexpr auto unless_absent(std::string_view key, M T::*member) {
  static_assert(detail::is_optional<M>::value, "optional fields are std::optional members");
  return field<Presence::optional_default, Omit::when_absent>(key, member);
}
template <class T, class M>
constexpr auto defaulted(std::string_view key, M T::*member) {
  return field<Presence::defaulted, Omit::never>(key, member);
}
template <class T, class M>
constexpr auto unless_empty(std::string_view key, M T::*member) {
  return field<Presence::defaulted, Omit::when_empty>(key, member);
}
template <class T>
constexpr auto unless_true(std::string_view key, bool T::*member) {
  return field<Presence::defaulted, Omit::unless_true>(key, member);
}
template <class T, class M>
constexpr auto unless_default(std::string_view key, M T::*member) {
  return field<Presence::defaulted, Omit::when_default>(key, member);
}

// --- Records.

// `name` appears in the messages: "struct {name}", "struct {name} with N elements";
// `kind` is "struct" for records and "struct variant" for the bodies of variants.
template <class T, class... F>
struct RecordForm {
  using type = T;
  static constexpr std::size_t size = sizeof...(F);
  std::string_view kind;
  std::string_view name;
  Unknown unknown;
  std::tuple<F...> fields;
  std::array<std::string_view, sizeof...(F)> keys;
};

namespace detail {
template <class... F>
struct first_owner {
  using type = void;
};
template <class F0, class... F>
struct first_owner<F0, F...> {
  using type = typename F0::owner_type;
};
}  // namespace detail

// record("Name", Strict, fields...) or record<T>("Name", Strict) for a record without fields.
template <class T = void, class... F>
constexpr auto record(std::string_view name, Unknown unknown, F... fields) {
  using R = std::conditional_t<std::is_void_v<T>, typename detail::first_owner<F...>::type, T>;
  static_assert(!std::is_void_v<R>, "a record without fields names its type: record<T>(...)");
  return RecordForm<R, F...>{"struct", name, unknown, std::tuple<F...>{fields...}, {fields.key...}};
}

// --- Enumerations.

template <std::size_t N>
struct Codes {
  std::array<std::string_view, N> codes;
};
template <class... S>
constexpr auto codes(S... names) {
  return Codes<sizeof...(S)>{{std::string_view(names)...}};
}

// --- Tagged variant records.

enum class CaseKind : std::uint8_t { unit, record, body };

struct NoBody {};

template <class Alt, CaseKind K, class Body = NoBody>
struct VariantCase {
  using alternative = Alt;
  static constexpr CaseKind kind = K;
  std::string_view tag;
  Body body;
};

// A variant without fields: {"state":"open"}.
template <class Alt>
constexpr VariantCase<Alt, CaseKind::unit> unit_variant(std::string_view tag) {
  return {tag, {}};
}
// A variant whose rest is a whole record with its own form (json_form<Alt>).
template <class Alt>
constexpr VariantCase<Alt, CaseKind::record> record_variant(std::string_view tag) {
  return {tag, {}};
}
// A variant with fields declared here; `name` as "Part::Payment" gives the
// messages "struct variant Part::Payment" and "... with N elements".
template <class Alt = void, class... F>
constexpr auto struct_variant(std::string_view tag, std::string_view name, Unknown unknown, F... fields) {
  auto body = record<Alt>(name, unknown, fields...);
  body.kind = "struct variant";
  using A = typename decltype(body)::type;
  return VariantCase<A, CaseKind::body, decltype(body)>{tag, body};
}

template <class T, class... C>
struct TaggedForm {
  using type = T;
  static constexpr std::size_t size = sizeof...(C);
  std::string_view name;  // "internally tagged enum {name}"
  std::string_view tag_key;
  std::tuple<C...> cases;
  std::array<std::string_view, sizeof...(C)> tags;
};

template <class T, class... C>
constexpr TaggedForm<T, C...> tagged(std::string_view name, std::string_view tag_key, C... cases) {
  return {name, tag_key, std::tuple<C...>{cases...}, {cases.tag...}};
}

// --- Finding the form of a type.

namespace detail {
template <class T>
concept has_form_hook = requires {
  record_form(FormOf<T>{});
};
template <class T>
concept has_codes_hook = requires {
  enum_codes(FormOf<T>{});
};

template <class T>
struct FormHolder {
  static constexpr auto value = [] {
    if constexpr (!std::is_same_v<std::remove_cv_t<decltype(json_form<T>)>, NotDeclared>) {
      return json_form<T>;
    } else if constexpr (has_form_hook<T>) {
      return record_form(FormOf<T>{});
    } else {
      return NotDeclared{};
    }
  }();
};
template <class T>
struct CodesHolder {
  static constexpr auto value = [] {
    if constexpr (!std::is_same_v<std::remove_cv_t<decltype(json_codes<T>)>, NotDeclared>) {
      return json_codes<T>;
    } else if constexpr (has_codes_hook<T>) {
      return enum_codes(FormOf<T>{});
    } else {
      return NotDeclared{};
    }
  }();
};

template <class X>
struct is_record_form : std::false_type {};
template <class T, class... F>
struct is_record_form<RecordForm<T, F...>> : std::true_type {};
template <class X>
struct is_tagged_form : std::false_type {};
template <class T, class... C>
struct is_tagged_form<TaggedForm<T, C...>> : std::true_type {};
}  // namespace detail

template <class T>
inline constexpr bool is_record =
    detail::is_record_form<std::remove_cv_t<decltype(detail::FormHolder<T>::value)>>::value;
template <class T>
inline constexpr bool is_tagged =
    detail::is_tagged_form<std::remove_cv_t<decltype(detail::FormHolder<T>::value)>>::value;
template <class T>
inline constexpr bool is_enumeration =
    std::is_enum_v<T> &&
    !std::is_same_v<std::remove_cv_t<decltype(detail::CodesHolder<T>::value)>, NotDeclared>;

}  // namespace moraven::records

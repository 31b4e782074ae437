#pragma once
// Small additions to the record-form vocabulary that several families use:
// a field combination the engine has no short name for, and a way to declare
// a record that repeats all keys of another one before its own.

#include <cstddef>
#include <string_view>
#include <tuple>

#include "records/json_form.hpp"

namespace moraven::records {

// Optional member that is left out when absent, while the array form still
// needs its element (null for absent).
template <class T, class M>
constexpr auto optional_left_out(std::string_view key, M T::*member) {
  static_assert(detail::is_optional<M>::value, "optional fields are std::optional members");
  return field<Presence::optional, Omit::when_absent>(key, member);
}

namespace detail {
template <class Derived, class T, class M, Presence P, Omit O>
constexpr Field<Derived, M, P, O> retarget(Field<T, M, P, O> f) {
  return {f.key, static_cast<M Derived::*>(f.member)};
}
}  // namespace detail

// The form of `Derived`, a struct that derives from `Base`: every field of
// Base's form in its order, then `own`. The keys come out flat in one object.
template <class Derived, class Base, class... Own>
constexpr auto extended_record(std::string_view name, Unknown unknown, Own... own) {
  constexpr auto base = json_form<Base>;
  return std::apply(
      [&](auto... base_fields) {
        return record<Derived>(name, unknown, detail::retarget<Derived>(base_fields)..., own...);
      },
      base.fields);
}

}  // namespace moraven::records

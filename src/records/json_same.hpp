#pragma once
// Whether two values write the same JSON text, told without writing them:
// records field by field through their declared form, lists and maps item
// by item, numbers of floating point by their bits (0.0 and -0.0 write
// differently), everything else by its own comparison. What a record
// leaves out of its form is not compared, since it is never written.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include "records/json_codec.hpp"

namespace moraven::records {

template <class T>
[[nodiscard]] bool same_json(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<std::uint64_t>(static_cast<double>(a)) == std::bit_cast<std::uint64_t>(static_cast<double>(b));
  } else if constexpr (detail::is_optional<T>::value) {
    return a.has_value() == b.has_value() && (!a.has_value() || same_json(*a, *b));
  } else if constexpr (detail::is_vector<T>::value) {
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return same_json(x, y); });
  } else if constexpr (detail::is_string_map<T>::value) {
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) {
      return x.first == y.first && same_json(x.second, y.second);
    });
  } else if constexpr (is_record<T>) {
    return std::apply([&](const auto&... field) { return (same_json(a.*(field.member), b.*(field.member)) && ...); },
                      detail::TopForm<T>::get().fields);
  } else {
    static_assert(std::is_same_v<T, std::string> || std::is_integral_v<T> || std::is_enum_v<T>,
                  "same_json compares texts, integers, flags, enumerations and what is made of them");
    return a == b;
  }
}

}  // namespace moraven::records

#pragma once
// Cent arithmetic of the tax rules: sums and differences are checked and
// held at the 64-bit limits instead of wrapping, and magnitudes are taken
// without overflowing at the most negative value.

#include <cstdint>
#include <limits>

#include "records/money.hpp"

namespace moraven::tax {

inline std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
  return records::add_cents(a, b).value_or(b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                 : std::numeric_limits<std::int64_t>::min());
}

inline std::int64_t sub_saturating(std::int64_t a, std::int64_t b) {
  return records::sub_cents(a, b).value_or(b < 0 ? std::numeric_limits<std::int64_t>::max()
                                                 : std::numeric_limits<std::int64_t>::min());
}

inline std::uint64_t magnitude(std::int64_t value) {
  return value < 0 ? static_cast<std::uint64_t>(-(value + 1)) + 1u : static_cast<std::uint64_t>(value);
}

}  // namespace moraven::tax

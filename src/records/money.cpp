/*
 * Does arithmetic on amounts counted in whole cents. Rounding takes a double and saturates at the
 * 64-bit limits; splitting and prorating work in 128 bits and place the rounding rest so that the
 * parts add up. The small helpers return nullopt when a result does not fit.
 */
#include "records/money.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace moraven::records {

namespace {

constexpr double kTwo63 = 9223372036854775808.0;

std::int64_t saturate(double r) noexcept {
  if (std::isnan(r)) return 0;
  // 2^63 is exact as a double, whereas the largest int64 is not, hence >= here and plain < at the
  // lower limit.
  if (r >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (r < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::int64_t clamp128(__int128 v) noexcept {
  if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// n / d rounded to the nearest integer, halves away from zero (d != 0).
__int128 divide_rounded(__int128 n, __int128 d) noexcept {
  __int128 q = n / d;
  __int128 r = n % d;
  if (r < 0) r = -r;
  const __int128 ad = d < 0 ? -d : d;
  // Example: -7 / 2 gives q = -3 and r = 1 once its sign is dropped; 2 * 1 >= 2 and the signs
  // differ, so q becomes -4.
  if (2 * r >= ad) q += ((n < 0) != (d < 0)) ? -1 : 1;
  return q;
}

}  // namespace

std::int64_t round_to_cents(double value) noexcept {
  if (std::isnan(value)) return 0;
  const double a = std::fabs(value);
  if (a < 1e14) {
    // 28.499999999999996 is within the tolerance of a half, so it takes the text path, becomes
    // 28.5 there and rounds to 29; 28.3 returns at once with 28.
    const double distance = std::fabs(a - std::trunc(a) - 0.5);
    const double tolerance = 1e-12 * (a > 1 ? a : 1.0);
    if (distance > tolerance) return saturate(std::round(value));
  }
  // Near a half, or very large: go through the text with 14 decimals, which
  // removes the representation error of values such as 28.499999999999996.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed, 14);
  double parsed = value;
  if (res.ec == std::errc{}) {
    double back = 0;
    const auto r2 = std::from_chars(buf, res.ptr, back);
    if (r2.ec == std::errc{} && r2.ptr == res.ptr) parsed = back;
  }
  return saturate(std::round(parsed));
}

std::vector<std::int64_t> allocate_cents_proportionally(std::int64_t total,
                                                        std::span<const std::int64_t> weights) {
  std::vector<std::int64_t> shares;
  if (weights.empty()) return shares;
  __int128 sum = 0;
  std::size_t rest_at = 0;
  unsigned __int128 largest = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    sum += weights[i];
    const __int128 w = weights[i];
    const auto magnitude = static_cast<unsigned __int128>(w < 0 ? -w : w);
    // Strictly greater, so the first of equally large weights takes the rest; with all weights
    // zero that is index 0.
    if (magnitude > largest) {
      largest = magnitude;
      rest_at = i;
    }
  }
  shares.reserve(weights.size());
  __int128 given = 0;
  const double t = static_cast<double>(total);
  const double s = static_cast<double>(sum);
  for (const std::int64_t w : weights) {
    const std::int64_t share = sum == 0 ? 0 : round_to_cents(static_cast<double>(w) * t / s);
    shares.push_back(share);
    given += share;
  }
  // 100 over the weights 1, 1, 1 gives 33 each; the missing cent goes to the first, making it 34.
  shares[rest_at] = clamp128(static_cast<__int128>(shares[rest_at]) + (static_cast<__int128>(total) - given));
  return shares;
}

std::int64_t prorate_cents(std::int64_t amount_cents, std::int64_t whole, std::int64_t from,
                           std::int64_t to) noexcept {
  if (whole == 0) return 0;
  const __int128 d = amount_cents;
  // Slices that share a border add up, as each is a difference of rounded positions: 100 over a
  // whole of 3 gives 33, 34 and 33, since 200 / 3 rounds to 67.
  const __int128 upper = divide_rounded(d * to, whole);
  const __int128 lower = divide_rounded(d * from, whole);
  return clamp128(upper - lower);
}

std::optional<std::int64_t> add_cents(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<std::int64_t> sub_cents(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<std::int64_t> mul_cents(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<std::int64_t> neg_cents(std::int64_t a) noexcept {
  // The smallest int64 has no positive counterpart.
  if (a == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -a;
}

std::optional<std::int64_t> sum_cents(std::span<const std::int64_t> values) noexcept {
  std::int64_t total = 0;
  for (const std::int64_t v : values) {
    // An overflow on the way fails even if a later value would bring the total back into range. An
    // empty span gives 0.
    if (__builtin_add_overflow(total, v, &total)) return std::nullopt;
  }
  return total;
}

}  // namespace moraven::records

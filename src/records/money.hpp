#pragma once
// Money: signed 64-bit cents, checked arithmetic, and the one conversion of a
// scaled decimal amount to cents.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace moraven::records {

// `value` is already scaled (euros × 100, or a quotient of cents). The nearest
// integer, halves away from zero, with representation error at a half removed
// (0.285 × 100 gives 29); NaN gives 0, out-of-range values saturate.
[[nodiscard]] std::int64_t round_to_cents(double value) noexcept;

// One share per weight, in order, adding up to `total` exactly (when the list
// is not empty); the rest goes to the weight of the largest magnitude.
[[nodiscard]] std::vector<std::int64_t> allocate_cents_proportionally(std::int64_t total,
                                                                      std::span<const std::int64_t> weights);

// The cents of [from, to] of a whole of `whole` cents when `amount_cents` is
// spread over it: R(d·to/W) − R(d·from/W) with exact 128-bit products, so the
// parts of consecutive ranges add up to `amount_cents`. A whole of 0 gives 0.
[[nodiscard]] std::int64_t prorate_cents(std::int64_t amount_cents, std::int64_t whole, std::int64_t from,
                                         std::int64_t to) noexcept;

// Checked cent arithmetic: nothing on overflow.
[[nodiscard]] std::optional<std::int64_t> add_cents(std::int64_t a, std::int64_t b) noexcept;
[[nodiscard]] std::optional<std::int64_t> sub_cents(std::int64_t a, std::int64_t b) noexcept;
[[nodiscard]] std::optional<std::int64_t> mul_cents(std::int64_t a, std::int64_t b) noexcept;
[[nodiscard]] std::optional<std::int64_t> neg_cents(std::int64_t a) noexcept;
[[nodiscard]] std::optional<std::int64_t> sum_cents(std::span<const std::int64_t> values) noexcept;

}  // namespace moraven::records

#pragma once
// Failures are values: a Result carries either the value or the user-facing
// text of the failure, already translated where it was produced.

#include <expected>
#include <string>
#include <utility>

namespace moraven {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

// Builds the failure side of a Result: `return fail(text);`
inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace moraven

// Propagates a failure in one line. TRY(expr) evaluates to the value of a
// Result (nothing for a Status); on failure it returns the failure from the
// enclosing function.
#define MORAVEN_CONCAT_INNER(a, b) a##b
#define MORAVEN_CONCAT(a, b) MORAVEN_CONCAT_INNER(a, b)
#define TRY(expr)                                                                 \
  ({                                                                              \
    auto&& MORAVEN_CONCAT(try_result_, __LINE__) = (expr);                       \
    if (!MORAVEN_CONCAT(try_result_, __LINE__))                                   \
      return ::std::unexpected(std::move(MORAVEN_CONCAT(try_result_, __LINE__)).error()); \
    std::move(MORAVEN_CONCAT(try_result_, __LINE__)).value();                    \
  })

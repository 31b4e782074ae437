#pragma once
// Guard for loops that follow the next-page tokens of a remote service (cloud
// change feeds and listings, mail import): a server that never stops, or
// that sends a page again, ends the loop with a message instead of running on.

#include <string>
#include <string_view>
#include <unordered_set>

#include "core/result.hpp"

namespace moraven::diagnostics {

struct PagingState {
  std::string provider;  // the service's display name, for the messages
  std::unordered_set<std::string> seen;
};

inline constexpr std::size_t max_pages = 1000;

// Nothing when the page may be fetched; records the token.
[[nodiscard]] Status guard_next_page(PagingState& state, std::string_view token);

}  // namespace moraven::diagnostics

#pragma once
// Building shell command lines in tests that start the programs.

#include <string>
#include <string_view>

namespace moraven::testing {

// The text as one single-quoted shell word.
inline std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace moraven::testing

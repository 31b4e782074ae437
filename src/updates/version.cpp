/*
 * Reads and orders versions under two separate rules. parse_version cuts the build metadata off
 * first, then the pre-release part, and needs exactly three numbers in what remains; compare
 * orders the results field by field. compare_versions does not use that path: it reads three plain
 * numbers from both texts and answers whether the candidate is greater. Text that does not fit
 * gives no value in the first case and false in the second.
 */
#include "updates/version.hpp"

#include <array>
#include <charconv>

namespace moraven::updates {
namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// "0" is read but "01" is not, and a number beyond 64 bits, such as 18446744073709551616, is
// refused by from_chars.
std::optional<std::uint64_t> numeric_part(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Returns at least one part and keeps empty ones: "a..b" gives "a", "" and "b". The callers refuse
// the empty parts.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule) {
  std::vector<std::string> out;
  for (auto part : split(s, '.')) {
    if (part.empty()) return std::nullopt;
    for (char c : part)
      if (!is_ident_char(c)) return std::nullopt;
    // Only pre-release identifiers follow this rule: "2.0.0-01" is refused, while "2.0.0+01" is
    // read.
    if (numeric_rule && is_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    out.emplace_back(part);
  }
  return out;
}

int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = is_digits(a[i]), bn = is_digits(b[i]);
    if (an && bn) {
      // Pre-release digits carry no leading zeros, so the longer text is the larger number: "2"
      // sorts before "11". Comparing text also leaves no size at which an identifier could
      // overflow.
      if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
      if (int c = a[i].compare(b[i]); c != 0) return c < 0 ? -1 : 1;
    } else if (an != bn) {
      return an ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
    } else if (int c = a[i].compare(b[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  // With equal beginnings the shorter list sorts first: "alpha" before "alpha.1".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += parts[i];
  }
  return out;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // The plus is looked for before the dash, because build metadata may hold dashes: in "2.0.0+a-b"
  // there is no pre-release part.
  auto plus = text.find('+');
  std::string_view head = text.substr(0, plus);
  if (plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
  }
  // Only the first dash separates; in "2.0.0-a-b" the pre-release identifier is "a-b".
  auto dash = head.find('-');
  std::string_view core = head.substr(0, dash);
  if (dash != std::string_view::npos) {
    auto pre = identifiers(head.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
  }
  auto numbers = split(core, '.');
  if (numbers.size() != 3) return std::nullopt;
  auto major = numeric_part(numbers[0]), minor = numeric_part(numbers[1]), patch = numeric_part(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string normal_form(const Version& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) out += "-" + joined(v.pre);
  if (!v.build.empty()) out += "+" + joined(v.build);
  return out;
}

int compare(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release stands above its own pre-releases: 2.0.0 is greater than 2.0.0-rc.1. For build
  // metadata below the sign is the other way round.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_identifiers(a.build, b.build);
}

namespace {
// Looser than numeric_part: leading zeros pass, so "02.1.0" reads as 2, 1, 0. One plus is removed
// per part; a second one fails the digit test.
std::optional<std::array<std::uint64_t, 3>> store_numbers(std::string_view text) {
  auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  std::array<std::uint64_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    std::string_view p = parts[i];
    if (!p.empty() && p[0] == '+') p.remove_prefix(1);
    if (!is_digits(p)) return std::nullopt;
    auto [end, error] = std::from_chars(p.data(), p.data() + p.size(), out[i]);
    if (error != std::errc{} || end != p.data() + p.size()) return std::nullopt;
  }
  return out;
}
}  // namespace

bool compare_versions(std::string_view program, std::string_view candidate) {
  auto have = store_numbers(program), offered = store_numbers(candidate);
  if (!have || !offered) return false;
  // Arrays compare from the first element on, as numbers, so 10.0.0 is newer than 2.0.0. Equal
  // versions give false.
  return *offered > *have;
}

}  // namespace moraven::updates

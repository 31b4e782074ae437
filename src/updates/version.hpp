#pragma once
// Semantic versions of the program and of the update feed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moraven::updates {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, empty when none
  std::vector<std::string> build;  // build metadata identifiers, empty when none
};

// None when the text is not a semantic version (no "v", no white space).
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);
// major.minor.patch[-pre][+build]
[[nodiscard]] std::string normal_form(const Version& version);
// Negative, zero or positive; build metadata orders last (none sorts first).
[[nodiscard]] int compare(const Version& a, const Version& b);

// The store's version rule: three unsigned decimal parts (each may carry one
// leading "+"); true when `candidate` is newer than `program`.
[[nodiscard]] bool compare_versions(std::string_view program, std::string_view candidate);

}  // namespace moraven::updates

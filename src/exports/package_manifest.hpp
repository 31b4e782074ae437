#pragma once
// "manifest.json" of the accounting package: what the package holds, each
// file with its SHA-256, the period, the format and what the package is not.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "accounting/period_review_record.hpp"
#include "records/json.hpp"

namespace moraven::exports {

inline constexpr int kPackageFormatVersion = 51;

struct PackageFileEntry {
  std::uint64_t bytes = 0;  // uncompressed
  std::string kind;         // the generated file's kind, "original" or "pdf-copy"
  std::string path;
  std::optional<std::string> receiptId;
  std::string sha256;
};

// The manifest text: pretty, keys sorted at every level, the files sorted by
// path. `created_at` is the time of writing.
std::string package_manifest_text(const accounting::PeriodReview& review, std::vector<PackageFileEntry> files,
                                  const std::string& created_at);

}  // namespace moraven::exports

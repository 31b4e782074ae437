#pragma once
// ZIP archives of camt documents, as banks hand out a longer period: every
// XML file is read into one statement, within limits on entries and
// decompressed bytes, and a transaction that an earlier file of the archive
// already held (overlapping periods) is kept once.

#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "statement_files/statement.hpp"

namespace moraven::statement_files {

inline constexpr std::uint64_t kMaxArchiveEntries = 100;
inline constexpr std::uint64_t kMaxArchiveEntryBytes = 10485760;
inline constexpr std::uint64_t kMaxArchiveBytes = 52428800;

[[nodiscard]] Status parse_camt_archive(std::string_view bytes, ParsedStatement& statement);

}  // namespace moraven::statement_files

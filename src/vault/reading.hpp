#pragma once
// Reading what other devices wrote into a vault: every entry is classified,
// size-checked, format-checked and validated before anything of it is kept.
// A bad entry is set aside with its message; the good ones still go through.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "records/json_value.hpp"
#include "vault/events.hpp"
#include "vault/layout.hpp"

namespace moraven::vault {

struct VaultEntry {
  std::string path;
  std::string bytes;
};

// An entry that could not be taken over, and why.
struct EntryProblem {
  std::string path;
  std::string message;
  bool update_required = false;
};

struct VerifiedVault {
  std::optional<std::string> vault_id;
  // Per kind: event id to the event's object, in byte order of the ids.
  std::array<std::map<std::string, records::Value>, 7> events;
  std::map<std::string, std::string> originals;
  std::vector<EntryProblem> problems;
  // The paths that were read and kept (the others are in `problems`).
  std::vector<std::string> accepted_paths;

  std::map<std::string, records::Value>& of(EventKind kind) { return events[static_cast<std::size_t>(kind)]; }
  const std::map<std::string, records::Value>& of(EventKind kind) const {
    return events[static_cast<std::size_t>(kind)];
  }
  std::size_t event_count() const;
};

inline constexpr std::size_t kMaxEntriesPerRead = 100'000;
inline constexpr std::uint64_t kMaxBytesPerRead = 512ull * 1024 * 1024;
inline constexpr std::size_t kMaxVaultEntries = 500'000;

// Reads one entry into the vault being built.
[[nodiscard]] Status read_vault_entry(const VaultEntryClass& entry, const std::string& path, std::string bytes,
                                      VerifiedVault& vault);

// Reads a batch. Count and total size refuse the batch as a whole; any other
// failure sets the one entry aside as a problem.
[[nodiscard]] Result<VerifiedVault> verify_vault_entries(std::vector<VaultEntry> entries);

[[nodiscard]] Status check_vault_growth(std::size_t entries_after_pass);

// The validators of the kinds, against the id the file name gives.
[[nodiscard]] Status validate_event(EventKind kind, const records::Value& event, std::string_view expected_id);

}  // namespace moraven::vault

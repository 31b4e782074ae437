#pragma once
// Reading what other devices wrote into a vault: every entry is classified,
// size-checked, format-checked and validated before anything of it is kept.
// A bad entry is set aside with its message; the good ones still go through.

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "records/json_value.hpp"
#include "records/receipt.hpp"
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
  // For a receipt event: the receipt it belongs to, when its file reads that far.
  std::optional<std::string> receipt_id;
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

// Reads one entry into the vault being built. Only an original's bytes are
// taken from `bytes`; every other entry leaves them as they were.
[[nodiscard]] Status read_vault_entry(const VaultEntryClass& entry, const std::string& path, std::string&& bytes,
                                      VerifiedVault& vault);

// Reads a batch. Count and total size refuse the batch as a whole; any other
// failure sets the one entry aside as a problem.
[[nodiscard]] Result<VerifiedVault> verify_vault_entries(std::vector<VaultEntry> entries);

// An entry is set aside only while nothing kept depends on it: a kept
// receipt event of the same receipt, one naming it as a parent, or one whose
// deletion group names its receipt or its version. Answers the first set-aside
// entry something depends on (of a receipt event whose file does not name its
// receipt, only the links by its event id count).
std::optional<std::size_t> first_depended_on(const VerifiedVault& vault, const std::vector<EntryProblem>& problems);

[[nodiscard]] Status check_vault_growth(std::size_t entries_after_pass);

// The receipts module's rules for a receipt, installed at start-up (the
// receipts module builds on the vault): every version another device wrote
// must pass them before it is kept.
using ReceiptValidator = std::function<Status(const records::Receipt&)>;
void set_receipt_validator(ReceiptValidator validate);

// The validators of the kinds, against the id the file name gives.
[[nodiscard]] Status validate_event(EventKind kind, const records::Value& event, std::string_view expected_id);

}  // namespace moraven::vault

// Feeds arbitrary vault entries to the reading of a vault and applies what
// passes to a workspace. The input is a list of entries separated by a line
// "--entry--"; an entry is its vault path, a line break and its bytes.
// Nothing may crash; every refused entry is set aside with a message.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "storage/storage.hpp"
#include "vault/apply.hpp"
#include "vault/layout.hpp"
#include "vault/reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  std::vector<vault::VaultEntry> entries;
  for (std::string_view part : fuzz::parts_of(fuzz::text_of(data, size), "\n--entry--\n", 64)) {
    const auto [path, bytes] = [&] {
      auto at = part.find('\n');
      if (at == std::string_view::npos) return std::pair{part, std::string_view()};
      return std::pair{part.substr(0, at), part.substr(at + 1)};
    }();
    (void)vault::classify_vault_path(path);
    entries.push_back({std::string(path), std::string(bytes)});
  }
  auto verified = vault::verify_vault_entries(std::move(entries));
  if (!verified) {
    if (verified.error().empty()) std::abort();
    return 0;
  }
  for (const auto& problem : verified->problems)
    if (problem.message.empty()) std::abort();
  if (verified->event_count() == 0 && verified->originals.empty()) return 0;
  static fuzz::ReusedWorkspace workspaces(200);
  auto& workspace = workspaces.next();
  auto guard = workspace.storage().write_workspace();
  auto merged = vault::apply_vault_to_database(workspace.storage(), guard.root(), *verified);
  if (!merged && merged.error().empty()) std::abort();
  return 0;
}

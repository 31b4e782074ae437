#include "bank_fetch/auto_fetch.hpp"

#include <map>

#include "bank_fetch/connections.hpp"
#include "bank_fetch/registries.hpp"
#include "bank_statements/account_overview.hpp"
#include "bank_statements/bank_events.hpp"
#include "bank_statements/bank_links.hpp"
#include "i18n/translate.hpp"

namespace moraven::bank_fetch {

namespace {

using records::Connection;

struct KnownAccount {
  std::string name;
  bool closed = false;
};

Result<std::map<std::string, KnownAccount>> known_accounts(storage::Storage& storage) {
  auto guard = TRY(storage.lock_workspace_connection());
  TRY(bank_statements::refresh_trashed_bank_links(guard.connection()));
  std::map<std::string, KnownAccount> known;
  for (const auto& account : TRY(bank_statements::bank_line_counts(guard.connection())))
    known[account.id] = {account.name, account.closed};
  return known;
}

// The stored connections whose bank account was removed.
Result<std::vector<std::string>> removed_accounts(storage::Storage& storage, const records::Connections& all) {
  auto guard = TRY(storage.lock_workspace_connection());
  std::vector<std::string> removed;
  for (const auto& [id, connection] : all) {
    const auto account = TRY(bank_statements::load_bank_account(guard.connection(), id));
    if (account && account->removed) removed.push_back(id);
  }
  return removed;
}

bool is_question(const records::BankStep& step) { return !std::holds_alternative<records::DoneStep>(step); }

}  // namespace

Result<records::AutoFetchOutcome> auto_fetch_bank_lines(bool qonto, bool paypal, const FetchContext& context) {
  const auto known = TRY(known_accounts(context.storage));
  for (const auto& id : TRY(removed_accounts(context.storage, TRY(load_bank_connections()))))
    TRY(disconnect_account(id));
  const auto now = std::chrono::system_clock::now();
  records::AutoFetchOutcome outcome;
  const auto snapshot = TRY(load_bank_connections());
  const auto missing = i18n::translate("core-receipts.bankConnectionMissing");
  for (const auto& [account_id, before] : snapshot) {
    const auto current = TRY(load_bank_connections());
    const auto account = known.find(account_id);
    const auto found = current.find(account_id);
    if (account == known.end() || account->second.closed || found == current.end()) continue;
    const auto connection = found->second;
    if (has_parked_dialog(account_id, connection)) continue;
    if (!auto_fetch_allowed(connection, qonto, paypal, now)) continue;
    auto registration = begin_bank_fetch(account_id, &connection);
    if (!registration) continue;
    auto step = fetch_connection_lines(account_id, context);
    if (step) {
      if (is_question(*step)) {
        drop_parked_dialog(account_id);
        TRY(mark_release_wanted(connection));
        ++outcome.asked;
      } else {
        outcome.added += std::get<records::DoneStep>(*step).imported.added;
      }
      continue;
    }
    if (step.error() == missing) continue;
    const auto after = TRY(load_bank_connections());
    const auto* was = fints_access(before);
    if (was != nullptr && was->refusedAt) {
      const auto now_found = after.find(account_id);
      const auto* now_access = now_found == after.end() ? nullptr : fints_access(now_found->second);
      if (now_access == nullptr || now_access->refusedAt != was->refusedAt) TRY(forget_bank_login(account_id));
    }
    const auto gone = TRY(load_bank_connections());
    if (gone.contains(account_id)) continue;
    std::vector<std::string> names;
    for (const auto& [other_id, other] : snapshot) {
      if (gone.contains(other_id)) continue;
      const bool same = other_id == account_id ||
                        (was != nullptr && fints_access(other) && records::same_login(*fints_access(other), *was));
      if (!same) continue;
      if (const auto name = known.find(other_id); name != known.end()) names.push_back(name->second.name);
    }
    if (names.empty()) continue;
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
    outcome.refused.push_back(
        i18n::translate("core-receipts.bankAutoFetchRefused", {{"account", joined}, {"message", step.error()}}));
  }
  return outcome;
}

}  // namespace moraven::bank_fetch

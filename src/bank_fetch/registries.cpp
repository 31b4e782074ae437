/*
 * Lets one online fetch at a time run per account and per FinTS login, and keeps dialogs between
 * the calls that need them. A begin function reserves the keys and returns a FetchRegistration
 * whose lifetime is the reservation, so the caller must hold it for the whole fetch. Parking moves
 * a dialog in and taking moves it out, so two callers cannot continue the same one.
 */
#include "bank_fetch/registries.hpp"

#include <map>
#include <mutex>
#include <set>

#include "bank_fetch/connections.hpp"
#include "i18n/translate.hpp"

namespace moraven::bank_fetch {

namespace {

struct Running {
  std::mutex mutex;
  std::set<std::string> keys;
};
Running& running() {
  static Running registry;
  return registry;
}

struct Parked {
  std::mutex mutex;
  std::map<std::string, fints::FintsDialog> dialogs;
};
Parked& parked() {
  static Parked registry;
  return registry;
}

}  // namespace

std::string login_key(const records::Access& access) {
  std::string key = access.url;
  key.push_back('\0');
  key += access.bankCode;
  key.push_back('\0');
  key += access.user;
  return key;
}

FetchRegistration::~FetchRegistration() {
  // A moved-from registration has no keys and must leave before the lock: the temporary in
  // begin_bank_fetch dies while that function still holds this non-recursive mutex.
  if (keys_.empty()) return;
  std::lock_guard hold(running().mutex);
  for (const auto& key : keys_) running().keys.erase(key);
}

Result<FetchRegistration> begin_bank_fetch(const std::string& account_id, const records::Connection* connection) {
  std::vector<std::string> keys{account_id};
  if (connection != nullptr)
    if (const auto* access = fints_access(*connection)) keys.push_back(login_key(*access));
  // One lock spans check and insertion, so two fetches cannot both find a key free. All keys are
  // checked before the first goes in, so a refusal leaves nothing behind.
  std::lock_guard hold(running().mutex);
  for (const auto& key : keys)
    if (running().keys.contains(key)) return fail(i18n::translate("core-receipts.bankFetchRunning"));
  running().keys.insert(keys.begin(), keys.end());
  return FetchRegistration(std::move(keys));
}

Result<FetchRegistration> begin_account_fetch(const std::string& account_id) {
  const auto connections = TRY(load_bank_connections());
  const auto found = connections.find(account_id);
  return begin_bank_fetch(account_id, found == connections.end() ? nullptr : &found->second);
}

std::optional<fints::FintsDialog> take_parked_dialog(const std::string& account_id) {
  std::lock_guard hold(parked().mutex);
  const auto found = parked().dialogs.find(account_id);
  if (found == parked().dialogs.end()) return std::nullopt;
  auto dialog = std::move(found->second);
  parked().dialogs.erase(found);
  return dialog;
}

void park_dialog(const std::string& account_id, fints::FintsDialog dialog) {
  std::lock_guard hold(parked().mutex);
  parked().dialogs.insert_or_assign(account_id, std::move(dialog));
}

// The taken dialog is destroyed here, after take_parked_dialog has released the mutex.
void drop_parked_dialog(const std::string& account_id) { (void)take_parked_dialog(account_id); }

bool has_parked_dialog(const std::string& account_id, const records::Connection& connection) {
  const auto* access = fints_access(connection);
  std::lock_guard hold(parked().mutex);
  // The map is keyed by account id, so a login parked under another account is found only by
  // walking the entries.
  for (const auto& [id, dialog] : parked().dialogs) {
    if (id == account_id) return true;
    if (access != nullptr && records::same_login(dialog.access, *access)) return true;
  }
  return false;
}

}  // namespace moraven::bank_fetch

#include "bank_fetch/connections.hpp"

#include <algorithm>
#include <mutex>

#include "i18n/translate.hpp"
#include "outbox/events.hpp"
#include "storage/credential_store.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::bank_fetch {

namespace {

using records::Access;
using records::Connection;
using records::Connections;

std::mutex& connections_lock() {
  static std::mutex lock;
  return lock;
}

std::string subject() { return i18n::translate("core-receipts.bankConnectionsUnreadable"); }

// Load, change, save under the lock; nothing is written when `change` fails.
template <class Change>
auto under_lock(Change change) -> decltype(change(std::declval<Connections&>())) {
  std::lock_guard hold(connections_lock());
  auto connections = TRY(load_bank_connections());
  auto result = change(connections);
  if (!result) return result;
  TRY(save_bank_connections(connections));
  return result;
}

Access* access_of(Connections& connections, const std::string& account_id) {
  const auto found = connections.find(account_id);
  return found == connections.end() ? nullptr : fints_access(found->second);
}

template <class Visit>
void for_login(Connections& connections, const Access& login, Visit visit) {
  for (auto& [id, connection] : connections)
    if (auto* access = fints_access(connection); access && records::same_login(*access, login)) visit(id, *access);
}

bool long_enough_ago(const std::optional<std::string>& at, std::chrono::system_clock::time_point now) {
  if (!at) return true;
  const auto millis = outbox::parse_rfc3339_millis(*at);
  if (!millis) return true;
  const auto now_millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return now_millis - *millis >= 21600LL * 1000;
}

bool plain_credential(std::string_view text) {
  return !text.empty() && text.size() <= 200 && !tax::has_space_or_control(text);
}

}  // namespace

const Access* fints_access(const Connection& connection) { return std::get_if<Access>(&connection); }
Access* fints_access(Connection& connection) { return std::get_if<Access>(&connection); }

const std::optional<std::string>& covered_from(const Connection& connection) {
  return std::visit([](const auto& c) -> const std::optional<std::string>& { return c.coveredFrom; },
                    static_cast<const Connection::variant&>(connection));
}

Result<Connections> load_bank_connections() {
  auto stored = TRY(storage::load_credential_json<Connections>(std::string(kConnectionsService),
                                                                std::string(kConnectionsAccount), subject()));
  return stored ? std::move(*stored) : Connections{};
}

Status save_bank_connections(const Connections& connections) {
  if (connections.empty())
    return storage::delete_credential(std::string(kConnectionsService), std::string(kConnectionsAccount));
  return storage::store_credential_json(std::string(kConnectionsService), std::string(kConnectionsAccount),
                                       connections, subject());
}

Status put_bank_connection(const std::string& account_id, const Connection& connection) {
  return under_lock([&](Connections& all) -> Status {
    all.insert_or_assign(account_id, connection);
    return {};
  });
}

Status remove_bank_connection(const std::string& account_id) {
  return under_lock([&](Connections& all) -> Status {
    all.erase(account_id);
    return {};
  });
}

Status copy_bank_login(const std::string& from, const std::vector<std::string>& account_ids) {
  std::lock_guard hold(connections_lock());
  auto all = TRY(load_bank_connections());
  Status answer;
  const auto found = all.find(from);
  const auto* source = found == all.end() ? nullptr : fints_access(found->second);
  if (source == nullptr) {
    answer = fail(i18n::translate("core-receipts.bankConnectionMissing"));
  } else {
    const Access copy_from = *source;
    for (const auto& id : account_ids) {
      Access copy = copy_from;
      copy.fetchedAt.reset();
      copy.coveredFrom.reset();
      all.insert_or_assign(id, Connection(std::move(copy)));
    }
  }
  TRY(save_bank_connections(all));
  return answer;
}

Result<bool> store_tan_medium(const std::string& account_id, const std::string& name) {
  return under_lock([&](Connections& all) -> Result<bool> {
    auto* access = access_of(all, account_id);
    if (access == nullptr) return false;
    access->medium = name;
    return true;
  });
}

Result<bool> store_tan_method(const std::string& account_id, const std::string& function) {
  return under_lock([&](Connections& all) -> Result<bool> {
    auto* access = access_of(all, account_id);
    if (access == nullptr) return false;
    access->method = function;
    access->medium.reset();
    return true;
  });
}

Result<bool> clear_tan_method(const std::string& account_id) {
  return under_lock([&](Connections& all) -> Result<bool> {
    auto* access = access_of(all, account_id);
    if (access == nullptr) return false;
    access->method.reset();
    access->medium.reset();
    return true;
  });
}

Result<bool> update_stored_access(const std::string& account_id, const Access& access, bool completed) {
  return under_lock([&](Connections& all) -> Result<bool> {
    auto* stored = access_of(all, account_id);
    if (stored == nullptr) return false;
    *stored = access;
    stored->proven = access.proven || completed;
    if (completed) {
      stored->fetchedAt = outbox::utc_now_text();
      for_login(all, access, [&](const std::string&, Access& other) {
        other.pin = access.pin;
        other.releaseWanted = false;
        other.refusedAt.reset();
      });
    }
    return true;
  });
}

Status mark_release_wanted(const Connection& connection) {
  const auto* login = fints_access(connection);
  if (login == nullptr) return {};
  const Access copy = *login;
  return under_lock([&](Connections& all) -> Status {
    for_login(all, copy, [](const std::string&, Access& other) { other.releaseWanted = true; });
    return {};
  });
}

Status extend_covered_from(const std::string& account_id, const std::string& fetch_from,
                           const std::string& start_date) {
  return under_lock([&](Connections& all) -> Status {
    const auto found = all.find(account_id);
    if (found == all.end()) return {};
    std::visit(
        [&](auto& connection) {
          auto& covered = connection.coveredFrom;
          covered = !covered ? start_date : std::min(fetch_from, *covered);
        },
        static_cast<Connection::variant&>(found->second));
    return {};
  });
}

Status set_login_refused_at(const std::string& account_id, const std::string& time) {
  return under_lock([&](Connections& all) -> Status {
    const auto* login = access_of(all, account_id);
    if (login == nullptr) return {};
    const Access copy = *login;
    for_login(all, copy, [&](const std::string&, Access& other) {
      if (other.proven) other.refusedAt = time;
    });
    return {};
  });
}

Status mark_login_refused(const std::string& account_id) {
  return set_login_refused_at(account_id, outbox::utc_now_text());
}

Result<std::vector<std::string>> remove_login_connections(const std::string& account_id) {
  return under_lock([&](Connections& all) -> Result<std::vector<std::string>> {
    const auto* login = access_of(all, account_id);
    if (login == nullptr) return std::vector<std::string>{account_id};
    const Access copy = *login;
    std::vector<std::string> removed;
    for_login(all, copy, [&](const std::string& id, Access&) { removed.push_back(id); });
    for (const auto& id : removed) all.erase(id);
    return removed;
  });
}

bool auto_fetch_allowed(const Connection& connection, bool qonto_allowed, bool paypal_allowed,
                        std::chrono::system_clock::time_point now) {
  if (std::holds_alternative<records::QontoConnection>(connection)) return qonto_allowed;
  if (std::holds_alternative<records::PaypalConnection>(connection)) return paypal_allowed;
  const auto& access = std::get<Access>(connection);
  if (!access.proven || access.releaseWanted) return false;
  if (!long_enough_ago(access.fetchedAt, now)) return false;
  return long_enough_ago(access.refusedAt, now);
}

bool check_paypal_credentials(std::string_view client_id, std::string_view secret) {
  return plain_credential(client_id) && plain_credential(secret);
}

}  // namespace moraven::bank_fetch

// The online banking commands: the bank directory, the stored connections
// and what they are, connecting an account over FinTS, PayPal or Qonto,
// fetching its lines (one account, or every one that is due), the answers
// to the bank's questions (a TAN, a TAN method, a TAN medium) and giving a
// login to further accounts. A fetch waits for the network; it runs on the
// blocking pool like the database work it ends in.

#include <algorithm>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "bank_fetch/access_draft.hpp"
#include "bank_fetch/auto_fetch.hpp"
#include "bank_fetch/connections.hpp"
#include "bank_fetch/directory.hpp"
#include "bank_fetch/fetch.hpp"
#include "bank_fetch/registries.hpp"
#include "bank_fetch/services.hpp"
#include "fints/flow.hpp"
#include "fints/latin1.hpp"
#include "i18n/translate.hpp"
#include "qonto/client.hpp"
#include "storage/storage.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::bank_fetch {

namespace {

using app::Call;
using app::Reply;
using records::BankStep;

FetchContext context_of(Call& call, storage::Storage& storage) {
  const auto log = call.app().states().get<diagnostics::Diagnostics>();
  return {storage, log.get()};
}

Reply connections(Call&) {
  const auto all = TRY(load_bank_connections());
  records::BankConnectionsOverview overview;
  for (const auto& [id, connection] : all) {
    overview.accounts[id] = static_cast<records::ConnectionKind>(connection.index());
    if (const auto* access = fints_access(connection); access && access->releaseWanted)
      overview.releases.push_back(id);
  }
  if (fints_product_id()) {
    overview.fints = true;
    overview.bridge = records::BankBridge{std::string(kBridgeBankCode), bank_services().bridge_url};
  }
  return Reply::value(overview);
}

Reply disconnect(Call& call) {
  const auto account_id = TRY(call.arg<std::string>("accountId"));
  TRY(disconnect_account(account_id));
  return Reply::null();
}

Reply cancel(Call& call) {
  const auto account_id = TRY(call.arg<std::string>("accountId"));
  drop_parked_dialog(account_id);
  return Reply::null();
}

Reply share(Call& call) {
  const auto from = TRY(call.arg<std::string>("from"));
  const auto account_ids = TRY(call.arg<std::vector<std::string>>("accountIds"));
  TRY(copy_bank_login(from, account_ids));
  return Reply::null();
}

Reply connect(Call& call) {
  const auto account_id = TRY(call.arg<std::string>("accountId"));
  const auto draft = TRY(call.arg<records::AccessDraft>("access"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  const records::Connection connection(TRY(access_from_draft(draft)));
  TRY(fints_product_id());
  const auto registration = TRY(begin_bank_fetch(account_id, &connection));
  TRY(store_new_connection(account_id, connection));
  return Reply::from(first_fetch(account_id, connection, context_of(call, *storage)));
}

Reply fetch(Call& call) {
  const auto account_id = TRY(call.arg<std::string>("accountId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  const auto registration = TRY(begin_account_fetch(account_id));
  return Reply::from(fetch_connection_lines(account_id, context_of(call, *storage)));
}

Result<BankStep> continue_fetch(const std::string& account_id, const std::optional<std::string>& tan,
                                const FetchContext& context) {
  auto dialog = take_parked_dialog(account_id);
  if (!dialog) return fail(i18n::translate("core-receipts.fintsSessionGone"));
  if (tan && !fints::fits_latin1(*tan)) {
    TRY(forget_unproven_connection(account_id));
    return fail(i18n::translate("core-receipts.fintsTanUnsendable"));
  }
  auto step = fints::continue_fints_step(*dialog, tan);
  return finish_fints_step(std::move(*dialog), std::move(step), account_id, context);
}

Reply continue_with_tan(Call& call) {
  const auto account_id = TRY(call.arg<std::string>("accountId"));
  const auto tan = TRY(call.arg<std::optional<std::string>>("tan"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  const auto registration = TRY(begin_account_fetch(account_id));
  return Reply::from(continue_fetch(account_id, tan, context_of(call, *storage)));
}

bool three_digits(std::string_view text) {
  return text.size() == 3 && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Stores a choice with `choose`, then fetches afresh.
template <class Choose>
Result<BankStep> choose_and_fetch(const std::string& account_id, const FetchContext& context, Choose choose) {
  const auto registration = TRY(begin_account_fetch(account_id));
  if (!TRY(choose())) return fail(i18n::translate("core-receipts.bankConnectionMissing"));
  return fetch_connection_lines(account_id, context);
}

Reply choose_method(Call& call) {
  const auto account_id = TRY(call.arg<std::string>("accountId"));
  const auto function = TRY(call.arg<std::string>("function"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  if (!three_digits(function)) return Reply::failure(i18n::translate("core-receipts.bankAccessInvalid"));
  return Reply::from(choose_and_fetch(account_id, context_of(call, *storage),
                                      [&] { return store_tan_method(account_id, function); }));
}

Reply choose_medium(Call& call) {
  const auto account_id = TRY(call.arg<std::string>("accountId"));
  const auto name = TRY(call.arg<std::string>("name"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return Reply::from(choose_and_fetch(account_id, context_of(call, *storage),
                                      [&] { return store_tan_medium(account_id, name); }));
}

Reply rechoose_method(Call& call) {
  const auto account_id = TRY(call.arg<std::string>("accountId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  std::optional<std::string> before;
  auto step = choose_and_fetch(account_id, context_of(call, *storage), [&]() -> Result<bool> {
    const auto all = TRY(load_bank_connections());
    if (const auto found = all.find(account_id); found != all.end())
      if (const auto* access = fints_access(found->second)) before = access->method;
    return clear_tan_method(account_id);
  });
  if (step)
    if (auto* methods = std::get_if<records::MethodsStep>(&*step)) methods->preferred = before;
  return Reply::from(step);
}

// PayPal and Qonto: the credentials are checked, stored and tried at once.
Reply connect_service(Call& call, const records::Connection& connection) {
  const auto account_id = TRY(call.arg<std::string>("accountId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  const auto registration = TRY(begin_bank_fetch(account_id, &connection));
  TRY(store_new_connection(account_id, connection));
  return Reply::from(first_fetch(account_id, connection, context_of(call, *storage)));
}

Reply connect_paypal(Call& call) {
  (void)TRY(call.arg<std::string>("accountId"));
  const auto client_id = std::string(tax::trim_white_space(TRY(call.arg<std::string>("clientId"))));
  const auto secret = std::string(tax::trim_white_space(TRY(call.arg<std::string>("secret"))));
  if (!check_paypal_credentials(client_id, secret))
    return Reply::failure(i18n::translate("core-receipts.paypalCredentialsInvalid"));
  return connect_service(call, records::Connection(records::PaypalConnection{client_id, secret, std::nullopt}));
}

Reply connect_qonto(Call& call) {
  (void)TRY(call.arg<std::string>("accountId"));
  const auto key = std::string(tax::trim_white_space(TRY(call.arg<std::string>("key"))));
  if (!qonto::check_qonto_key(key)) return Reply::failure(i18n::translate("core-receipts.qontoKeyInvalid"));
  return connect_service(call, records::Connection(records::QontoConnection{key, std::nullopt}));
}

Reply auto_fetch(Call& call) {
  const auto qonto = TRY(call.arg<bool>("qonto"));
  const auto paypal = TRY(call.arg<bool>("paypal"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return Reply::from(auto_fetch_bank_lines(qonto, paypal, context_of(call, *storage)));
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.sync("fints_bank", [](Call& call) -> Reply {
    const auto code = TRY(call.arg<std::string>("bankCode"));
    return Reply::value(bank_directory_lookup(code));
  });
  registry.blocking("bank_connections", connections);
  registry.blocking("disconnect_bank", disconnect);
  registry.blocking("cancel_bank_fetch", cancel);
  registry.blocking("share_bank_login", share);
  registry.blocking("connect_bank", connect);
  registry.blocking("fetch_bank_lines", fetch);
  registry.blocking("continue_bank_fetch", continue_with_tan);
  registry.blocking("auto_fetch_bank_lines", auto_fetch);
  registry.blocking("choose_bank_tan_method", choose_method);
  registry.blocking("rechoose_bank_tan_method", rechoose_method);
  registry.blocking("choose_bank_tan_medium", choose_medium);
  registry.blocking("connect_paypal", connect_paypal);
  registry.blocking("connect_qonto", connect_qonto);
}

}  // namespace moraven::bank_fetch

/*
 * Runs a fetch from the stored connection to imported bank lines and keeps the stored connections
 * in step with the outcome. fetch_connection_lines works out the start date and branches by kind
 * of connection: PayPal and Qonto deliver a statement at once, while a FinTS dialog may stop with
 * a question and is carried on through finish_fints_step. A working connection that a new one
 * overwrites is held in a registry in memory until the new one completes or fails. Several failure
 * paths may run one after another, so each takes the held connection out of the registry at most
 * once.
 */
#include "bank_fetch/fetch.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "app/payload_bytes.hpp"
#include "bank/statement_import.hpp"
#include "bank_fetch/connections.hpp"
#include "bank_fetch/registries.hpp"
#include "bank_fetch/services.hpp"
#include "bank_statements/account_overview.hpp"
#include "bank_statements/bank_links.hpp"
#include "fints/flow.hpp"
#include "i18n/translate.hpp"
#include "paypal/client.hpp"
#include "qonto/client.hpp"

namespace moraven::bank_fetch {

namespace {

using records::BankStep;
using records::Connection;

// Working connections that a new, not yet working one replaced, by account.
struct Replaced {
  // Guards the map. It is held only for single map operations, not while the credential store is
  // read or written.
  std::mutex mutex;
  std::map<std::string, Connection> connections;
};
// Lives in memory only, so connections held aside are lost when the process ends.
Replaced& replaced() {
  static Replaced registry;
  return registry;
}

// Finds, moves out and erases under one lock, so a held connection can be handed back only once.
// Callers that ignore the result use this to discard it.
std::optional<Connection> take_replaced(const std::string& account_id) {
  std::lock_guard hold(replaced().mutex);
  const auto found = replaced().connections.find(account_id);
  if (found == replaced().connections.end()) return std::nullopt;
  auto connection = std::move(found->second);
  replaced().connections.erase(found);
  return connection;
}

// The same FinTS login, or the same Qonto or PayPal credentials.
bool same_connection(const Connection& a, const Connection& b) {
  const auto* login_a = fints_access(a);
  const auto* login_b = fints_access(b);
  // If only one side is FinTS the two differ. Between two FinTS accesses only the login counts, so
  // differences in other fields, such as the chosen TAN method, do not matter.
  if (login_a != nullptr || login_b != nullptr) return login_a && login_b && records::same_login(*login_a, *login_b);
  return a == b;
}

// Qonto and PayPal connections are not judged by a proven flag here and therefore count as
// working.
bool unproven_fints(const Connection& connection) {
  const auto* access = fints_access(connection);
  return access != nullptr && !access->proven;
}

// Returns nothing for text of another length or for a day that does not exist, such as 2026-02-30.
// Going through sys_days makes the step across months right: 2026-03-05 becomes 2026-02-23.
std::optional<std::string> ten_days_before(std::string_view date) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (date.size() != 10 || std::sscanf(std::string(date).c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return std::nullopt;
  const std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  if (!day.ok()) return std::nullopt;
  const std::chrono::year_month_day earlier{std::chrono::sys_days(day) - std::chrono::days(10)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(earlier.year()), static_cast<unsigned>(earlier.month()),
                     static_cast<unsigned>(earlier.day()));
}

// Uses the local calendar day, which around midnight can differ from the UTC day. localtime_r
// fills the caller's own struct, so concurrent fetches do not share a buffer.
std::string today_local() {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string without_dashes(std::string text) {
  std::erase(text, '-');
  return text;
}

Result<records::BankImportResult> import_into(storage::Storage& storage, const std::string& account_id,
                                              const statement_files::ParsedStatement& statement,
                                              bank_statements::LineSource source) {
  // The workspace lock is held until this function returns, and the commit is reached only when
  // the whole import succeeded. Callers go on to fetch_start, which takes the lock itself, so the
  // guard must not outlive this call.
  auto guard = TRY(storage.lock_workspace_connection());
  auto transaction = TRY(database::Transaction::begin(guard.connection()));
  auto result = TRY(bank::import_statement(guard.connection(), account_id, statement, source));
  TRY(transaction.commit());
  return result;
}

Status record_covered_from(const std::string& first_date, storage::Storage& storage, const std::string& account_id) {
  // Only startDate is used here, and the bound affects only from, so none is passed.
  const auto start = TRY(fetch_start(storage, account_id, std::nullopt));
  return extend_covered_from(account_id, first_date, start.startDate);
}

Result<BankStep> store_fetched_statement(storage::Storage& storage, const std::string& account_id,
                                         const statement_files::ParsedStatement& statement,
                                         bank_statements::LineSource source, const std::string& first_date) {
  // Lines go in before the coverage is widened. The other way round, a failed import would leave
  // dates marked as covered whose lines are missing.
  auto imported = TRY(import_into(storage, account_id, statement, source));
  TRY(record_covered_from(first_date, storage, account_id));
  return BankStep(records::DoneStep{imported, {}, std::nullopt});
}

// What a failed FinTS dialog means for the stored connections; the error to answer.
std::string after_dialog_failure(const fints::FintsDialog& dialog, const std::string& account_id, std::string error) {
  if (dialog.credentials_refused) {
    if (auto forgotten = forget_bank_login(account_id); !forgotten) return forgotten.error();
  } else if (dialog.initialisation_refused) {
    if (auto marked = mark_login_refused(account_id); !marked) return marked.error();
  }
  // Runs after both branches. When forget_bank_login has already brought a working connection
  // back, that one is not unproven and stays; a new login that was merely refused initialisation
  // goes here.
  if (auto forgotten = forget_unproven_connection(account_id); !forgotten) return forgotten.error();
  return error;
}

Result<BankStep> fetch_fints(const records::Access& stored, const std::string& account_id, const FetchStart& start,
                             const FetchContext& context) {
  const auto to = today_local();
  // ISO dates sort as text in calendar order. An account start in the future is cut to today, so
  // the range never runs backwards.
  const auto from = std::min(start.from, to);
  if (!start.iban) return fail(i18n::translate("core-receipts.bankConnectionNeedsIban"));
  auto client = TRY(bank_http_client());
  auto product = TRY(fints_product_id());
  auto dialog = fints::new_fints_dialog(std::move(product), stored, *start.iban, without_dashes(from),
                                        without_dashes(to),
                                        std::make_shared<const platform::http::Client>(std::move(client)));
  auto step = fints::run_fints_step(dialog);
  return finish_fints_step(std::move(dialog), std::move(step), account_id, context);
}

}  // namespace

// Packs the picture into a data URL, for example "data:image/png;base64," followed by the encoded
// bytes, so it can be shown without a file or a request.
std::string challenge_image_url(std::string_view mime_type, std::string_view bytes) {
  return "data:" + std::string(mime_type) + ";base64," +
         app::encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<FetchStart> fetch_start(storage::Storage& storage, const std::string& account_id,
                               const std::optional<std::string>& bound) {
  auto guard = TRY(storage.lock_workspace_connection());
  // Comes before the counting, so that the dates used below reflect the refreshed links.
  TRY(bank_statements::refresh_trashed_bank_links(guard.connection()));
  const auto accounts = TRY(bank_statements::bank_line_counts(guard.connection()));
  const auto found = std::ranges::find_if(accounts, [&](const auto& a) { return a.id == account_id; });
  if (found == accounts.end()) return fail(i18n::translate("core-receipts.bankAccountMissing"));
  FetchStart start{found->startDate, found->iban, found->startDate};
  // The ten days of overlap apply only when nothing before the covered range is missing. With a
  // start of 2024-01-15 and a bound of 2024-03-01 the fetch goes back to the start, because the
  // weeks between were not fetched yet.
  if (found->lastDate && (!bound || !(found->startDate < *bound))) {
    // A last line on 2026-03-05 gives 2026-02-23. If that is not later than the account's start,
    // the start stands, so lines from before it are not asked for.
    if (const auto candidate = ten_days_before(*found->lastDate); candidate && *candidate > found->startDate)
      start.from = *candidate;
  }
  return start;
}

Status store_new_connection(const std::string& account_id, const Connection& connection) {
  const auto all = TRY(load_bank_connections());
  // An unproven FinTS access is not held aside. If a working connection was held earlier, it stays
  // in the registry across several failed attempts instead of being displaced by one of them.
  if (const auto found = all.find(account_id); found != all.end() && !unproven_fints(found->second)) {
    std::lock_guard hold(replaced().mutex);
    replaced().connections.insert_or_assign(account_id, found->second);
  }
  return put_bank_connection(account_id, connection);
}

// Discards the parked dialog and the held connection too, so no later failure can bring back a
// connection the user has disconnected.
Status disconnect_account(const std::string& account_id) {
  drop_parked_dialog(account_id);
  (void)take_replaced(account_id);
  return remove_bank_connection(account_id);
}

Status forget_bank_login(const std::string& account_id) {
  const auto all = TRY(load_bank_connections());
  const auto found = all.find(account_id);
  // Copied before the removal below, because the comparison at the end needs to know which login
  // was refused.
  std::optional<records::Access> login;
  if (found != all.end())
    if (const auto* access = fints_access(found->second)) login = *access;
  const auto removed = TRY(remove_login_connections(account_id));
  // Accounts that share the login may have dialogs of their own waiting, so these go for each
  // returned id.
  for (const auto& id : removed) drop_parked_dialog(id);
  // The working connection a refused new login replaced comes back, unless it is that login.
  if (auto previous = take_replaced(account_id)) {
    const auto* access = fints_access(*previous);
    // A held Qonto or PayPal connection is put back, as is a FinTS access with another login. One
    // with the refused login is dropped, since the bank would refuse it again.
    if (!(access && login && records::same_login(*access, *login))) TRY(put_bank_connection(account_id, *previous));
  }
  return {};
}

Status forget_unproven_connection(const std::string& account_id) {
  const auto all = TRY(load_bank_connections());
  const auto found = all.find(account_id);
  // Does nothing for a missing or working connection, so the failure paths may call this more than
  // once.
  if (found == all.end() || !unproven_fints(found->second)) return {};
  drop_parked_dialog(account_id);
  if (auto previous = take_replaced(account_id)) return put_bank_connection(account_id, *previous);
  return remove_bank_connection(account_id);
}

Result<BankStep> finish_fints_step(fints::FintsDialog dialog, Result<fints::FintsStep> step,
                                   const std::string& account_id, const FetchContext& context) {
  if (!step) return fail(after_dialog_failure(dialog, account_id, step.error()));
  // The lambda gathers every early return after a successful step, TRY included, so that the
  // cleanup for an unproven connection is written once below.
  auto answer = [&]() -> Result<BankStep> {
    if (context.diagnostics != nullptr)
      (void)diagnostics::record_diagnostic(*context.diagnostics, diagnostics::DiagnosticLevel::info, "bank",
                                           "fints-fetch", "fints", std::nullopt, fints::fints_fetch_summary(dialog));
    const bool completed = std::holds_alternative<fints::StatementReceived>(*step);
    // Saved after each step, not only the last, so what the dialog changed in the access is kept
    // while a question is open. This also comes before the import: a completed dialog makes the
    // access proven, and a later import error then no longer removes it.
    if (!TRY(update_stored_access(account_id, dialog.access, completed)))
      return fail(i18n::translate("core-receipts.bankConnectionMissing"));
    // Only a completed fetch shows that the new connection works; until then the replaced one must
    // remain available.
    if (completed) (void)take_replaced(account_id);
    if (auto* choice = std::get_if<fints::MethodChoice>(&*step)) {
      records::MethodsStep methods;
      // Choosing a method or a medium does not park the dialog. Only an open TAN question needs
      // the same dialog to continue.
      for (const auto& method : choice->methods) methods.methods.push_back({method.function, method.name});
      return BankStep(std::move(methods));
    }
    if (auto* media = std::get_if<fints::MediumChoice>(&*step)) return BankStep(records::MediaStep{media->names});
    if (auto* tan = std::get_if<fints::TanNeeded>(&*step)) {
      // The last value says whether the login has a single TAN method. It is read from the dialog,
      // so the question must be built before the dialog is moved into the registry below.
      records::TanStep question{tan->challenge.text, std::nullopt, tan->challenge.decoupled, tan->challenge.again,
                                dialog.access.methods.size() == 1};
      if (tan->challenge.image)
        question.image = challenge_image_url(tan->challenge.image->mime_type, tan->challenge.image->bytes);
      park_dialog(account_id, std::move(dialog));
      return BankStep(std::move(question));
    }
    // The one alternative left. std::get throws for any other, so a new kind of step needs its own
    // branch above.
    const auto& statement = std::get<fints::StatementReceived>(*step).statement;
    const auto source =
        statement.from_camt ? bank_statements::LineSource::fintsCamt : bank_statements::LineSource::fintsMt940;
    auto imported = TRY(import_into(context.storage, account_id, statement, source));
    TRY(record_covered_from(fints::fints_date_to_iso(dialog), context.storage, account_id));
    auto ibans = dialog.offered_ibans;
    // std::unique drops only neighbouring duplicates, hence the sorting first.
    std::ranges::sort(ibans);
    ibans.erase(std::unique(ibans.begin(), ibans.end()), ibans.end());
    return BankStep(records::DoneStep{imported, std::move(ibans), fints::join_bank_messages(dialog)});
  }();
  // Covers errors after the dialog itself succeeded, such as an import that fails. It changes
  // nothing once the access is proven.
  if (!answer) {
    if (auto forgotten = forget_unproven_connection(account_id); !forgotten) return fail(forgotten.error());
  }
  return answer;
}

Result<BankStep> fetch_connection_lines(const std::string& account_id, const FetchContext& context) {
  // A new fetch gives up a dialog still waiting for this account, so an old TAN question cannot be
  // answered afterwards.
  drop_parked_dialog(account_id);
  const auto all = TRY(load_bank_connections());
  const auto found = all.find(account_id);
  if (found == all.end()) return fail(i18n::translate("core-receipts.bankConnectionMissing"));
  const auto connection = found->second;
  const auto start = TRY(fetch_start(context.storage, account_id, covered_from(connection)));
  if (const auto* access = fints_access(connection)) return fetch_fints(*access, account_id, start, context);
  // PayPal is the one kind that works without an IBAN; the FinTS and Qonto paths refuse an account
  // that has none.
  if (const auto* paypal = std::get_if<records::PaypalConnection>(&connection)) {
    const auto client = TRY(bank_http_client());
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    if (!check_paypal_credentials(paypal->clientId, paypal->secret))
      return fail(i18n::translate("core-receipts.paypalCredentialsInvalid"));
    const auto statement = TRY(paypal::fetch_paypal_statement(client, bank_services().paypal_base, paypal->clientId,
                                                              paypal->secret, start.from, now));
    return store_fetched_statement(context.storage, account_id, statement, bank_statements::LineSource::paypal,
                                   start.from);
  }
  // Throws if the variant ever gets a fourth kind without a branch of its own above.
  const auto& qonto = std::get<records::QontoConnection>(connection);
  if (!start.iban) return fail(i18n::translate("core-receipts.bankConnectionNeedsIban"));
  const auto client = TRY(bank_http_client());
  const auto statement =
      TRY(qonto::fetch_qonto_statement(client, bank_services().qonto_base, qonto.key, *start.iban, start.from));
  return store_fetched_statement(context.storage, account_id, statement, bank_statements::LineSource::qonto,
                                 start.from);
}

Result<BankStep> first_fetch(const std::string& account_id, const Connection& fresh, const FetchContext& context) {
  auto outcome = fetch_connection_lines(account_id, context);
  // An open question, such as a TAN to give, counts as success, so the new connection stays stored
  // while the user answers.
  if (outcome) return outcome;
  // Loaded again, because handling the failure may already have changed or removed the connection.
  const auto all = TRY(load_bank_connections());
  const auto found = all.find(account_id);
  if (found != all.end()) {
    // Either the new access completed its dialog and only a later step failed, or a working FinTS
    // access was already put back. Both stay.
    if (const auto* access = fints_access(found->second); access && access->proven) return outcome;
  }
  drop_parked_dialog(account_id);
  if (auto previous = take_replaced(account_id)) {
    TRY(put_bank_connection(account_id, *previous));
    return outcome;
  }
  // The dialog's failure may have given the replaced connection back already; that one stays.
  if (found != all.end() && same_connection(found->second, fresh)) TRY(remove_bank_connection(account_id));
  return outcome;
}

}  // namespace moraven::bank_fetch

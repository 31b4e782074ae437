// The bank commands: statement files, bank lines and their decisions,
// counterparty rules, duplicate answers and bank accounts. Each body runs on
// the blocking pool; a writing body runs in one transaction, a reading body
// first brings the links of trashed and restored receipts up to date.

#include <algorithm>

#include "app/command_registry.hpp"
#include "bank/accounts.hpp"
#include "bank/confirmation.hpp"
#include "bank/decisions.hpp"
#include "bank/lines.hpp"
#include "bank/listing.hpp"
#include "bank/overview.hpp"
#include "bank/records.hpp"
#include "bank/review.hpp"
#include "bank/rules_and_duplicates.hpp"
#include "bank/statement_import.hpp"
#include "bank_statements/bank_links.hpp"
#include "i18n/translate.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "settlements/replay.hpp"
#include "statement_files/statement_file.hpp"
#include "settlements/event_log.hpp"
#include "storage/storage.hpp"
#include "workspace/bodies.hpp"

namespace moraven::bank {

namespace {

// Runs `work` in one transaction of the workspace connection.
template <class Work>
auto in_transaction(storage::Storage& storage, Work work) -> decltype(work(std::declval<database::Connection&>())) {
  // The guard is declared before the transaction, so it is destroyed after it: the connection
  // stays locked until the transaction object is gone, on success and on early return alike.
  auto guard = TRY(storage.lock_workspace_connection());
  auto transaction = TRY(database::Transaction::begin(guard.connection()));
  auto result = work(guard.connection());
  // A failed result leaves before the commit, so the error reaches the caller and nothing `work`
  // wrote is committed. This is why a body can write step by step and still refuse late.
  if (!result) return result;
  TRY(transaction.commit());
  return result;
}

// Runs `read` on the connection after the trashed links are caught up.
template <class Read>
auto after_link_refresh(storage::Storage& storage, Read read) -> decltype(read(std::declval<database::Connection&>())) {
  // One lock covers both the refresh and the read, so `read` sees the links as the refresh left
  // them. If the refresh fails, its error is returned and `read` is not run.
  auto guard = TRY(storage.lock_workspace_connection());
  TRY(bank_statements::refresh_trashed_bank_links(guard.connection()));
  return read(guard.connection());
}

app::Reply save_account(app::Call& call) {
  const auto draft = TRY(call.arg<AccountDraft>("account"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(
      in_transaction(*storage, [&](database::Connection& c) { return save_bank_account(c, draft); }));
}

app::Reply remove_account(app::Call& call) {
  const auto account_id = TRY(call.arg<std::string>("accountId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  // A Status carries no value, so TRY passes on a refusal, such as booked lines on the account,
  // and success is answered with null.
  TRY(in_transaction(*storage, [&](database::Connection& c) { return remove_bank_account(c, account_id); }));
  return app::Reply::null();
}

// True as soon as one part of an assigned decision is a payment, whatever its origin. A split into
// one transfer part and one payment part gives true; an open or awaiting decision gives false.
bool pays_a_receipt(const records::Decision& decision) {
  const auto* assigned = std::get_if<records::AssignedDecision>(&decision);
  return assigned != nullptr && std::ranges::any_of(assigned->parts, [](const records::Part& part) {
           return std::holds_alternative<records::PaymentPart>(part);
         });
}

app::Reply decide_line(app::Call& call) {
  const auto line_id = TRY(call.arg<std::string>("lineId"));
  const auto expected = TRY(call.arg<std::vector<std::string>>("expectedVersions"));
  const auto decision = TRY(call.arg<records::Decision>("decision"));
  // Payments enter a line only through confirming it.
  if (pays_a_receipt(decision)) return app::Reply::failure(i18n::translate("core-receipts.bankDecisionInvalid"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  // With Forgo::no, a change that drops a recorded payment which has not arrived on this device is
  // refused. Dropping such a payment goes through release_line with `forgo` set.
  return app::Reply::from(in_transaction(*storage, [&](database::Connection& c) {
    return apply_line_decision(c, line_id, expected, decision, Forgo::no);
  }));
}

// Puts a line back to open through the same apply_line_decision as decide_line, so the version
// check and the withdrawal of dropped payments apply here too. The reply is a whole workspace
// snapshot rather than the line, because withdrawing payments can also change or trash receipts.
app::Reply release_line(app::Call& call) {
  const auto line_id = TRY(call.arg<std::string>("lineId"));
  const auto expected = TRY(call.arg<std::vector<std::string>>("expectedVersions"));
  const auto forgo = TRY(call.arg<bool>("forgo"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  auto open = TRY(storage->read_workspace());
  // The inner TRY discards the reloaded line and turns the result into a plain Status, since the
  // reply is built from the snapshot below.
  TRY(in_transaction(*storage, [&](database::Connection& c) -> Status {
    TRY(apply_line_decision(c, line_id, expected, records::OpenDecision{}, forgo ? Forgo::yes : Forgo::no));
    return {};
  }));
  // Loaded after in_transaction has returned, so the change is committed and the connection guard
  // released by then.
  return app::Reply::json(TRY(workspace::load_workspace_snapshot(*storage, open.root())));
}

app::Reply add_rule(app::Call& call) {
  const auto line_id = TRY(call.arg<std::string>("lineId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(
      in_transaction(*storage, [&](database::Connection& c) { return add_bank_rule_from_line(c, line_id); }));
}

app::Reply remove_rule(app::Call& call) {
  const auto rule_id = TRY(call.arg<std::string>("ruleId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  TRY(in_transaction(*storage, [&](database::Connection& c) { return remove_bank_rule_by_id(c, rule_id); }));
  return app::Reply::null();
}

app::Reply answer_duplicate(app::Call& call) {
  const auto line_id = TRY(call.arg<std::string>("lineId"));
  const auto other_id = TRY(call.arg<std::string>("otherId"));
  const auto same = TRY(call.arg<bool>("same"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  TRY(in_transaction(*storage,
                     [&](database::Connection& c) { return apply_duplicate_answer(c, line_id, other_id, same); }));
  return app::Reply::null();
}

app::Reply duplicates(app::Call& call) {
  const auto line_id = TRY(call.arg<std::string>("lineId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(
      after_link_refresh(*storage, [&](database::Connection& c) { return find_duplicate_candidates(c, line_id); }));
}

app::Reply lines(app::Call& call) {
  const auto request = TRY(call.arg<PageRequest>("request"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(
      after_link_refresh(*storage, [&](database::Connection& c) { return search_bank_lines(c, request); }));
}

app::Reply overview(app::Call& call) {
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(after_link_refresh(*storage, [](database::Connection& c) { return load_bank_overview(c); }));
}

app::Reply private_totals(app::Call& call) {
  const auto from = TRY(call.arg<std::string>("from"));
  const auto to = TRY(call.arg<std::string>("to"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(
      after_link_refresh(*storage, [&](database::Connection& c) { return private_line_totals(c, from, to); }));
}

app::Reply import_file(app::Call& call) {
  const auto path = TRY(call.arg<std::string>("path"));
  const auto account_id = TRY(call.arg<std::string>("accountId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  // The file is read before the transaction begins, so an unreadable file is refused without
  // opening one.
  const auto statement = TRY(statement_files::read_statement_file(call.app(), *storage, path));
  // The source is taken from the parsed statement, not from an argument of the caller, and goes
  // into the import together with the lines.
  const auto source = statement.from_camt ? bank_statements::LineSource::camtFile : bank_statements::LineSource::csvFile;
  return app::Reply::from(in_transaction(
      *storage, [&](database::Connection& c) { return import_statement(c, account_id, statement, source); }));
}

app::Reply inspect_file(app::Call& call) {
  const auto path = TRY(call.arg<std::string>("path"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  const auto statement = TRY(statement_files::read_statement_file(call.app(), *storage, path));
  // The preview locks the connection itself, as it uses neither a transaction nor the link
  // refresh. Like the import, it reads the file first.
  auto guard = TRY(storage->lock_workspace_connection());
  return app::Reply::from(preview_statement(guard.connection(), statement));
}

app::Reply review(app::Call& call) {
  const auto account_id = TRY(call.arg<std::string>("accountId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  // Settlements, conflicted receipts and the review itself use the same connection under one lock,
  // after the refresh, so the proposals are worked out from one view of the receipts.
  return app::Reply::from(after_link_refresh(*storage, [&](database::Connection& c) -> Result<ReviewResult> {
    const auto& reads = receipts::settlement_reads();
    const auto live = TRY(settlements::cached_live_settlements(*storage, c, reads));
    const auto conflicts = TRY(reads.conflicted_receipts(c));
    return review_bank_account(c, account_id, live->receipts, live->state, conflicts);
  }));
}

app::Reply confirm_lines(app::Call& call) {
  const auto confirmations = TRY(call.arg<std::vector<Confirmation>>("confirmations"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  auto open = TRY(storage->read_workspace());
  // Booking comes first because it turns book parts into pay parts that name the filed receipt,
  // which apply_confirmations needs in order to pay it. Sharing one transaction means that a
  // refusal on a later line also keeps receipts filed for earlier lines from being committed.
  TRY(in_transaction(*storage, [&](database::Connection& c) -> Status {
    const auto prepared = TRY(book_confirmation_parts(c, confirmations));
    return apply_confirmations(c, prepared);
  }));
  return app::Reply::json(TRY(workspace::load_workspace_snapshot(*storage, open.root())));
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  // A payment change of a receipt re-checks the lines that claim its payments.
  settlements::install_payment_stored_step(bank_statements::lines_linked_to_receipt);
  // These strings are the names callers use, and they differ from the function names. Renaming a
  // function leaves the interface alone; renaming a string breaks callers such as invoke_test.cpp.
  registry.blocking("save_bank_account", save_account);
  registry.blocking("remove_bank_account", remove_account);
  registry.blocking("decide_bank_line", decide_line);
  registry.blocking("release_bank_line", release_line);
  registry.blocking("add_bank_rule", add_rule);
  registry.blocking("remove_bank_rule", remove_rule);
  registry.blocking("answer_bank_duplicate", answer_duplicate);
  registry.blocking("bank_duplicates", duplicates);
  registry.blocking("bank_lines", lines);
  registry.blocking("bank_overview", overview);
  registry.blocking("bank_private_totals", private_totals);
  registry.blocking("import_bank_file", import_file);
  registry.blocking("inspect_bank_file", inspect_file);
  registry.blocking("bank_review", review);
  registry.blocking("confirm_bank_lines", confirm_lines);
}

}  // namespace moraven::bank

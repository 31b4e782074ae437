/*
 * Gathers what surrounds one receipt by reading live rows and deriving the rest from them.
 * load_receipt_context finds the invoice at the root of a cancellation, loads the linked receipts,
 * judges their payment state against one snapshot, and adds private shares from earlier receipts.
 * receipt_context wraps it with the workspace and connection guards and puts the logos in
 * afterwards. The ordered list load and the issue texts stand apart from that path.
 */
#include "receipts/context.hpp"

#include <map>
#include <set>

#include "core/clock.hpp"
#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "master_data/tables.hpp"
#include "receipts/invoice_guards.hpp"
#include "receipts/logo.hpp"
#include "receipts/payment_snapshot.hpp"
#include "receipts/rows.hpp"
#include "records/json.hpp"
#include "tax/dates.hpp"

namespace moraven::receipts {

namespace {

// Translates one key twice: without a language argument for the interface, and with German fixed.
IssueText issue_text(std::string_view key) {
  return {i18n::translate(key), std::string(i18n::translate(i18n::Language::de, key))};
}

// Each category's private percent on the newest filed receipt of the same counterparty.
Result<std::map<std::string, std::uint8_t>> private_shares_of(database::Connection& connection,
                                                              const records::Receipt& receipt) {
  std::map<std::string, std::uint8_t> shares;
  // Receipts that aren't expenses, or that carry invoice data, get an empty map before anything is
  // queried.
  if (receipt.kind != "expense" || receipt.invoiceData) return shares;
  // The receipt itself is left out by ?1, so its own percent can't come back as a suggestion.
  const std::string filter = "WHERE " + std::string(kLiveReceiptCondition) +
                             " AND private_percent IS NOT NULL AND status = 'Abgelegt' AND id <> ?1";
  const auto earlier = TRY(load_receipt_rows(connection, filter, {receipt.id}));
  if (earlier.empty()) return shares;
  const auto partners = TRY(master_data::load_partners(connection));
  const auto index = master_data::index_partners(partners);
  // try_emplace keeps the first percent found for a category, so the result depends on
  // load_receipt_rows giving the newest receipt first. With 50 from March followed by 40 from
  // January in one category, 50 stays.
  for (const auto& other : earlier)
    if (other.privatePercent && same_counterparty(other, receipt, index))
      shares.try_emplace(other.category, *other.privatePercent);
  return shares;
}

}  // namespace

bool same_counterparty(const records::Receipt& a, const records::Receipt& b,
                       const master_data::PartnerIndex& partners) {
  if (a.partnerId && b.partnerId) {
    // Follows merges to the final id and then checks that this partner exists. An id that leads
    // nowhere gives nullopt, which sends the comparison on to the vendor names.
    auto known = [&](const std::string& id) -> std::optional<std::string> {
      std::string resolved = master_data::resolve_merged_id(id, partners.merged);
      for (const auto& partner : partners.partners)
        if (partner.id == resolved) return resolved;
      return std::nullopt;
    };
    const auto left = known(*a.partnerId);
    const auto right = known(*b.partnerId);
    // Two known partners settle the matter: different ids mean no match even if the vendor names
    // are equal.
    if (left && right) return *left == *right;
  }
  return master_data::compact_name_key(a.vendor) == master_data::compact_name_key(b.vendor);
}

Result<ReceiptContext> load_receipt_context(database::Connection& connection, std::string_view id) {
  const auto receipt = TRY(fetch_live_receipt(connection, id));
  if (!receipt) return fail(i18n::translate("core-receipts.receiptNoLongerThere"));
  // A cancellation points at its invoice, so asking for either one gives the same root and thus
  // the same set of receipts.
  const std::string root = receipt->cancelsReceiptId.value_or(receipt->id);
  const std::string filter =
      "WHERE " + std::string(kLiveReceiptCondition) + " AND (id = ?1 OR cancels_receipt_id = ?2)";
  ReceiptContext context;
  context.receipts = TRY(load_receipt_rows(connection, filter, {root, root}));
  const PaymentSnapshot snapshot = TRY(build_payment_snapshot(connection));
  // The day is read once, so all receipts in the loop are judged against the same date even around
  // midnight.
  const std::string today = tax::format_iso_date(Clock::system().today());
  // Worked out from the whole linked set and then copied into each state.
  const auto kept = kept_sent_reason(context.receipts);
  for (const auto& r : context.receipts) {
    const PaymentView view = payment_status_of(snapshot, r.id, payment_facts_of(r), today);
    // A receipt without a payment row adds nothing here, so payments can be shorter than receipts
    // and must not be matched by position. The states do follow the order of receipts.
    if (view.row) context.payments.push_back(*view.row);
    ReceiptContextState state{r.id, view.paymentStatus, view.overdue, view.remindable, std::nullopt, kept};
    // The snapshot holds translation keys for locks; the state gets the translated text.
    if (auto lock = snapshot.locks.find(r.id); lock != snapshot.locks.end())
      state.lock = i18n::translate(lock->second);
    context.states.push_back(std::move(state));
  }
  // Shares are looked up for the receipt that was asked for, not for the root.
  context.privateShares = TRY(private_shares_of(connection, *receipt));
  return context;
}

Result<ReceiptContext> receipt_context(storage::Storage& storage, const std::string& id) {
  // Both guards live until the return, because the logo step still needs the workspace root and
  // the connection.
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  ReceiptContext context = TRY(load_receipt_context(connection.connection(), id));
  for (auto& r : context.receipts) inline_invoice_logo(connection.connection(), guard.root(), r);
  return context;
}

Result<std::vector<records::Receipt>> load_receipts_in_order(database::Connection& connection,
                                                             std::span<const std::string> ids) {
  // The ids travel as one JSON array in a single bound parameter, so the SQL stays the same for a
  // list of any length.
  const std::string ids_json = records::write_json(std::vector<std::string>(ids.begin(), ids.end()));
  const std::string filter =
      "WHERE " + std::string(kLiveReceiptCondition) + " AND id IN (SELECT value FROM json_each(?1))";
  std::map<std::string, records::Receipt> by_id;
  for (auto& receipt : TRY(load_receipt_rows(connection, filter, {ids_json}))) {
    // The id is copied first because the receipt, including its id, is moved into the map on the
    // next line.
    std::string id = receipt.id;
    by_id.emplace(std::move(id), std::move(receipt));
  }
  std::vector<records::Receipt> ordered;
  ordered.reserve(ids.size());
  for (const auto& id : ids) {
    auto found = by_id.find(id);
    if (found == by_id.end()) return fail(i18n::translate("core-receipts.listReceiptGone"));
    ordered.push_back(std::move(found->second));
    // Taking the entry out makes a repeated id fail: for {a, a} the second lookup finds nothing.
    // It also keeps a moved-from receipt from being returned.
    by_id.erase(found);
  }
  return ordered;
}

IssueText payment_history_incomplete_text() { return issue_text("core-receipts.paymentHistoryIncomplete"); }
IssueText payments_contradictory_text() { return issue_text("core-receipts.paymentsContradictory"); }
IssueText receipt_conflict_text() { return issue_text("core-receipts.receiptConflict"); }

}  // namespace moraven::receipts

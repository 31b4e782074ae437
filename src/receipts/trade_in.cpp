/*
 * Settles a trade-in by giving the invoice and a purchase receipt one matching payment entry each,
 * and takes those entries away again on release. settle_trade_in checks date and number, then
 * settle_in_transaction reads the live receipts, replays their settlement state and does all
 * database writes in one transaction. A settlement is changed by appending an event that carries
 * the whole new settlement and the versions held for it, so the state passed along must be current
 * for the receipt being written. After the appends the state is replayed once more, and a conflict
 * about either receipt ends the work before the commit. Voucher files lie outside the transaction
 * and have their own guard.
 */
#include "receipts/trade_in.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>
#include <vector>

#include "i18n/format.hpp"
#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "receipts/change_count.hpp"
#include "receipts/credit_notes.hpp"
#include "receipts/issuing.hpp"
#include "receipts/payment_accounts.hpp"
#include "receipts/rows.hpp"
#include "receipts/saving.hpp"
#include "receipts/settlement_reads.hpp"
#include "receipts/validation.hpp"
#include "records/money.hpp"
#include "records/variants.hpp"
#include "settlements/amounts.hpp"
#include "settlements/event_log.hpp"
#include "settlements/replay.hpp"
#include "settlements/supersession.hpp"
#include "settlements/validation.hpp"
#include "tax/receipt_class.hpp"
#include "workspace/bodies.hpp"

namespace moraven::receipts {

namespace fs = std::filesystem;

namespace {

using records::Receipt;
using settlements::SettlementState;

std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

// 1 to 128 bytes without control characters (C0, DEL and C1).
bool is_valid_purchase_number(std::string_view number) {
  // The limit counts bytes, not characters: 128 letters "n" pass, but 65 letters "ü" take 130
  // bytes and fail. The caller trims first, so a number of blanks arrives here empty.
  if (number.empty() || number.size() > 128) return false;
  for (std::size_t i = 0; i < number.size();) {
    // Should the decoder leave these presets untouched, code 0 is refused below as a control
    // character, and length 1 would still move the loop on.
    char32_t code = 0;
    std::size_t length = 1;
    (void)database::decode_utf8(number, i, code, length);
    // The test needs decoded characters, because bytes from 0x80 to 0x9F also occur inside
    // ordinary UTF-8 text: "ß" is C3 9F and would be refused bytewise.
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
    i += length;
  }
  return true;
}

// Holds copies of what the invoice states, with the amount in whole cents. Zero and negative
// amounts can occur here; settle_in_transaction refuses them.
struct StatedTradeIn {
  std::string description;
  std::int64_t amountCents = 0;
};

// The issued euro invoice of the request, as the interface saw it and not cancelled.
const Receipt* offsettable_invoice(std::span<const Receipt> live, const TradeInRequest& request,
                                   const std::set<std::string>& cancelled) {
  for (const auto& r : live) {
    if (r.id != request.invoiceId) continue;
    // Both version ids must be equal, so a request made from an outdated view of the invoice
    // fails, as does one without a version when the invoice has one.
    const bool qualifies = r.versionEventId == request.invoiceVersion && tax::is_final_outgoing_invoice(r) &&
                           r.currency == "EUR" && !cancelled.contains(r.id);
    // The pointer leads into the caller's list of live receipts, which must outlive it.
    return qualifies ? &r : nullptr;
  }
  return nullptr;
}

// The first trade-in of the id that the invoice states, with its description and amount.
std::optional<StatedTradeIn> find_trade_in(const Receipt& invoice, std::string_view trade_in_id) {
  // Invoices without a list of trade-ins give no result, which the caller reports like an unknown
  // trade-in.
  const records::Value* trade_ins = tax::invoice_data_field(invoice, "tradeIns");
  if (trade_ins == nullptr || !trade_ins->is_array()) return std::nullopt;
  for (const auto& element : trade_ins->as_array()) {
    const records::Value* id = element.find("id");
    if (!element.is_object() || id == nullptr || !id->is_string() || id->as_string() != trade_in_id) continue;
    const records::Value* description = element.find("description");
    const records::Value* amount = element.find("amount");
    // An incomplete first match ends the search. If an id is stated twice and only the second
    // element has an amount, that second one is not used.
    if (description == nullptr || !description->is_string() || amount == nullptr || !amount->is_number())
      return std::nullopt;
    // Rounding is needed because decimal euros are inexact as doubles: 0.29 * 100 gives
    // 28.999999999999996, which has to become 29 cents. A stated 19.5 becomes 1950.
    return StatedTradeIn{description->as_string(), records::round_to_cents(amount->as_double() * 100)};
  }
  return std::nullopt;
}

// Null means that the state has no settlement for the receipt. The pointer leads into the state,
// so it must not be kept once that state is rebuilt.
const records::Settlement* settlement_in(const SettlementState& state, const std::string& id) {
  const auto found = state.settlements.find(id);
  return found == state.settlements.end() ? nullptr : &found->second;
}

// These versions go into each SettlementSet next to the new settlement. The list is empty for a
// receipt without a settlement so far, such as a purchase just created.
std::vector<std::string> heads_in(const SettlementState& state, const std::string& id) {
  const auto found = state.versions.find(id);
  return found == state.versions.end() ? std::vector<std::string>{} : found->second;
}

// A cancelled invoice that the purchase is still offset against.
std::optional<std::string> previous_offset_invoice(const SettlementState& state,
                                                   const std::string& trade_in_id,
                                                   const std::string& invoice_id,
                                                   const std::set<std::string>& cancelled) {
  const records::Settlement* settlement = settlement_in(state, trade_in_id);
  // Only a purchase whose single entry is the offset can move to another invoice. With two or more
  // entries nothing is removed, and is_unpaid_trade_in_purchase later refuses a live purchase as
  // settled.
  if (settlement == nullptr || settlement->entries.size() != 1) return std::nullopt;
  const auto& offset = settlement->entries.front().offsetReceiptId;
  // An offset against the requested invoice itself does not count as previous, so settling the
  // same trade-in twice is refused instead of being redone. Offsets against invoices that are not
  // cancelled stay untouched too.
  if (!offset || *offset == invoice_id || !cancelled.contains(*offset)) return std::nullopt;
  return offset;
}

// Decides whether an existing purchase can be reused: a euro expense with the stated amount, no
// payment entries and no part in a conflict. The state must already reflect the removal of an
// offset against a cancelled invoice.
bool is_unpaid_trade_in_purchase(const Receipt& purchase, std::int64_t amount_cents,
                                 const SettlementState& state) {
  if (purchase.kind != "expense" || purchase.currency != "EUR" ||
      records::round_to_cents(purchase.grossAmount * 100) != amount_cents)
    return false;
  // A missing settlement and one without entries both count as unpaid.
  if (const auto* settlement = settlement_in(state, purchase.id); settlement && !settlement->entries.empty())
    return false;
  for (const auto& conflict : state.conflicts)
    if (std::ranges::find(conflict.receiptIds, purchase.id) != conflict.receiptIds.end()) return false;
  return true;
}

Receipt create_trade_in_purchase(const Receipt& invoice, const TradeInRequest& request,
                                 const StatedTradeIn& trade_in) {
  Receipt purchase;
  // The shared id is what lets a later settlement find this purchase again instead of creating a
  // second one.
  purchase.id = request.tradeInId;
  purchase.kind = "expense";
  // The customer of the invoice is the seller of the goods here, so the other party is carried
  // over unchanged.
  purchase.vendor = invoice.vendor;
  purchase.partnerId = invoice.partnerId;
  purchase.purpose = trade_in.description;
  purchase.invoiceDate = request.date;
  purchase.invoiceNumber = master_data::trim_text(request.number);
  // 1950 cents become 19.5 euros, and is_unpaid_trade_in_purchase rounds them back to 1950 when it
  // compares. Net and gross are equal because the purchase carries no VAT.
  purchase.netAmount = static_cast<double>(trade_in.amountCents) / 100;
  purchase.grossAmount = purchase.netAmount;
  purchase.vatRate = 0;
  purchase.vatAmount = 0;
  purchase.deductibleVatAmount = 0;
  purchase.taxCase = "standard";
  purchase.currency = "EUR";
  purchase.category = "Wareneinkauf";
  purchase.status = "Abgelegt";
  purchase.notes = i18n::translate("core-receipts.tradeInNote", {{"number", invoice.invoiceNumber}});
  purchase.createdAt = master_data::rfc3339_text(std::chrono::system_clock::now());
  return purchase;
}

// The voucher files of a new purchase, removed again unless the work commits.
class VoucherFiles {
 public:
  // Runs on each early return after the files were stored. The error_code overloads keep
  // fs::remove from throwing inside a destructor, and a file that is already gone is no error for
  // them.
  ~VoucherFiles() {
    if (!stored_ || kept_) return;
    std::error_code error;
    fs::remove(stored_->original, error);
    fs::remove(stored_->filed, error);
  }
  void hold(StoredPdf stored) { stored_ = std::move(stored); }
  // To be called only after a successful commit, since from then on the stored receipt needs its
  // files.
  void keep() { kept_ = true; }

 private:
  std::optional<StoredPdf> stored_;
  bool kept_ = false;
};

Status store_trade_in_purchase(database::Connection& connection, const fs::path& root,
                               const FilingSettings& settings, Receipt& purchase, std::string_view pdf,
                               VoucherFiles& files) {
  StoredPdf stored = TRY(store_generated_pdf(root, settings, purchase, "Ankaufbeleg", pdf));
  // Copied before the move below, which may leave the hash in stored empty.
  const std::string hash = stored.contentHash;
  // The guard takes the files before the row is written, so a failing store_receipt does not leave
  // them behind.
  files.hold(std::move(stored));
  return store_receipt(connection, purchase, hash, std::nullopt, std::nullopt);
}

// Reads on the same connection, so events appended earlier in the still open transaction are part
// of the result.
Result<SettlementState> live_settlement_state(database::Connection& connection) {
  const auto live = TRY(list_live_receipts(connection));
  return settlements::build_settlement_state(connection, live, settlement_reads());
}

// Only conflicts that concern one of the given ids refuse the work; trouble with other receipts
// does not block it.
Status ensure_no_issue_concerning(const SettlementState& state, const std::set<std::string>& ids) {
  if (auto message = settlements::conflict_message_for(state, ids)) return fail(*message);
  return {};
}

Status record_trade_in_offset(database::Connection& connection, const SettlementState& state,
                              const TradeInRequest& request, std::int64_t amount_cents) {
  const auto account = TRY(profile_payment_accounts(connection)).clearingAccount;
  // Each pair names the receipt whose settlement grows and the receipt its new entry points to.
  // The pairs hold references into the request, which outlives the loop.
  const std::pair<const std::string&, const std::string&> pairs[] = {{request.invoiceId, request.tradeInId},
                                                                     {request.tradeInId, request.invoiceId}};
  for (const auto& [first, second] : pairs) {
    const records::Settlement* held = settlement_in(state, first);
    // Starting from a copy keeps earlier payments: an invoice with 10.00 paid ends with two
    // entries after a trade-in. The state stays usable for the second pass, because the first one
    // appended only to the other receipt.
    records::Settlement settlement = held ? *held : records::Settlement{};
    records::Entry entry =
        settlements::new_settlement_entry(records::EntryKind::payment, request.date, amount_cents);
    entry.bankAccount = account;
    entry.offsetReceiptId = second;
    settlement.entries.push_back(std::move(entry));
    TRY(settlements::validate_settlement(settlement));
    TRY(settlements::append_payment_event(connection, records::PaymentChange{records::SettlementSet{
                                                          first, heads_in(state, first), settlement}}));
  }
  // A fresh replay shows whether the two appended events cause a conflict. Failing here still
  // undoes everything, as the caller has not committed.
  const SettlementState after = TRY(live_settlement_state(connection));
  return ensure_no_issue_concerning(after, {request.invoiceId, request.tradeInId});
}

Status settle_in_transaction(database::Connection& connection, const fs::path& root,
                             const FilingSettings& settings, const TradeInRequest& request,
                             std::string_view pdf) {
  auto transaction = TRY(database::Transaction::begin(connection));
  const auto live = TRY(list_live_receipts(connection));
  const auto cancelled = settlements::cancelled_receipt_ids(live);
  // The invoice pointer leads into live, so that list must stay unchanged until the end of the
  // function.
  const Receipt* invoice = offsettable_invoice(live, request, cancelled);
  const auto trade_in = invoice ? find_trade_in(*invoice, request.tradeInId) : std::nullopt;
  if (!trade_in) return refuse("core-receipts.tradeInNotStated");

  SettlementState state = TRY(settlements::build_settlement_state(connection, live, settlement_reads()));
  // Only the invoice is checked at this point; conflicts of an existing purchase are found by
  // is_unpaid_trade_in_purchase.
  TRY(ensure_no_issue_concerning(state, {invoice->id}));
  if (auto previous = previous_offset_invoice(state, request.tradeInId, invoice->id, cancelled)) {
    TRY(remove_offset_entries(connection, state, *previous, request.tradeInId));
    // Without this rebuild the purchase would still show its old entry and be refused as settled.
    // The receipt list can be reused, because the removal only appended payment events.
    state = TRY(settlements::build_settlement_state(connection, live, settlement_reads()));
  }

  const auto* row = settlements::payment_summary_for(state, invoice->id);
  const std::int64_t open = open_amount_cents(*invoice, row);
  // An amount equal to what is open is allowed and settles the invoice in full. Zero and negative
  // amounts get the same message as excessive ones.
  if (trade_in->amountCents <= 0 || trade_in->amountCents > open) {
    const auto language = i18n::interface_language();
    return fail(i18n::translate("core-receipts.tradeInExceedsOpen",
                                {{"open", i18n::format_money(language, open)},
                                 {"amount", i18n::format_money(language, trade_in->amountCents)}}));
  }

  // Declared after the transaction and so destroyed before it. It stays empty when a purchase is
  // reused, and then no file is removed.
  VoucherFiles files;
  // Three cases follow: no row of the id leads to a new purchase, a row that is not live is
  // refused as trashed, and a live one is reused if it is still unpaid. A reused purchase keeps
  // its own number, date and voucher.
  if (!TRY(load_receipt_by_id(connection, request.tradeInId))) {
    Receipt purchase = create_trade_in_purchase(*invoice, request, *trade_in);
    TRY(store_trade_in_purchase(connection, root, settings, purchase, pdf, files));
  } else if (!TRY(fetch_live_receipt(connection, request.tradeInId))) {
    return refuse("core-receipts.tradeInTrashed");
  } else {
    const auto found = std::ranges::find(live, request.tradeInId, &Receipt::id);
    if (found == live.end() || !is_unpaid_trade_in_purchase(*found, trade_in->amountCents, state))
      return refuse("core-receipts.tradeInSettled");
  }

  TRY(record_trade_in_offset(connection, state, request, trade_in->amountCents));
  TRY(transaction.commit());
  // Comes after the commit on purpose: if the commit fails, the guard still removes the new files.
  files.keep();
  return {};
}

}  // namespace

// Works on the state as given and does not refresh it, so a caller that goes on with these
// settlements has to rebuild the state. Opens no transaction of its own; both callers here hold
// one.
Status remove_offset_entries(database::Connection& connection, const SettlementState& state,
                             const std::string& first, const std::string& second) {
  const std::pair<const std::string&, const std::string&> pairs[] = {{first, second}, {second, first}};
  for (const auto& [owner, other] : pairs) {
    const records::Settlement* held = settlement_in(state, owner);
    if (held == nullptr) continue;
    records::Settlement shortened = *held;
    std::erase_if(shortened.entries, [&](const records::Entry& e) { return e.offsetReceiptId == other; });
    // Nothing was offset against the other receipt, so no event is appended. Releasing a trade-in
    // twice therefore adds nothing the second time.
    if (shortened.entries.size() == held->entries.size()) continue;
    TRY(settlements::append_payment_event(connection, records::PaymentChange{records::SettlementSet{
                                                          owner, heads_in(state, owner), shortened}}));
  }
  return {};
}

// The inner block ends the connection lock before the snapshot is loaded, while the workspace
// guard stays held throughout.
Result<std::string> settle_trade_in(storage::Storage& storage, const TradeInRequest& request,
                                    std::string_view pdf) {
  auto guard = TRY(storage.read_workspace());
  {
    auto connection = TRY(storage.lock_workspace_connection());
    const FilingSettings settings = TRY(filing_settings_of(connection.connection(), guard.root()));
    const CountedChange counted(storage);
    // Date and number are checked before the transaction starts, so these refusals touch neither
    // receipts nor files.
    if (!is_iso_date(request.date)) return refuse("core-receipts.paymentDateInvalid");
    if (!is_valid_purchase_number(master_data::trim_text(request.number)))
      return refuse("core-receipts.invoiceNumberMissing");
    TRY(settle_in_transaction(connection.connection(), guard.root(), settings, request, pdf));
  }
  return workspace::load_workspace_snapshot(storage, guard.root());
}

// The purchase receipt and its voucher stay in place, so a later settle_trade_in can reuse them.
// Neither id is looked up first: where no offset exists, nothing is written and the snapshot is
// still returned.
Result<std::string> release_trade_in(storage::Storage& storage, const std::string& invoice_id,
                                     const std::string& trade_in_id) {
  auto guard = TRY(storage.read_workspace());
  {
    auto connection = TRY(storage.lock_workspace_connection());
    const CountedChange counted(storage);
    database::Connection& db = connection.connection();
    auto transaction = TRY(database::Transaction::begin(db));
    const SettlementState before = TRY(live_settlement_state(db));
    TRY(remove_offset_entries(db, before, invoice_id, trade_in_id));
    const SettlementState after = TRY(live_settlement_state(db));
    // Checked before the commit, so a release that leaves either receipt in conflict is dropped as
    // a whole.
    TRY(ensure_no_issue_concerning(after, {invoice_id, trade_in_id}));
    TRY(transaction.commit());
  }
  return workspace::load_workspace_snapshot(storage, guard.root());
}

}  // namespace moraven::receipts

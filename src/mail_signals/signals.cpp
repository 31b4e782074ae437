/*
 * Records in stored documents what incoming mails say about them: a bounce, a reply or the
 * decision on a quote. Bounces and replies carry tokens, which lead to the delivery history entry
 * with that id; a decision is matched by the quote's number instead. In each case the document is
 * loaded, its history changed in memory, and the document saved only if something really changed.
 * An outcome is reported even without a change, so a signal that arrives twice does no harm. A
 * signal that fits no document gives an empty result, not an error.
 */
#include "mail_signals/signals.hpp"

#include <algorithm>

#include "database/query.hpp"
#include "i18n/translate.hpp"
#include "mail_message/mailbox.hpp"
#include "outbox/events.hpp"
#include "receipts/filing.hpp"
#include "receipts/rows.hpp"
#include "receipts/saving.hpp"
#include "receipts/validation.hpp"
#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"
#include "tax/unicode_text.hpp"
#include "vault/conflicts.hpp"

namespace moraven::mail_signals {

namespace {

using records::Object;
using records::Receipt;
using records::Value;

// Used for failed queries, loads and saves alike, so that callers can tell them from a document
// that does not pass validation.
std::unexpected<SignalFailure> storage_failure(std::string message) {
  return std::unexpected(SignalFailure{SignalFailure::Kind::storage, std::move(message)});
}

// The delivery history of a document, or null when it has none.
const records::Array* history_of(const Receipt& receipt) {
  if (!receipt.invoiceData || !receipt.invoiceData->is_object()) return nullptr;
  const Value* history = receipt.invoiceData->as_object().find("deliveryHistory");
  return history && history->is_array() ? &history->as_array() : nullptr;
}

// Looks nothing up safely: it may be called only after history_of has returned a history for the
// same receipt.
records::Array& history_in(Receipt& receipt) {
  return receipt.invoiceData->as_object().find("deliveryHistory")->as_array();
}

// A member of an entry; null for a missing key or an entry that is no object.
const Value* member(const Value& entry, std::string_view key) {
  return entry.is_object() ? entry.as_object().find(key) : nullptr;
}

// Compares two members that may be missing. Two missing ones are equal, a missing and a present
// one are not, so entries without a "type" still form a group.
bool same(const Value* a, const Value* b) { return (a == nullptr || b == nullptr) ? a == b : *a == *b; }

bool text_is(const Value* value, std::string_view text) {
  return value && value->is_string() && value->as_string() == text;
}

// A missing value or the text "true" does not count.
bool is_true(const Value* value) { return value && value->is_bool() && value->as_bool(); }

// The entry must be an object. An existing key keeps its place, a new one goes to the end.
void set_member(Value& entry, std::string_view key, Value value) {
  if (Value* existing = entry.as_object().find(key)) {
    *existing = std::move(value);
  } else {
    entry.as_object().push_back(std::string(key), std::move(value));
  }
}

// Milliseconds since 1970, or none when the value is missing, is no string or cannot be read as a
// time.
std::optional<std::int64_t> instant_of(const Value* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return outbox::parse_rfc3339_millis(value->as_string());
}

std::optional<std::int64_t> instant_of(std::string_view text) { return outbox::parse_rfc3339_millis(text); }

// The type of the dispatch comes first, the kind of document second: a reminder sent for a credit
// note is labelled as a reminder. Whatever matches neither is called an invoice.
std::string label_for(const Value* entry, const Receipt& receipt, std::string_view number) {
  const Value* type = entry ? member(*entry, "type") : nullptr;
  std::string_view key = "core-mail.signalInvoice";
  if (text_is(type, "order-confirmation")) {
    key = "core-mail.signalOrderConfirmation";
  } else if (text_is(type, "delivery-note")) {
    key = "core-mail.signalDeliveryNote";
  } else if (text_is(type, "quote")) {
    key = "core-mail.signalQuote";
  } else if (text_is(type, "reminder")) {
    // `entry` cannot be null here, because `type` was found in it.
    key = text_is(member(*entry, "reminderKind"), "dunning") ? "core-mail.signalDunning"
                                                             : "core-mail.signalPaymentReminder";
  } else if (tax::document_type_of(receipt) == "cancellation") {
    key = "core-mail.signalCancellation";
  } else if (tax::document_type_of(receipt) == "credit-note") {
    key = "core-mail.signalCreditNote";
  }
  return i18n::translate(key, {{"number", number}});
}

// Checks and saves a changed document as a change that does not come from the interface.
std::expected<void, SignalFailure> save(database::Connection& connection,
                                        const workspace::WorkspaceSettings& settings, Receipt receipt) {
  // Comes before anything touches storage, and is the only failure reported as `invalid`.
  if (auto valid = receipts::validate_receipt(receipt); !valid)
    return std::unexpected(SignalFailure{SignalFailure::Kind::invalid, valid.error()});
  const std::filesystem::path root(settings.storageRoot);
  auto filing = receipts::filing_settings_of(connection, root);
  if (!filing) return storage_failure(filing.error());
  auto saved = receipts::persist_receipt(connection, root, *filing, std::move(receipt), false, std::nullopt,
                                         std::nullopt);
  if (!saved) return storage_failure(saved.error());
  return {};
}

// Owns the loaded receipt; `entry` is an index, not a pointer, so it stays right when the receipt
// is moved.
struct Found {
  Receipt receipt;
  std::size_t entry = 0;  // the first history entry with the token as id
};

// The live document whose delivery history has an entry with the token as id.
std::expected<std::optional<Found>, SignalFailure> document_of(database::Connection& connection,
                                                               const std::string& token) {
  // A rough filter in SQL: the token, with its quotes, occurs somewhere in the JSON. The quotes
  // keep "abc" from matching "abcd", but the hit may belong to another key, so the loop below
  // checks the entries' ids.
  auto ids = database::query_rows(connection,
                                  "SELECT id FROM receipts WHERE deleted_at IS NULL AND invoice_json IS NOT NULL "
                                  "AND instr(invoice_json, ?1) > 0",
                                  {database::SqlValue("\"" + token + "\"")});
  if (!ids) return storage_failure(ids.error());
  for (const std::string& id : *ids) {
    auto receipt = receipts::fetch_live_receipt(connection, id);
    if (!receipt) return storage_failure(receipt.error());
    if (!*receipt) continue;
    const records::Array* history = history_of(**receipt);
    if (!history) continue;
    for (std::size_t i = 0; i < history->size(); ++i) {
      if (!text_is(member((*history)[i], "id"), token)) continue;
      auto conflict = vault::receipt_in_conflict(connection, (*receipt)->id);
      if (!conflict) return storage_failure(conflict.error());
      // A document in conflict is left alone and the search ends here, as if the token were
      // unknown.
      if (*conflict) return std::optional<Found>{};
      return std::optional<Found>(Found{std::move(**receipt), i});
    }
  }
  return std::optional<Found>{};
}

bool apply_reply(Value& entry, const Reply& reply) {
  std::string candidate = reply.at;
  const auto at = instant_of(reply.at);
  const auto sent = instant_of(member(entry, "createdAt"));
  // A reply cannot be older than the mail it answers, so a sender's slow clock is corrected to the
  // time of dispatch, cut to whole seconds. With createdAt 10:00:05.700 and a reply at 10:00:03,
  // 10:00:05 is stored. If either time cannot be read, the reply's text is taken as it is.
  if (at && sent && *at < *sent)
    candidate = utc_seconds_text(std::chrono::floor<std::chrono::seconds>(
        std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(*sent))));
  const auto stored = instant_of(member(entry, "repliedAt"));
  if (stored) {
    const auto earlier = instant_of(candidate);
    // The first reply counts: with 12:00 stored, 11:00 replaces it, while 12:00, 13:00 or an
    // unreadable time changes nothing. A stored value that cannot be read is overwritten.
    if (!earlier || *earlier >= *stored) return false;
  }
  set_member(entry, "repliedAt", Value(candidate));
  return true;
}

bool apply_bounce(records::Array& history, std::size_t matched, const Bounce& bounce) {
  std::string detail;
  if (const Value* recipient = member(history[matched], "recipient");
      recipient && recipient->is_string() && !bounce.recipients.empty()) {
    // The addresses are named only if the one written to is not among those that bounced, for
    // instance after forwarding. The stored address is in lower case at this point and the
    // comparison is exact, so the bounce must list its addresses in lower case too.
    const std::string address = mail_message::angle_bracket_content(recipient->as_string());
    if (std::find(bounce.recipients.begin(), bounce.recipients.end(), address) == bounce.recipients.end()) {
      detail = " an ";
      for (std::size_t i = 0; i < bounce.recipients.size(); ++i) detail += (i ? ", " : "") + bounce.recipients[i];
    }
  }
  std::string message = "Unzustellbar" + detail;
  if (!bounce.reason.empty()) message += ": " + bounce.reason;
  const std::string error(tax::leading_characters(message, 500));
  const Value* type = member(history[matched], "type");
  const Value* created = member(history[matched], "createdAt");
  // Copies, because the loop below also changes the matched entry, and adding keys to it could
  // leave `type` and `created` pointing at nothing.
  const Value type_of_dispatch = type ? *type : Value();
  const Value created_of_dispatch = created ? *created : Value();
  const bool has_type = type != nullptr, has_created = created != nullptr;
  bool changed = false;
  for (Value& entry : history) {
    if (!entry.is_object()) continue;
    // Entries with the same type and creation time belong to one dispatch, and the bounce marks
    // them all, not just the one with the token.
    if (!same(member(entry, "type"), has_type ? &type_of_dispatch : nullptr) ||
        !same(member(entry, "createdAt"), has_created ? &created_of_dispatch : nullptr))
      continue;
    // Keeps the text of the first bounce. If all entries of the dispatch are marked already, the
    // result is false and nothing is saved.
    if (is_true(member(entry, "undeliverable"))) continue;
    set_member(entry, "status", Value("failed"));
    set_member(entry, "undeliverable", Value(true));
    set_member(entry, "error", Value(error));
    changed = true;
  }
  return changed;
}

// The outcomes of one token: none when it names no document.
std::expected<std::optional<SignalOutcome>, SignalFailure> apply_token(
    database::Connection& connection, const workspace::WorkspaceSettings& settings, const std::string& token,
    const MailSignal& signal) {
  auto found = document_of(connection, token);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::optional<SignalOutcome>{};
  Receipt receipt = std::move((*found)->receipt);
  // Read after the receipt has been moved out, which leaves the index in place.
  const std::size_t matched = (*found)->entry;
  records::Array& history = history_in(receipt);
  const Value* type = member(history[matched], "type");
  const Value* created = member(history[matched], "createdAt");
  // The dispatch is the latest when the last entry of its type has the same creation time. With
  // invoices sent at 10:00 and 12:00, a token from 10:00 is not the latest; a reminder sent in
  // between makes no difference.
  std::optional<std::size_t> last_of_type;
  for (std::size_t i = 0; i < history.size(); ++i)
    if (same(member(history[i], "type"), type)) last_of_type = i;
  const bool latest = last_of_type && same(member(history[*last_of_type], "createdAt"), created);
  SignalOutcome outcome;
  outcome.document.receiptId = receipt.id;
  // Id and label are taken now, because saving moves the receipt away.
  outcome.document.label = label_for(&history[matched], receipt, receipt.invoiceNumber);
  outcome.document.bounced = std::holds_alternative<Bounce>(signal);
  outcome.latest = latest;
  if (const auto* bounce = std::get_if<Bounce>(&signal)) {
    outcome.changed = apply_bounce(history, matched, *bounce);
  } else {
    // Decisions never come this way, as apply_mail_signals branches them off first, so what is no
    // bounce is a reply.
    outcome.changed = apply_reply(history[matched], std::get<Reply>(signal));
  }
  if (outcome.changed) {
    if (auto saved = save(connection, settings, std::move(receipt)); !saved) return std::unexpected(saved.error());
  }
  return std::optional<SignalOutcome>(std::move(outcome));
}

SignalOutcomes apply_decision(database::Connection& connection, const workspace::WorkspaceSettings& settings,
                              const QuoteDecision& decision) {
  // Several documents may carry the number, so the loop goes on until one of them qualifies.
  auto ids = database::query_rows(connection, "SELECT id FROM receipts WHERE deleted_at IS NULL AND invoice_number = ?1",
                                  {database::SqlValue(decision.number)});
  if (!ids) return storage_failure(ids.error());
  for (const std::string& id : *ids) {
    auto loaded = receipts::fetch_live_receipt(connection, id);
    if (!loaded) return storage_failure(loaded.error());
    if (!*loaded) continue;
    Receipt receipt = std::move(**loaded);
    // Only a quote with a stored document and no decision so far can still take one.
    if (!tax::is_quote(receipt) || !tax::has_stored_document(receipt) || !tax::quote_decision_of(receipt).empty())
      continue;
    auto conflict = vault::receipt_in_conflict(connection, receipt.id);
    if (!conflict) return storage_failure(conflict.error());
    // Unlike in document_of, a conflict skips just this document and the search goes on.
    if (*conflict || !history_of(receipt)) continue;
    records::Array& history = history_in(receipt);
    std::optional<std::size_t> entry;
    // Counts down from the last entry to 0; comparing before decrementing keeps the unsigned index
    // from wrapping. It finds the most recent sending of the quote that did not fail, since an
    // undelivered one cannot have been answered.
    for (std::size_t i = history.size(); i-- > 0;) {
      const Value& e = history[i];
      if (e.is_object() && text_is(member(e, "type"), "quote") && !is_true(member(e, "undeliverable")) &&
          !text_is(member(e, "status"), "failed")) {
        entry = i;
        break;
      }
    }
    if (!entry) continue;
    const Value* mail = member(history[*entry], "decisionMail");
    const auto stored = mail ? instant_of(member(*mail, "at")) : std::nullopt;
    const auto at = instant_of(decision.at);
    // Here the last mail wins, the opposite of replies: with 12:00 stored, 13:00 replaces it,
    // while 12:00 or an unreadable time does not. With no readable time stored, the new decision
    // is always taken.
    const bool newer = !stored || (at && *at > *stored);
    SignalOutcome outcome;
    // Filled before the save below, which moves the receipt away.
    outcome.document = {.receiptId = receipt.id,
                        .label = i18n::translate("core-mail.signalQuote", {{"number", decision.number}}),
                        .bounced = false,
                        .decision = decision.decision};
    outcome.changed = newer;
    outcome.latest = true;
    if (newer) {
      Object decided;
      decided.push_back("decision", Value(decision.decision));
      decided.push_back("from", Value(decision.from));
      decided.push_back("at", Value(decision.at));
      // Notes the mail on the history entry only; the quote's own decision, tested above, is not
      // set here.
      set_member(history[*entry], "decisionMail", Value(std::move(decided)));
      if (auto saved = save(connection, settings, std::move(receipt)); !saved) return std::unexpected(saved.error());
    }
    // The first document that qualifies ends the search, even when its stored decision stays.
    return std::vector<SignalOutcome>{std::move(outcome)};
  }
  return std::vector<SignalOutcome>{};
}

}  // namespace

SignalOutcomes apply_mail_signals(database::Connection& connection, const workspace::WorkspaceSettings& settings,
                                  const MailSignal& signal) {
  if (const auto* decision = std::get_if<QuoteDecision>(&signal)) return apply_decision(connection, settings, *decision);
  // A bounce names one token, a reply may refer to several of our messages.
  const std::vector<std::string> tokens =
      std::holds_alternative<Bounce>(signal) ? std::vector<std::string>{std::get<Bounce>(signal).token}
                                             : std::get<Reply>(signal).tokens;
  std::vector<SignalOutcome> outcomes;
  for (const std::string& token : tokens) {
    // Each token loads its document afresh, so a second token for the same document builds on what
    // the first one saved and adds an outcome of its own.
    auto outcome = apply_token(connection, settings, token, signal);
    // A failure ends the run and drops the outcomes gathered so far; the remaining tokens are not
    // tried.
    if (!outcome) return std::unexpected(outcome.error());
    if (*outcome) outcomes.push_back(std::move(**outcome));
  }
  return outcomes;
}

}  // namespace moraven::mail_signals

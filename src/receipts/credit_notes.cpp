/*
 * Ties issued credit notes to the invoices they refer to and decides whether a further one still
 * fits. find_referenced_invoice does the matching by number, currency and recipient;
 * credit_notes_by_invoice applies it to a whole list, and check_credit_note uses both before
 * comparing amounts. Gross amounts of credit notes are negative here, so adding them to the
 * invoice gives what is left. The pointers handed out refer to the caller's receipts, which must
 * outlive them.
 */
#include "receipts/credit_notes.hpp"

#include <algorithm>

#include "i18n/format.hpp"
#include "i18n/labels.hpp"
#include "i18n/language.hpp"
#include "i18n/translate.hpp"
#include "master_data/matching.hpp"
#include "master_data/tables.hpp"
#include "receipts/duplicates.hpp"
#include "receipts/margin_scheme.hpp"
#include "receipts/rows.hpp"
#include "receipts/validation.hpp"
#include "records/money.hpp"
#include "settlements/supersession.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::receipts {

namespace {

std::int64_t gross_cents(const Receipt& r) { return records::round_to_cents(r.grossAmount * 100); }

// Gives an empty string when the recipient is missing or no object, or when its name is missing or
// no string.
std::string recipient_name(const Receipt& r) {
  const records::Value* recipient = tax::invoice_data_field(r, "recipient");
  if (recipient == nullptr || !recipient->is_object()) return {};
  const records::Value* name = recipient->find("name");
  return name != nullptr && name->is_string() ? name->as_string() : std::string();
}

bool is_goods_sale(const std::string& category) {
  return category == "Warenverkauf" || category == "Anlagenverkauf";
}

// Adds up one kind of amount over the new credit note and the earlier ones. The caller must keep
// the new one out of others, or it would count twice.
template <class Amount>
std::int64_t credited_with(const std::vector<const Receipt*>& others, const Receipt& credit_note,
                           Amount amount) {
  std::int64_t sum = amount(credit_note);
  for (const Receipt* other : others) sum += amount(*other);
  return sum;
}

// Under the margin scheme a credit note takes back no more of either part of
// the invoice, and no more margin, than the invoice still holds.
Status check_margin_credit(const Receipt& invoice, const std::vector<const Receipt*>& others,
                           const Receipt& credit_note) {
  const auto number = invoice.invoiceNumber;
  // The limit on the plain part matters when the invoice also has margin lines: the gross check in
  // check_credit_note sees just the total, so too much taken from one part could hide behind the
  // other.
  if (has_margin_lines(invoice) &&
      credited_with(others, credit_note, non_margin_cents) > non_margin_cents(invoice))
    return fail(i18n::translate("core-receipts.marginCreditPlain", {{"number", number}}));
  if (has_margin_lines(credit_note) &&
      credited_with(others, credit_note, margin_line_cents) > margin_line_cents(invoice))
    return fail(i18n::translate("core-receipts.marginCreditScheme", {{"number", number}}));
  std::int64_t left = taxed_margin_cents(invoice);
  for (const Receipt* other : others) left -= taxed_margin_cents(*other);
  // If earlier credit notes took back more margin than the invoice had, the rest would be negative
  // and even a credit note without margin would fail. With 5000 cents of margin and 6000 taken
  // back, -1000 becomes 0, and a margin of 0 still passes.
  left = std::max<std::int64_t>(left, 0);
  if (taxed_margin_cents(credit_note) > left)
    return fail(i18n::translate(
        "core-receipts.marginCredited",
        {{"number", number}, {"left", i18n::format_money(i18n::interface_language(), left)}}));
  return {};
}

}  // namespace

bool is_issued_credit_note(const Receipt& r) {
  return r.kind == "income" && tax::is_issued_invoice_with_document(r) &&
         tax::document_type_of(r) == "credit-note";
}

// Returns the one invoice the credit note can refer to, or null when there is none, when several
// fit, or when currency or recipient disagree.
const Receipt* find_referenced_invoice(std::span<const Receipt> receipts,
                                       const std::set<std::string>& cancelled, const Receipt& credit_note,
                                       const MergeMap& merged) {
  const std::string reference = reference_invoice_number(credit_note);
  const Receipt* candidate = nullptr;
  for (const auto& r : receipts) {
    // Cancelled invoices are skipped before counting, so a cancelled one with the same number
    // doesn't make the reference ambiguous.
    if (r.invoiceNumber != reference || !tax::is_final_outgoing_invoice(r) || cancelled.contains(r.id))
      continue;
    // A second match ends the search with null instead of picking one, because the number alone
    // can't tell which invoice is meant.
    if (candidate != nullptr) return nullptr;
    candidate = &r;
  }
  if (candidate == nullptr || candidate->currency != credit_note.currency) return nullptr;
  // When both sides have a partner id, the ids decide after merges and the names aren't consulted.
  // Otherwise the recipient names are compared by their comparison key.
  if (candidate->partnerId && credit_note.partnerId) {
    return master_data::resolve_merged_id(*candidate->partnerId, merged) ==
                   master_data::resolve_merged_id(*credit_note.partnerId, merged)
               ? candidate
               : nullptr;
  }
  return comparison_key(recipient_name(*candidate)) == comparison_key(recipient_name(credit_note)) ? candidate
                                                                                                   : nullptr;
}

// Groups appear in the order in which their first credit note occurs in the list. Credit notes
// without a clear invoice are left out, and invoices without credit notes get no group.
std::vector<CreditNoteGroup> credit_notes_by_invoice(std::span<const Receipt> receipts,
                                                     const std::set<std::string>& cancelled,
                                                     const MergeMap& merged) {
  std::vector<CreditNoteGroup> groups;
  std::map<std::string, std::size_t> index;
  for (const auto& r : receipts) {
    if (!is_issued_credit_note(r)) continue;
    const Receipt* invoice = find_referenced_invoice(receipts, cancelled, r, merged);
    if (invoice == nullptr) continue;
    // The map stores a position instead of a pointer, as the vector may move its elements when it
    // grows. The size before the push is the position the new group will get.
    auto [it, fresh] = index.try_emplace(invoice->id, groups.size());
    if (fresh) groups.push_back({invoice->id, {}});
    groups[it->second].creditNotes.push_back(&r);
  }
  return groups;
}

Status check_credit_note(database::Connection& connection, const Receipt& credit_note) {
  // The invoice and the other credit notes used below are pointers into this list, so it must stay
  // alive and unchanged until the end.
  const auto receipts = TRY(list_live_receipts(connection));
  const auto cancelled = settlements::cancelled_receipt_ids(receipts);
  MergeMap merged;
  // Holds merged partners only; an id without an entry stands for itself.
  for (const auto& partner : TRY(master_data::load_partners(connection)))
    if (partner.mergedInto) merged[partner.id] = *partner.mergedInto;
  const Receipt* invoice = find_referenced_invoice(receipts, cancelled, credit_note, merged);
  if (invoice == nullptr)
    return fail(i18n::translate(
        "core-receipts.creditNoteInvoiceUnbound",
        {{"number", reference_invoice_number(credit_note)}, {"currency", credit_note.currency}}));
  const std::string case_label = i18n::translate("core-labels.taxCase." + invoice->taxCase);
  const bool exempt = invoice->taxCase == "tax-exempt";
  // For tax-exempt invoices the tax case alone isn't enough: both sides must be goods sales or
  // neither. A credit note in "Anlagenverkauf" fits an invoice in "Warenverkauf", while one in a
  // category outside these two doesn't.
  if (exempt && credit_note.taxCase == invoice->taxCase &&
      is_goods_sale(credit_note.category) != is_goods_sale(invoice->category))
    return fail(i18n::translate(
        "core-receipts.creditNoteTaxCaseAndCategory",
        {{"case", case_label},
         {"category", i18n::translate_stored_label(i18n::interface_language(), invoice->category)},
         {"number", invoice->invoiceNumber}}));
  if (credit_note.taxCase != invoice->taxCase)
    return fail(i18n::translate("core-receipts.creditNoteTaxCase",
                                {{"case", case_label}, {"number", invoice->invoiceNumber}}));
  std::vector<const Receipt*> others;
  for (const auto& group : credit_notes_by_invoice(receipts, cancelled, merged)) {
    if (group.invoiceId != invoice->id) continue;
    for (const Receipt* other : group.creditNotes)
      if (other->id != credit_note.id) others.push_back(other);
  }
  // With an invoice of 119.00 and an earlier credit note of -50.00, 11900 - 5000 leaves 6900
  // cents. A new one of -69.00 just fits, while -70.00 fails because 6900 is less than 7000.
  std::int64_t remaining = gross_cents(*invoice);
  for (const Receipt* other : others) remaining += gross_cents(*other);
  if (remaining < -gross_cents(credit_note))
    return fail(i18n::translate("core-receipts.creditNotesExceedInvoice",
                                {{"number", invoice->invoiceNumber},
                                 {"amount", i18n::format_decimal(i18n::interface_language(),
                                                                 static_cast<double>(remaining) / 100, 2)},
                                 {"currency", invoice->currency}}));
  // Runs last, when the total is known to fit, and looks at how that total is split.
  return check_margin_credit(*invoice, others, credit_note);
}

}  // namespace moraven::receipts

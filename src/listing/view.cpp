/*
 * Builds list rows from stored receipts by joining each with its payment state from the snapshot,
 * and cuts down what a row carries. Building and trimming are separate steps, and the order
 * matters: sentAt and trashable are worked out from the invoice data, which trimming may remove.
 * Loading leaves the rows untrimmed, so a caller that wants light rows trims them itself.
 */
#include "listing/view.hpp"

#include <algorithm>
#include <array>

#include "listing/payment_state.hpp"
#include "receipts/delivery.hpp"
#include "receipts/rows.hpp"
#include "records/money.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::listing {

namespace {

// What the list reads of an issued document to offer a reminder.
constexpr std::array<std::string_view, 6> kReminderKeys{"documentType", "invoiceNumber", "currency",
                                                        "dueDate",      "recipient",     "deliveryHistory"};

// The object with only the members whose key passes, in their order.
template <class Keep>
records::Object members_where(const records::Object& object, Keep keep) {
  records::Object kept;
  for (const auto& member : object)
    if (keep(std::string_view(member.key))) kept.push_back(member.key, member.value);
  return kept;
}

// Only the last delivery counts: if it is missing or has another status, the result is empty even
// when an earlier one was sent.
std::optional<std::string> sent_at(const records::Receipt& receipt) {
  const auto delivery = receipts::last_invoice_delivery(receipt);
  if (!delivery || tax::json_text_field(&*delivery, "status") != std::optional<std::string_view>("sent"))
    return std::nullopt;
  const auto created = tax::json_text_field(&*delivery, "createdAt");
  return created ? std::optional<std::string>(*created) : std::nullopt;
}

}  // namespace

records::ReceiptListRow build_receipt_view(records::Receipt receipt, const ReceiptSnapshot& snapshot,
                                           std::string_view today) {
  // Facts and payment state are read here because the receipt is moved into the row just below;
  // later lines must read from the row instead.
  const receipts::ReceiptPaymentFacts facts = receipts::payment_facts_of(receipt);
  const ListingPaymentState payment = listing_payment_state(snapshot, receipt.id, facts, today);
  records::ReceiptListRow row;
  static_cast<records::Receipt&>(row) = std::move(receipt);
  row.dueDate = facts.dueDate;
  row.paymentStatus = payment.status;
  row.overdue = payment.overdue;
  row.remindable = payment.remindable;
  row.settledAdvance = payment.settledAdvance;
  row.instalment = payment.instalment;
  // The cast carries the number over unchanged, so the enumerators of both types must keep
  // matching values.
  if (payment.taxDates)
    row.taxAttention = static_cast<records::TaxAttentionKind>(payment.taxDates->reportingClass);
  if (const auto* summary = payment.summary) {
    row.paymentDate = summary->paymentDate;
    row.paymentAmountEur = summary->paymentAmountEur;
    row.financedPrincipalCents = summary->financedPrincipalCents;
    row.financingTotalCents = summary->financingTotalCents;
    row.financingTermMonths = summary->financingTermMonths;
    row.remainingAmountCents = summary->remainingAmountCents;
  } else {
    // Without a payment row the whole gross amount counts as remaining: 119.00 gives 11900.
    row.remainingAmountCents = records::round_to_cents(row.grossAmount * 100);
  }
  row.sentAt = sent_at(row);
  // Has to be decided while the invoice data is still present; after trimming, an issued invoice
  // would look like a receipt without any.
  row.trashable = row.versionEventId.has_value() && !row.invoiceData.has_value();
  return row;
}

Result<std::vector<records::ReceiptListRow>> load_listing_receipts(database::Connection& connection,
                                                                   const ReceiptSnapshot& snapshot,
                                                                   std::string_view today) {
  std::vector<records::ReceiptListRow> views;
  // A failed read returns its error before any row is built; otherwise each receipt is moved into
  // its view to spare a copy.
  for (auto& receipt : TRY(receipts::list_live_receipts(connection)))
    views.push_back(build_receipt_view(std::move(receipt), snapshot, today));
  return views;
}

void trim_receipt_for_listing(records::ReceiptListRow& view) {
  view.extractedText.reset();
  // These documents leave early and so keep their filed path and the rest of their invoice data.
  if (tax::is_non_invoice_document(view)) {
    strip_invoice_logo_fields(view);
    return;
  }
  view.filedPath.reset();
  // Invoice data stays only where a reminder can be offered, and then only the members listed in
  // kReminderKeys. It relies on remindable having been set by build_receipt_view.
  if (!view.remindable) {
    view.invoiceData.reset();
  } else if (view.invoiceData && view.invoiceData->is_object()) {
    view.invoiceData = records::Value(members_where(view.invoiceData->as_object(), [](std::string_view key) {
      return std::ranges::find(kReminderKeys, key) != kReminderKeys.end();
    }));
  }
}

void strip_invoice_logo_fields(records::Receipt& receipt) {
  // Missing data, data that is not an object, or a missing profile leaves the receipt untouched.
  if (!receipt.invoiceData || !receipt.invoiceData->is_object()) return;
  // The pointer refers into the receipt's own data, so assigning through it edits the receipt in
  // place. The filtered copy is complete before it replaces the old profile.
  records::Value* profile = receipt.invoiceData->as_object().find("profile");
  if (profile == nullptr || !profile->is_object()) return;
  *profile = records::Value(members_where(
      profile->as_object(), [](std::string_view key) { return key != "logoDataUrl" && key != "logoFile"; }));
}

}  // namespace moraven::listing

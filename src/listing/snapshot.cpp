/*
 * Builds the in-memory state of the live receipts that list requests are checked against:
 * payments, tax dates, settled advances and one summary per receipt. The usual entry is the cached
 * read, which reuses a snapshot until the database changes and otherwise gathers settlements and
 * conflicts, through the same cache when there is one, before building. Payments are derived
 * before the summaries, which take euro amounts from them. A light variant holds just the ids of
 * cancelled invoices.
 */
#include "listing/snapshot.hpp"

#include "receipts/delivery.hpp"
#include "receipts/invoice_guards.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "settlements/replay.hpp"
#include "tax/profile_settings.hpp"
#include "tax/receipt_class.hpp"
#include "tax/small_business.hpp"
#include "tax/tax_dates.hpp"
#include "workspace/settings.hpp"

namespace moraven::listing {

namespace {

using records::Receipt;

// Per receipt the EÜR and tax dates of its payment parts that have a VAT
// reporting class; the class is the one of the first such part.
std::map<std::string, TaxDates> tax_dates_of(std::span<const tax::SettledReceipt> parts,
                                             const records::AccountingProfile& profile) {
  const tax::FiscalYearSettings fiscal = tax::fiscal_settings_of(profile);
  const tax::VatBasisSettings basis = tax::vat_basis_of(profile);
  // Gathered over all parts before the loop, because the tax date of a single part depends on this
  // set.
  const tax::AssetSaleSet asset_sales = tax::asset_sale_set(parts);
  std::map<std::string, TaxDates> dates;
  for (const auto& part : parts) {
    const auto reporting_class = tax::vat_reporting_class(part);
    // Parts without a class add nothing, so a receipt with no classed part has no entry in the
    // result.
    if (!reporting_class) continue;
    // `try_emplace` leaves an existing entry alone: later parts add their dates but do not change
    // the class.
    auto& entry = dates.try_emplace(part.receipt.id, TaxDates{*reporting_class, {}}).first->second;
    if (auto date = tax::euer_date(part, fiscal)) entry.dates.insert(std::move(*date));
    if (auto date = tax::tax_date(part, asset_sales, basis)) entry.dates.insert(std::move(*date));
  }
  return dates;
}

std::set<std::string> settled_advances_of(const settlements::SettlementState& state) {
  return {state.consumedAdvances.begin(), state.consumedAdvances.end()};
}

ListingSummary summary_of(const Receipt& receipt, const receipts::PaymentSnapshot& payments) {
  ListingSummary summary;
  // Euro receipts use their gross amount. For another currency the amount comes from the payments,
  // and `euroAmount` stays at its default while there is no payment summary.
  if (receipt.currency == "EUR") {
    summary.euroAmount = receipt.grossAmount;
  } else if (auto row = payments.paymentSummaries.find(receipt.id); row != payments.paymentSummaries.end()) {
    summary.euroAmount = row->second.paymentAmountEur;
  }
  summary.vendor = receipt.vendor;
  summary.currency = receipt.currency;
  summary.invoiceDate = receipt.invoiceDate;
  summary.due = receipts::payment_facts_of(receipt);
  summary.grossAmount = receipt.grossAmount;
  summary.income = receipt.kind == "income";
  summary.noTaxPayment = !receipt.taxPayment.has_value();
  summary.notFiled = receipt.status != "Abgelegt";
  return summary;
}

}  // namespace

// Adds to `ids` without clearing it. An invoice with no delivery, or whose last one has a status
// other than "sent", counts as unsent; cancellations are not weighed here but by the caller.
void unsent_issued_invoices(std::span<const Receipt> receipts, std::set<std::string>& ids) {
  for (const auto& receipt : receipts) {
    if (receipt.kind != "income" || !tax::is_issued_invoice_with_document(receipt)) continue;
    const auto delivery = receipts::last_invoice_delivery(receipt);
    const bool sent =
        delivery && tax::json_text_field(&*delivery, "status") == std::optional<std::string_view>("sent");
    if (!sent) ids.insert(receipt.id);
  }
}

// Summaries and tax dates stay empty, so this snapshot cannot serve the selection by payment
// state.
Result<ReceiptSnapshot> light_receipt_snapshot(database::Connection& connection) {
  ReceiptSnapshot snapshot;
  for (auto& id : TRY(receipts::cancelled_invoice_ids(connection)))
    snapshot.payments.cancelledIds.insert(std::move(id));
  return snapshot;
}

// `settled` and `conflicts` have to describe the same database state as `connection`, from which
// the accounting profile is read.
Result<ReceiptSnapshot> build_receipt_snapshot(database::Connection& connection,
                                               const settlements::LiveSettlements& settled,
                                               const settlements::ConflictedReceipts& conflicts) {
  const auto& live = settled.receipts;
  const auto& state = settled.state;
  const std::set<std::string> in_conflict(conflicts.begin(), conflicts.end());

  ReceiptSnapshot snapshot;
  // The state's merged partners are those the partner reader found.
  snapshot.payments = receipts::payment_snapshot_of(live, state, state.mergedPartners);
  const auto profile = TRY(workspace::load_accounting_profile(connection));
  const auto& parts = state.paymentSlices;
  snapshot.taxDates = tax_dates_of(parts, profile);
  snapshot.settledAdvances = settled_advances_of(state);

  // Collected in a pass of its own, so the result does not depend on whether an invoice or its
  // cancellation comes first. A cancellation that is not issued does not count.
  std::set<std::string> cancelled_by_issued;
  for (const auto& receipt : live) {
    if (receipt.cancelsReceiptId && tax::is_issued_invoice_with_document(receipt))
      cancelled_by_issued.insert(*receipt.cancelsReceiptId);
  }
  std::set<std::string> unsent;
  unsent_issued_invoices(live, unsent);
  for (const auto& receipt : live) {
    ListingSummary summary = summary_of(receipt, snapshot.payments);
    // An issued cancellation takes its invoice off the unsent list. The cancellation leaves it too
    // if the invoice was never sent, but stays when the invoice did go out, because the customer
    // then still has to receive it.
    summary.unsent = unsent.contains(receipt.id) && !cancelled_by_issued.contains(receipt.id) &&
                     !(receipt.cancelsReceiptId && unsent.contains(*receipt.cancelsReceiptId));
    summary.syncConflict = in_conflict.contains(receipt.id);
    snapshot.summaries.emplace(receipt.id, std::move(summary));
  }
  return snapshot;
}

Result<std::shared_ptr<const ReceiptSnapshot>> cached_receipt_snapshot(const database::ReadCacheParts& cache,
                                                                       database::Connection& connection) {
  using Conflicts = settlements::ConflictedReceipts;
  return database::memoized_read<ReceiptSnapshot>(
      cache, connection, database::CachedRead::receipt_snapshot,
      [&](database::ReadCache* held) -> Result<ReceiptSnapshot> {
        // The settlements and the conflicts are the ones the other readers share.
        const auto settled = TRY(settlements::live_settlements_in(held, connection, receipts::settlement_reads()));
        // Without a held cache there is no slot, and the conflicts are read for this call alone.
        std::any* slot = held ? &held->slot(database::CachedRead::receipt_conflicts) : nullptr;
        if (slot)
          if (const auto* cached = std::any_cast<std::shared_ptr<const Conflicts>>(slot))
            return build_receipt_snapshot(connection, *settled, **cached);
        // A failed read returns from here, so an error is never stored in the slot.
        const auto conflicts = std::make_shared<const Conflicts>(TRY(receipts::settlement_reads().conflicted_receipts(connection)));
        // Stored before the build, so the conflicts remain available to other readers even if
        // building the snapshot fails.
        if (slot) *slot = conflicts;
        return build_receipt_snapshot(connection, *settled, *conflicts);
      });
}

}  // namespace moraven::listing

/*
 * Works out a receipt's payment state for a given day from the snapshot, and builds the list row
 * around it. check_listing_current looks the receipt up and passes its due facts on to
 * listing_payment_state. The results point into the snapshot, which must outlive them.
 */
#include "listing/payment_state.hpp"

#include "i18n/translate.hpp"
#include "settlements/next_instalment.hpp"

namespace moraven::listing {

ListingPaymentState listing_payment_state(const ReceiptSnapshot& snapshot, const std::string& receipt_id,
                                          const receipts::ReceiptPaymentFacts& due, std::string_view today) {
  const receipts::PaymentView view = receipts::payment_status_of(snapshot.payments, receipt_id, due, today);
  // Filled by position, so the order must match the fields of the struct. The null stands for the
  // tax dates, set below if there are any.
  ListingPaymentState state{view.paymentStatus,
                            view.overdue,
                            view.remindable,
                            snapshot.settledAdvances.contains(receipt_id),
                            nullptr,
                            view.row};
  if (auto dates = snapshot.taxDates.find(receipt_id); dates != snapshot.taxDates.end())
    state.taxDates = &dates->second;
  // Without a payment row there are no terms to read, and the instalment stays empty.
  if (view.row) state.instalment = settlements::next_open_instalment(*view.row, today);
  return state;
}

Result<ListingRow> check_listing_current(const ReceiptSnapshot& snapshot, const std::string& id,
                                         std::string_view today) {
  const auto found = snapshot.summaries.find(id);
  if (found == snapshot.summaries.end()) return fail(i18n::translate("core-receipts.listOutdated"));
  return ListingRow{id, {}, listing_payment_state(snapshot, id, found->second.due, today), &found->second};
}

}  // namespace moraven::listing

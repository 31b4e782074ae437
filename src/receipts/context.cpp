#include "receipts/context.hpp"

#include <map>

#include "i18n/translate.hpp"
#include "receipts/rows.hpp"
#include "records/json.hpp"

namespace moraven::receipts {

namespace {

IssueText issue_text(std::string_view key) {
  return {i18n::translate(key), std::string(i18n::translate(i18n::Language::de, key))};
}

}  // namespace

Result<std::vector<records::Receipt>> load_receipts_in_order(database::Connection& connection,
                                                             std::span<const std::string> ids) {
  const std::string ids_json = records::write_json(std::vector<std::string>(ids.begin(), ids.end()));
  const std::string filter =
      "WHERE " + std::string(kLiveReceiptCondition) + " AND id IN (SELECT value FROM json_each(?1))";
  std::map<std::string, records::Receipt> by_id;
  for (auto& receipt : TRY(load_receipt_rows(connection, filter, {ids_json}))) {
    std::string id = receipt.id;
    by_id.emplace(std::move(id), std::move(receipt));
  }
  std::vector<records::Receipt> ordered;
  ordered.reserve(ids.size());
  for (const auto& id : ids) {
    auto found = by_id.find(id);
    if (found == by_id.end()) return fail(i18n::translate("core-receipts.listReceiptGone"));
    ordered.push_back(std::move(found->second));
    by_id.erase(found);
  }
  return ordered;
}

IssueText payment_history_incomplete_text() { return issue_text("core-receipts.paymentHistoryIncomplete"); }
IssueText payments_contradictory_text() { return issue_text("core-receipts.paymentsContradictory"); }
IssueText receipt_conflict_text() { return issue_text("core-receipts.receiptConflict"); }

}  // namespace moraven::receipts

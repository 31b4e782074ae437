#include "receipts/context.hpp"

#include <gtest/gtest.h>

#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"

namespace moraven::receipts {
namespace {

using testing_support::ReceiptWorkspace;
using testing_support::sample_expense;

class OrderedLoadTest : public ::testing::Test, public ReceiptWorkspace {
 protected:
  std::string stored(std::string date) {
    records::Receipt r = sample_expense();
    r.invoiceDate = std::move(date);
    r.invoiceNumber = r.id;
    auto guard = connection_guard();
    EXPECT_TRUE(write_receipt_row(guard.connection(), r, std::nullopt));
    return r.id;
  }
};

TEST_F(OrderedLoadTest, receipts_come_in_the_order_of_the_ids_and_a_missing_or_repeated_id_fails) {
  const std::string older = stored("2025-01-01");
  const std::string newer = stored("2025-06-01");
  auto guard = connection_guard();
  const std::vector<std::string> order = {older, newer};
  const auto loaded = load_receipts_in_order(guard.connection(), order);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].id, older);
  EXPECT_EQ((*loaded)[1].id, newer);
  const std::vector<std::vector<std::string>> failing = {{older, older}, {newer, database::new_uuid_v4()}};
  for (const auto& ids : failing) {
    const auto result = load_receipts_in_order(guard.connection(), ids);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), i18n::translate("core-receipts.listReceiptGone"));
  }
  EXPECT_TRUE(load_receipts_in_order(guard.connection(), {}).value().empty());
}

TEST(IssueTexts, each_comes_in_the_interface_language_and_in_german) {
  i18n::set_interface_language(i18n::Language::en);
  const auto text = receipt_conflict_text();
  i18n::reset_interface_language();
  EXPECT_EQ(text.german,
            "Der Beleg wurde auf Geräten unterschiedlich geändert. Bitte zuerst den Belegkonflikt klären.");
  EXPECT_EQ(text.text, std::string(i18n::translate(i18n::Language::en, "core-receipts.receiptConflict")));
  EXPECT_EQ(payment_history_incomplete_text().german,
            std::string(i18n::translate(i18n::Language::de, "core-receipts.paymentHistoryIncomplete")));
  EXPECT_FALSE(payments_contradictory_text().text.empty());
}

}  // namespace
}  // namespace moraven::receipts

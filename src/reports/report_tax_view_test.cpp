// The tax view of the receipts that the reports sum.
#include "reports/report_tax_view.hpp"

#include <gtest/gtest.h>

#include "testing/temp_workspace.hpp"

namespace moraven::reports {
namespace {

// Both cases use the same receipt in a fresh workspace, so the tax model alone decides between
// 19.0 and 0.0.
TEST(ReportTaxView, keeps_deductible_vat_under_the_standard_model_and_clears_it_for_small_businesses) {
  struct Case {
    const char* model;
    double deductible;
  };
  for (const Case& c : {Case{"standard", 19.0}, Case{"small-business", 0.0}}) {
    testing::TempWorkspace ws;
    records::AccountingProfile profile;
    profile.taxModel = c.model;
    std::vector<tax::SettledReceipt> receipts(1);
    receipts[0].receipt.id = "r1";
    receipts[0].receipt.kind = "expense";
    receipts[0].receipt.invoiceDate = "2025-03-01";
    receipts[0].receipt.deductibleVatAmount = 19.0;
    // The guard has to live as long as its connection is in use. The profile is not written to the
    // workspace; its model reaches the view only as an argument.
    auto guard = ws.storage().lock_connection_for_swap();
    auto view = report_tax_view(guard.connection(), profile, receipts);
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ(view->taxModels.current, c.model);
    std::vector<tax::SettledReceipt> changed;
    // `rows` points into `receipts` or into `changed`, so both have to stay alive and unmodified
    // while it is read.
    const auto rows = with_tax_view(*view, receipts, changed);
    EXPECT_DOUBLE_EQ(rows[0].receipt.deductibleVatAmount, c.deductible) << c.model;
    EXPECT_DOUBLE_EQ(receipts[0].receipt.deductibleVatAmount, 19.0) << "the shared rows stay as they are";
    // Rows that keep everything are read where they are, not copied.
    EXPECT_EQ(rows.data() == receipts.data(), c.deductible != 0) << c.model;
  }
}

}  // namespace
}  // namespace moraven::reports

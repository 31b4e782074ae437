/*
 * Runs revenue_by_partner once over receipts that each stand for one rule, with a small resolver
 * in place of the master data.
 */
#include "tax/partner_revenue.hpp"

#include <gtest/gtest.h>

#include "tax/test_support.hpp"

namespace moraven::tax {
namespace {

using records::Receipt;
using testing::receipt_of;
using testing::settled;

// The gross is derived from the net at 19 % VAT; without a payment date the receipt counts as not
// yet received.
SettledReceipt paid_income(std::string id, std::string partner, double net, std::optional<std::string> paid) {
  Receipt receipt = receipt_of("income", net * 1.19, std::move(id));
  receipt.netAmount = net;
  receipt.vatAmount = net * 0.19;
  receipt.partnerId = std::move(partner);
  return settled(std::move(receipt), std::move(paid));
}

// Partners "old" was merged into "new".
std::optional<std::string> resolve(const Receipt& receipt) {
  // A receipt without a partner yields none and so adds to no row.
  if (!receipt.partnerId) return std::nullopt;
  return *receipt.partnerId == "old" ? std::string("new") : *receipt.partnerId;
}

// For "p" the 100 euros of 2025 and the 50 of 2024 give 10000 cents for the year and 15000 in
// total; the unpaid receipt, the asset sale and the dollar receipt add nothing. The 10 euros of
// "old" join the 5 of "new", and "old" gets no row.
TEST(RevenueByPartner, counts_received_turnover_per_remaining_partner) {
  SettledReceipt asset_sale = paid_income("sale", "p", 1000, "2025-02-01");
  asset_sale.receipt.category = "Anlagenverkauf";
  SettledReceipt usd = paid_income("usd", "p", 1000, "2025-02-01");
  usd.receipt.currency = "USD";
  std::vector<SettledReceipt> receipts = {paid_income("a", "p", 100, "2025-02-01"),
                                          paid_income("b", "p", 50, "2024-12-30"),
                                          paid_income("c", "p", 70, std::nullopt),
                                          paid_income("d", "old", 10, "2025-03-01"),
                                          paid_income("e", "new", 5, "2025-03-02"),
                                          asset_sale,
                                          usd};
  std::map<std::string, PartnerRevenue> revenue = revenue_by_partner(receipts, resolve, "2025");
  EXPECT_EQ(revenue.size(), 2u);
  EXPECT_EQ(revenue.at("p"), (PartnerRevenue{10000, 15000}));
  EXPECT_EQ(revenue.at("new"), (PartnerRevenue{1500, 1500}));
}

}  // namespace
}  // namespace moraven::tax

#pragma once
// A temporary workspace for the report tests: its accounting profile, and
// expenses paid in one payment.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "database/settings.hpp"
#include "listing/test_support.hpp"
#include "records/accounting_profile.hpp"
#include "records/json.hpp"

namespace moraven::reports::test {

class ReportWorkspace : public ::testing::Test {
 protected:
  void set_profile(const records::AccountingProfile& profile) {
    auto guard = listing_.guard();
    ASSERT_TRUE(
        database::write_setting(guard.connection(), "accounting_profile", records::write_json(profile)));
  }
  // Expense number n of 119 euros (19 of them deductible VAT) in the category "Software".
  void paid_expense(int n, std::string invoice_date, std::string paid_on) {
    const std::string id = fmt::format("f0000000-0000-4000-8000-{:012}", n);
    listing_.store(listing::test::bill(id, "Muster GmbH", std::move(invoice_date)));
    listing_.pay(id, {listing::test::payment(std::move(paid_on), 11900)});
  }
  storage::Storage& storage() { return listing_.ws.storage(); }

  listing::test::ListingWorkspace listing_;
};

}  // namespace moraven::reports::test

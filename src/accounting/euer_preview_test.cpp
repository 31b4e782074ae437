// The totals of the EÜR preview over a workspace with one paid bill.
#include "accounting/euer_preview.hpp"

#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"
#include "records/json.hpp"
#include "settlements/event_log.hpp"
#include "testing/temp_workspace.hpp"
#include "workspace/settings.hpp"

namespace moraven::accounting {
namespace {

// A filed software bill of 119 euros, 19 of them deductible VAT, paid in
// 2025, under a profile that puts the category on `line`.
std::optional<records::EuerPreview> preview_with_software_on(std::string_view line) {
  testing::TempWorkspace ws;
  records::AccountingProfile profile = workspace::default_accounting_profile();
  profile.euerFields["Software"] = std::string(line);
  records::Receipt bill = receipts::testing_support::sample_expense();
  bill.invoiceDate = "2025-03-02";
  bill.status = "Abgelegt";
  {
    auto guard = ws.storage().lock_workspace_connection().value();
    EXPECT_TRUE(
        database::write_setting(guard.connection(), "accounting_profile", records::write_json(profile)));
    EXPECT_TRUE(receipts::write_receipt_row(guard.connection(), bill, std::nullopt));
    records::Entry paid{.id = database::new_uuid_v4(),
                        .kind = records::EntryKind::payment,
                        .date = "2025-03-05",
                        .amountCents = 11900};
    EXPECT_TRUE(settlements::append_payment_event(
        guard.connection(), records::SettlementSet{.receiptId = bill.id, .settlement = {.entries = {paid}}}));
  }
  auto preview = euer_preview(ws.storage(), "2025");
  EXPECT_TRUE(preview) << preview.error();
  if (!preview) return std::nullopt;
  return *preview;
}

TEST(EuerPreviewTotals, count_each_line_with_the_sign_of_its_kennzahl) {
  // The bill's 100 euros go to the line, its 19 euros of input VAT to Kz 185.
  struct Case {
    std::string_view line;
    std::int64_t income;
    std::int64_t expenses;
  };
  const Case cases[] = {
      {"Kz 228 – Laufende EDV-Kosten (z. B. Beratung, Wartung, Reparatur)", 0, 11900},
      {"Kz 168 – Gewerbesteuer", 0, 1900},  // shown, not deducted
      {"Kz 164 – Geschenke", 0, 1900},
      {"Kz 165 – Bewirtung", 0, 1900},
      {"Kz 119 – davon", 0, 1900},
      {"Kz 142 – Minderung", 0, -8100},  // lowers the expenses
      {"Kz 139 – Minderung", 0, -8100},
      {"Kz 104 – Einnahmen", 10000, 1900},
  };
  for (const Case& c : cases) {
    auto preview = preview_with_software_on(c.line);
    ASSERT_TRUE(preview) << c.line;
    EXPECT_EQ(preview->incomeCents, c.income) << c.line;
    EXPECT_EQ(preview->expensesCents, c.expenses) << c.line;
    EXPECT_EQ(preview->profitCents, c.income - c.expenses) << c.line;
    EXPECT_EQ(preview->lines.size(), 2u) << c.line;
  }
}

}  // namespace
}  // namespace moraven::accounting

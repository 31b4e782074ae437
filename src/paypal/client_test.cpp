/*
 * Pins how one PayPal transaction becomes statement lines, a day balance and a counterparty name,
 * with no network involved. The long line test carries one statement, one balance map and one
 * Detail from call to call and changes little between calls. Its expected counts therefore build
 * on earlier steps, and moving a step changes the numbers after it.
 */
#include "paypal/client.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::paypal {
namespace {

using records::paypal::Detail;
using records::paypal::Name;
using records::paypal::Payer;

TEST(PaypalMoney, DecimalTextsBecomeCents) {
  const std::pair<std::string_view, std::int64_t> good[] = {
      {"12", 1200}, {"12.5", 1250}, {"12.50", 1250}, {"+12.50", 1250}, {"-0.5", -50}, {" 3.01 ", 301}, {"12.", 1200}};
  for (const auto& [text, cents] : good) EXPECT_EQ(parse_paypal_money(text), cents) << text;
  // A digit must stand before the point, at most two may follow it, and a value beyond 64 bits
  // fails instead of wrapping round.
  for (std::string_view bad : {".5", "12.345", "1,00", "", "-", "99999999999999999999", "1e3"})
    EXPECT_FALSE(parse_paypal_money(bad)) << bad;
}

TEST(PaypalLines, AFeeComesAsALineOfItsOwnBeforeItsPayment) {
  statement_files::ParsedStatement statement;
  std::map<std::string, std::int64_t> balances;
  Detail detail;
  detail.transaction_info.transaction_id = "T1";
  // The instant is 23:30 UTC on 30 June but the expected day is 1 July, so the date is taken in a
  // zone ahead of UTC, not cut from the text.
  detail.transaction_info.transaction_initiation_date = "2026-06-30T23:30:00+0000";
  detail.transaction_info.transaction_amount = {"EUR", "10.00"};
  detail.transaction_info.fee_amount = {{"EUR", "-0.59"}};
  detail.transaction_info.transaction_subject = " Bestellung 7 ";
  detail.transaction_info.ending_balance = {{"EUR", "100.00"}};
  // The blank third name must not win over the first two, which are joined with a space.
  detail.payer_info = Payer{std::nullopt, Name{"Erika", "Muster", "   "}};
  ASSERT_TRUE(paypal_transactions_to_lines(statement, balances, detail, "2026-01-01"));
  ASSERT_EQ(statement.lines.size(), 2U);
  EXPECT_EQ(statement.lines[0].date, "2026-07-01");
  EXPECT_EQ(statement.lines[0].amountCents, -59);
  EXPECT_EQ(statement.lines[0].purpose, "Gebühr Bestellung 7");
  EXPECT_EQ(statement.lines[0].counterparty, "PayPal");
  EXPECT_EQ(statement.lines[0].reference, "T1-fee");
  EXPECT_EQ(statement.lines[1].amountCents, 1000);
  EXPECT_EQ(statement.lines[1].counterparty, "Erika Muster");
  EXPECT_EQ(balances.at("2026-07-01"), 10000);

  // A fee in another currency than the euro payment gives no line: the total rises from 2 to 3,
  // not to 4.
  detail.transaction_info.fee_amount = {{"USD", "-0.59"}};
  detail.transaction_info.transaction_id = "T2";
  detail.payer_info.reset();
  ASSERT_TRUE(paypal_transactions_to_lines(statement, balances, detail, "2026-01-01"));
  EXPECT_EQ(statement.lines.size(), 3U);
  EXPECT_EQ(statement.lines[2].counterparty, "PayPal");

  detail.transaction_info.transaction_amount = {"USD", "10.00"};
  ASSERT_TRUE(paypal_transactions_to_lines(statement, balances, detail, "2026-01-01"));
  EXPECT_EQ(statement.skipped_foreign, 1U);
  // The amount is still in USD, yet the counter stays at 1: this status drops the transaction
  // before it counts as foreign.
  detail.transaction_info.transaction_status = "P";
  ASSERT_TRUE(paypal_transactions_to_lines(statement, balances, detail, "2026-01-01"));
  EXPECT_EQ(statement.skipped_foreign, 1U);
  detail.transaction_info.transaction_status.reset();
  // Without the "T" and the offset the time is no valid instant, which fails the call instead of
  // skipping the transaction.
  detail.transaction_info.transaction_initiation_date = "2026-06-30 23:30";
  EXPECT_EQ(paypal_transactions_to_lines(statement, balances, detail, "2026-01-01").error(),
            i18n::translate("core-receipts.paypalAnswerInvalid"));
}

// A blank full name counts as missing, and the mail address is used only when no name part is
// left.
TEST(PaypalLines, TheCounterpartyFallsBackFromTheFullNameToTheMailAddress) {
  EXPECT_EQ(paypal_counterparty_name(std::nullopt), "");
  EXPECT_EQ(paypal_counterparty_name(Payer{"a@b.de", Name{std::nullopt, std::nullopt, "Muster AG"}}), "Muster AG");
  EXPECT_EQ(paypal_counterparty_name(Payer{"a@b.de", Name{"Erika", std::nullopt, " "}}), "Erika");
  EXPECT_EQ(paypal_counterparty_name(Payer{"a@b.de", std::nullopt}), "a@b.de");
}

}  // namespace
}  // namespace moraven::paypal

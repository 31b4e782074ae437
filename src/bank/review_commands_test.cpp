/*
 * Runs the commands for reviewing, confirming and releasing bank lines against a workspace and
 * checks their answers together with the rows left in the tables. A test delivers lines to one of
 * the two accounts of the fixture, sends JSON to a command and reads the line back. Decisions
 * carry the versions the caller knows, so these have to be fetched again after a change to a line.
 * The ids come from line_of and depend on its number alone, which is why a line can be found again
 * with an empty date and amount.
 */
#include <cmath>

#include "bank/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::bank {
namespace {

using testing_support::BankCommandWorkspace;
using testing_support::line_of;

// Turns the sample expense into an income invoice at 19 percent. For 119 the net is 119 / 1.19 =
// 100 and the VAT 19; taking the VAT from the rounded net keeps the two adding up to the gross.
records::Receipt invoice(std::string number, double gross) {
  records::Receipt r = receipts::testing_support::sample_expense();
  r.kind = "income";
  r.deductibleVatAmount = 0;
  r.category = "Dienstleistung";
  r.invoiceNumber = std::move(number);
  r.grossAmount = gross;
  r.netAmount = std::round(gross / 1.19 * 100) / 100;
  r.vatAmount = std::round((gross - r.netAmount) * 100) / 100;
  return r;
}

class ReviewCommands : public BankCommandWorkspace {
 protected:
  // Runs before gtest calls SetUp, so the workspace has to be usable once the base class is
  // constructed.
  ReviewCommands() {
    giro = account(R"({"name":"Giro","iban":"DE89370400440532013000","startDate":"2026-01-01"})");
    savings = account(R"({"name":"Tagesgeld","iban":"GB82WEST12345698765432","startDate":"2026-01-01"})");
  }

  records::Value review(const std::string& account_id) {
    return ok(call("bank_review", fmt::format(R"({{"accountId":"{}"}})", account_id)));
  }

  // Takes a JSON array as text and returns the raw reply, because some tests expect a refusal.
  app::Reply confirm(std::string_view confirmations) {
    return call("confirm_bank_lines", fmt::format(R"({{"confirmations":{}}})", confirmations));
  }

  // Reads the line's versions when it is called, so the text has to be built after the last change
  // to the line. Doubled braces become single ones in the formatted JSON.
  std::string pay(const std::string& line_id, const records::Receipt& receipt, std::int64_t cents) {
    return fmt::format(R"({{"lineId":"{}","expectedVersions":{},"parts":[{{"kind":"pay","amountCents":{},)"
                       R"("receiptId":"{}","expectedVersions":[]}}]}})",
                       line_id, versions_of(line_id), cents, receipt.id);
  }

  std::string giro;
  std::string savings;
};

TEST_F(ReviewCommands, a_line_naming_an_open_invoice_is_proposed_confirmed_and_released_again) {
  const auto receipt = stored(invoice("2026-08155", 119));
  // The purpose names the invoice and 11900 cents equal its 119 euros, which makes the proposal
  // safe.
  deliver(giro, {line_of(1, "2026-08-20", 11900, "Muster GmbH", "Rechnung 2026-08155")});
  const std::string id = line_of(1, "", 0).id;

  const auto before = review(giro);
  ASSERT_EQ(before.find("lines")->as_array().size(), 1u);
  const auto& state = *before.find("lines")->as_array()[0].find("state");
  EXPECT_EQ(state.find("kind")->as_string(), "proposed");
  EXPECT_TRUE(state.find("safe")->as_bool());
  EXPECT_EQ(before.find("openReceipts")->as_array().size(), 1u);

  const auto confirmed = confirm("[" + pay(id, receipt, 11900) + "]");
  ASSERT_TRUE(confirmed.ok()) << confirmed.text();
  EXPECT_EQ(line(id).find("state")->as_string(), "assigned");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_links"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payment_events"), 1);
  // Once assigned, the line no longer meets the review's condition of being open or awaiting.
  EXPECT_TRUE(review(giro).find("lines")->as_array().empty());

  // Confirming changed the versions, so they are read anew here.
  const auto released = call("release_bank_line",
                             fmt::format(R"({{"lineId":"{}","expectedVersions":{},"forgo":false}})", id, versions_of(id)));
  ASSERT_TRUE(released.ok()) << released.text();
  EXPECT_EQ(line(id).find("state")->as_string(), "open");
  // Releasing adds a second payment event that takes back the first instead of deleting it, while
  // the link row does disappear.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payment_events"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_links"), 0);
}

TEST_F(ReviewCommands, a_failing_second_confirmation_leaves_no_trace_of_the_first) {
  const auto receipt = stored(invoice("2026-08155", 119));
  deliver(giro, {line_of(1, "2026-08-20", 11900), line_of(2, "2026-08-21", -500)});
  // Taken after the delivery, which records events of its own, so that the comparison below covers
  // the confirmation alone.
  const auto events = bank_events();
  // Names a version the line does not have, so this second confirmation is refused although the
  // first would succeed by itself.
  const std::string stale = fmt::format(R"({{"lineId":"{}","expectedVersions":["{}"],"parts":[{{"kind":"private",)"
                                        R"("amountCents":-500}}]}})",
                                        line_of(2, "", 0).id, "7d444840-9dc0-11d1-b245-5ffdce74fad2");
  EXPECT_EQ(confirm("[" + pay(line_of(1, "", 0).id, receipt, 11900) + "," + stale + "]").text(),
            i18n::translate("core-receipts.bankLineChanged"));
  // The first confirmation left neither a bank event nor a payment, and its line is open again:
  // the array succeeds or fails as a whole.
  EXPECT_EQ(bank_events(), events);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payment_events"), 0);
  EXPECT_EQ(line(line_of(1, "", 0).id).find("state")->as_string(), "open");
}

TEST_F(ReviewCommands, a_transfer_finds_the_open_line_of_the_other_account_and_decides_both) {
  deliver(giro, {line_of(1, "2026-03-10", -50000, "Ich", "Umbuchung")});
  deliver(savings, {line_of(2, "2026-03-16", 50000, "Ich", "Umbuchung"), line_of(3, "2026-03-14", 50000, "Ich", "Umbuchung")});
  const std::string id = line_of(1, "", 0).id;
  ASSERT_TRUE(confirm(fmt::format(R"([{{"lineId":"{}","expectedVersions":[],"parts":[{{"kind":"transfer",)"
                                  R"("amountCents":-50000,"accountId":"{}"}}]}}])",
                                  id, savings))
                  .ok());
  const auto counterpart = line(line_of(3, "", 0).id);
  EXPECT_EQ(counterpart.find("state")->as_string(), "assigned");
  // The other side gets the mirrored decision: a positive amount, the account the money came from
  // and the id of the confirmed line. The text comparison also fixes the order of the keys.
  EXPECT_EQ(records::write_value(*counterpart.find("decision")),
            fmt::format(R"({{"parts":[{{"accountId":"{}","amountCents":50000,"kind":"transfer","lineId":"{}"}}],)"
                        R"("state":"assigned"}})",
                        giro, id));
  EXPECT_EQ(line(line_of(2, "", 0).id).find("state")->as_string(), "open");
}

TEST_F(ReviewCommands, a_line_from_another_own_account_is_suggested_as_a_transfer) {
  // Carries the IBAN of the savings account, so the review names that account and leaves the line
  // unmatched instead of looking for a receipt.
  bank_statements::Line incoming = line_of(1, "2026-03-10", 2000);
  incoming.counterpartyIban = "GB82WEST12345698765432";
  deliver(giro, {incoming});
  const auto lines = review(giro).find("lines")->as_array();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("transferAccountId")->as_string(), savings);
  EXPECT_EQ(lines[0].find("state")->find("kind")->as_string(), "unmatched");
}

TEST_F(ReviewCommands, a_bank_fee_is_booked_straight_from_its_line) {
  deliver(giro, {line_of(1, "2026-03-31", -1234, "Bank", "Kontofuehrung")});
  // 12.34 euros match the 1234 cents of the line. Without VAT the net equals the gross, so the tax
  // values of the sample have to be cleared.
  records::Receipt fee = receipts::testing_support::sample_expense();
  fee.invoiceDate = "2026-03-31";
  fee.grossAmount = 12.34;
  fee.netAmount = 12.34;
  fee.vatAmount = 0;
  fee.deductibleVatAmount = 0;
  fee.vatRate = 0;
  fee.taxCase = "standard";
  fee.category = "Bankgebühren";
  const std::string id = line_of(1, "", 0).id;
  const auto booked = confirm(fmt::format(R"([{{"lineId":"{}","expectedVersions":[],"parts":[{{"kind":"book",)"
                                          R"("amountCents":-1234,"receipt":{}}}]}}])",
                                          id, records::write_json(fee)));
  ASSERT_TRUE(booked.ok()) << booked.text();
  const auto decided = line(id);
  EXPECT_EQ(decided.find("state")->as_string(), "assigned");
  // The payment made by the booking is what a later release would take back.
  EXPECT_EQ(decided.find("takesBack")->as_array().size(), 1u);

  // This category is among those that need a real receipt, so the same booking is now refused. It
  // uses a new line because the first is already decided.
  fee.category = "Bewirtung";
  deliver(giro, {line_of(2, "2026-03-31", -1234, "Wirt", "Essen")});
  EXPECT_EQ(confirm(fmt::format(R"([{{"lineId":"{}","expectedVersions":[],"parts":[{{"kind":"book",)"
                                R"("amountCents":-1234,"receipt":{}}}]}}])",
                                line_of(2, "", 0).id, records::write_json(fee)))
                .text(),
            i18n::translate("core-receipts.bankDecisionInvalid"));
}

TEST_F(ReviewCommands, releasing_a_booked_fee_takes_its_payment_back_and_trashes_the_bare_receipt) {
  deliver(giro, {line_of(1, "2026-03-31", -1234, "Bank", "Kontofuehrung")});
  records::Receipt fee = receipts::testing_support::sample_expense();
  fee.invoiceDate = "2026-03-31";
  fee.grossAmount = 12.34;
  fee.netAmount = 12.34;
  fee.vatAmount = 0;
  fee.deductibleVatAmount = 0;
  fee.vatRate = 0;
  fee.category = "Bankgebühren";
  const std::string id = line_of(1, "", 0).id;
  ASSERT_TRUE(confirm(fmt::format(R"([{{"lineId":"{}","expectedVersions":[],"parts":[{{"kind":"book",)"
                                  R"("amountCents":-1234,"receipt":{}}}]}}])",
                                  id, records::write_json(fee)))
                  .ok());
  // The count looks at deleted_at, so a receipt moved to the trash drops out of it. The 1 here
  // makes the 0 after the release meaningful.
  ASSERT_EQ(count("SELECT COUNT(*) FROM receipts WHERE deleted_at IS NULL"), 1);
  const auto released = call("release_bank_line",
                             fmt::format(R"({{"lineId":"{}","expectedVersions":{},"forgo":false}})", id, versions_of(id)));
  ASSERT_TRUE(released.ok()) << released.text();
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts WHERE deleted_at IS NULL"), 0);
  EXPECT_EQ(line(id).find("state")->as_string(), "open");
}

TEST_F(ReviewCommands, a_release_that_would_take_back_a_payment_not_yet_here_needs_forgoing) {
  deliver(giro, {line_of(1, "2026-03-10", -5000)});
  const std::string id = line_of(1, "", 0).id;
  {
    // Appends the decision directly instead of confirming it, since confirming would also record
    // the payment. The guard ends with the block, before the commands below run.
    auto guard = connection_guard();
    // The ids belong to no payment in this workspace, which is the state of a line whose decision
    // arrived before its payment.
    const records::Decision decision = records::AssignedDecision{{records::PaymentPart{
        -5000, "7d444840-9dc0-41d1-b245-5ffdce74fad2", "7d444840-9dc0-41d1-b245-5ffdce74fad3",
        records::PartOrigin::recorded}}};
    ASSERT_TRUE(bank_statements::append_bank_change(guard.connection(), records::DecisionChange{id, {}, decision}));
  }
  EXPECT_TRUE(line(id).find("waits")->as_bool());
  // With forgo false the missing payment blocks the release; with true the line is released
  // without taking it back.
  const auto release = [&](bool forgo) {
    return call("release_bank_line", fmt::format(R"({{"lineId":"{}","expectedVersions":{},"forgo":{}}})", id,
                                                 versions_of(id), forgo ? "true" : "false"));
  };
  EXPECT_EQ(release(false).text(), i18n::translate("core-receipts.bankPaymentNotArrived"));
  const auto forgone = release(true);
  ASSERT_TRUE(forgone.ok()) << forgone.text();
  // The released line still has a decision, now one whose state is open, so the lookup finds it.
  EXPECT_TRUE(line(id).find("decision")->find("state")->as_string() == "open");
}

}  // namespace
}  // namespace moraven::bank

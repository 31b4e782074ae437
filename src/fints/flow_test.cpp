/*
 * Runs whole fetches against a FakeBank that is configured by a JSON scenario and reached through
 * the real HTTP client. Each bank test builds an access and a dialog, runs a step, and checks
 * which kind of result came back and what the dialog has learnt. Several then search the requests
 * the bank recorded, written as nested JSON lists of elements and components. The summary test
 * needs no bank and fills a dialog by hand.
 */
#include "fints/flow.hpp"

#include <gtest/gtest.h>

#include "fints/test_support.hpp"
#include "i18n/translate.hpp"
#include "statement_files/test_support.hpp"

namespace moraven::fints {
namespace {

using testing::FakeBank;
using testing::bank_scenario;

constexpr auto kIban = "DE02120300000000202051";

// System id, method and TAN version are left unset, so the first step with this access begins with
// a synchronisation dialog.
records::Access access_for(const FakeBank& bank, std::string pin = "1234") {
  records::Access access;
  access.url = bank.url();
  access.bankCode = "12030000";
  access.user = "kunde";
  access.pin = std::move(pin);
  return access;
}

// The client gets the fake bank's own certificate as trust anchor. It is moved into a shared
// pointer to const, the form in which a dialog holds it.
FintsDialog dialog_for(const FakeBank& bank, records::Access access) {
  auto client = platform::http::http_client_builder().whole_timeout(std::chrono::seconds(60)).trust_anchor(bank.ca()).build();
  EXPECT_TRUE(client);
  return new_fints_dialog("0123456789ABCDEFGHIJKLMNO", std::move(access), kIban, "20260101", "20260131",
                          std::make_shared<const platform::http::Client>(std::move(*client)));
}

// Takes out the kind of result a test expects. An error or another kind is recorded as a failure
// and gives an empty Step, so the caller can go on without reading a wrong variant. The result is
// a copy, since the argument is often a temporary.
template <class Step>
Step expect_step(const Result<FintsStep>& step) {
  EXPECT_TRUE(step) << (step ? "" : step.error());
  if (!step) return {};
  const auto* found = std::get_if<Step>(&*step);
  EXPECT_NE(found, nullptr) << "step index " << step->index();
  return found ? *found : Step{};
}

TEST(FintsFlow, ADecoupledInitialisationIsPolledUntilApprovedAndAPagedStatementIsRead) {
  // One pending poll means that the first status question is answered with "still open" and the
  // second with the approval.
  FakeBank bank(bank_scenario(R"("initTan": true, "decoupled": true, "pendingPolls": 1)"));
  ASSERT_TRUE(bank.running());
  auto dialog = dialog_for(bank, access_for(bank));
  const auto first = expect_step<TanNeeded>(run_fints_step(dialog));
  EXPECT_TRUE(first.challenge.decoupled);
  EXPECT_FALSE(first.challenge.again);
  EXPECT_EQ(first.challenge.text, "Bitte Auftrag freigeben");
  // These three values came from the synchronisation, and a later fetch that has them can skip it.
  EXPECT_EQ(dialog.access.systemId, "SYS-1");
  EXPECT_EQ(dialog.access.method, "942");
  EXPECT_EQ(dialog.access.tanVersion, 7U);

  // A text is passed on purpose: for a decoupled challenge it must not reach the bank, which the
  // search for "ignored" below confirms.
  const auto again = expect_step<TanNeeded>(continue_fints_step(dialog, std::string("ignored")));
  EXPECT_TRUE(again.challenge.again);
  const auto done = expect_step<StatementReceived>(continue_fints_step(dialog, std::nullopt));
  ASSERT_EQ(done.statement.lines.size(), 2U);
  EXPECT_EQ(done.statement.lines[0].amountCents, 11900);
  EXPECT_EQ(done.statement.lines[1].amountCents, -5000);
  EXPECT_EQ(dialog.pages, 2U);
  EXPECT_EQ(dialog.offered_ibans, (std::vector<std::string>{kIban, "DE89370400440532013000"}));

  const auto requests = bank.all_requests();
  // The status questions carry no TAN; the second page asks from the bank's touchdown point.
  EXPECT_EQ(requests.find("\"tan\": \"ignored\""), std::string::npos);
  // The status question is "S++++REF-INIT+N" split at each plus. It has segment number 3 as the
  // only order of its message.
  EXPECT_NE(requests.find(R"(["HKTAN", "3", "7"], ["S"], [""], [""], [""], ["REF-INIT"], ["N"])"), std::string::npos);
  EXPECT_NE(requests.find(R"(["20260131"], [""], ["P1"]])"), std::string::npos);
  // The synchronisation used up the first dialog, so the working dialog that HKEND closes is DLG2.
  EXPECT_NE(requests.find(R"(["HKEND", "3", "1"], ["DLG2"])"), std::string::npos);
  for (const auto& line : bank.requests()) {
    // The search texts are 18 and 10 characters long, which is where the offsets below come from.
    // The second begins with a quote and so can't match inside "declaredLength".
    const auto declared = line.find("\"declaredLength\": ");
    const auto length = line.find("\"length\": ");
    // The length stated in the message header must equal the number of bytes the bank received,
    // for each request of the fetch.
    EXPECT_EQ(std::stoul(line.substr(declared + 18)), std::stoul(line.substr(length + 10))) << line;
  }
}

TEST(FintsFlow, TwoAllowedMethodsAskTheUserWithTheDecoupledOneFirst) {
  // The bank names 921 first, so finding 942 in front shows the reordering and not the bank's
  // order.
  FakeBank bank(bank_scenario(R"("allowed": ["921", "942"])"));
  ASSERT_TRUE(bank.running());
  auto dialog = dialog_for(bank, access_for(bank));
  const auto choice = expect_step<MethodChoice>(run_fints_step(dialog));
  ASSERT_EQ(choice.methods.size(), 2U);
  EXPECT_EQ(choice.methods[0].function, "942");
  EXPECT_TRUE(choice.methods[0].decoupled);
  EXPECT_EQ(choice.methods[1].function, "921");
  // The access holds both methods although none has been chosen yet.
  EXPECT_EQ(dialog.access.methods, (std::vector<std::string>{"942", "921"}));
}

TEST(FintsFlow, ATanRequiredStatementSendsHktanWithItAndTheTypedTan) {
  // With one allowed method no choice is asked, so the step gets as far as the statement before it
  // stops for a TAN.
  FakeBank bank(bank_scenario(R"("allowed": ["921"], "statementTan": true)"));
  ASSERT_TRUE(bank.running());
  auto dialog = dialog_for(bank, access_for(bank));
  const auto question = expect_step<TanNeeded>(run_fints_step(dialog));
  EXPECT_FALSE(question.challenge.decoupled);
  EXPECT_EQ(dialog.access.method, "921");
  // Refused without a request to the bank. The challenge stays pending, so the next call with a
  // real TAN succeeds.
  const auto missing = continue_fints_step(dialog, std::string("   "));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), i18n::translate("core-receipts.fintsTanMissing"));
  const auto done = expect_step<StatementReceived>(continue_fints_step(dialog, std::string(" 123456 ")));
  EXPECT_EQ(done.statement.lines.size(), 2U);
  EXPECT_NE(bank.all_requests().find(R"("tan": "123456")"), std::string::npos);
  // HKTAN is number 4 because it travels in the same message as the statement order HKKAZ, which
  // is number 3.
  EXPECT_NE(bank.all_requests().find(R"(["HKTAN", "4", "7"], ["4"], ["HKKAZ"])"), std::string::npos);
}

TEST(FintsFlow, AWrongPinIsRefusedAndMarksTheCredentials) {
  FakeBank bank(bank_scenario(R"("pinCode": "9942")"));
  ASSERT_TRUE(bank.running());
  auto dialog = dialog_for(bank, access_for(bank, "falsch"));
  const auto step = run_fints_step(dialog);
  ASSERT_FALSE(step);
  // The bank's own words stand inside the general refusal text, since 9942 is neither a product
  // code nor 9380.
  EXPECT_EQ(step.error(), i18n::translate("core-receipts.fintsRefused", {{"message", "PIN gesperrt"}}));
  // 9942 is one of the credential codes, and it came in answer to a message with HKIDN, so both
  // flags are set.
  EXPECT_TRUE(dialog.credentials_refused);
  EXPECT_TRUE(dialog.initialisation_refused);
}

TEST(FintsFlow, APinWithAnUmlautReachesTheBankAsLatin1) {
  auto scenario = bank_scenario();
  // Replaces the six characters of "1234", quotes included, by the PIN with an umlaut in JSON's
  // escaped form.
  scenario.replace(scenario.find("\"1234\""), 6, "\"p\\u00e4ss\"");
  FakeBank bank(scenario);
  ASSERT_TRUE(bank.running());
  auto dialog = dialog_for(bank, access_for(bank, "päss"));
  // A statement arrives only if the bank decodes the sent PIN to the same text as in its scenario.
  expect_step<StatementReceived>(run_fints_step(dialog));
}

TEST(FintsFlow, AnAccountTheBankDoesNotListIsRefused) {
  // The listed IBAN differs from the wanted one only in its lower-case country code, and that is
  // enough not to match.
  FakeBank bank(bank_scenario(R"("accounts": [["de02120300000000202051", "BYLADEM1001"]])"));
  ASSERT_TRUE(bank.running());
  auto dialog = dialog_for(bank, access_for(bank));
  const auto step = run_fints_step(dialog);
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error(), i18n::translate("core-receipts.fintsAccountUnknown", {{"iban", kIban}}));
}

TEST(FintsFlow, AnHttpErrorAndAClosedPortHaveTheirOwnMessages) {
  FakeBank bank(bank_scenario(R"("status": 500)"));
  ASSERT_TRUE(bank.running());
  auto dialog = dialog_for(bank, access_for(bank));
  const auto step = run_fints_step(dialog);
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error(), i18n::translate("core-receipts.fintsNoAnswer", {{"status", "500"}}));
  auto closed = access_for(bank);
  // No server is expected on port 1, so the connection itself fails and there is no HTTP status to
  // report.
  closed.url = "https://127.0.0.1:1/fints";
  auto unreachable = dialog_for(bank, closed);
  EXPECT_EQ(run_fints_step(unreachable).error(), i18n::translate("core-receipts.fintsUnreachable"));
}

TEST(FintsFlow, TheSummaryWritesCodesWithFourDigitsAndTheDateBecomesIso) {
  FintsDialog dialog;
  dialog.request_label = "HKKAZ:7";
  dialog.mt940_version = 7;
  dialog.tan_methods = {{"942", "App", false, true}};
  dialog.allowed_functions = {"942"};
  dialog.bank_messages = {{30, "TAN"}, {3040, "Mehr"}};
  dialog.from_date = "20260105";
  // The 999 is the default security function, as no login took place. The format list is filled
  // from mt940_version, apart from the request label that happens to read the same.
  EXPECT_EQ(fints_fetch_summary(dialog),
            "FinTS HKKAZ:7 (HKKAZ:7), TAN 999 of [942 App] allowed [942], 0 pages, 0 camt, 0 MT940 bytes: "
            "0030 TAN; 3040 Mehr");
  EXPECT_EQ(join_bank_messages(dialog), "TAN Mehr");
  EXPECT_EQ(fints_date_to_iso(dialog), "2026-01-05");
  // Seven characters are one too few for a date and come back unchanged.
  dialog.from_date = "2026010";
  EXPECT_EQ(fints_date_to_iso(dialog), "2026010");
}

TEST(FintsFlow, ABankOfferingCamtIsAskedForCamtOnlyAndItsDocumentsAreRead) {
  // A document with a single credit entry, so exactly one line is expected back.
  const auto document = statement_files::test::camt_document(statement_files::test::camt_statement(
      kIban, statement_files::test::camt_entry("2026-01-05", "119.00", "CRDT", "Mueller GmbH", "Rechnung 17")));
  // The XML is turned into a JSON string before it is put into the scenario, as its quotes would
  // break the JSON otherwise.
  FakeBank bank(bank_scenario(R"("camt": true, "pages": [)" + testing::json_text(document) + "]"));
  ASSERT_TRUE(bank.running());
  auto dialog = dialog_for(bank, access_for(bank));
  const auto done = expect_step<StatementReceived>(run_fints_step(dialog));
  ASSERT_EQ(done.statement.lines.size(), 1U);
  EXPECT_TRUE(done.statement.from_camt);
  EXPECT_EQ(done.statement.lines[0].counterparty, "Mueller GmbH");
  EXPECT_EQ(dialog.request_label, "HKCAZ:1 urn:iso:std:iso:20022:tech:xsd:camt.052.001.02");
  const auto requests = bank.all_requests();
  EXPECT_NE(requests.find(R"(["HKCAZ", "3", "1"], ["DE02120300000000202051", "BYLADEM1001"])"), std::string::npos);
  // The bank was never asked for MT940, neither beside the camt order nor after it.
  EXPECT_EQ(requests.find("HKKAZ"), std::string::npos);
}

TEST(FintsFlow, SeveralActiveMediaAreAskedAndAChosenOneTravelsEscapedInHktan) {
  FakeBank bank(bank_scenario(R"("methods": [["921", "pushTAN", "HHD1.4", true]], "allowed": ["921"],
    "media": [["Handy+1", true], ["Tablet", true], ["Alt", false]])"));
  ASSERT_TRUE(bank.running());
  auto dialog = dialog_for(bank, access_for(bank));
  const auto choice = expect_step<MediumChoice>(run_fints_step(dialog));
  // "Alt" is marked false in the scenario and isn't offered.
  EXPECT_EQ(choice.names, (std::vector<std::string>{"Handy+1", "Tablet"}));
  // The copied access already has system id, method and TAN version, so the second fetch starts
  // directly with the working dialog.
  auto chosen = dialog.access;
  chosen.medium = "Handy+1";
  auto next = dialog_for(bank, chosen);
  expect_step<StatementReceived>(run_fints_step(next));
  // The name arrives as one component. Without escaping, its plus would have split it into "Handy"
  // and "1".
  EXPECT_NE(bank.all_requests().find(R"(["HKIDN"], [""], [""], [""], [""], [""], [""], [""], [""], ["Handy+1"]])"),
            std::string::npos);

  // Now one medium is active. It is taken without a question and written to the access, although
  // the new access names none.
  bank.set_scenario(bank_scenario(R"("methods": [["921", "pushTAN", "HHD1.4", true]], "allowed": ["921"],
    "media": [["Alt", false], ["Handy", true], ["Tablet", false]])"));
  auto single = dialog_for(bank, access_for(bank));
  expect_step<StatementReceived>(run_fints_step(single));
  EXPECT_EQ(single.access.medium, "Handy");
}

}  // namespace
}  // namespace moraven::fints

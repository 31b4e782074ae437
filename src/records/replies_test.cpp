/*
 * Pins the exact JSON of the reply, report and update records. Most tests fill a record by
 * position, pass it to write_json and compare the text, so a renamed key, a changed key order or a
 * switch between null and a left-out key fails here. Sign-in tokens are also read back, since they
 * have to survive storage. Small fake records fill the template parameters of the report and
 * update types, which keeps these tests independent of the modules that own the real ones.
 */
#include "records/replies.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/form_test_support.hpp"
#include "records/reports.hpp"
#include "records/updates.hpp"

namespace moraven::records {
namespace {

// Stand in for records other modules own: the year's figures, a VAT
// statement and the stored-data requirement.
struct FakeOverview {
  // One member is enough, as the tests only need to see that the nested record is written through
  // its own form.
  std::int64_t profitCents = 0;
};
struct FakeStatement {
  std::string period;
};
struct FakeRequired {
  std::string component;
  std::uint32_t requiredVersion = 0;
};

}  // namespace

// The unnamed namespace is closed before these forms and reopened after them. A specialisation of
// json_form has to stand in the template's own namespace or one enclosing it, not in a namespace
// nested inside.
template <>
inline constexpr auto json_form<FakeOverview> = record("FakeOverview", Strict,
                                                       always("profitCents", &FakeOverview::profitCents));
template <>
inline constexpr auto json_form<FakeStatement> = record("FakeStatement", Strict,
                                                        always("period", &FakeStatement::period));
template <>
inline constexpr auto json_form<FakeRequired> = record("FakeRequired", Strict,
                                                       always("component", &FakeRequired::component),
                                                       always("requiredVersion",
                                                              &FakeRequired::requiredVersion));

namespace {

// The sums are null because the test never sets them; the form does not look at the lines. What is
// pinned is that the unset sums and the unset section keep their keys.
TEST(EuerPreviewForm, writes_null_sums_when_a_line_has_no_section) {
  EuerPreview preview;
  preview.lines.push_back(EuerLine{"144", "Kz 144 \xE2\x80\x93 Kfz-Kosten", 12000, std::nullopt, -1});
  // The message literal is split after \xBC because a hex escape takes in every hex digit that
  // follows. Joined up, the f and e of "fen" would become part of the escape.
  preview.issues.push_back(ReviewIssue{"car-cost-cap",
                                       "Kosten pr\xC3\xBC"
                                       "fen",
                                       std::nullopt, "check",
                                       IssueProfileField{"cashAccount", std::nullopt, "standard-19"}});
  // Only the two withdrawal amounts are set, to different values. The expected text then shows 100
  // and 150 under their own keys and 0 for both deposit amounts, which would expose swapped
  // members.
  preview.knownWithdrawalsCents = 100;
  preview.withdrawalsCents = 150;
  EXPECT_EQ(write_json(preview),
            "{\"lines\":[{\"code\":\"144\",\"label\":\"Kz 144 \xE2\x80\x93 Kfz-Kosten\",\"cents\":12000,"
            "\"section\":null,\"sign\":-1}],\"incomeCents\":null,\"expensesCents\":null,\"profitCents\":null,"
            "\"issues\":[{\"code\":\"car-cost-cap\",\"message\":\"Kosten pr\xC3\xBC"
            "fen\",\"receiptId\":null,"
            "\"severity\":\"check\",\"profileField\":{\"field\":\"cashAccount\",\"category\":null,"
            "\"taxCase\":\"standard-19\"}}],\"knownWithdrawalsCents\":100,\"knownDepositsCents\":0,"
            "\"withdrawalsCents\":150,\"depositsCents\":0}");
}

TEST(ExportReplyForms, write_their_golden_texts) {
  ExportReview review{"2025-R",
                      "Rumpf-WJ 2025",
                      {PeriodOption{"2025-R", "Rumpf-WJ 2025", "year"}},
                      "2025",
                      "2025-01-01",
                      "2025-06-30",
                      3,
                      2,
                      {},
                      {},
                      {},
                      std::nullopt,
                      std::nullopt};
  // The value "rows" lands in rowsHash and must not turn up in the expected text, where
  // receiptCount follows archiveHash directly.
  review.history.push_back(ExportHistoryEntry{"x1", "t", "2025-01-01", "2025-06-30", "L", "abc", "rows", 3, 2});
  // Kept in a variable because the saved package further down nests the same review, and its
  // expected text is put together from this one.
  const std::string review_text =
      R"({"period":"2025-R","periodLabel":"Rumpf-WJ 2025","availablePeriods":[{"key":"2025-R",)"
      R"("label":"Rumpf-WJ 2025","kind":"year"}],"taxYear":"2025","periodStart":"2025-01-01",)"
      R"("periodEnd":"2025-06-30","receiptCount":3,"paymentCount":2,"blockers":[],"warnings":[],)"
      R"("history":[{"id":"x1","createdAt":"t","periodStart":"2025-01-01","periodEnd":"2025-06-30",)"
      R"("periodLabel":"L","archiveHash":"abc","receiptCount":3,"formatVersion":2}],"datevVariant":null,)"
      R"("elsterRuleVersion":null})";
  EXPECT_EQ(write_json(review), review_text);
  // A half-sent package: two parts, one sent, an error text and no review. The missing review has
  // to appear as null, not vanish.
  EXPECT_EQ(write_json(AccountingPackageResult{std::nullopt, 2, 1, "SMTP", "2 Teile"}),
            R"({"review":null,"parts":2,"sent":1,"error":"SMTP","plan":"2 Teile"})");
  EXPECT_EQ(write_json(SavedAccountingPackage{"/e/p.zip", false, review}),
            R"({"location":"/e/p.zip","shared":false,"review":)" + review_text + "}");
  EXPECT_EQ(write_json(SavedExport{"/e/a.csv", false}), R"({"location":"/e/a.csv","shared":false})");
  EXPECT_EQ(write_json(DueAccountingPeriod{"2025-Q1", "Q1 2025"}),
            R"({"period":"2025-Q1","periodLabel":"Q1 2025"})");
  // The single letters show which position of PeriodDescription ends up under which key: a is
  // from, b is to, c is label and d is name.
  EXPECT_EQ(write_json(FiscalYearPreview{{tax::PeriodDescription{"2025", "a", "b", "c", "d"}}, std::nullopt}),
            R"({"spans":[{"key":"2025","from":"a","to":"b","label":"c","name":"d"}],"refusal":null})");
  EXPECT_EQ(write_json(AttachmentNames{"RE-1.pdf", std::nullopt, "RE-1.xml"}),
            R"({"document":"RE-1.pdf","reminder":null,"xrechnung":"RE-1.xml"})");
  // An empty optional around a whole record is written as a bare null, so a command can answer
  // "nothing" without an object.
  EXPECT_EQ(write_json(std::optional<SavedExport>{}), "null");
}

// Covers both states of corners on the same result: first no key at all, then the filled list as
// the last key.
TEST(OcrResultForm, leaves_out_corners_it_did_not_find) {
  OcrResult result{
      "Rechnung", 91.5, "native", {OcrBlock{"Rechnung", 91.5, 0.1, 0.2, 0.3, 0.05}}, std::nullopt};
  EXPECT_EQ(
      write_json(result),
      R"({"text":"Rechnung","confidence":91.5,"engine":"native","blocks":[{"text":"Rechnung","confidence":91.5,)"
      R"("x":0.1,"y":0.2,"width":0.3,"height":0.05}]})");
  // Whole numbers in a double member keep a decimal point in the JSON, so 1 is expected as 1.0.
  result.corners = std::vector<std::vector<double>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_TRUE(write_json(result).ends_with(R"(,"corners":[[0.0,0.0],[1.0,0.0],[1.0,1.0],[0.0,1.0]]})"));
}

TEST(EvaluationForms, write_their_golden_texts) {
  BwaReport report;
  report.revenue = BwaGroup{"revenue", 100, 1200, 1000};
  // Seven cost groups are added in a fixed order. The checks below look for "goods" right after
  // the opening of costs and for "other" right before its end, which shows that the list order is
  // kept.
  for (const char* group : {"goods", "personnel", "premises", "vehicles", "marketing", "office", "other"})
    report.costs.push_back(BwaGroup{group, 0, 0, 0});
  report.result = BwaGroup{"result", 100, 1200, 1000};
  std::string written = write_json(report);
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means that
  // the text starts with this prefix.
  EXPECT_EQ(written.rfind(
                R"({"revenue":{"group":"revenue","monthCents":100,"yearCents":1200,"previousCents":1000},)"
                R"("costs":[{"group":"goods",)",
                0),
            0u);
  EXPECT_TRUE(written.ends_with(
      R"({"group":"other","monthCents":0,"yearCents":0,"previousCents":0}],)"
      R"("result":{"group":"result","monthCents":100,"yearCents":1200,"previousCents":1000},)"
      R"("unconverted":0})"));
  // A negative expense is written as stored, -200, with no change of sign. The list also shows
  // that a plain vector of records needs no form of its own.
  EXPECT_EQ(write_json(std::vector<CashForecastMonth>{{"2025-04", 500, -200}}),
            R"([{"month":"2025-04","incomeCents":500,"expenseCents":-200}])");
  EXPECT_EQ(write_json(std::vector<CostSeries>{}), "[]");
  // Filled by position, with empty optionals for purpose and nextDate. The expected text goes
  // straight from vendor to rhythm, yet contains "nextDate":null.
  CostSeries series{
      "Telekom", std::nullopt, Rhythm::monthly, 39.95,        "EUR",
      3,         "r3",         "2025-03-02",    std::nullopt, {SeriesDate{"2025-02-02", "2025-02"}},
      {},        false};
  EXPECT_EQ(write_json(series),
            R"({"vendor":"Telekom","rhythm":"monthly","grossAmount":39.95,"currency":"EUR","receipts":3,)"
            R"("lastReceiptId":"r3","lastDate":"2025-03-02","nextDate":null,"missing":[{"date":"2025-02-02",)"
            R"("key":"2025-02"}],"settled":[],"cancelled":false})");
}

TEST(OAuthTokenForm, round_trips_with_null_for_what_the_provider_did_not_issue) {
  OAuthToken token{"at", std::nullopt, std::nullopt};
  EXPECT_EQ(write_json(token), R"({"accessToken":"at","refreshToken":null,"expiresAt":null})");
  // The nulls just written must read back as empty optionals for the comparison to hold, which
  // ties the writing side to the reading side.
  EXPECT_EQ(*read_json<OAuthToken>(write_json(token)), token);
  // expiresAt is plain text, so the fraction of a second and the offset have to come back
  // character for character.
  OAuthToken full{"at", "rt", "2025-01-01T10:00:00.123+00:00"};
  EXPECT_EQ(*read_json<OAuthToken>(write_json(full)), full);
  // Shows the limit of the lenient form: unknown keys are passed over, but a missing access token
  // is still refused, with the key named in the message.
  EXPECT_EQ(testing::value_refusal<OAuthToken>(R"({"refreshToken":"r"})"), "missing field `accessToken`");
}

TEST(OAuthTokenForm, a_token_a_newer_device_stored_with_an_extra_key_stays_readable) {
  // canSend is no member of OAuthToken. Reading has to skip it and still fill the three known
  // members.
  auto token = read_json<OAuthToken>(R"({"accessToken":"at","refreshToken":"rt","expiresAt":null,"canSend":true})");
  // Checked with ASSERT so that the test stops here with the reader's error text; the next line
  // dereferences the result, which needs a value.
  ASSERT_TRUE(token.has_value()) << token.error();
  EXPECT_EQ(*token, (OAuthToken{"at", "rt", std::nullopt}));
  // Keys that are absent altogether give the same empty optionals as keys written with null.
  EXPECT_EQ(*read_json<OAuthToken>(R"({"accessToken":"at"})"), (OAuthToken{"at", std::nullopt, std::nullopt}));
}

TEST(ReportForms, write_their_golden_texts) {
  // The fakes take the place of both template parameters. The years and the annual statements stay
  // empty and must be written as [], not dropped.
  ReportDataOf<FakeOverview, FakeStatement> data;
  data.report.profitCents = 5;
  data.vatReturns.push_back(FakeStatement{"2025-Q1"});
  EXPECT_EQ(write_json(data),
            R"({"report":{"profitCents":5},"years":[],"vatReturns":[{"period":"2025-Q1"}],"vatAnnual":[],)"
            R"("otherFiscalYear":null})");
  // Filling the optional turns the trailing null into a nested object. A loss is kept as -10, and
  // the unset input error inside it is null.
  data.otherFiscalYear =
      FiscalYearSummary{tax::PeriodDescription{"2025-R", "f", "t", "l", "n"}, -10, std::nullopt, true};
  EXPECT_TRUE(write_json(data).ends_with(
      R"("otherFiscalYear":{"span":{"key":"2025-R","from":"f","to":"t","label":"l",)"
      R"("name":"n"},"profitCents":-10,"yearInputsError":null,"assetsOpen":true}})"));

  // Reminder kind, error and reply date are empty and their keys must be gone, while channel and
  // recipient are set and appear. Since all fourteen members are filled by position, a new member
  // in the struct means changing this line.
  DeliveryLogEntry entry{"r1",         "invoice", "RE-1", "Kunde",         "a1",         "t",   "invoice",
                         std::nullopt, "sent",    "smtp", "k@example.org", std::nullopt, false, std::nullopt};
  EXPECT_EQ(write_json(entry),
            R"({"receiptId":"r1","documentType":"invoice","documentNumber":"RE-1","counterparty":"Kunde",)"
            R"("attemptId":"a1","createdAt":"t","kind":"invoice","status":"sent","channel":"smtp",)"
            R"("recipient":"k@example.org","undeliverable":false})");

  // A code from the middle of the enumeration, so the check also catches a text list that has
  // shifted against the enumerators: previousYear must give "previous-year".
  ClosingCheck check{ClosingCheckCode::previousYear,
                     ClosingState::check,
                     1,
                     std::nullopt,
                     {ClosingLine{"144", "Kfz", 12345, 2000}}};
  EXPECT_EQ(write_json(check),
            R"({"code":"previous-year","state":"check","count":1,"cents":null,"lines":[{"code":"144",)"
            R"("label":"Kfz","cents":12345,"previousCents":2000}]})");
  // Here cents is set to 0 and is written as 0, in contrast to the null of the check above. The
  // code is the last enumerator, so its text proves the end of the list.
  EXPECT_EQ(write_json(ClosingCheck{ClosingCheckCode::degressiveAfa, ClosingState::done, 0, 0, {}}),
            R"({"code":"degressive-afa","state":"done","count":0,"cents":0,"lines":[]})");
  EXPECT_EQ(write_json(ClosingCheckCode::smallBusinessEnded), R"("small-business-ended")");
}

TEST(UpdateStatusForm, writes_null_for_no_requirement_and_leaves_out_the_vault_state) {
  // Both optionals are empty but behave differently: required is written as null, while
  // vaultUpdate leaves no key behind.
  UpdateStatusOf<FakeRequired> status{"1.4.0", UpdateChannel::appStore, false, std::nullopt, std::nullopt};
  EXPECT_EQ(write_json(status),
            R"({"version":"1.4.0","channel":"app-store","configured":false,"required":null})");
  // With both set, required becomes a nested object written through the fake's form, and
  // vaultUpdate appears as the last key.
  status.required = FakeRequired{"receiptEvents", 40};
  status.vaultUpdate = VaultUpdate::pending;
  EXPECT_EQ(write_json(status),
            R"({"version":"1.4.0","channel":"app-store","configured":false,)"
            R"("required":{"component":"receiptEvents","requiredVersion":40},"vaultUpdate":"pending"})");
  EXPECT_EQ(write_json(std::optional<AvailableUpdate>{}), "null");
  EXPECT_EQ(write_json(AvailableUpdate{"1.5.0", std::nullopt}), R"({"version":"1.5.0","notes":null})");
  EXPECT_EQ(write_json(UpdateChannel::playStore), R"("play-store")");
}

}  // namespace
}  // namespace moraven::records

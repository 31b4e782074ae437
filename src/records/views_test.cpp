/*
 * Fixes the JSON texts of the records that the interface receives: settings, workspace snapshot,
 * sync and backup outcomes, receipt lists and payment views. Values are filled in by hand and
 * written with write_json, and the text is compared whole, or by its beginning and end where the
 * middle is not of interest. What matters throughout is key order and whether an unset value
 * appears as null, as an empty list or not at all. Only the page request, the task codes and the
 * receipts used as test data are also read.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/form_test_support.hpp"
#include "records/listing.hpp"
#include "records/payment_views.hpp"
#include "records/workspace.hpp"

namespace moraven::records {
namespace {

// Stands in for the settlement state the settlements module nests.
struct FakePayments {
  int rows = 0;
};

}  // namespace

// Snapshot and outcome forms look up the form of their nested type, so this specialization has to
// be visible before the tests instantiate them.
template <>
inline constexpr auto json_form<FakePayments> = record("FakePayments", Strict,
                                                       always("rows", &FakePayments::rows));

namespace {

using Snapshot = WorkspaceSnapshotOf<FakePayments>;

// Used both as input for reading a receipt and as part of expected outputs, so it must match the
// written form byte for byte: keys in order, nulls spelled out, and whole amounts with a decimal
// such as 100.0. A change to the receipt's form has to be repeated here.
constexpr std::string_view minimal_receipt =
    R"({"id":"r1","kind":"income","vendor":"Kunde","invoiceDate":"2025-03-01","invoiceNumber":"RE-1",)"
    R"("netAmount":100.0,"vatRate":19.0,"vatAmount":19.0,"deductibleVatAmount":0.0,"taxCase":"standard",)"
    R"("grossAmount":119.0,"currency":"EUR","category":"Dienstleistungen","status":"Bereit","notes":"",)"
    R"("originalFileName":null,"originalPath":null,"mimeType":null,"filedPath":null,)"
    R"("createdAt":"2025-03-01T10:00:00+00:00","invoiceData":null,"extractedText":null,)"
    R"("extractionStatus":null,"extractionSource":null,"extractionConfidence":null})";

// Opens up an object text so that more keys can be appended. It drops the last character without
// looking at it, so the text must end in the brace, with no newline after it.
std::string without_closing_brace(std::string_view text) {
  return std::string(text.substr(0, text.size() - 1));
}

TEST(AppSettingsForm, writes_every_key_with_the_profile_in_its_text_form) {
  AppSettings settings;
  settings.storageRoot = "/home/a/Moraven";
  std::string written = write_json(settings);
  // A prefix test followed by a suffix test: together they fix both ends of the text and leave the
  // middle of the accounting profile unchecked.
  EXPECT_EQ(written.rfind(
                R"({"theme":"system","hierarchy":"year-month-category","defaultCurrency":"EUR",)"
                R"("trashRetentionDays":30,"storageRoot":"/home/a/Moraven","storageKind":"documents",)"
                R"("invoiceProfile":null,"accountingProfile":{"profitMethod":"cash","taxModel":"standard",)",
                0),
            0u)
      << written;
  EXPECT_TRUE(written.ends_with(R"("tradeTaxRate":null},"unusedModules":{}})")) << written;
  // The profile is kept as a generic JSON value, and its keys come out sorted: name, bank, logo
  // goes in and bank, logo, name comes out. An inner null survives, unlike a missing key.
  settings.invoiceProfile = parse_json(R"({"name":"Firma","bank":{"iban":"DE02"},"logo":null})").value();
  // The modules live in a std::map, so "banking" is written before "paypal" although it is
  // inserted second.
  settings.unusedModules = {{"paypal", true}, {"banking", false}};
  written = write_json(settings);
  EXPECT_NE(written.find(R"("invoiceProfile":{"bank":{"iban":"DE02"},"logo":null,"name":"Firma"})"),
            std::string::npos)
      << written;
  EXPECT_TRUE(written.ends_with(R"("unusedModules":{"banking":false,"paypal":true}})")) << written;
}

TEST(WorkspaceSnapshotForm, leaves_out_empty_time_lines_and_writes_a_workspace_without_vault) {
  Snapshot snapshot;
  snapshot.settings.storageRoot = "/w";
  snapshot.sync.vaultId = "v1";
  std::string written = write_json(snapshot);
  EXPECT_EQ(
      written.rfind(R"({"payments":{"rows":0},"receipts":[],"receiptCount":0,"draftCount":0,"trash":[],)"
                    R"("customers":[],"services":[],"settings":{"theme":"system",)",
                    0),
      0u)
      << written;
  // After "sync" comes "fiscalYears" at once: the empty maps that stand between them are skipped,
  // but the empty list is still written. The false cloudSynced and datevIncomplete flags leave no
  // key either.
  EXPECT_TRUE(
      written.ends_with(R"("storage":{"fileCount":0,"fileBytes":0,"writable":false},"sync":{"location":null,)"
                        R"("provider":null,"vaultId":"v1","lastSyncAt":null,"pendingEvents":0,"conflicts":0,)"
                        R"("conflictItems":[]},"fiscalYears":[]})"))
      << written;

  // Each field filled here was absent or empty in the first text, so the second text shows where
  // its key goes. The other maps stay empty and remain left out between "taxModels" and
  // "fiscalYears".
  snapshot.taxModels = {{"2025", "small-business"}};
  snapshot.fiscalYears.push_back(
      tax::PeriodDescription{"2025", "2025-01-01", "2025-12-31", "2025", "Jahr 2025"});
  snapshot.datevIncomplete = true;
  snapshot.openEuerLines = {"144"};
  snapshot.storage.cloudSynced = true;
  written = write_json(snapshot);
  EXPECT_NE(written.find(R"("storage":{"fileCount":0,"fileBytes":0,"writable":false,"cloudSynced":true},)"),
            std::string::npos);
  EXPECT_TRUE(
      written.ends_with(R"("taxModels":{"2025":"small-business"},"fiscalYears":[{"key":"2025",)"
                        R"("from":"2025-01-01","to":"2025-12-31","label":"2025","name":"Jahr 2025"}],)"
                        R"("datevIncomplete":true,"openEuerLines":["144"]})"))
      << written;
}

TEST(SyncViewForms, write_their_golden_texts) {
  // Braced values in this test are filled by position, so reordering the members of these structs
  // would silently swap neighbours of the same type. A deletion has no receipt, and that shows as
  // null.
  ConflictVersion deletion{"e2", "2025-01-02T00:00:00+00:00", "delete", std::nullopt};
  EXPECT_EQ(write_json(deletion),
            R"({"eventId":"e2","occurredAt":"2025-01-02T00:00:00+00:00","kind":"delete",)"
            R"("receipt":null})");
  SyncConflict conflict{"r1", false, {deletion}};
  EXPECT_EQ(write_json(conflict),
            R"({"receiptId":"r1","invoiceGroup":false,"versions":[{"eventId":"e2",)"
            R"("occurredAt":"2025-01-02T00:00:00+00:00","kind":"delete","receipt":null}]})");

  // The outcome templates take any type with a JSON form as their snapshot. Passing the small fake
  // directly keeps the expected text to {"rows":1} instead of a whole workspace.
  SyncOutcomeOf<FakePayments> outcome{FakePayments{1}, 3, 4, std::nullopt};
  EXPECT_EQ(write_json(outcome),
            R"({"snapshot":{"rows":1},"importedEvents":3,"uploadedEntries":4,"vaultProblem":null})");
  outcome.vaultProblem = VaultProblem::foreign;
  EXPECT_TRUE(write_json(outcome).ends_with(R"("vaultProblem":"foreign"})"));
  // The empty braces give a default snapshot, hence "rows":0. The backup path is a plain string
  // here but optional in the restore outcome below, where an unset path is written as null.
  EXPECT_EQ(write_json(ForeignVaultOpenedOf<FakePayments>{{}, "/b/safety.zip"}),
            R"({"snapshot":{"rows":0},"safetyBackupPath":"/b/safety.zip"})");
  EXPECT_EQ(write_json(RelocationOutcomeOf<FakePayments>{{}, true}),
            R"({"snapshot":{"rows":0},"backupsLeft":true})");
  EXPECT_EQ(write_json(RestoreOutcomeOf<FakePayments>{}),
            R"({"snapshot":{"rows":0},"safetyBackupPath":null})");

  // Reading the positions: 10 receipts, 8 originals and 4096 bytes are the archive's numbers, 9
  // and 7 the current ones. The two lists follow, and the unset last field becomes null.
  BackupPreview preview{"2025-01-01T00:00:00+00:00", 2, 10, 8, 4096, 9, 7, {"a.pdf"}, {}, std::nullopt};
  EXPECT_EQ(
      write_json(preview),
      R"({"createdAt":"2025-01-01T00:00:00+00:00","formatVersion":2,"receiptCount":10,"originalCount":8,)"
      R"("originalBytes":4096,"currentReceiptCount":9,"currentOriginalCount":7,"missingOriginals":["a.pdf"],)"
      R"("missingInBackup":[],"newWorkspace":null})");

  // A choice with nothing special to say writes three keys only; the unset openedHere and the two
  // false flags are left out.
  WorkspaceChoice fresh{
      "/home/a/Dokumente/Moraven", "/home/a/.local/share/moraven", false, std::nullopt, false, false};
  EXPECT_EQ(
      write_json(fresh),
      R"({"documents":"/home/a/Dokumente/Moraven","local":"/home/a/.local/share/moraven","existing":false})");
  // Here openedHere is set to false and is written, because its key depends on whether a value is
  // present and not on what the value is. The plain flags appear only when true.
  WorkspaceChoice elsewhere{"/d", "/l", true, false, true, true};
  EXPECT_EQ(
      write_json(elsewhere),
      R"({"documents":"/d","local":"/l","existing":true,"openedHere":false,"chooseFolder":true,"cloudSynced":true})");
}

TEST(ReceiptListRowForm, repeats_the_receipt_keys_before_its_own) {
  ReceiptListRow row;
  // A list row derives from the receipt, so assigning through the base reference fills the receipt
  // part and leaves the row's own fields alone.
  static_cast<Receipt&>(row) = read_json<Receipt>(minimal_receipt).value();
  row.paymentStatus = PaymentStatus::open;
  row.remainingAmountCents = 11900;
  row.trashable = true;
  row.tasks.push_back(ReceiptTask{TaskKind::paymentConflict, "2025-03-15", 11900, false});
  // The row is one flat object: the receipt's keys, then the row's own. Unset dates and amounts
  // are written as null, while partnerId, instalment, replacedBy and billed do not appear until
  // they are set further down.
  std::string expected =
      without_closing_brace(minimal_receipt) +
      R"(,"paymentStatus":"Offen","paymentDate":null,"paymentAmountEur":null,"overdue":false,)"
      R"("remindable":false,"taxAttention":null,"remainingAmountCents":11900,)"
      R"("financedPrincipalCents":null,"financingTotalCents":null,"financingTermMonths":null,)"
      R"("settledAdvance":false,"sentAt":null,"trashable":true,"tasks":[{"kind":"payment-conflict",)"
      R"("date":"2025-03-15","amountCents":11900,"overdue":false}]})";
  EXPECT_EQ(write_json(row), expected);

  // These fields have no key while unset, and each one appears in its fixed place: partnerId even
  // before "id", the instalment between "financingTermMonths" and "settledAdvance", and the last
  // two after the tasks.
  row.partnerId = "p1";
  row.taxAttention = TaxAttentionKind::missingEurVat;
  row.instalment = NextInstalment{2, 12, "2025-04-01", 5000, "Bank", 1};
  row.replacedBy = "AN-2";
  row.billed = true;
  std::string written = write_json(row);
  EXPECT_EQ(written.rfind(R"({"partnerId":"p1","id":"r1",)", 0), 0u) << written;
  EXPECT_NE(written.find(R"("taxAttention":"missing-eur-vat",)"), std::string::npos);
  EXPECT_NE(
      written.find(R"("financingTermMonths":null,"instalment":{"number":2,"count":12,"dueDate":"2025-04-01",)"
                   R"("amountCents":5000,"lender":"Bank","overdueCount":1},"settledAdvance":false,)"),
      std::string::npos)
      << written;
  EXPECT_TRUE(written.ends_with(R"(],"replacedBy":"AN-2","billed":true})")) << written;
}

TEST(ReceiptPageForm, an_empty_page_writes_empty_lists_and_no_inbox) {
  EXPECT_EQ(write_json(ReceiptPage{}),
            R"({"items":[],"totalItems":0,"summaries":[],"years":[],"months":[],"currencies":[],)"
            R"("hasSettledAdvances":false})");
  ReceiptPage page;
  page.summaries.push_back(CurrencySummary{"USD", 100.5, 20.0, 80.5, 2, 1});
  // The positions are the task counts, the overdue count, then the totals to collect and to pay.
  // Each total holds cents, count, overdue and foreign in that order, and the cents may be
  // negative.
  page.inbox = InboxSummary{{3, 0}, 1, OpenTotals{11900, 1, 1, 0}, OpenTotals{-500, 2, 0, 1}};
  EXPECT_EQ(
      write_json(page),
      R"({"items":[],"totalItems":0,"summaries":[{"currency":"USD","income":100.5,"expenses":20.0,)"
      R"("balance":80.5,"incomeCount":2,"expenseCount":1}],"years":[],"months":[],"currencies":[],)"
      R"("hasSettledAdvances":false,"inbox":{"tasks":[3,0],"overdue":1,"toCollect":{"cents":11900,"count":1,)"
      R"("overdue":1,"foreign":0},"toPay":{"cents":-500,"count":2,"overdue":0,"foreign":1}}})");

  InvoiceAttention attention{{}, {NumberConflict{"RE-1", {"r1", "r2"}}}};
  EXPECT_EQ(write_json(attention),
            R"({"receipts":[],"numberConflicts":[{"number":"RE-1","receiptIds":["r1","r2"]}]})");

  // Unlike the list row, a trash entry nests the receipt under a key of its own, so the receipt's
  // text is inserted whole, closing brace included.
  TrashEntry entry{read_json<Receipt>(minimal_receipt).value(), "t0", "t1", true};
  EXPECT_EQ(write_json(entry), std::string(R"({"receipt":)") + std::string(minimal_receipt) +
                                   R"(,"deletedAt":"t0","expiresAt":"t1","retained":true})");
}

TEST(ReceiptPageRequestForm, reads_with_defaults_and_refuses_keys_it_does_not_have) {
  // Only page and pageSize are required. A missing search reads as an empty string and missing ids
  // as nullopt. countTasks is a list of lists, and an inner list may be empty.
  Result<ReceiptPageRequest> request = read_json<ReceiptPageRequest>(
      R"({"page":0,"pageSize":50,"inbox":true,"taskKinds":["bill-due"],"countTasks":[["overdue","refund"],[]]})");
  ASSERT_TRUE(request) << request.error();
  EXPECT_TRUE(request->inbox);
  EXPECT_TRUE(request->search.empty());
  EXPECT_FALSE(request->ids.has_value());
  ASSERT_TRUE(request->countTasks.has_value());
  EXPECT_EQ((*request->countTasks)[0], (std::vector<TaskKind>{TaskKind::overdue, TaskKind::refund}));
  // A key that may be absent need not accept null: search has a default, yet an explicit null is
  // refused because its type is a plain string. A negative page is refused because it is a u64.
  const testing::Refusal cases[] = {
      {R"({"pageSize":50})", "missing field `page`"},
      {R"({"page":0,"pageSize":50,"search":null})", "invalid type: null, expected a string"},
      {R"({"page":0,"pageSize":50,"taskKinds":["later"]})",
       "unknown variant `later`, expected one of `payment-conflict`, `bill-due`, `refund`, `instalment`, "
       "`overdue`, "
       "`tax-attention`, `unsent`, `review`"},
      {R"({"page":-1,"pageSize":50})", "invalid value: integer `-1`, expected u64"},
  };
  for (const testing::Refusal& c : cases)
    EXPECT_EQ(testing::value_refusal<ReceiptPageRequest>(c.json), c.text) << c.json;
  std::string unknown =
      testing::value_refusal<ReceiptPageRequest>(R"({"page":0,"pageSize":1,"sort":"date"})");
  // Only the first names of the list are compared, so keys added after `inbox` do not break this
  // test.
  EXPECT_EQ(unknown.rfind("unknown field `sort`, expected one of `page`, `pageSize`, `inbox`,", 0), 0u)
      << unknown;
}

TEST(ListingEnumerations, are_written_as_their_codes) {
  // Each code is checked in both directions, with the JSON quotes as part of the text. A new task
  // kind needs a row here and also changes the lists of expected names in the refusal texts.
  const std::pair<TaskKind, std::string_view> kinds[] = {
      {TaskKind::paymentConflict, R"("payment-conflict")"},
      {TaskKind::billDue, R"("bill-due")"},
      {TaskKind::refund, R"("refund")"},
      {TaskKind::instalment, R"("instalment")"},
      {TaskKind::overdue, R"("overdue")"},
      {TaskKind::taxAttention, R"("tax-attention")"},
      {TaskKind::unsent, R"("unsent")"},
      {TaskKind::review, R"("review")"},
  };
  for (const auto& [kind, text] : kinds) {
    EXPECT_EQ(write_json(kind), text);
    EXPECT_EQ(read_json<TaskKind>(text).value(), kind);
  }
  EXPECT_EQ(write_json(TaxAttentionKind::foreignCurrencyTaxReview), R"("foreign-currency-tax-review")");
  EXPECT_EQ(
      testing::value_refusal<TaskKind>(R"("Review")"),
      "unknown variant `Review`, expected one of `payment-conflict`, `bill-due`, `refund`, `instalment`, "
      "`overdue`, `tax-attention`, `unsent`, `review`");
}

TEST(PaymentViewForms, write_null_where_a_value_is_missing) {
  // The dot in the position text is given as its two UTF-8 bytes and must come out unescaped. Raw
  // strings would keep \xC2 as literal characters, so the expected text uses ordinary strings. The
  // space after \xB7 also ends the hex escape, which would otherwise take in the digit 4.
  PartnerHistoryEntry entry{"2025-01-01", "2025-01-01T10:00:00+00:00",
                            "document",   "r1",
                            "invoice",    "RE-1",
                            std::nullopt, "EUR",
                            std::nullopt, true,
                            false,        {"Beratung \xC2\xB7 4 Stunden"},
                            std::nullopt};
  EXPECT_EQ(write_json(entry),
            "{\"date\":\"2025-01-01\",\"at\":\"2025-01-01T10:00:00+00:00\",\"kind\":\"document\","
            "\"receiptId\":\"r1\","
            "\"documentType\":\"invoice\",\"number\":\"RE-1\",\"amount\":null,\"currency\":\"EUR\","
            "\"openCents\":null,"
            "\"income\":true,\"cancelled\":false,\"positions\":[\"Beratung \xC2\xB7 4 Stunden\"]}");
  // reminderKind has no key while unset, unlike the amount and openCents, which are written as
  // null.
  entry.reminderKind = "dunning";
  EXPECT_TRUE(write_json(entry).ends_with(R"(,"reminderKind":"dunning"})"));

  // The amount is principal plus interest, 10000 + 100 = 10100 cents; the record carries all three
  // and writes them as given.
  EXPECT_EQ(
      write_json(FinancingInstalment{1, "2025-02-01", 10100, 10000, 100, std::nullopt}),
      R"({"number":1,"dueDate":"2025-02-01","amountCents":10100,"principalCents":10000,"interestCents":100,)"
      R"("paidEntryId":null})");
  InvoiceSeries series{"s1",         "r1", std::nullopt, "Kunde",
                       "Wartung",    99.0, "EUR",        "monthly",
                       "2025-05-01", true, false,        {SeriesInvoice{"r1", "RE-1", "2025-04-01", 99.0}}};
  EXPECT_EQ(
      write_json(series),
      R"({"seriesId":"s1","receiptId":"r1","partnerId":null,"customer":"Kunde","service":"Wartung",)"
      R"("amount":99.0,"currency":"EUR","interval":"monthly","nextDate":"2025-05-01","active":true,)"
      R"("ended":false,"invoices":[{"receiptId":"r1","number":"RE-1","date":"2025-04-01","amount":99.0}]})");
  // Two kinds of missing value side by side: the unset third field leaves no key between "vendor"
  // and "invoiceNumber", while the empty invoice number is written as "".
  EXPECT_EQ(write_json(MarginPurchase{"r1", "Privat", std::nullopt, "", "2025-01-01", 500000, 0}),
            R"({"receiptId":"r1","vendor":"Privat","invoiceNumber":"","invoiceDate":"2025-01-01",)"
            R"("grossCents":500000,"soldCents":0})");
  EXPECT_EQ(write_json(QuoteBillingBasis{"q1", {}}), R"({"sourceId":"q1","lines":[]})");
  // Quantities are written as decimals, so the whole number 10 appears as 10.0.
  EXPECT_EQ(write_json(QuoteBillingBasis{"q1", {BilledLine{"l1", 10, 2.5}}}),
            R"({"sourceId":"q1","lines":[{"id":"l1","quantity":10.0,"billed":2.5}]})");
}

}  // namespace
}  // namespace moraven::records

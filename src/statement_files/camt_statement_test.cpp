/*
 * Feeds small XML documents to parse_camt and parse_fints_camt and checks the lines, balances,
 * counters and messages that come out. `one` wraps entries in a statement of the account kOwn,
 * `detail` and `batch` build entries with several transactions, and the tests pass the result to
 * `read` when it should succeed or to `refusal` when it should fail. Expected amounts are signed
 * cents, negative for debits.
 */
#include "statement_files/camt_statement.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "statement_files/test_support.hpp"

namespace moraven::statement_files {
namespace {

using test::camt_document;
using test::camt_entry;
using test::camt_statement;

// The spaced form "DE89 3704 0044 0532 0130 00" used further down is the same account once
// normalized.
constexpr std::string_view kOwn = "DE89370400440532013000";

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
// After a failed parse the test goes on with a partly filled statement, so check sizes before
// indexing.
ParsedStatement read(const std::string& xml) {
  ParsedStatement statement;
  statement.from_camt = true;
  auto read = parse_camt(xml, statement);
  EXPECT_TRUE(read) << (read ? "" : read.error());
  return statement;
}

// Returns an empty string if the document was accepted after all, so that the caller's comparison
// with a message fails too.
std::string refusal(const std::string& xml) {
  ParsedStatement statement;
  auto read = parse_camt(xml, statement);
  EXPECT_FALSE(read);
  return read ? std::string() : read.error();
}

std::string one(const std::string& inner) { return camt_document(camt_statement(std::string(kOwn), inner)); }

// Each of the three entries takes another path: a plain debit, a credit without transaction
// details, and a credit with details but neither currency nor booking date.
TEST(CamtStatement, reads_entries_with_their_counterparty_remittance_and_account) {
  const ParsedStatement s =
      read(one(camt_entry("2025-01-02", "150.00", "DBIT", "Stadtwerke", "Strom Januar") +
               "<Ntry><Amt Ccy=\"EUR\">12.5</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts>"
               "<BookgDt><DtTm>2025-01-31T23:30:00+01:00</DtTm></BookgDt><AcctSvcrRef>BANKREF-7</AcctSvcrRef>"
               "<AddtlNtryInf>  Zinsen\n 2024 </AddtlNtryInf></Ntry>"
               "<Ntry><Amt>1.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><ValDt><Dt>2025-02-01</Dt></ValDt>"
               "<AcctSvcrRef>NONREF</AcctSvcrRef><NtryDtls><TxDtls><Refs><EndToEndId>NOTPROVIDED</EndToEndId>"
               "<AcctSvcrRef>TX-1</AcctSvcrRef></Refs><RltdPties><Dbtr><Nm>Erika</Nm></Dbtr>"
               "<DbtrAcct><Id><IBAN>de02 1203 0000 0000 2020 51</IBAN></Id></DbtrAcct></RltdPties>"
               "<RmtInf><Ustrd>RE 1</Ustrd><Ustrd>RE "
               "2</Ustrd><Strd><CdtrRefInf><Ref>RF18</Ref></CdtrRefInf></Strd></RmtInf>"
               "</TxDtls></NtryDtls></Ntry>"));
  EXPECT_EQ(s.account_iban, kOwn);
  ASSERT_EQ(s.lines.size(), 3u);
  EXPECT_EQ(s.lines[0].amountCents, -15000);
  EXPECT_EQ(s.lines[0].counterparty, "Stadtwerke");
  EXPECT_EQ(s.lines[0].purpose, "Strom Januar");
  // The calendar date is expected as written in the date and time, late evening and offset
  // included.
  EXPECT_EQ(s.lines[1].date, "2025-01-31");
  // A single fraction digit means tens of cents, so "12.5" is 1250 and not 1205.
  EXPECT_EQ(s.lines[1].amountCents, 1250);
  // Without transaction details the purpose falls back to the entry's additional text, with its
  // line break and extra blanks reduced to single ones.
  EXPECT_EQ(s.lines[1].purpose, "Zinsen 2024");
  EXPECT_EQ(s.lines[1].reference, "BANKREF-7");
  // Comes from the value date, as this entry has no booking date.
  EXPECT_EQ(s.lines[2].date, "2025-02-01");
  EXPECT_EQ(s.lines[2].counterparty, "Erika");
  EXPECT_EQ(s.lines[2].counterpartyIban, "DE02120300000000202051");
  // The end-to-end id "NOTPROVIDED" must not show up at the end.
  EXPECT_EQ(s.lines[2].purpose, "RE 1 RE 2 RF18");
  // The transaction's own reference is found first, so the entry's "NONREF" is never consulted.
  EXPECT_EQ(s.lines[2].reference, "TX-1");
}

// An empty amount leaves out the `Amt` element altogether. `extra` is inserted as raw XML after
// it, for instance to give the transaction its own sign.
std::string detail(const std::string& amount, const std::string& name, const std::string& extra = "") {
  return "<TxDtls>" + (amount.empty() ? std::string() : "<Amt Ccy=\"EUR\">" + amount + "</Amt>") + extra +
         "<RltdPties><Dbtr><Nm>" + name +
         "</Nm></Dbtr><DbtrAcct><Id><IBAN>DE02120300000000202051</IBAN></Id>"
         "</DbtrAcct></RltdPties><RmtInf><Ustrd>von " +
         name + "</Ustrd></RmtInf></TxDtls>";
}

// The entry states 300.00 as a credit whatever the details add up to, so a line of 30000 cents
// shows that the batch was kept whole.
std::string batch(const std::string& details) {
  return "<Ntry><Amt Ccy=\"EUR\">300.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts><Cd>BOOK</Cd></Sts>"
         "<BookgDt><Dt>2025-03-01</Dt></BookgDt><AcctSvcrRef>SAMMLER</AcctSvcrRef><NtryDtls>" +
         details + "</NtryDtls></Ntry>";
}

TEST(CamtStatement, splits_a_batch_entry_into_its_transactions) {
  const ParsedStatement s =
      read(one(batch(detail("100.00", "A") + detail("100.00", "B") + detail("100.00", "C"))));
  ASSERT_EQ(s.lines.size(), 3u);
  // The lines must keep the order of the transactions: index 0 belongs to "A", 1 to "B" and 2 to
  // "C".
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s.lines[i].amountCents, 10000);
    EXPECT_EQ(s.lines[i].counterparty, std::string(1, static_cast<char>('A' + i)));
    EXPECT_EQ(s.lines[i].purpose, "von " + s.lines[i].counterparty);
    EXPECT_EQ(s.lines[i].counterpartyIban, "DE02120300000000202051");
    EXPECT_FALSE(s.lines[i].reference);  // the entry's reference names the batch, not one of them
  }
}

// The gap is in the middle on purpose: the amounts of A and C alone would no longer line up with
// the three details.
TEST(CamtStatement, keeps_a_batch_whole_when_a_transaction_lacks_its_amount) {
  const ParsedStatement s = read(one(batch(detail("100.00", "A") + detail("", "B") + detail("100.00", "C"))));
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].amountCents, 30000);
  // The unsplit line takes its party from the first transaction. Being the entry's only line, it
  // may also carry the entry's reference.
  EXPECT_EQ(s.lines[0].counterparty, "A");
  EXPECT_EQ(s.lines[0].reference, "SAMMLER");
}

// A has no indicator and inherits the entry's credit, while B's own DBIT turns 50.00 into -5000.
// The counterparty of B isn't checked, because `detail` writes a debtor and a debit looks for the
// creditor.
TEST(CamtStatement, gives_a_returned_transaction_inside_a_credit_batch_its_own_sign) {
  const ParsedStatement s =
      read(one(batch(detail("150.00", "A") + detail("50.00", "B", "<CdtDbtInd>DBIT</CdtDbtInd>"))));
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[0].amountCents, 15000);
  EXPECT_EQ(s.lines[1].amountCents, -5000);
}

// Neither transaction has a direct `Amt`, so the split works only through the path AmtDtls, TxAmt,
// Amt.
TEST(CamtStatement, reads_amounts_in_transaction_amount_details) {
  const std::string d1 = "<TxDtls><AmtDtls><TxAmt><Amt Ccy=\"EUR\">1.00</Amt></TxAmt></AmtDtls></TxDtls>";
  const std::string d2 = "<TxDtls><AmtDtls><TxAmt><Amt Ccy=\"EUR\">2.00</Amt></TxAmt></AmtDtls></TxDtls>";
  const ParsedStatement s = read(one(batch(d1 + d2)));
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[1].amountCents, 200);
}

// The two pending entries write the status with and without an inner `Cd`. They also have no date,
// which would be a failure if the status weren't checked first. The zero amount must appear in
// neither counter.
TEST(CamtStatement, counts_pending_and_foreign_entries_and_passes_over_zero_amounts) {
  const ParsedStatement s = read(
      one("<Ntry><Amt Ccy=\"EUR\">1.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts><Cd>PDNG</Cd></Sts></Ntry>"
          "<Ntry><Amt Ccy=\"EUR\">1.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>PDNG</Sts></Ntry>"
          "<Ntry><Amt "
          "Ccy=\"USD\">1.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-01-01</Dt></BookgDt></Ntry>"
          "<Ntry><Amt "
          "Ccy=\"EUR\">0.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-01-01</Dt></BookgDt></Ntry>"));
  EXPECT_TRUE(s.lines.empty());
  EXPECT_EQ(s.skipped_pending, 2u);
  EXPECT_EQ(s.skipped_foreign, 1u);
}

TEST(CamtStatement, reads_closing_and_opening_balances_and_ignores_the_others) {
  const auto bal = [](const std::string& type, const std::string& ccy, const std::string& date,
                      const std::string& sub = "") {
    // The doubled `Dt` is intended: the outer element holds the date, the inner one is its form,
    // beside which `DtTm` would be the other.
    return "<Bal><Tp><CdOrPrtry><Cd>" + type + "</Cd></CdOrPrtry>" + sub + "</Tp><Amt Ccy=\"" + ccy +
           "\">10.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Dt><Dt>" + date + "</Dt></Dt></Bal>";
  };
  const ParsedStatement s = read(one(bal("OPBD", "EUR", "2025-01-01") + bal("CLBD", "EUR", "2025-01-31") +
                                     bal("PRCD", "EUR", "2025-01-15") + bal("CLBD", "CHF", "2025-01-31") +
                                     bal("ITBD", "EUR", "2025-01-31") +
                                     bal("CLBD", "EUR", "2025-01-20", "<SubTp><Cd>INTM</Cd></SubTp>")));
  // 10.00 as a debit is -1000. The opening balance has moved to the day before, and the balances
  // keep document order, as parse_camt doesn't sort them. The CHF, ITBD and INTM ones are gone.
  EXPECT_EQ(s.balances, (std::vector<StatedBalance>{
                            {"2024-12-31", -1000}, {"2025-01-31", -1000}, {"2025-01-15", -1000}}));
}

TEST(CamtStatement, reads_several_statements_of_one_account_and_refuses_two_accounts) {
  const std::string two_of_one = camt_document(
      camt_statement(std::string(kOwn), camt_entry("2025-01-02", "1.00", "CRDT", "A", "x")) +
      camt_statement("DE89 3704 0044 0532 0130 00", camt_entry("2025-01-03", "2.00", "CRDT", "B", "y")));
  EXPECT_EQ(read(two_of_one).lines.size(), 2u);
  // Neither statement has entries, so the refusal comes from the two IBANs alone.
  const std::string two_accounts =
      camt_document(camt_statement(std::string(kOwn), "") + camt_statement("DE02120300000000202051", ""));
  EXPECT_EQ(refusal(two_accounts), i18n::translate("core-receipts.statementSeveralAccounts"));
}

// The report has no account and no namespace, and the notification prefixes each element; both
// must be read all the same.
TEST(CamtStatement, reads_account_reports_and_notifications) {
  const std::string report = "<Document><BkToCstmrAcctRpt><Rpt>" +
                             camt_entry("2025-01-02", "1.00", "CRDT", "A", "x") +
                             "</Rpt></BkToCstmrAcctRpt></Document>";
  const std::string notification =
      "<c:Document "
      "xmlns:c=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.02\"><c:BkToCstmrDbtCdtNtfctn><c:Ntfctn>"
      "<c:Ntry><c:Amt "
      "Ccy=\"EUR\">3.00</c:Amt><c:CdtDbtInd>DBIT</c:CdtDbtInd><c:BookgDt><c:Dt>2025-01-04</c:Dt>"
      "</c:BookgDt></c:Ntry></c:Ntfctn></c:BkToCstmrDbtCdtNtfctn></c:Document>";
  EXPECT_EQ(read(report).lines.size(), 1u);
  // An ASSERT, because the next check indexes the first line and must not run on an empty list.
  ASSERT_EQ(read(notification).lines.size(), 1u);
  EXPECT_EQ(read(notification).lines[0].amountCents, -300);
}

TEST(CamtStatement, refuses_documents_it_cannot_read) {
  const std::string unrecognized = i18n::translate("core-receipts.statementUnrecognized");
  // Holds a valid amount, so the two cases built on it fail only for the date or the sign they
  // leave out.
  const std::string entry_head = "<Ntry><Amt Ccy=\"EUR\">1.00</Amt>";
  struct Case {
    std::string name;
    std::string xml;
    std::string message;
  };
  // Each case breaks one thing, so its message can be traced to it. In the last one the blanks
  // alone reach kMaxCamtBytes and the markup around them goes beyond it, which calls for the other
  // message.
  const Case cases[] = {
      {"malformed", "<Document><BkToCstmrStmt>", unrecognized},
      {"dtd", "<!DOCTYPE Document []><Document/>", unrecognized},
      {"not utf-8", "<Document>\xE4</Document>", unrecognized},
      {"other root", "<Invoice><BkToCstmrStmt><Stmt/></BkToCstmrStmt></Invoice>", unrecognized},
      {"no statement", "<Document><BkToCstmrStmt/></Document>", unrecognized},
      {"no date", one(entry_head + "<CdtDbtInd>CRDT</CdtDbtInd></Ntry>"), unrecognized},
      {"no sign", one(entry_head + "<BookgDt><Dt>2025-01-01</Dt></BookgDt></Ntry>"), unrecognized},
      {"signed amount",
       one("<Ntry><Amt>-1.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-01-01</Dt></BookgDt></Ntry>"),
       unrecognized},
      {"comma amount",
       one("<Ntry><Amt>1,00</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-01-01</Dt></BookgDt></Ntry>"),
       unrecognized},
      {"no amount", one("<Ntry><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-01-01</Dt></BookgDt></Ntry>"),
       unrecognized},
      {"too large", one(std::string(kMaxCamtBytes, ' ')),
       i18n::translate("core-receipts.statementTooComplex")},
  };
  // The case name is printed on failure, since the cases share one line of code.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.xml), c.message) << c.name;
}

// The later entry is in the first document, so the expected order appears only if sorting happens
// after all documents are read.
TEST(FintsCamt, joins_the_documents_of_an_answer_into_one_sorted_statement) {
  auto s = parse_fints_camt({one(camt_entry("2025-01-05", "1.00", "CRDT", "A", "x")),
                             one(camt_entry("2025-01-02", "2.00", "CRDT", "B", "y"))});
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->from_camt);
  ASSERT_EQ(s->lines.size(), 2u);
  EXPECT_EQ(s->lines[0].date, "2025-01-02");
  auto empty = parse_fints_camt({one("")});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->lines.empty());
  // The account is kept from one document to the next, so a second document of another account is
  // refused.
  auto two = parse_fints_camt({one(""), camt_document(camt_statement("DE02120300000000202051", ""))});
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error(), i18n::translate("core-receipts.statementSeveralAccounts"));
}

}  // namespace
}  // namespace moraven::statement_files

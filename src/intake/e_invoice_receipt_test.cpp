/*
 * Turns variations of one sample invoice into receipts and compares kind, amounts, tax case and
 * German notes. The fixture tests run against a workspace database, because the company's own
 * identity is read from there. A test that needs an identity has to write it before it completes a
 * receipt. The summary, the purpose text and the tax number check need no database and are tested
 * on plain values.
 */
#include "intake/e_invoice_receipt.hpp"

#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "intake/test_support.hpp"

namespace moraven::intake {
namespace {

using testing_support::IntakeWorkspace;

// An expense invoice of 100.00 net at 19 % from a German seller.
ImportedEInvoice sample_invoice() {
  // The amounts fit together (100 + 19 = 119), so a test that changes the rate has to change VAT
  // and gross with it.
  ImportedEInvoice e;
  e.net_amount = 100;
  e.vat_amount = 19;
  e.vat_rate = 19;
  e.gross_amount = 119;
  e.seller_name = "Muster GmbH";
  e.seller_vat_id = "DE123456789";
  e.seller_country = "DE";
  e.buyer_name = "Weber Design";
  e.invoice_number = "R-7";
  e.invoice_date = "2026-03-05";
  e.currency = "EUR";
  e.type_code = "380";
  e.source = "xrechnung";
  e.tax_case = "standard";
  return e;
}

// The receipt as the document import builds it before the invoice fills it.
Receipt new_receipt() {
  Receipt r;
  r.id = "7b0c1a0e-1111-4222-8333-444455556666";
  r.kind = "expense";
  // Vendor and date differ from those of the sample invoice, so a test can tell a field taken over
  // from one left as it was.
  r.vendor = "rechnung";
  r.invoiceDate = "2026-03-10";
  r.vatRate = 19.0;
  r.taxCase = "standard";
  r.currency = "EUR";
  r.category = "Sonstiges";
  r.status = "Zu prüfen";
  return r;
}

// GoogleTest builds a new fixture object for each test, so the workspace object is not shared
// between tests.
class EInvoiceReceipt : public ::testing::Test {
 protected:
  // Returns void because ASSERT_TRUE needs that. The guard ends with this function, before
  // completed() asks for the connection again.
  void own_identity(std::string_view profile_json) {
    auto guard = ws.storage().lock_workspace_connection().value();
    ASSERT_TRUE(database::write_setting(guard.connection(), "invoice_profile", profile_json));
  }
  Receipt completed(const ImportedEInvoice& invoice) {
    Receipt receipt = new_receipt();
    auto guard = ws.storage().lock_workspace_connection().value();
    // EXPECT_TRUE is used since ASSERT macros cannot stand in a function that returns a value; the
    // receipt is returned even after a failure.
    auto done = complete_receipt_from_e_invoice(guard.connection(), receipt, invoice);
    EXPECT_TRUE(done) << (done ? "" : done.error());
    return receipt;
  }
  IntakeWorkspace ws;
};

TEST_F(EInvoiceReceipt, a_plain_invoice_is_an_expense_from_the_seller) {
  const Receipt r = completed(sample_invoice());
  EXPECT_EQ(r.kind, "expense");
  EXPECT_EQ(r.vendor, "Muster GmbH");
  EXPECT_EQ(r.invoiceNumber, "R-7");
  EXPECT_EQ(r.invoiceDate, "2026-03-05");
  EXPECT_EQ(r.grossAmount, 119.0);
  EXPECT_EQ(r.deductibleVatAmount, 19.0);
  EXPECT_EQ(r.notes, "");
  ImportedEInvoice nameless = sample_invoice();
  // Without a seller name the vendor set by the document import stays.
  nameless.seller_name.reset();
  EXPECT_EQ(completed(nameless).vendor, "rechnung");
}

TEST_F(EInvoiceReceipt, the_own_invoice_or_a_credit_from_the_buyer_is_income) {
  // Small letters, blanks and the hyphen must not matter: this id has to match the seller's
  // DE123456789 for the invoice to count as the company's own.
  own_identity(R"({"vatId":"de 123 456-789","taxNumber":"21/815/08150"})");
  const Receipt own = completed(sample_invoice());
  EXPECT_EQ(own.kind, "income");
  EXPECT_EQ(own.category, "Dienstleistungen");
  EXPECT_EQ(own.vendor, "Weber Design");
  // On income the 19.00 of VAT are owed rather than reclaimed, so nothing is deductible.
  EXPECT_EQ(own.deductibleVatAmount, 0.0);
  EXPECT_TRUE(own.notes.starts_with("Gutschrift oder eigene Rechnung:")) << own.notes;

  ImportedEInvoice credit = sample_invoice();
  // Now neither seller nor buyer carries the company's id, so the type code alone makes this
  // income.
  credit.seller_vat_id = "DE999999999";
  credit.type_code = "471";
  credit.buyer_vat_id = "DE111111111";
  credit.referenced_invoice_number = "G-3";
  const Receipt corrected = completed(credit);
  EXPECT_EQ(corrected.kind, "income");
  EXPECT_EQ(corrected.taxCase, "unassigned");
  // With the tax case left open the whole gross of 119 stands as net, not the invoice's 100.
  EXPECT_EQ(corrected.netAmount, 119.0);
  EXPECT_NE(corrected.notes.find("\nKorrektur zu Gutschrift G-3: Sie ersetzt die ursprüngliche Gutschrift."),
            std::string::npos)
      << corrected.notes;

  // The reference to G-3 is still set, yet no correction note may appear: the type code decides
  // that, not the reference.
  credit.type_code = "389";
  const Receipt plain_credit = completed(credit);
  EXPECT_EQ(plain_credit.kind, "income");
  EXPECT_EQ(plain_credit.notes.find("Korrektur"), std::string::npos) << plain_credit.notes;
  // The company's own id as buyer outweighs the credit type code, so the receipt is an expense
  // again.
  credit.buyer_vat_id = "de123456789";  // the company itself is the buyer
  EXPECT_EQ(completed(credit).kind, "expense");
}

TEST_F(EInvoiceReceipt, a_recipient_credit_without_buyer_id_is_income_when_no_own_id_is_set) {
  ImportedEInvoice credit = sample_invoice();
  credit.type_code = "389";
  EXPECT_EQ(completed(credit).kind, "income");
}

TEST_F(EInvoiceReceipt, a_correction_without_reference_leaves_the_tax_case_open) {
  ImportedEInvoice correction = sample_invoice();
  // With no referenced number the note speaks of an earlier invoice in general. The VAT stays at 0
  // until the user confirms the tax case, since the replaced invoice may already be booked.
  correction.type_code = "384";
  const Receipt r = completed(correction);
  EXPECT_EQ(r.kind, "expense");
  EXPECT_EQ(r.taxCase, "unassigned");
  EXPECT_EQ(r.vatAmount, 0.0);
  EXPECT_EQ(r.notes,
            "Rechnungskorrektur zu einer früheren Rechnung: Sie ersetzt die ursprüngliche Rechnung. Ist "
            "diese schon "
            "erfasst, bitte sie stornieren oder löschen, bevor du den Steuerfall bestätigst, sonst zählen "
            "Betrag und "
            "Steuer doppelt.");
}

TEST_F(EInvoiceReceipt, vat_of_a_seller_abroad_is_no_input_vat) {
  ImportedEInvoice foreign = sample_invoice();
  foreign.seller_country = "AT";
  foreign.seller_vat_id = "ATU12345678";
  // At 20 % the VAT is dropped from the deductible amount without a note. At 19 %, which is also
  // the German rate, the same seller brings a warning as well.
  foreign.vat_rate = 20;
  foreign.vat_amount = 20;
  foreign.gross_amount = 120;
  const Receipt unusual = completed(foreign);
  EXPECT_EQ(unusual.deductibleVatAmount, 0.0);
  EXPECT_EQ(unusual.notes, "");

  foreign.vat_rate = 19;
  foreign.vat_amount = 19;
  foreign.gross_amount = 119;
  const Receipt usual = completed(foreign);
  EXPECT_EQ(usual.deductibleVatAmount, 0.0);
  EXPECT_TRUE(usual.notes.ends_with("(Kz 46/47 bzw. 84/85 und 67).")) << usual.notes;
  EXPECT_NE(e_invoice_summary(foreign).find("\nAusländische Umsatzsteuer: Verkäufer im EU-Ausland"),
            std::string::npos);

  // A German tax number outweighs the Austrian country and VAT id, so the 19.00 are deductible
  // again.
  foreign.seller_tax_number = "21/815/08150";  // a German tax number
  EXPECT_EQ(completed(foreign).deductibleVatAmount, 19.0);
}

TEST_F(EInvoiceReceipt, reverse_charge_without_vat_gets_the_german_rate) {
  ImportedEInvoice reverse = sample_invoice();
  reverse.tax_case = "reverse-charge";
  // The invoice shows no VAT, but the buyer owes it: 19 % of 100 net gives 19.00, and the same
  // 19.00 are deductible, so the two cancel out.
  reverse.vat_amount = 0;
  reverse.vat_rate = 0;
  reverse.gross_amount = 100;
  const Receipt r = completed(reverse);
  EXPECT_EQ(r.vatRate, 19.0);
  EXPECT_EQ(r.vatAmount, 19.0);
  EXPECT_EQ(r.deductibleVatAmount, 19.0);
}

TEST_F(EInvoiceReceipt, a_prepaid_amount_is_noted_and_zero_is_not) {
  ImportedEInvoice prepaid = sample_invoice();
  // A prepaid amount that is present but zero has to act like a missing one, in the notes as well
  // as in the summary.
  prepaid.prepaid_amount = 0;
  EXPECT_EQ(completed(prepaid).notes, "");
  EXPECT_EQ(e_invoice_summary(prepaid).find("BT-113"), std::string::npos);
  // 119 gross less 19 already paid leaves 100 to pay. Such an invoice keeps its tax case open.
  prepaid.prepaid_amount = 19;
  prepaid.payable_amount = 100;
  const Receipt r = completed(prepaid);
  EXPECT_EQ(r.taxCase, "unassigned");
  EXPECT_TRUE(r.notes.starts_with(
      "Laut E-Rechnung sind 19,00 EUR bereits gezahlt (BT-113), zu zahlen sind 100,00 EUR."))
      << r.notes;
}

TEST(EInvoiceSummary, lists_the_invoice_in_german_lines) {
  ImportedEInvoice e = sample_invoice();
  // Without a currency the amounts keep the blank that would stand before it, which is why the
  // expected lines end in one.
  e.currency.reset();
  e.type_code = "384";
  e.service_date = "2026-02-01";
  e.service_end_date = "2026-02-28";
  // The values are VAT rate, description, line number, unit, quantity and net amount. The second
  // line lacks three of them: a dash replaces the number, "Einheit" the unit, and the rate is left
  // out.
  e.lines.push_back({19.0, "Beratung\nim Februar", std::string("1"), std::string("HUR"), 2.5, 100});
  e.lines.push_back({std::nullopt, "Lizenz", std::nullopt, std::nullopt, 1, 0});
  EXPECT_EQ(e_invoice_summary(e),
            "Strukturierte elektronische Rechnung\n"
            "Rechnungsart: Rechnungskorrektur (384)\n"
            "Lieferant: Muster GmbH\nUSt-ID: DE123456789\nLand: DE\nKäufer: Weber Design\n"
            "Rechnungsnummer: R-7\nRechnungsdatum: 2026-03-05\n"
            "Leistungszeitraum: 2026-02-01 – 2026-02-28\n"
            "Nettobetrag: 100.00 \nUmsatzsteuer: 19.00 \nUmsatzsteuersatz: 19.00 %\nSteuerfall: standard\n"
            "Gesamtbetrag: 119.00 \nPositionen: 2\n"
            "1: Beratung\nim Februar · 2.5000 HUR · 100.00  · 19.00 % USt.\n"
            "–: Lizenz · 1.0000 Einheit · 0.00 ");
}

TEST(EInvoicePurpose, comes_from_the_lines_when_they_agree) {
  using Line = invoice_import::ImportedEInvoiceLine;
  const auto line = [](std::string description) {
    return Line{std::nullopt, std::move(description), {}, {}, 1, 1};
  };
  // Blank lines at the start are skipped and the first text line is trimmed, so "März" plays no
  // part in the comparison. The empty description is passed over instead of counting as a
  // disagreement.
  EXPECT_EQ(purpose_from_lines({line("\n  Wartung Heizung \r\nMärz"), line(""), line("Wartung Heizung")}),
            "Wartung Heizung");
  EXPECT_EQ(purpose_from_lines({line("Wartung"), line("Ersatzteil")}), std::nullopt);
  EXPECT_EQ(purpose_from_lines({line(std::string(120, 'x'))}), std::string(100, 'x'));
  EXPECT_EQ(purpose_from_lines({}), std::nullopt);
}

TEST(GermanTaxNumbers, are_told_from_foreign_ones) {
  // Without slashes and blanks these have 10, 11 or 13 digits.
  for (std::string_view german :
       {"21/815/08150", "12345 67890", "181/815/08155", "12 345 6789 0", "2181 0815 01234"})
    EXPECT_TRUE(looks_like_german_tax_number(german)) << german;
  // The right length is not enough: 2081081501234 has 13 digits like the accepted 2181081501234
  // and differs only in the second. A single letter at the end also rules a number out.
  for (std::string_view other : {"ATU12345678", "1234/5678", "2081081501234", "1181508150123x", ""})
    EXPECT_FALSE(looks_like_german_tax_number(other)) << other;
}

}  // namespace
}  // namespace moraven::intake

// E-invoices of the kinds real senders send, each written in both syntaxes
// and imported into a fresh workspace through the document import: the
// receipt keeps every amount of the invoice to the cent, and both syntaxes of
// one invoice give the same receipt.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>

#include "database/settings.hpp"
#include "intake/document_import.hpp"
#include "intake/test_e_invoice_documents.hpp"
#include "intake/test_support.hpp"
#include "invoice_import/test_pdf.hpp"

namespace moraven::intake {
namespace {

using testing_support::cii_document;
using testing_support::DocumentAllowance;
using testing_support::DocumentLine;
using testing_support::DocumentTaxEntry;
using testing_support::EInvoiceDocument;
using testing_support::IntakeWorkspace;
using testing_support::set_totals;
using testing_support::ubl_document;

// Used both as our own VAT ID in the workspace's settings and as the seller's in self_billed().
// The two must agree, since this is how the import can tell that we are the supplier.
constexpr std::string_view kOwnVatId = "DE811907980";

// The invoice's booked fields, one text, so that two receipts compare at once.
std::string booked(const records::Receipt& r) {
  // Missing values are written as "-", so an unset rate or private share differs from 0. Amounts
  // print in the shortest form that reads back to the same double, so even a difference in the
  // last bit shows. File name and extraction source are left out, because they may differ between
  // two forms of one invoice.
  std::string text = fmt::format(
      "{} · {} · {} · {} · due {} · service {} · net {} vat {} deductible {} gross {} · rate {} · eur {} · "
      "{} · "
      "{} · {} · private {} · purpose {}\n",
      r.kind, r.vendor, r.invoiceNumber, r.invoiceDate, r.dueDate.value_or("-"), r.serviceDate.value_or("-"),
      r.netAmount, r.vatAmount, r.deductibleVatAmount, r.grossAmount,
      r.vatRate ? fmt::format("{}", *r.vatRate) : "-",
      r.vatAmountEur ? fmt::format("{}", *r.vatAmountEur) : "-", r.taxCase, r.currency, r.category,
      r.privatePercent ? std::to_string(*r.privatePercent) : "-", r.purpose.value_or("-"));
  for (const auto& split : r.vatSplits.value_or(std::vector<records::VatSplit>{}))
    text += fmt::format("split {} net {} vat {}\n", split.rate, split.netAmount, split.vatAmount);
  return text + r.notes;
}

struct Imported {
  records::Receipt ubl;
  records::Receipt cii;
};

// Tests describe an invoice once as an EInvoiceDocument and pass it to both(), which imports the
// two syntaxes and compares them. After that a test needs to look at the UBL receipt alone.
class EInvoiceImport : public ::testing::Test {
 protected:
  // One document into a workspace of its own, as a new user imports it.
  records::DocumentImport import_alone(std::string_view name, std::string_view mime, std::string_view bytes) {
    // A new workspace for each call: in a shared one the second syntax would meet the receipt of
    // the first, and the import would take it for a receipt already in the books.
    IntakeWorkspace ws;
    if (own_company) {
      // The guard ends with this block, before the import below, which takes the connection lock
      // itself.
      auto guard = ws.storage().lock_workspace_connection().value();
      EXPECT_TRUE(database::write_setting(guard.connection(), "invoice_profile",
                                          fmt::format(R"({{"vatId":"{}"}})", kOwnVatId)));
    }
    return import_document_into_workspace(ws.storage(), name, mime, bytes, false);
  }
  // A refused document is reported with its message and full text, and an empty receipt is
  // returned, so the test goes on and its later expectations fail as well.
  records::Receipt imported(std::string_view name, std::string_view mime, const std::string& bytes) {
    auto outcome = import_alone(name, mime, bytes);
    EXPECT_TRUE(outcome) << name << ": " << (outcome ? "" : outcome.error().message) << "\n" << bytes;
    return outcome.value_or(records::Receipt{});
  }
  // Both syntaxes of the document; they must give the same receipt.
  Imported both(const EInvoiceDocument& document) {
    Imported out{imported("rechnung-ubl.xml", "application/xml", ubl_document(document)),
                 imported("rechnung-cii.xml", "application/xml", cii_document(document))};
    EXPECT_EQ(booked(out.ubl), booked(out.cii));
    return out;
  }
  // Has to be set before the first import of a test. While it is false, no VAT ID of our own is
  // written to the workspace.
  bool own_company = false;
};

// 100.00 net at 19 % in one line.
EInvoiceDocument plain_invoice() {
  // A line gives name, quantity, unit price and net amount; category and rate may follow and are
  // left at their defaults here. The totals are net, tax and gross: 100.00 + 19.00 = 119.00.
  EInvoiceDocument d;
  d.lines = {{"Wartung Heizung", "1", "100.00", "100.00"}};
  d.taxes = {{"S", "19", "100.00", "19.00"}};
  set_totals(d, "100.00", "19.00", "119.00");
  return d;
}

TEST_F(EInvoiceImport, a_plain_invoice_imports_the_same_from_both_syntaxes) {
  const Imported r = both(plain_invoice());
  EXPECT_EQ(r.ubl.kind, "expense");
  EXPECT_EQ(r.ubl.vendor, "Werkstatt Nord GmbH");
  EXPECT_EQ(r.ubl.netAmount, 100.0);
  EXPECT_EQ(r.ubl.vatAmount, 19.0);
  EXPECT_EQ(r.ubl.grossAmount, 119.0);
  EXPECT_EQ(r.ubl.vatRate, 19.0);
  // One rate is held by vatRate alone; splits appear when an invoice has amounts at several rates.
  EXPECT_FALSE(r.ubl.vatSplits);
}

TEST_F(EInvoiceImport, an_empty_exempt_category_beside_the_standard_rate_adds_no_split) {
  EInvoiceDocument d = plain_invoice();
  d.lines.push_back({"Prüfprotokoll (kostenlos)", "1", "0.00", "0.00", "E", "0"});
  // Put in front of the 19 % entry on purpose: an import that took the tax case or the rate from
  // the first entry would book the invoice as exempt.
  d.taxes.insert(d.taxes.begin(), DocumentTaxEntry{"E", "0", "0.00", "0.00", "Steuerfrei nach § 4 UStG"});
  const Imported r = both(d);
  EXPECT_EQ(r.ubl.taxCase, "standard");
  EXPECT_EQ(r.ubl.vatRate, 19.0);
  EXPECT_FALSE(r.ubl.vatSplits);
  EXPECT_EQ(r.ubl.netAmount, 100.0);
  EXPECT_EQ(r.ubl.vatAmount, 19.0);
  EXPECT_EQ(r.ubl.deductibleVatAmount, 19.0);
  EXPECT_EQ(r.ubl.grossAmount, 119.0);
}

TEST_F(EInvoiceImport, an_empty_category_beside_two_rates_leaves_the_two_splits) {
  EInvoiceDocument d = plain_invoice();
  d.lines.push_back({"Fachbuch", "2", "25.00", "50.00", "S", "7"});
  d.lines.push_back({"Probeheft", "1", "0.00", "0.00", "Z", "0"});
  // The empty entry stands between the two real ones, so leaving it out must not disturb the
  // order: 19 % remains split 0 and 7 % split 1. The tax is 19.00 + 3.50 = 22.50.
  d.taxes = {{"S", "19", "100.00", "19.00"}, {"Z", "0", "0.00", "0.00"}, {"S", "7", "50.00", "3.50"}};
  set_totals(d, "150.00", "22.50", "172.50");
  const Imported r = both(d);
  ASSERT_TRUE(r.ubl.vatSplits);
  ASSERT_EQ(r.ubl.vatSplits->size(), 2U);
  EXPECT_EQ((*r.ubl.vatSplits)[0].rate, 19.0);
  EXPECT_EQ((*r.ubl.vatSplits)[1].rate, 7.0);
  EXPECT_EQ((*r.ubl.vatSplits)[1].vatAmount, 3.5);
  EXPECT_EQ(r.ubl.grossAmount, 172.5);
}

// A self-billed invoice: the buyer (Verlag Süd) writes it for what we supplied.
EInvoiceDocument self_billed() {
  // Seller and buyer are swapped compared with an ordinary incoming invoice: we are the seller,
  // and the other side is the customer who wrote the document.
  EInvoiceDocument d = plain_invoice();
  d.type_code = "389";
  d.number = "GS-2026-7";
  d.seller = {"Werkstatt Nord GmbH", std::string(kOwnVatId)};
  d.buyer = {"Verlag Süd KG", "DE136695976"};
  return d;
}

// With our VAT ID on the seller's side the receipt is income and its vendor is the buyer. Income
// has no input tax, so the deductible amount is 0 although the VAT is 19.00.
TEST_F(EInvoiceImport, a_self_billed_invoice_at_the_standard_rate_becomes_income_without_a_private_share) {
  own_company = true;
  const Imported r = both(self_billed());
  EXPECT_EQ(r.ubl.kind, "income");
  EXPECT_EQ(r.ubl.vendor, "Verlag Süd KG");
  EXPECT_EQ(r.ubl.category, "Dienstleistungen");
  // A new receipt starts with a private share of 0, so the import has to clear it for income; 0
  // would not pass here.
  EXPECT_EQ(r.ubl.privatePercent, std::nullopt);
  EXPECT_EQ(r.ubl.grossAmount, 119.0);
  EXPECT_EQ(r.ubl.vatAmount, 19.0);
  EXPECT_EQ(r.ubl.deductibleVatAmount, 0.0);
}

// The same invoice as an attachment in a PDF. The source "zugferd" shows that the data came from
// the embedded XML and not from a PDF waiting for text recognition.
TEST_F(EInvoiceImport, a_self_billed_zugferd_pdf_becomes_income) {
  own_company = true;
  invoice_import::testing_support::TestPdf pdf;
  pdf.attach("factur-x.xml", cii_document(self_billed()));
  const records::Receipt r = imported("gutschrift.pdf", "application/pdf", pdf.build());
  EXPECT_EQ(r.extractionSource, "zugferd");
  EXPECT_EQ(r.kind, "income");
  EXPECT_EQ(r.privatePercent, std::nullopt);
  EXPECT_EQ(r.grossAmount, 119.0);
}

TEST_F(EInvoiceImport, a_self_billed_invoice_for_an_intra_community_supply_becomes_income) {
  own_company = true;
  EInvoiceDocument d = self_billed();
  d.buyer = {"Holzbau Tirol GmbH", "ATU12345678", "AT"};
  d.lines[0].category = "K";
  d.lines[0].rate = "0";
  // The tax entry replaces the 19 % one from plain_invoice(). It has to match the category and
  // rate set on the line above, and with no tax the gross equals the net of 100.00.
  d.taxes = {{"K", "0", "100.00", "0.00", "Innergemeinschaftliche Lieferung"}};
  set_totals(d, "100.00", "0.00", "100.00");
  const Imported r = both(d);
  EXPECT_EQ(r.ubl.kind, "income");
  EXPECT_EQ(r.ubl.vendor, "Holzbau Tirol GmbH");
  EXPECT_EQ(r.ubl.privatePercent, std::nullopt);
  EXPECT_EQ(r.ubl.grossAmount, 100.0);
  EXPECT_EQ(r.ubl.vatAmount, 0.0);
  invoice_import::testing_support::TestPdf pdf;
  pdf.attach("factur-x.xml", cii_document(d));
  // The PDF holds the CII form and is compared with the UBL receipt, so all three forms of the
  // invoice must be booked alike.
  EXPECT_EQ(booked(imported("gutschrift.pdf", "application/pdf", pdf.build())), booked(r.ubl));
}

// Each rate's tax is its net times the rate, rounded once to the cent:
// 19 % of 67.65 is 12.8535 and 7 % of 16.54 is 1.1578.
EInvoiceDocument two_rates_rounded() {
  // The first three lines add up to 33.33 + 33.33 + 0.99 = 67.65 at 19 %, the last two to 10.99 +
  // 5.55 = 16.54 at 7 %. Together that is 84.19 net, and with 12.85 + 1.16 = 14.01 tax it makes
  // 98.20.
  EInvoiceDocument d;
  d.lines = {{"Kabel", "3", "11.11", "33.33"},
             {"Stecker", "3", "11.11", "33.33"},
             {"Schraube", "1", "0.99", "0.99"},
             {"Handbuch", "1", "10.99", "10.99", "S", "7"},
             {"Kalender", "1", "5.55", "5.55", "S", "7"}};
  d.taxes = {{"S", "19", "67.65", "12.85"}, {"S", "7", "16.54", "1.16"}};
  set_totals(d, "84.19", "14.01", "98.20");
  return d;
}

TEST_F(EInvoiceImport, several_rates_rounded_per_rate_keep_every_cent) {
  const Imported r = both(two_rates_rounded());
  ASSERT_TRUE(r.ubl.vatSplits);
  ASSERT_EQ(r.ubl.vatSplits->size(), 2U);
  // EXPECT_EQ compares doubles without a tolerance, so each amount must be the very double of its
  // decimal literal. A sum with a binary remainder would fail even if it printed the same at two
  // decimals.
  EXPECT_EQ((*r.ubl.vatSplits)[0].netAmount, 67.65);
  EXPECT_EQ((*r.ubl.vatSplits)[0].vatAmount, 12.85);
  EXPECT_EQ((*r.ubl.vatSplits)[1].netAmount, 16.54);
  EXPECT_EQ((*r.ubl.vatSplits)[1].vatAmount, 1.16);
  EXPECT_EQ(r.ubl.netAmount, 84.19);
  EXPECT_EQ(r.ubl.vatAmount, 14.01);
  EXPECT_EQ(r.ubl.deductibleVatAmount, 14.01);
  EXPECT_EQ(r.ubl.grossAmount, 98.2);
}

// Per-rate amounts as the standard rounds them: each rate's tax once from its
// taxable amount, half a cent away from zero.
TEST_F(EInvoiceImport, several_rates_in_every_form_keep_every_cent) {
  // The text names the case in a failure message, since all cases run in one loop. The gross is
  // the signed amount expected on the receipt.
  struct Case {
    const char* what;
    EInvoiceDocument document;
    double gross;
  };
  std::vector<Case> cases;
  {
    EInvoiceDocument d;  // 7 % of 0.50 is 0.035, 19 % of 0.50 is 0.095
    d.lines = {{"Porto", "1", "0.50", "0.50"}, {"Zeitung", "1", "0.50", "0.50", "S", "7"}};
    // Both taxes are exact halves of a cent and go up: 0.095 to 0.10 and 0.035 to 0.04, together
    // 0.14. Rounding them down would give 0.12.
    d.taxes = {{"S", "19", "0.50", "0.10"}, {"S", "7", "0.50", "0.04"}};
    set_totals(d, "1.00", "0.14", "1.14");
    cases.push_back({"halves", d, 1.14});
  }
  {
    EInvoiceDocument d;
    d.lines = {{"Maschine", "1", "123456.78", "123456.78"},
               {"Bücher", "1", "98765.43", "98765.43", "S", "7"}};
    // 19 % of 123456.78 is 23456.7882 and 7 % of 98765.43 is 6913.5801, which round to the amounts
    // given. The rates are written as "19.00" and "7.00" to show that the decimals do not matter.
    d.taxes = {{"S", "19.00", "123456.78", "23456.79"}, {"S", "7.00", "98765.43", "6913.58"}};
    set_totals(d, "222222.21", "30370.37", "252592.58");
    cases.push_back({"large amounts, rates with decimals", d, 252592.58});
  }
  {
    EInvoiceDocument d;
    d.lines = {{"Beratung", "1", "100.00", "100.00"},
               {"Fachbuch", "1", "30.00", "30.00", "S", "7"},
               {"Versicherung", "1", "25.00", "25.00", "E", "0"}};
    // Here the exempt entry carries a real net amount of 25.00, unlike the empty categories tested
    // above. The totals are 100 + 30 + 25 = 155.00 net and 19.00 + 2.10 = 21.10 tax.
    d.taxes = {{"S", "19", "100.00", "19.00"},
               {"S", "7", "30.00", "2.10"},
               {"E", "0", "25.00", "0.00", "Steuerfrei nach § 4 Nr. 10 UStG"}};
    set_totals(d, "155.00", "21.10", "176.10");
    cases.push_back({"three rates with an exempt one", d, 176.1});
  }
  {
    // The document's amounts stay positive; the type code alone makes it a credit note, and the
    // receipt's gross is expected as -98.20.
    EInvoiceDocument d = two_rates_rounded();
    d.type_code = "381";
    d.referenced_invoice = "RE-2026-0041";
    cases.push_back({"credit note", d, -98.2});
  }
  for (const Case& c : cases) {
    const Imported r = both(c.document);
    EXPECT_EQ(r.ubl.grossAmount, c.gross) << c.what;
    EXPECT_TRUE(r.ubl.vatSplits) << c.what;
  }
}

// A writer that rounds each rate's taxable amount from unrounded line amounts
// (3 × 0.333 = 0.999 makes 1.00 at 19 %) misses the lines' net total of 10.99
// by a cent. UBL's rule for that amount allows it (within one unit of the
// lines); CII's is exact, so the case is UBL's alone.
TEST_F(EInvoiceImport, a_rate_whose_taxable_amount_is_rounded_on_its_own_gives_its_cent_to_that_rate) {
  EInvoiceDocument d;
  d.lines = {{"Schraube", "3", "0.111", "0.33"},
             {"Mutter", "3", "0.111", "0.33"},
             {"Scheibe", "3", "0.111", "0.33"},
             {"Katalog", "1", "10.00", "10.00", "S", "7"}};
  // The taxable amounts add up to 11.00 while the lines and the total say 10.99.
  d.taxes = {{"S", "19", "1.00", "0.19"}, {"S", "7", "10.00", "0.70"}};
  set_totals(d, "10.99", "0.89", "11.88");
  const records::Receipt r = imported("rechnung.xml", "application/xml", ubl_document(d));
  ASSERT_TRUE(r.vatSplits);
  // The 19 % split is booked with 0.99 instead of the stated 1.00 and keeps its tax of 0.19, so
  // the splits add up to the receipt again: 0.99 + 10.00 = 10.99 net and 11.88 gross. The 7 %
  // split is left untouched.
  EXPECT_EQ((*r.vatSplits)[0].netAmount, 0.99);
  EXPECT_EQ((*r.vatSplits)[0].vatAmount, 0.19);
  EXPECT_EQ((*r.vatSplits)[1].netAmount, 10.0);
  EXPECT_EQ((*r.vatSplits)[1].vatAmount, 0.7);
  EXPECT_EQ(r.netAmount, 10.99);
  EXPECT_EQ(r.vatAmount, 0.89);
  EXPECT_EQ(r.grossAmount, 11.88);
}

TEST_F(EInvoiceImport, document_level_allowances_and_charges_at_two_rates_keep_every_cent) {
  EInvoiceDocument d;
  d.lines = {{"Regal", "2", "100.00", "200.00"}, {"Katalog", "10", "10.00", "100.00", "S", "7"}};
  // The first flag tells an allowance (false) from a charge (true). The allowance lowers the 19 %
  // base to 200 - 20 = 180.00, the charge raises the 7 % base to 100 + 10 = 110.00.
  d.allowances = {{false, "20.00", "Treuerabatt"}, {true, "10.00", "Versand", "S", "7"}};
  d.taxes = {{"S", "19", "180.00", "34.20"}, {"S", "7", "110.00", "7.70"}};
  // The totals are set one by one because the sum of the lines is no longer the net amount: 300.00
  // - 20.00 + 10.00 = 290.00, and with 34.20 + 7.70 = 41.90 tax the gross is 331.90.
  d.line_total = "300.00";
  d.allowance_total = "20.00";
  d.charge_total = "10.00";
  d.tax_exclusive = "290.00";
  d.tax_total = "41.90";
  d.tax_inclusive = d.payable = "331.90";
  const Imported r = both(d);
  ASSERT_TRUE(r.ubl.vatSplits);
  EXPECT_EQ((*r.ubl.vatSplits)[0].netAmount, 180.0);
  EXPECT_EQ((*r.ubl.vatSplits)[1].netAmount, 110.0);
  EXPECT_EQ(r.ubl.netAmount, 290.0);
  EXPECT_EQ(r.ubl.vatAmount, 41.9);
  EXPECT_EQ(r.ubl.grossAmount, 331.9);
}

// The receipt stays an expense and its amounts change sign, the deductible VAT included, so a
// credit note lowers the expenses instead of becoming income.
TEST_F(EInvoiceImport, a_credit_note_imports_with_negative_amounts) {
  EInvoiceDocument d = plain_invoice();
  d.type_code = "381";
  d.number = "GU-2026-3";
  d.referenced_invoice = "RE-2026-0042";
  const Imported r = both(d);
  EXPECT_EQ(r.ubl.kind, "expense");
  EXPECT_EQ(r.ubl.netAmount, -100.0);
  EXPECT_EQ(r.ubl.vatAmount, -19.0);
  EXPECT_EQ(r.ubl.deductibleVatAmount, -19.0);
  EXPECT_EQ(r.ubl.grossAmount, -119.0);
}

TEST_F(EInvoiceImport, a_prepaid_amount_keeps_the_gross_and_leaves_the_tax_to_confirm) {
  EInvoiceDocument d = plain_invoice();
  // 119.00 - 50.00 leaves 69.00 to pay. The gross must not follow the payable amount; the note
  // tells the user what is still due.
  d.prepaid = "50.00";
  d.payable = "69.00";
  const Imported r = both(d);
  EXPECT_EQ(r.ubl.grossAmount, 119.0);
  EXPECT_EQ(r.ubl.taxCase, "unassigned");
  EXPECT_NE(r.ubl.notes.find("bereits gezahlt (BT-113), zu zahlen sind 69"), std::string::npos)
      << r.ubl.notes;
}

TEST_F(EInvoiceImport, a_rounding_amount_leaves_the_invoice_total_as_it_stands) {
  EInvoiceDocument d = two_rates_rounded();
  // The rounding moves the payable amount from 98.20 to 98.00. The receipt keeps 98.20, which is
  // what its net and tax add up to.
  d.rounding = "-0.20";
  d.payable = "98.00";
  const Imported r = both(d);
  EXPECT_EQ(r.ubl.grossAmount, 98.2);
  EXPECT_EQ(r.ubl.vatAmount, 14.01);
}

// Two payment entries must not make the import refuse the invoice or lose its due date, which
// comes with the test document and is not set here.
TEST_F(EInvoiceImport, several_payment_means_import) {
  EInvoiceDocument d = plain_invoice();
  d.payment_means = {"58", "58"};  // the standard wants one code for all of them
  const Imported r = both(d);
  EXPECT_EQ(r.ubl.grossAmount, 119.0);
  EXPECT_EQ(r.ubl.dueDate, "2026-03-16");
}

TEST_F(EInvoiceImport, another_currency_keeps_its_amounts_and_the_vat_total_in_euro) {
  EInvoiceDocument d = two_rates_rounded();
  d.currency = "USD";
  // The invoice states its VAT a second time in euro. It is kept in a field of its own beside the
  // 14.01 in the invoice's currency, and no amount is converted.
  d.vat_total_eur = "12.93";
  const Imported r = both(d);
  EXPECT_EQ(r.ubl.currency, "USD");
  EXPECT_EQ(r.ubl.grossAmount, 98.2);
  EXPECT_EQ(r.ubl.vatAmount, 14.01);
  EXPECT_EQ(r.ubl.vatAmountEur, 12.93);
}

}  // namespace
}  // namespace moraven::intake

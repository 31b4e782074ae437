#include "invoice_import/reading_rules.hpp"

#include <gtest/gtest.h>

#include "invoice_import/imported_e_invoice.hpp"

namespace moraven::invoice_import {
namespace {

xml::XmlDocument read(std::string_view text) {
  auto document = read_e_invoice_xml(text);
  EXPECT_TRUE(document) << document.error();
  return document ? std::move(*document) : xml::XmlDocument{};
}

TEST(EInvoiceReadingRules, amounts) {
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"1234,56", 1234.56},
      {"1.234,56", std::nullopt},
      {"1,234.56", std::nullopt},
      {"-19.5", -19.5},
      {"+7", 7},
      {" 100 ", 100},
      {"1e2", 100},
      {"NaN", std::nullopt},
      {"inf", std::nullopt},
      {"-infinity", std::nullopt},
      {"12 EUR", std::nullopt},
      {"+-1", std::nullopt},
      {"", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, amount] : cases) {
    const xml::XmlDocument document = read("<a>" + text + "</a>");
    EXPECT_EQ(element_amount(&document.root), amount) << text;
  }
  EXPECT_EQ(element_amount(nullptr), std::nullopt);
}

TEST(EInvoiceReadingRules, texts_of_children_and_descendants) {
  const xml::XmlDocument document =
      read("<r xmlns:x=\"urn:x\"><x:a>  </x:a><b><x:a>eins</x:a></b><a>zwei</a></r>");
  EXPECT_EQ(child_text(&document.root, "a"), std::nullopt) << "white space only is absent";
  EXPECT_EQ(descendant_text(document.root.first_child("b"), "a"), "eins");
  EXPECT_EQ(children_named(&document.root, "a").size(), 2u);
  EXPECT_EQ(descendants_named(document.root, "a").size(), 3u);
  EXPECT_EQ(child_text(nullptr, "a"), std::nullopt);
}

TEST(EInvoiceReadingRules, dates) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"20240229", "2024-02-29"},
      {"2024-02-29", "2024-02-29"},
      {" 20240229\n", "2024-02-29"},
      {"20230229", std::nullopt},
      {"29.02.2024", std::nullopt},
      {"2024-2-29", std::nullopt},
      {"2024-02-29T10:00:00", std::nullopt},
      {"202402290", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, date] : cases) EXPECT_EQ(parse_compact_date(text), date) << text;
}

TEST(EInvoiceReadingRules, service_periods) {
  using D = std::optional<std::string>;
  const D delivery = "2024-01-15";
  const struct {
    D start, end;
    ServicePeriod period;
  } cases[] = {
      {"2024-01-01", "2024-01-31", {"2024-01-01", "2024-01-31"}},
      {"2024-02-01", "2024-01-01", {delivery, std::nullopt}},
      {"2024-01-10", "2024-01-10", {"2024-01-10", std::nullopt}},
      {std::nullopt, "2024-01-31", {"2024-01-31", std::nullopt}},
      {"2024-01-01", std::nullopt, {"2024-01-01", std::nullopt}},
      {std::nullopt, std::nullopt, {delivery, std::nullopt}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(service_period(delivery, c.start, c.end), c.period)
        << c.start.value_or("-") << " " << c.end.value_or("-");
  EXPECT_EQ(service_period(std::nullopt, "2024-02-01", "2024-01-01"), ServicePeriod{});
}

TEST(EInvoiceReadingRules, tax_case_of_a_category) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"<ID>S</ID><Percent>19</Percent>", "standard"},
      {"<ID>ae</ID>", "reverse-charge"},
      {"<ID>E</ID><TaxExemptionReason>Steuerfrei nach \u00A7 19 UStG</TaxExemptionReason>", "small-business"},
      {"<ID>E</ID><TaxExemptionReason>\u00A719 UStG</TaxExemptionReason>", "small-business"},
      {"<ID>E</ID><TaxExemptionReason>KLEINUNTERNEHMER</TaxExemptionReason>", "small-business"},
      {"<ID>E</ID><TaxExemptionReason>\u00A7  19 UStG</TaxExemptionReason>", "tax-exempt"},
      {"<ID>O</ID>", "tax-exempt"},
      {"<ID>Z</ID>", "unassigned"},
      {"<ID>K</ID>", "unassigned"},
      {"<Percent>0</Percent><TaxExemptionReason>\u00A7 19 UStG</TaxExemptionReason>", std::nullopt},
  };
  for (const auto& [body, tax_case] : cases) {
    const xml::XmlDocument document = read("<TaxCategory>" + body + "</TaxCategory>");
    EXPECT_EQ(tax_case_of_category(&document.root, "ID"), tax_case) << body;
  }
}

TEST(EInvoiceReadingRules, credit_note_sign) {
  EXPECT_EQ(credit_note_sign(true, std::nullopt), -1);
  EXPECT_EQ(credit_note_sign(false, "381"), -1);
  EXPECT_EQ(credit_note_sign(false, "532"), -1);
  EXPECT_EQ(credit_note_sign(false, "380"), 1);
  EXPECT_EQ(credit_note_sign(false, " 381"), 1) << "whole-text comparison";
  EXPECT_EQ(credit_note_sign(false, std::nullopt), 1);
}

TEST(EInvoiceSummaryLines, labelled_lines_and_the_invoice_reference) {
  std::vector<std::string> lines;
  push_labeled_line(lines, "Rechnungsnummer", "R-1");
  push_labeled_line(lines, "Fällig am", std::nullopt);
  EXPECT_EQ(lines, std::vector<std::string>{"Rechnungsnummer: R-1"});

  EXPECT_EQ(invoice_reference_in_summary("E-Rechnung\nBezug auf Rechnung: R-2024-03\nRechnungsnummer: G-1"),
            "R-2024-03");
  EXPECT_EQ(invoice_reference_in_summary("Bezug auf Rechnung: R-7\r\n"), "R-7\r");
  EXPECT_EQ(invoice_reference_in_summary("Bezug auf Rechnung: "), "");
  EXPECT_EQ(invoice_reference_in_summary("Bezug auf Rechnung:R-7"), std::nullopt);
  EXPECT_EQ(invoice_reference_in_summary("Kein Bezug auf Rechnung: R-7"), std::nullopt);
  EXPECT_EQ(invoice_reference_in_summary(""), std::nullopt);
}

}  // namespace
}  // namespace moraven::invoice_import

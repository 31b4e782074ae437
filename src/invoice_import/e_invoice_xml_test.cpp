#include "invoice_import/e_invoice_xml.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "invoice_import/test_pdf.hpp"

namespace moraven::invoice_import {
namespace {

std::string ubl(std::string_view customization, std::string_view root = "Invoice") {
  return "<" + std::string(root) +
         " xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:" + std::string(root) +
         "-2\" xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">"
         "<cbc:CustomizationID>" +
         std::string(customization) + "</cbc:CustomizationID></" + std::string(root) + ">";
}

TEST(XrechnungRecognition, which_documents_are_an_xrechnung) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string key;  // empty: an XRechnung
  };
  std::string many = "<r>";
  for (int i = 0; i < 50'000; ++i) many += "<a/>";
  const std::vector<Case> cases = {
      {"CII with an XRechnung guideline", testing_support::xrechnung_cii(), ""},
      {"UBL in upper case", ubl("urn:cen.eu:en16931:2017#compliant#urn:XEINKAUF.DE:kosit:XRechnung_3.0"), ""},
      {"UBL credit note", ubl("xrechnung", "CreditNote"), ""},
      {"UBL with a national profile only", ubl("urn:factur-x.eu:1p0:extended"), "core-receipts.noXrechnung"},
      {"bare EN 16931 profile", testing_support::xrechnung_cii("urn:cen.eu:en16931:2017"),
       "core-receipts.noXrechnung"},
      {"Invoice without namespace", "<Invoice><CustomizationID>xrechnung</CustomizationID></Invoice>",
       "core-receipts.noXrechnung"},
      {"no profile",
       "<rsm:CrossIndustryInvoice "
       "xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\"/>",
       "core-receipts.noXrechnung"},
      {"not XML", "plain text", "core-receipts.eInvoiceMalformed"},
      {"a DTD", "<!DOCTYPE Invoice><Invoice/>", "core-receipts.eInvoiceDtd"},
      {"Latin-1", "<r>\xE4</r>", "core-receipts.eInvoiceNotUtf8"},
      {"50,001 elements", many + "</r>", "core-receipts.eInvoiceTooComplex"},
      {"more than 5 MiB", "<r>" + std::string(kMaxEInvoiceBytes, ' ') + "</r>",
       "core-receipts.eInvoiceTooLarge"},
  };
  for (const auto& c : cases) {
    const Status result = require_xrechnung_xml(c.bytes);
    EXPECT_EQ(result ? std::string() : result.error(), c.key.empty() ? "" : i18n::translate(c.key)) << c.name;
  }
  EXPECT_TRUE(read_e_invoice_xml("<r>" + std::string(49'999 * 4, ' ') + "</r>"));
}

TEST(XrechnungRecognition, an_elements_text_joins_its_pieces) {
  auto document = read_e_invoice_xml("<r> a <b>\u00A0b </b><![CDATA[ c ]]><e/>   </r>");
  ASSERT_TRUE(document);
  EXPECT_EQ(element_text(document->root), "a b c");
  EXPECT_EQ(element_text(*find_descendant(document->root, "e")), std::nullopt);
}

TEST(EInvoiceRecognition, profile_identifiers_of_en16931) {
  const std::pair<std::string_view, bool> cases[] = {
      {"urn:cen.eu:en16931:2017", true},
      {"URN:CEN.EU:EN16931:2017#compliant#urn:example:national", true},
      {"urn:xeinkauf.de:kosit:XRechnung_3.0", true},
      {"urn:factur-x.eu:1p0:minimum", true},
      {"urn:zugferd.de:2p0:basic", true},
      {"urn:peppol:bis:billing:3.0", false},
      {"urn:cen.eu:en16931:2016", false},
      {"", false},
  };
  for (const auto& [identifier, accepted] : cases)
    EXPECT_EQ(is_en16931_customization(identifier), accepted) << identifier;
}

TEST(EInvoiceRecognition, only_the_root_decides_whether_bytes_are_an_e_invoice) {
  EXPECT_TRUE(check_e_invoice_root(ubl("urn:example:anything")));
  EXPECT_TRUE(check_e_invoice_root(ubl("", "CreditNote")));
  EXPECT_TRUE(check_e_invoice_root(testing_support::xrechnung_cii("urn:example")));
  const std::pair<std::string, std::string_view> refused[] = {
      {"<Invoice><CustomizationID>xrechnung</CustomizationID></Invoice>", "core-receipts.xmlUnsupported"},
      {"<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2\"/>",
       "core-receipts.xmlUnsupported"},
      {"<Invoice", "core-receipts.eInvoiceMalformed"},
  };
  for (const auto& [bytes, key] : refused)
    EXPECT_EQ(check_e_invoice_root(bytes).error(), i18n::translate(key)) << bytes;
}

}  // namespace
}  // namespace moraven::invoice_import

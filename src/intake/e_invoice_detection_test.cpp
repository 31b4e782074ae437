#include "intake/e_invoice_detection.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "invoice_import/test_e_invoices.hpp"
#include "invoice_import/test_pdf.hpp"

namespace moraven::intake {
namespace {

using invoice_import::testing_support::kCiiInvoice;
using invoice_import::testing_support::kUblInvoice;
using invoice_import::testing_support::TestPdf;

std::string refusal_of(std::string_view name, std::string_view mime, std::string_view bytes) {
  auto detected = detect_e_invoice(name, mime, bytes);
  return detected ? std::string() : detected.error();
}

TEST(EInvoiceDetection, xml_files_are_read_as_e_invoices_or_refused) {
  auto ubl = detect_e_invoice("rechnung.xml", "text/xml", kUblInvoice);
  ASSERT_TRUE(ubl) << ubl.error();
  ASSERT_TRUE(*ubl);
  EXPECT_EQ((*ubl)->source, "xrechnung");
  EXPECT_NE(refusal_of("liste.xml", "application/xml", "<liste/>"), "");
  auto png = detect_e_invoice("scan.png", "image/png", kUblInvoice);
  ASSERT_TRUE(png);
  EXPECT_FALSE(*png);  // a PNG is never parsed
}

TEST(EInvoiceDetection, pdfs_are_refused_for_actions_not_for_letters_in_compressed_streams) {
  const std::string active = i18n::translate("core-receipts.pdfActiveContent");
  TestPdf with_font_stream;
  with_font_stream.stream("/Filter /FlateDecode",
                          invoice_import::testing_support::deflate("/JS /JavaScript"));
  EXPECT_EQ(refusal_of("a.pdf", "application/pdf", with_font_stream.build()), "");
  TestPdf launching;
  launching.add("<< /Type /Action /S /Launch /F (calc.exe) >>");
  EXPECT_EQ(refusal_of("a.pdf", "application/pdf", launching.build()), active);
  // Not readable as objects: the raw bytes decide.
  EXPECT_EQ(refusal_of("a.pdf", "application/pdf", "%PDF-1.4 garbage /FontJSName"), active);
  EXPECT_EQ(refusal_of("a.pdf", "application/pdf", "%PDF-1.4 garbage"), "");
}

TEST(EInvoiceDetection, at_most_eight_embedded_files_are_tried) {
  for (int position : {8, 9}) {
    TestPdf pdf;
    for (int i = 1; i <= 10; ++i)
      pdf.attach("anhang" + std::to_string(i) + ".xml", i == position ? kCiiInvoice : "<kein/>");
    auto detected = detect_e_invoice("a.pdf", "application/pdf", pdf.build());
    ASSERT_TRUE(detected) << detected.error();
    EXPECT_EQ(detected->has_value(), position == 8) << position;
  }
}

TEST(MailAttachments, a_mail_with_an_xml_e_invoice_hands_over_all_attachments) {
  std::vector<records::MailAttachment> attachments = {{"kaputt.xml", "application/xml", "<kaputt"},
                                                      {"rechnung.xml", "application/xml", kUblInvoice},
                                                      {"rechnung.pdf", "application/pdf", "%PDF-1.4"}};
  auto group = take_attachments_with_e_invoice(attachments);
  EXPECT_EQ(group.size(), 3u);
  EXPECT_TRUE(attachments.empty());
  std::vector<records::MailAttachment> plain = {{"scan.pdf", "application/pdf", "%PDF-1.4"}};
  EXPECT_TRUE(take_attachments_with_e_invoice(plain).empty());
  EXPECT_EQ(plain.size(), 1u);
}

}  // namespace
}  // namespace moraven::intake

/*
 * Builds small PDFs with attachments and checks which files come out, flattened to name=content
 * strings so that one comparison covers names, contents and order.
 */
#include "original_copies/embedded_invoice_files.hpp"

#include <gtest/gtest.h>

#include "invoice_import/test_pdf.hpp"

namespace moraven::original_copies {
namespace {

using invoice_import::testing_support::TestPdf;

std::vector<std::string> names_of(const std::vector<EmbeddedInvoiceFile>& files) {
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.name + "=" + file.content);
  return names;
}

TEST(EmbeddedInvoiceFiles, the_four_known_names_each_once_in_their_order) {
  TestPdf pdf;
  pdf.attach("xrechnung.xml", "<x/>");
  pdf.attach("anhang.xml", "<other/>");
  // Both spellings come back as factur-x.xml, and the one attached first wins although the result
  // is sorted by name and not by attachment.
  pdf.attach("Factur-X.XML", "<first/>", false);
  pdf.attach("factur-x.xml", "<second/>");
  EXPECT_EQ(names_of(embedded_e_invoice_files(pdf.build())),
            (std::vector<std::string>{"factur-x.xml=<first/>", "xrechnung.xml=<x/>"}));
  EXPECT_TRUE(embedded_e_invoice_files("no pdf").empty());
}

TEST(EmbeddedInvoiceFiles, at_most_eight_embedded_streams_are_looked_at) {
  TestPdf pdf;
  for (int i = 0; i < 8; ++i) pdf.attach("zugferd-invoice.xml", "<zugferd/>", false);
  // The eight attachments before this one use up every try, so this name is missing from the
  // result.
  pdf.attach("xrechnung-ubl.xml", "<ubl/>");
  EXPECT_EQ(names_of(embedded_e_invoice_files(pdf.build())),
            (std::vector<std::string>{"zugferd-invoice.xml=<zugferd/>"}));
}

}  // namespace
}  // namespace moraven::original_copies

#include "invoice_import/pdf_container.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "invoice_import/test_pdf.hpp"

namespace moraven::invoice_import {
namespace {

using testing_support::deflate;
using testing_support::TestPdf;
using testing_support::xrechnung_cii;

std::string refusal_of(const std::string& bytes) {
  auto parsed = parse_pdf_objects(bytes);
  if (!parsed) return parsed.error();
  return *parsed ? "read" : "none";
}

TEST(PdfContainer, encrypted_damaged_and_plain_pdfs) {
  TestPdf plain;
  EXPECT_EQ(refusal_of(plain.build()), "read");
  std::string encrypted = plain.build();
  encrypted.insert(encrypted.find("/Root"), "/Encrypt 9 0 R ");
  EXPECT_EQ(refusal_of(encrypted), "none");
  std::string escaped = plain.build();
  escaped.insert(escaped.find("/Root"), "/Encr#79pt 9 0 R ");
  EXPECT_EQ(refusal_of(escaped), "none");
  EXPECT_EQ(refusal_of("%PDF-1.7\n1 0 obj << /Type /Catalog"), "none");
  EXPECT_EQ(refusal_of("no pdf at all"), "none");
}

TEST(PdfContainer, object_streams_are_expanded_within_their_limits) {
  const std::string uncheckable = i18n::translate("core-receipts.pdfUncheckable");
  {
    TestPdf pdf;
    pdf.object_stream({{pdf.reserve(), "<< /A 1 >>"}}, true, "/Filter [/FlateDecode /ASCIIHexDecode]");
    EXPECT_EQ(refusal_of(pdf.build()), uncheckable) << "two filters";
  }
  {
    TestPdf pdf;
    const int n = pdf.reserve();
    const std::string header = std::to_string(n) + " 0 ";
    pdf.object_stream({{n, "<< /A 1 >>"}}, true, "/Filter /FlateDecode",
                      std::string(kMaxObjectStreamBytes - header.size() - 11 + 1, ' '));
    EXPECT_EQ(refusal_of(pdf.build()), uncheckable) << "one byte more than 4 MiB";
  }
  {
    // Four streams of 4 MiB use the whole budget; a fifth does not fit.
    TestPdf pdf;
    const auto add_full_stream = [&pdf] {
      const int n = pdf.reserve();
      const std::string header = std::to_string(n) + " 0 ";
      pdf.object_stream({{n, "1"}}, true, "/Filter /FlateDecode",
                        std::string(kMaxObjectStreamBytes - header.size() - 2, ' '));
    };
    for (int i = 0; i < 4; ++i) add_full_stream();
    EXPECT_EQ(refusal_of(pdf.build()), "read") << "within the budget";
    add_full_stream();
    EXPECT_EQ(refusal_of(pdf.build()), uncheckable) << "past the budget";
  }
  {
    TestPdf pdf;
    const int shared = pdf.reserve();
    pdf.object_stream({{shared, "<< /Type /Filespec /F (compressed.xml) >>"}}, false);
    pdf.add_as(shared, "<< /Plain true >>");
    auto parsed = parse_pdf_objects(pdf.build());
    ASSERT_TRUE(parsed && *parsed);
    EXPECT_TRUE((*parsed)->reader->getObject(shared, 0).getKey("/Plain").isBool()) << "the plain object wins";
  }
}

TEST(PdfContainer, what_the_reader_inflates_while_loading_is_bounded_too) {
  const std::string uncheckable = i18n::translate("core-receipts.pdfUncheckable");
  const auto with_cross_references = [](std::size_t padding) {
    TestPdf pdf;
    pdf.object_stream({{pdf.reserve(), "<< /A 1 >>"}});
    pdf.compress_cross_references(padding);
    return pdf.build();
  };
  EXPECT_EQ(refusal_of(with_cross_references(0)), "read");
  EXPECT_EQ(refusal_of(with_cross_references(kMaxObjectStreamBytes + 1)), uncheckable);
  // The same with the names written compactly and escaped.
  std::string compact = with_cross_references(kMaxObjectStreamBytes + 1);
  const std::size_t type = compact.find("/Type /XRef");
  compact.replace(type, 11, "/Type/X#52ef");
  EXPECT_EQ(refusal_of(compact), uncheckable);
  // A cross-reference stream in a filter that is not inflated here is not read.
  std::string other = with_cross_references(0);
  other.replace(other.find("/Filter /FlateDecode"), 20, "/Filter /LZWDecode  ");
  EXPECT_EQ(refusal_of(other), uncheckable);
}

TEST(PdfContainer, active_content) {
  struct Case {
    std::string object;
    bool active;
  };
  const std::vector<Case> cases = {
      {"<< /JS (app.alert(1)) >>", true},
      {"<< /Type /Annot /A << /S /JavaScript /JS 5 0 R >> >>", true},
      {"<< /Type /Annot /Subtype /Link /A << /S /URI /URI (https://example.org) >> >>", false},
      {"<< /Kids [ << /S /Launch >> ] >>", true},
      {"<< /Subtype /RichMedia >>", true},
      {"<< /AcroForm << /XFA [] >> >>", true},
      {"<< /Next 5 0 R >>", false},
  };
  QPDF context;
  context.emptyPDF();
  for (const auto& c : cases) {
    EXPECT_EQ(pdf_has_active_content(QPDFObjectHandle::parse(&context, c.object)), c.active) << c.object;
  }
}

TEST(PdfContainer, the_embedded_xrechnung_is_found_by_its_known_names_first) {
  TestPdf none;
  EXPECT_EQ(embedded_e_invoice_of_pdf(none.build()), std::nullopt);

  TestPdf other;
  other.attach("notes.txt", xrechnung_cii());
  other.attach("invoice.xml", "<not-an-invoice/>");
  EXPECT_EQ(embedded_e_invoice_of_pdf(other.build()), std::nullopt);

  TestPdf named;
  named.attach("invoice.xml", xrechnung_cii("urn:xeinkauf.de:kosit:xrechnung_2.0"));
  named.attach("Factur-X.XML", xrechnung_cii());
  auto parsed = parse_pdf_objects(named.build());
  ASSERT_TRUE(parsed && *parsed);
  const EmbeddedFiles files = pdf_embedded_files_sorted(**parsed);
  ASSERT_EQ(files.candidates.size(), 2u);
  EXPECT_EQ(files.candidates[0].fileName, "factur-x.xml");
  EXPECT_EQ(files.candidates[0].kind, 0);
  EXPECT_EQ(files.candidates[1].kind, 4);
  EXPECT_EQ(embedded_e_invoice_of_pdf(named.build()), xrechnung_cii());

  // A name that does not read as UTF-16 falls through to the next key.
  TestPdf lone_surrogate;
  const int file = lone_surrogate.stream("", xrechnung_cii());
  lone_surrogate.add("<< /Type /Filespec /UF <FEFFD800> /F (XRechnung.xml) /EF << /F " +
                     std::to_string(file) + " 0 R >> >>");
  auto read = parse_pdf_objects(lone_surrogate.build());
  ASSERT_TRUE(read && *read);
  const EmbeddedFiles found = pdf_embedded_files_sorted(**read);
  ASSERT_EQ(found.candidates.size(), 1u);
  EXPECT_EQ(found.candidates[0].fileName, "xrechnung.xml");
  EXPECT_EQ(found.candidates[0].kind, 2);

  TestPdf uncompressed;
  uncompressed.attach("rechnung.xml", xrechnung_cii(), false);
  EXPECT_EQ(embedded_e_invoice_of_pdf(uncompressed.build()), xrechnung_cii());
}

TEST(PdfContainer, embedded_files_the_reader_does_not_take) {
  const std::string xml = xrechnung_cii();
  const auto found_with = [&](const std::string& dictionary, const std::string& data) {
    TestPdf pdf;
    const int file = pdf.stream(dictionary, data);
    pdf.add("<< /Type /Filespec /F (xrechnung.xml) /EF << /F " + std::to_string(file) + " 0 R >> >>");
    return embedded_e_invoice_of_pdf(pdf.build()).has_value();
  };
  EXPECT_TRUE(found_with("/Filter /FlateDecode", deflate(xml)));
  EXPECT_TRUE(found_with("/Filter [/FlateDecode]", deflate(xml)));
  EXPECT_FALSE(found_with("/Filter /FlateDecode /DecodeParms << /Predictor 1 >>", deflate(xml)));
  EXPECT_FALSE(found_with("/Filter /ASCIIHexDecode", "3C3E>"));
  EXPECT_FALSE(found_with("/Filter /FlateDecode", deflate(xml + std::string(kMaxEmbeddedFileBytes, ' '))));
  EXPECT_FALSE(found_with("/Filter /FlateDecode", deflate(xml).substr(0, 40)));
  EXPECT_TRUE(found_with("", xml + std::string(kMaxEmbeddedFileBytes - xml.size(), ' ')));
  EXPECT_FALSE(found_with("", xml + std::string(kMaxEmbeddedFileBytes - xml.size() + 1, ' ')));

  // A file entry (the PDF /Filespec dictionary) inside an object stream is found as well.
  TestPdf packed;
  const int file = packed.stream("/Filter /FlateDecode", deflate(xml));
  packed.object_stream({{packed.reserve(), "<< /Type /Filespec /UF <FEFF0078002E0078006D006C> /EF << /UF " +
                                               std::to_string(file) + " 0 R >> >>"}});
  EXPECT_EQ(embedded_e_invoice_of_pdf(packed.build()), xml);
}

TEST(PdfContainer, at_most_eight_embedded_files_are_tried) {
  const auto with_failures = [](int failing) {
    TestPdf pdf;
    for (int i = 0; i < failing; ++i) pdf.attach("a" + std::to_string(i) + ".xml", "<broken");
    pdf.attach("z.xml", xrechnung_cii());
    return embedded_e_invoice_of_pdf(pdf.build()).has_value();
  };
  EXPECT_TRUE(with_failures(7));
  EXPECT_FALSE(with_failures(8));
}

}  // namespace
}  // namespace moraven::invoice_import

/*
 * Tests the file name rules with a table of inputs, then the names built for a whole request, and
 * last the JSON form of request and answer. The expected names are spelled out in full, so a
 * change in trimming, replacing or extension handling shows up here.
 */
#include "mail_message/attachment_names.hpp"

#include <gtest/gtest.h>

namespace moraven::mail_message {
namespace {

TEST(AttachmentNames, FileNamesKeepLettersAndDigitsAndGetTheirExtension) {
  struct Case {
    std::string name, extension, fallback, expected;
  };
  // "bericht.pdf.txt" keeps both endings because only a last extension equal to the wanted one is
  // dropped. "..." is trimmed to nothing and falls back to the default stem.
  const std::vector<Case> cases = {
      {"Rechnung März.PDF", "pdf", "Rechnung", "Rechnung-März.pdf"},
      {"...", "pdf", "Rechnung", "Rechnung.pdf"},
      {"  Paket 2025-Q1.ZIP ", "zip", "Buchhaltungspaket", "Paket-2025-Q1.zip"},
      {"", "zip", "Buchhaltungspaket", "Buchhaltungspaket.zip"},
      {"a/b\\c:d\"e", "pdf", "Dokument", "a-b-c-d-e.pdf"},
      {"bericht.pdf.txt", "pdf", "Dokument", "bericht.pdf.txt.pdf"},
      {"-_x_-.pdf", "pdf", "Dokument", "_x_.pdf"},
      {"Ωμέγα.xml", "xml", "XRechnung", "Ωμέγα.xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_with_extension(c.name, c.extension, c.fallback), c.expected) << c.name;
}

TEST(AttachmentNames, StemsAreCutTo120Characters) {
  std::string long_name;
  // "ü" takes two bytes in UTF-8, so a limit counted in bytes would stop at 60 of them and fail
  // this test.
  for (int i = 0; i < 130; ++i) long_name += "ü";
  std::string expected;
  for (int i = 0; i < 120; ++i) expected += "ü";
  EXPECT_EQ(file_name_with_extension(long_name, "pdf", "Rechnung"), expected + ".pdf");
}

TEST(AttachmentNames, TheDocumentReminderAndEInvoiceNamesFollowTheInvoiceNumber) {
  const auto names = attachment_file_names(
      {.invoiceNumber = "RE-2025-001", .originalFileName = std::nullopt, .reminderLabel = "1. Mahnung", .xrechnung = true});
  EXPECT_EQ(names.document, "Dokument_RE-2025-001.pdf");
  // The space becomes "-", while the dot after "1" stays because it is not at an end.
  EXPECT_EQ(names.reminder, "1.-Mahnung_RE-2025-001.pdf");
  EXPECT_EQ(names.xrechnung, "RE-2025-001.xml");
  // An empty number does not lead to the default stem: "Dokument_" is left, and "_" is not
  // trimmed.
  const auto plain = attachment_file_names({.invoiceNumber = ""});
  EXPECT_EQ(plain.document, "Dokument_.pdf");
  EXPECT_EQ(plain.reminder, std::nullopt);
  EXPECT_EQ(plain.xrechnung, std::nullopt);
  EXPECT_EQ(attachment_file_names({.invoiceNumber = "1", .originalFileName = "Rechnung März.PDF"}).document,
            "Rechnung-März.pdf");
}

TEST(AttachmentNames, TheRequestRefusesUnknownKeysAndTheAnswerWritesAbsentNamesAsNull) {
  EXPECT_TRUE(records::read_json<AttachmentNamesRequest>(R"({"invoiceNumber":"1","xrechnung":false})"));
  // The extra key "x" is the only difference from the accepted request above.
  EXPECT_FALSE(records::read_json<AttachmentNamesRequest>(R"({"invoiceNumber":"1","xrechnung":false,"x":1})"));
  EXPECT_EQ(records::write_json(AttachmentNames{.document = "a.pdf"}),
            R"({"document":"a.pdf","reminder":null,"xrechnung":null})");
}

}  // namespace
}  // namespace moraven::mail_message

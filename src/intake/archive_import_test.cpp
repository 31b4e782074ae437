/*
 * Builds real ZIP archives with a generated Python script, imports them into a workspace and
 * compares the lists of the summary. Refusals of a whole archive are compared by their full
 * translated message, and a query confirms that no receipt was stored. Large declared sizes are
 * produced by rewriting ZIP headers, so the limit on the total needs no gigabytes of data. Running
 * the tests requires python3.
 */
#include "intake/archive_import.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "i18n/translate.hpp"
#include "intake/document_import.hpp"
#include "intake/test_support.hpp"
#include "invoice_import/test_e_invoices.hpp"
#include "testing/shell.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::intake {
namespace {

namespace fs = std::filesystem;
using testing_support::IntakeWorkspace;
using testing_support::kPdf;

// Writes an archive with python3's zipfile: the body adds entries to `z`
// (with `pdf(n)`, a small distinct PDF); `declare(name, size)` afterwards
// rewrites the sizes an entry's headers declare.
std::string make_zip(const std::string& body, const std::string& after = "") {
  moraven::testing::TempDir dir;
  const fs::path script = dir.path() / "make.py";
  const fs::path out = dir.path() / "out.zip";
  // The stream is a temporary, so the script is flushed and closed before python3 opens it. In the
  // script, declare patches the unpacked size in both places a ZIP keeps it, at offset 24 of the
  // central directory record and 22 of the local header; the packed data stay as they are.
  std::ofstream(script)
      << "import struct, sys, zipfile\n"
         "def pdf(n): return ('%PDF-1.4 receipt ' + str(n)).encode()\n"
         "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
      << body
      << "\nz.close()\n"
         "data = bytearray(open(sys.argv[1], 'rb').read())\n"
         "def declare(name, size):\n"
         "    raw = name.encode()\n"
         "    for sig, at, name_at in ((b'PK\\x01\\x02', 24, 46), (b'PK\\x03\\x04', 22, 30)):\n"
         "        i = data.find(sig)\n"
         "        while i >= 0:\n"
         "            if data[i + name_at:i + name_at + len(raw)] == raw:\n"
         "                struct.pack_into('<I', data, i + at, size)\n"
         "            i = data.find(sig, i + 4)\n"
      << after << "\nopen(sys.argv[1], 'wb').write(data)\n";
  const std::string command = "python3 " + moraven::testing::shell_quoted(script.string()) + " " +
                              moraven::testing::shell_quoted(out.string());
  // A failing script is reported together with its body, which is the part that differs between
  // tests.
  EXPECT_EQ(std::system(command.c_str()), 0) << body;
  std::ifstream in(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Triple quotes allow line breaks, and doubled backslashes reach Python as single ones. The text
// must not contain three single quotes in a row or end with one.
std::string python_text(const std::string& text) {
  std::string out = "'''";
  for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out + "'''";
}

class ArchiveImport : public ::testing::Test {
 protected:
  Result<ReceiptImportSummary> import(const std::string& zip) {
    return import_receipt_archive_into_workspace(ws.storage(), "belege.zip", zip);
  }
  // A refusal marks the test as failed and yields an empty summary, so the checks that follow have
  // something to read.
  ReceiptImportSummary imported(const std::string& zip) {
    auto summary = import(zip);
    EXPECT_TRUE(summary) << (summary ? "" : summary.error());
    return summary.value_or(ReceiptImportSummary{});
  }
  // Only refusals of the whole archive carry its name in front; messages about an entry begin with
  // the entry's file name.
  std::string whole(std::string_view key, i18n::Placeholders values = {}) {
    return "belege.zip: " + i18n::translate(key, values);
  }
  IntakeWorkspace ws;
  const std::string invoice = python_text(invoice_import::testing_support::kUblInvoice);
};

// The PDF comes first in the archive and is written with other capitals, so the match depends both
// on importing XML first and on comparing lowered names.
TEST_F(ArchiveImport, the_printed_copy_of_an_e_invoice_beside_it_is_a_duplicate) {
  auto summary =
      imported(make_zip("z.writestr('Belege/Rechnung.PDF', pdf(1))\n"
                        "z.writestr('Belege/rechnung.xml', " +
                        invoice + ")"));
  ASSERT_EQ(summary.receipts.size(), 1u);
  EXPECT_EQ(summary.receipts[0].originalFileName, "rechnung.xml");
  EXPECT_EQ(summary.duplicates,
            std::vector<std::string>{"Rechnung.PDF: " + i18n::translate("core-receipts.copyOfEInvoice",
                                                                        {{"invoice", "rechnung.xml"}})});
  // The copy counts as a source although it gave no receipt.
  EXPECT_EQ(summary.sourceCount, 2u);
  EXPECT_TRUE(summary.errors.empty());
}

// The keys are "a/rechnung" and "b/rechnung", so the PDF is taken as a receipt of its own.
TEST_F(ArchiveImport, the_same_names_in_other_folders_are_both_imported) {
  auto summary = imported(make_zip("z.writestr('a/rechnung.xml', " + invoice +
                                   ")\n"
                                   "z.writestr('b/rechnung.pdf', pdf(1))"));
  EXPECT_EQ(summary.receipts.size(), 2u);
  EXPECT_TRUE(summary.duplicates.empty());
}

// "belege/../../ausserhalb2.pdf" first cancels its own folder and then has none left to remove.
// The link is marked as made on Unix (system 3) and carries its mode in the upper half of the
// attributes, where is_symbolic_link looks for it.
TEST_F(ArchiveImport, hidden_files_metadata_folders_links_and_escaping_names_appear_nowhere) {
  auto summary =
      imported(make_zip("z.writestr('__MACOSX/._beleg.pdf', pdf(1))\n"
                        "z.writestr('.DS_Store', b'x')\n"
                        "z.writestr('belege/.versteckt/a.pdf', pdf(2))\n"
                        "z.writestr('belege/', b'')\n"
                        "z.writestr('../ausserhalb.pdf', pdf(3))\n"
                        "z.writestr('belege/../../ausserhalb2.pdf', pdf(4))\n"
                        "z.writestr('/absolut.pdf', pdf(5))\n"
                        "link = zipfile.ZipInfo('verweis.pdf')\n"
                        "link.create_system = 3\n"
                        "link.external_attr = 0o120777 << 16\n"
                        "z.writestr(link, '/etc/passwd')\n"
                        "z.writestr('belege/beleg.pdf', pdf(6))\n"
                        "z.writestr('belege/notiz.txt', b'hallo')"));
  ASSERT_EQ(summary.receipts.size(), 1u);
  EXPECT_EQ(summary.receipts[0].originalFileName, "beleg.pdf");
  // Of all the entries that are not imported, only the unsupported type is reported, with its
  // folder in front.
  EXPECT_EQ(summary.skipped, std::vector<std::string>{"belege/notiz.txt"});
  EXPECT_TRUE(summary.errors.empty());
  EXPECT_TRUE(summary.duplicates.empty());
  EXPECT_EQ(summary.sourceCount, 1u);
}

TEST_F(ArchiveImport, an_archive_of_unsupported_files_only_is_no_failure) {
  // The skipped file is what keeps this archive from being refused as one without receipts.
  auto summary = imported(make_zip("z.writestr('notiz.txt', b'hallo')"));
  EXPECT_TRUE(summary.receipts.empty());
  EXPECT_EQ(summary.skipped, std::vector<std::string>{"notiz.txt"});
}

TEST_F(ArchiveImport, whole_archive_failures_store_nothing) {
  std::string many;
  // 1001 supported entries are one more than an archive may hold.
  for (int i = 0; i < 1001; ++i)
    many += "z.writestr('b%d.pdf' % " + std::to_string(i) + ", pdf(" + std::to_string(i) + "))\n";
  // Text files are no receipts, so only the count of entries, 10001 against 10000, can refuse this
  // archive.
  std::string entries = "for i in range(10001): z.writestr('n%d.txt' % i, b'')\n";
  std::string huge;
  // Each entry is declared at 50 MiB: 41 * 52428800 = 2149580800 bytes exceed the total of
  // 2147483648, while 40 would stay below it with 2097152000. No entry is too large by itself, so
  // the sum alone decides.
  for (int i = 0; i < 41; ++i)
    huge += "z.writestr('g" + std::to_string(i) + ".pdf', pdf(" + std::to_string(i) + "))\n";
  std::string declare;
  for (int i = 0; i < 41; ++i) declare += "declare('g" + std::to_string(i) + ".pdf', 52428800)\n";
  // Holds no supported entry either, so the message for protected data shows that this check comes
  // before the entries are sorted.
  const std::string workspace_backup = make_zip("z.writestr('Moraven/moraven.sqlite3', b'SQLite format 3')");
  struct Case {
    std::string name, zip, message;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"empty", make_zip(""), whole("core-receipts.archiveWithoutReceipts")},
           {"damaged", "PK\x03\x04 kein Archiv", whole("core-receipts.archiveDamaged")},
           {"too many receipts", make_zip(many),
            whole("core-receipts.archiveTooManyReceipts", {{"max", 1000}})},
           {"too many entries", make_zip(entries),
            whole("core-receipts.archiveTooManyEntries", {{"max", 10000}})},
           {"more than 2 GiB declared", make_zip(huge, declare), whole("core-receipts.archiveTotalTooLarge")},
           {"the program's own data", workspace_backup, whole("core-storage.protectedAppData")},
       }) {
    auto summary = import(c.zip);
    ASSERT_FALSE(summary) << c.name;
    EXPECT_EQ(summary.error(), c.message) << c.name;
  }
  // One query after the loop covers all cases, since they share the workspace.
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM receipts"), 0);
}

TEST_F(ArchiveImport, an_archive_above_200_mebibytes_is_refused_unread) {
  // One byte above 200 MiB. The content is no ZIP, so getting the size message instead of the one
  // for a damaged archive shows that the size is tested first.
  auto summary = import(std::string(209'715'201, 'P'));
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), whole("core-receipts.archiveTooLarge", {{"mb", 200}}));
}

TEST_F(ArchiveImport, entries_larger_than_an_original_are_refused_one_by_one) {
  // 51 MiB of PDF that declares 40 MiB, and one that declares 60 MiB.
  auto summary =
      imported(make_zip("z.writestr('gross.pdf', b'%PDF-1.4 ' + bytes(51 * 1024 * 1024))\n"
                        "z.writestr('riesig.pdf', pdf(2))\n"
                        "z.writestr('klein.pdf', pdf(3))",
                        "declare('gross.pdf', 40 * 1024 * 1024)\ndeclare('riesig.pdf', 60 * 1024 * 1024)"));
  const std::string too_large = i18n::translate("core-receipts.originalTooLarge");
  ASSERT_EQ(summary.receipts.size(), 1u);
  EXPECT_EQ(summary.receipts[0].originalFileName, "klein.pdf");
  ASSERT_EQ(summary.errors.size(), 2u);
  // riesig.pdf is refused by its declared size in the first pass, so its error comes before that
  // of gross.pdf, which stands earlier in the archive.
  EXPECT_EQ(summary.errors[0], "riesig.pdf: " + too_large);
  // With 40 MiB declared, gross.pdf gets through the first pass. Its reading stops one byte above
  // the limit for an original, and the import then refuses it for that size.
  EXPECT_EQ(summary.errors[1], "gross.pdf: " + too_large);
  // klein.pdf and gross.pdf became candidates; riesig.pdf did not and is not counted.
  EXPECT_EQ(summary.sourceCount, 2u);
}

TEST_F(ArchiveImport, a_pdf_imported_before_is_listed_as_a_duplicate) {
  // These are the bytes that pdf(1) gives in the script, stored under another name, so the
  // duplicate is recognised by content and not by file name.
  ASSERT_TRUE(import_document_into_workspace(ws.storage(), "Tankstelle.pdf", "application/pdf",
                                             "%PDF-1.4 receipt 1", false));
  auto summary = imported(make_zip("z.writestr('alt.pdf', pdf(1))\nz.writestr('neu.pdf', pdf(2))"));
  EXPECT_EQ(summary.receipts.size(), 1u);
  EXPECT_EQ(summary.duplicates,
            std::vector<std::string>{
                "alt.pdf: " + i18n::translate("core-receipts.importedBefore", {{"vendor", "Tankstelle"}})});
}

}  // namespace
}  // namespace moraven::intake

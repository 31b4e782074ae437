// Hostile input, one row each: every reader of outside input refuses it with
// its own message, and nothing is written outside the workspace (or the
// staging folder a reader was given).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "backup/archive.hpp"
#include "csv_transfer/cells.hpp"
#include "i18n/translate.hpp"
#include "intake/e_invoice_detection.hpp"
#include "invoice_import/e_invoice.hpp"
#include "invoice_import/pdf_container.hpp"
#include "invoice_import/test_pdf.hpp"
#include "master_data/import.hpp"
#include "master_data/logo.hpp"
#include "testing/shell.hpp"
#include "testing/temp_dir.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/reading.hpp"
#include "vault/folder_operations.hpp"

namespace moraven {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every path below `folder`, as text.
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> paths;
  std::error_code error;
  // The error_code forms end the walk at a failure instead of throwing, so the set then holds what
  // was found up to there. Links to directories are listed but not entered.
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    paths.insert(it->path().string());
  return paths;
}

// A ZIP written by python3's zipfile; `body` adds entries to `z`.
fs::path make_zip(const fs::path& folder, const std::string& body) {
  // The script and the archive both land in `folder`, so a caller comparing listings has to take
  // the first one after this call.
  const fs::path script = folder / "make.py";
  const fs::path out = folder / "hostile.zip";
  // The stream is a temporary and closes at the end of the statement, so the script is complete on
  // disk before Python starts.
  std::ofstream(script) << "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n" << body << "\nz.close()\n";
  const std::string command = "python3 " + testing::shell_quoted(script.string()) + " " +
                              testing::shell_quoted(out.string());
  // A failed run is recorded but does not stop the test; the path is returned either way.
  EXPECT_EQ(std::system(command.c_str()), 0) << body;
  return out;
}

struct Row {
  std::string name;
  std::string zip_body;   // entries of a backup archive
  std::string message;    // the refusal
};

TEST(HostileInput, a_backup_archive_that_names_paths_outside_or_links_is_refused_and_writes_nothing_outside) {
  // The archives start with a manifest, so that the hostile entry, and not a missing manifest, is
  // the reason for the refusal.
  const std::string manifest =
      "z.writestr('manifest.json', '{\"createdAt\":\"2026-01-01T00:00:00Z\",\"formatVersion\":2,\"product\":\"Moraven\"}')\n";
  const std::string unsafe = i18n::translate("core-storage.backupUnsafePath");
  // Four backslashes here are two in the Python source and one in the entry name. For the link,
  // the upper 16 bits of `external_attr` hold the Unix mode, where 0o120000 marks a symbolic link,
  // and `create_system` 3 says that the mode is a Unix one.
  for (const Row& row : std::initializer_list<Row>{
           {"zip slip", manifest + "z.writestr('originals/../../ausserhalb.pdf', b'%PDF')", unsafe},
           {"climbing first", manifest + "z.writestr('../ausserhalb.pdf', b'%PDF')", unsafe},
           {"absolute name", manifest + "z.writestr('/tmp/ausserhalb.pdf', b'%PDF')", unsafe},
           {"backslashes", manifest + "z.writestr('originals\\\\..\\\\..\\\\ausserhalb.pdf', b'%PDF')", unsafe},
           {"symbolic link",
            manifest + "link = zipfile.ZipInfo('originals/verweis.pdf')\nlink.create_system = 3\n"
                       "link.external_attr = 0o120777 << 16\nz.writestr(link, '/etc/passwd')",
            i18n::translate("core-storage.backupSymlinks")},
       }) {
    testing::TempDir dir;
    const fs::path staging = dir / "staging";
    fs::create_directories(staging);
    const fs::path archive = make_zip(dir.path(), row.zip_body);
    // Taken once the script, the archive and the staging folder exist, so that only paths made by
    // the scan count as new.
    const auto before = listing(dir.path());
    auto scan = backup::scan_backup_archive(archive, staging, backup::Extraction::everything);
    ASSERT_FALSE(scan) << row.name;
    EXPECT_EQ(scan.error(), row.message) << row.name;
    // Both climbing names would land beside `staging` in the temporary folder, where this listing
    // finds them. The slash after the staging path keeps a sibling such as "staging2" from passing
    // as inside it.
    for (const auto& path : listing(dir.path()))
      EXPECT_TRUE(before.contains(path) || path.starts_with(staging.string() + "/")) << row.name << ": " << path;
  }
}

TEST(HostileInput, vault_entries_with_climbing_nul_or_broken_names_and_contents_are_set_aside_with_their_message) {
  const std::string id = "0b7d7a52-6f1a-4c1e-9a55-3f1d2c4b5a60";
  struct Entry {
    std::string name, path, bytes, message;
  };
  // As long as a SHA-256 in hexadecimal, so the object's name has the form of a content hash.
  const std::string hash(64, 'a');
  // The NUL name is built with an explicit length of 6, since a plain literal would end at the
  // zero byte and the case would test a shorter name.
  for (const Entry& e : std::initializer_list<Entry>{
           {"climbing", "events/../../" + id + ".json", "{}",
            i18n::translate("core-storage.vaultPathUnknown", {{"path", "events/../../" + id + ".json"}})},
           {"climbing into objects", "objects/../" + hash + ".pdf", "%PDF",
            i18n::translate("core-storage.vaultFileHashInvalid")},
           {"absolute", "/events/" + id + ".json", "{}",
            i18n::translate("core-storage.vaultPathUnknown", {{"path", "/events/" + id + ".json"}})},
           {"nul byte", std::string("events/") + id + std::string("\0.json", 6), "{}",
            i18n::translate("core-storage.vaultPathUnknown", {{"path", std::string("events/") + id + std::string("\0.json", 6)}})},
       }) {
    std::vector<vault::VaultEntry> entries{{e.path, e.bytes}};
    auto verified = vault::verify_vault_entries(std::move(entries));
    // One bad entry does not fail the whole check; it is reported among the problems, and the
    // event count shows that it was not taken as an event.
    ASSERT_TRUE(verified) << e.name << ": " << verified.error();
    ASSERT_EQ(verified->problems.size(), 1u) << e.name;
    EXPECT_EQ(verified->problems[0].message, e.message) << e.name;
    EXPECT_EQ(verified->event_count(), 0u) << e.name;
  }
}

TEST(HostileInput, a_vault_folder_with_links_passes_them_over_and_reads_nothing_through_them) {
  testing::TempDir dir;
  const fs::path folder = dir / "Moraven-Vault";
  ASSERT_TRUE(vault::create_vault_folder(folder));
  std::ofstream(dir / "geheim.json") << "{\"secret\":true}";
  // The link has a well-formed event name, so the name alone gives no reason to pass it over.
  fs::create_symlink(dir / "geheim.json", folder / "events" / "0b7d7a52-6f1a-4c1e-9a55-3f1d2c4b5a60.json");
  // This link leads to the folder that holds the vault itself; following it would reach the secret
  // file and then the vault again, without end.
  fs::create_directory_symlink(dir.path(), folder / "workspace" / "ordner");
  auto scanned = vault::scan_vault_folder(folder);
  ASSERT_TRUE(scanned) << scanned.error();
  // Looks for the content rather than the path, so it would also catch the secret file read under
  // another name.
  for (const auto& entry : *scanned) EXPECT_EQ(entry.bytes.find("secret"), std::string::npos) << entry.path;
  auto listed = vault::read_vault_directory(folder);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->entries.empty());
}

TEST(HostileInput, e_invoices_that_nest_too_deep_or_hold_too_much_or_are_not_utf8_are_refused) {
  std::string deep = "<Invoice>";
  // The tags are never closed, so the depth has to be noticed while reading, before the missing
  // end tags can become the error.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  std::string wide = "<?xml version=\"1.0\"?><Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\">";
  // The opposite shape: well-formed and only two levels deep, so it is the number of elements that
  // has to trigger the refusal.
  for (int i = 0; i < 300000; ++i) wide += "<a/>";
  wide += "</Invoice>";
  struct Case {
    std::string name, bytes, message;
  };
  // The entities would expand to only 5 * 8 = 40 characters, so the declaration itself is refused
  // and not the size of the result.
  for (const Case& c : std::initializer_list<Case>{
           {"nested", deep, i18n::translate("core-receipts.eInvoiceTooComplex")},
           {"huge", wide, i18n::translate("core-receipts.eInvoiceTooComplex")},
           {"entity bomb",
            "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY b \"bbbbbbbb\"><!ENTITY c \"&b;&b;&b;&b;&b;\">]><a>&c;</a>",
            i18n::translate("core-receipts.eInvoiceDtd")},
           {"invalid UTF-8", "<?xml version=\"1.0\"?><Invoice>\xff\xfe</Invoice>",
            i18n::translate("core-receipts.eInvoiceNotUtf8")},
       }) {
    auto read = invoice_import::parse_e_invoice(c.bytes, invoice_import::kSourceXrechnung);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.message) << c.name;
  }
}

TEST(HostileInput, a_pdf_whose_object_streams_never_end_is_refused_as_uncheckable) {
  invoice_import::testing_support::TestPdf pdf;
  // Object streams that each expand to the most one may, until the budget is spent.
  const std::string padding(invoice_import::kMaxObjectStreamBytes - 64, ' ');
  // Spaces compress very well, so the file stays small while each of the six streams unpacks to
  // nearly the limit for one stream. Each gets its own reserved object number.
  for (int i = 0; i < 6; ++i) pdf.object_stream({{pdf.reserve(), "<< /A 1 >>"}}, true, "/Filter /FlateDecode", padding);
  auto detected = intake::detect_e_invoice("beleg.pdf", "application/pdf", pdf.build());
  // Running out of budget has to be an error: a plain "no invoice found" would pass off an
  // unfinished search as a result.
  ASSERT_FALSE(detected);
  EXPECT_EQ(detected.error(), i18n::translate("core-receipts.pdfUncheckable"));
}

TEST(HostileInput, a_master_data_import_with_over_long_fields_formulas_and_broken_bytes_reads_nothing_unsafe) {
  testing::TempWorkspace workspace;
  // The parser works on the guard's connection, so the guard has to live until the parsing is
  // done.
  auto guard = workspace.storage().lock_workspace_connection();
  ASSERT_TRUE(guard) << guard.error();
  const std::string long_name(300, 'A');
  const std::string csv = "Firma;Ort\n" + long_name + ";Berlin\n=HYPERLINK(\"http://x\");Köln\n\xff\xfe\x00;Wien\n" +
                          std::string(1'000'000, 'x') + "\n";
  auto read = master_data::parse_master_import(csv, guard->connection());
  // Bad rows do not fail the import as a whole; what matters is what the partners that were read
  // contain.
  ASSERT_TRUE(read) << read.error();
  for (const auto& partner : read->partners) {
    // Room for 200 characters of up to four UTF-8 bytes each. The 300 one-byte letters would fit
    // into these 800 bytes, so the next line separately rules out the uncut name.
    EXPECT_LE(partner.name.size(), 200u * 4);
    EXPECT_NE(partner.name, long_name);
  }
  // A formula is kept as text and written back out as text.
  EXPECT_EQ(csv_transfer::escape_csv_cell("=HYPERLINK(\"http://x\")").front(), '\'');
  // Spreadsheets also take a leading + or @ as the start of a formula; the apostrophe in front
  // makes the cell text.
  EXPECT_EQ(csv_transfer::escape_csv_cell("+1").front(), '\'');
  EXPECT_EQ(csv_transfer::escape_csv_cell("@SUM(A1)").front(), '\'');
}

TEST(HostileInput, a_partner_logo_at_a_local_or_private_address_is_never_fetched) {
  for (std::string_view address : {"127.0.0.1", "::1", "10.0.0.8", "192.168.1.1", "169.254.169.254", "::ffff:127.0.0.1",
                                   "0.0.0.0", "fc00::1"})
    EXPECT_FALSE(master_data::is_public_address(address)) << address;
  // The same rule seen from a website's address: plain host names, a name below localhost and an
  // IPv6 address in brackets all have to yield no logo.
  for (std::string_view website : {"http://localhost/", "https://127.0.0.1/", "https://[::1]/", "https://intern.localhost/"})
    EXPECT_FALSE(master_data::fetch_partner_logo(website, "")) << website;
}

}  // namespace
}  // namespace moraven

#include "receipts/filing.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "receipts/opening.hpp"
#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"
#include "storage/files.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::receipts {
namespace {

namespace fs = std::filesystem;
using testing_support::sample_expense;
using testing_support::write_bytes;

TEST(FilingTarget, follows_the_hierarchy_and_names_the_copy_by_its_data) {
  Receipt r = sample_expense();
  // One decimal on purpose: the name must still carry two, as "119-50".
  r.grossAmount = 119.5;
  r.originalFileName = "Scan.PDF";
  const FilingSettings settings{"/store", "year-month-category"};
  const FilingTarget target = filing_folder_path(r, settings);
  EXPECT_EQ(target.folder, fs::path("/store/Belege/Ausgaben/2026/08/Software"));
  EXPECT_EQ(target.stem, "2026-08-14_Muster-GmbH_RE-17-2_119-50-EUR");
  EXPECT_EQ(target.extension, "pdf");
  // Both hierarchies by year only leave out the month and differ in the order of year and
  // category.
  EXPECT_EQ(filing_folder_path(r, {"/store", "category-year"}).folder,
            fs::path("/store/Belege/Ausgaben/Software/2026"));
  EXPECT_EQ(filing_folder_path(r, {"/store", "year-category"}).folder,
            fs::path("/store/Belege/Ausgaben/2026/Software"));
}

TEST(FilingTarget, parts_of_names_are_made_safe) {
  struct Case {
    std::function<void(Receipt&)> change;
    std::string stem_or_folder;
  };
  Receipt base = sample_expense();
  const FilingSettings settings{"/store", "year-month-category"};
  // Changes a fresh copy of the base receipt, so that cases do not affect each other. It returns
  // the whole target, which lets the folder checks use it too.
  auto stem = [&](auto change) {
    Receipt r = base;
    change(r);
    return filing_folder_path(r, settings);
  };
  EXPECT_EQ(stem([](Receipt& r) { r.invoiceNumber = ""; }).stem,
            "2026-08-14_Muster-GmbH_ohne-nummer_119-00-EUR");
  // Spaces are not an empty number, so the general placeholder of safe_file_name appears in place
  // of "ohne-nummer".
  EXPECT_EQ(stem([](Receipt& r) { r.invoiceNumber = "   "; }).stem,
            "2026-08-14_Muster-GmbH_Ohne-Angabe_119-00-EUR");
  // The minus sign stays in front of the amount, next to the underscore that separates the parts.
  EXPECT_EQ(stem([](Receipt& r) { r.grossAmount = -20; }).stem, "2026-08-14_Muster-GmbH_RE-17-2_-20-00-EUR");
  // The nearest double to 2.675 lies slightly below it, so two decimals give 2.67 and not 2.68.
  EXPECT_EQ(stem([](Receipt& r) { r.grossAmount = 2.675; }).stem, "2026-08-14_Muster-GmbH_RE-17-2_2-67-EUR");
  // Category names become one folder name: no dot names, no separators.
  for (const std::string category : {"..", ".", "../../etc", "a/b", "/abs"}) {
    const fs::path folder = stem([&](Receipt& r) { r.category = category; }).folder;
    EXPECT_TRUE(storage::path_starts_with(folder, "/store/Belege/Ausgaben/2026/08")) << category;
    // The parent must be the month folder itself, which shows that each category made exactly one
    // level, neither climbing up nor nesting.
    EXPECT_EQ(folder.parent_path(), fs::path("/store/Belege/Ausgaben/2026/08")) << category;
    EXPECT_NE(folder.filename(), "..") << category;
    EXPECT_NE(folder.filename(), ".") << category;
  }
  // The vendor has 101 bytes and is cut to 80, so a run of 81 letters must not occur.
  EXPECT_EQ(
      stem([](Receipt& r) { r.vendor = std::string(99, 'x') + "\xC3\xA4"; }).stem.find(std::string(81, 'x')),
      std::string::npos);
}

TEST(FilingTarget, name_parts_are_cut_on_a_character_boundary_and_made_safe_again) {
  std::string umlauts;
  for (int i = 0; i < 10; ++i) umlauts += "ä";
  // Each letter takes two bytes. Byte 5 lies inside the third letter, so the cut moves back to 4
  // bytes and two letters remain.
  EXPECT_EQ(file_name_part(umlauts, 5), "ää");
  // Exactly as long as the limit, so nothing is cut.
  EXPECT_EQ(file_name_part(umlauts, 20), umlauts);
  // A cut that ends on a separator loses it.
  EXPECT_EQ(file_name_part("ab/cd", 3), "ab");
  EXPECT_EQ(file_name_part("a:b", 40), "a-b");
}

TEST(FilingTarget, extensions_come_from_the_original_file_name) {
  // A dot at the end leaves an empty extension, which gets the placeholder for empty names and not
  // "bin".
  EXPECT_EQ(original_file_extension("scan."), "Ohne-Angabe");
  EXPECT_EQ(original_file_extension("README"), "bin");
  EXPECT_EQ(original_file_extension(".pdf"), "bin");
  EXPECT_EQ(original_file_extension("Foto.JPG"), "jpg");
}

// With a bound of 3 there are three names to give out, so the fourth call has to fail.
TEST(FreeFilingPath, adds_clash_numbers_and_gives_up_with_a_message_at_its_bound) {
  testing::TempDir dir;
  const FilingSettings settings{dir.path(), "year-month-category"};
  Receipt r = sample_expense();
  std::vector<fs::path> taken;
  for (int i = 0; i < 4; ++i) {
    auto path = free_filing_path(r, settings, 3);
    if (i == 3) {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error(), i18n::translate("core-storage.filePathInvalid"));
      break;
    }
    ASSERT_TRUE(path) << path.error();
    // The file has to exist before the next round, otherwise the same name would be returned
    // again.
    write_bytes(*path, "x");
    taken.push_back(path->filename());
  }
  EXPECT_EQ(taken, (std::vector<fs::path>{"2026-08-14_Muster-GmbH_RE-17-2_119-00-EUR.pdf",
                                          "2026-08-14_Muster-GmbH_RE-17-2_119-00-EUR-2.pdf",
                                          "2026-08-14_Muster-GmbH_RE-17-2_119-00-EUR-3.pdf"}));
}

TEST(Refiling, keeps_a_copy_in_place_and_moves_one_whose_data_changed) {
  testing::TempDir dir;
  const FilingSettings settings{dir.path(), "year-month-category"};
  Receipt r = sample_expense();
  const fs::path first = free_filing_path(r, settings).value();
  write_bytes(first, "a");
  // The plain name is taken by now, so this copy gets "-2".
  const fs::path second = free_filing_path(r, settings).value();
  write_bytes(second, "b");
  r.filedPath = second.string();
  auto db = database::Connection::open_in_memory().value();
  // The folder fits and "-2" is a valid clash number, so the copy stays although it does not have
  // the plain name.
  EXPECT_FALSE(refile_receipt_document(db, r, settings));

  // Leaves only the copy and a system file in the old category folder, so moving the copy away
  // makes that folder count as empty.
  fs::remove(first);
  write_bytes(second.parent_path() / "Thumbs.db", "");
  r.category = "Reisen";
  auto undo = refile_receipt_document(db, r, settings);
  ASSERT_TRUE(undo);
  EXPECT_EQ(fs::path(*r.filedPath).parent_path(), dir.path() / "Belege/Ausgaben/2026/08/Reisen");
  // The old category folder is gone together with its system file. The climb ends at the month
  // folder, which now holds "Reisen".
  EXPECT_FALSE(fs::exists(second.parent_path()));
  EXPECT_TRUE(fs::exists(dir.path() / "Belege"));
  // The old folder no longer exists at this point, so undoing the move has to bring it back as
  // well.
  apply_optional_file_move(undo);
  EXPECT_TRUE(fs::exists(second));
}

TEST(ReadOnlyCopy, is_reused_only_when_its_content_is_the_originals) {
  testing::TempDir dir;
  const fs::path source = dir / "originals" / "a.pdf";
  const fs::path folder = dir / "Originale";
  write_bytes(source, "%PDF-one");
  const fs::path copy = place_read_only_copy(source, folder).value();
  EXPECT_EQ(storage::read_regular_file(copy, 100, "").value(), "%PDF-one");
  // Only the owner's write bit is checked here; the code removes those of group and others too.
  EXPECT_EQ((fs::status(copy).permissions() & fs::perms::owner_write), fs::perms::none);

  // Another original of the same file name: the old copy is not shown for it.
  write_bytes(source, "%PDF-two");
  // The path is the same as before but the content must be new, even though the earlier copy was
  // read-only.
  EXPECT_EQ(place_read_only_copy(source, folder).value(), copy);
  EXPECT_EQ(storage::read_regular_file(copy, 100, "").value(), "%PDF-two");
  // Joining an empty name leaves a path that ends in a separator and so has no file name.
  EXPECT_EQ(place_read_only_copy(dir / "", folder).error(),
            i18n::translate("core-receipts.originalPathInvalid"));
}

TEST(StoredOriginals, only_files_inside_the_originals_folder_are_read) {
  testing::TempDir dir;
  // Subfolders of the originals folder are allowed, not only files directly in it.
  write_bytes(dir / "originals" / "sync" / "a.pdf", "%PDF-");
  write_bytes(dir / "secret.txt", "x");
  EXPECT_EQ(read_store_file(dir.path(), (dir / "originals/sync/a.pdf").string()).value(), "%PDF-");
  // The text of this path starts with the originals folder; only resolving ".." shows that it
  // leads out.
  EXPECT_EQ(read_store_file(dir.path(), (dir / "originals/../secret.txt").string()).error(),
            i18n::translate("core-receipts.originalOutsideStore"));
  EXPECT_EQ(read_store_file(dir.path(), (dir / "originals/none.pdf").string()).error(),
            i18n::translate("core-receipts.originalMissing"));
  // The link lies in the folder but its target does not, and the target is what counts.
  fs::create_symlink(dir / "secret.txt", dir / "originals" / "link.pdf");
  EXPECT_EQ(read_store_file(dir.path(), (dir / "originals/link.pdf").string()).error(),
            i18n::translate("core-receipts.originalOutsideStore"));
}

TEST(Paths, relative_store_paths_and_document_groups) {
  EXPECT_EQ(relative_store_path("/w", "/w/Belege/a.pdf"), "Belege/a.pdf");
  // A path outside the root is returned whole and does not turn into one with "..".
  EXPECT_EQ(relative_store_path("/w", "/v/a.pdf"), "/v/a.pdf");
  EXPECT_EQ(relative_store_path("/w", "/w"), "");
  EXPECT_EQ(document_group_of_type("credit-note").value(), "invoice");
  // Type names are matched with their case, so the capital letter makes this one unknown.
  EXPECT_EQ(document_group_of_type("Quote").error(),
            i18n::translate("core-receipts.documentTypeUnknown", {{"kind", "Quote"}}));
}

}  // namespace
}  // namespace moraven::receipts

namespace moraven::receipts {
namespace {

// Two rows point at the same file and differ only in their type. The one stored as an image must
// be refused because the file ends in ".pdf".
TEST(OpeningOriginals, a_read_only_copy_of_the_checked_original_is_shown) {
  testing::TempWorkspace workspace;
  const fs::path original = workspace.root() / "originals" / "sync" / "a.pdf";
  write_bytes(original, "%PDF-");
  Receipt r = sample_expense();
  r.originalPath = original.string();
  r.originalFileName = "a.pdf";
  r.mimeType = "application/pdf";
  Receipt wrong = sample_expense();
  wrong.originalPath = original.string();
  wrong.originalFileName = "a.pdf";
  wrong.mimeType = "image/png";
  {
    // The inner block ends the guard before the originals are opened below.
    auto guard = workspace.storage().lock_workspace_connection().value();
    ASSERT_TRUE(write_receipt_row(guard.connection(), r, std::nullopt));
    ASSERT_TRUE(write_receipt_row(guard.connection(), wrong, std::nullopt));
  }
  std::vector<fs::path> shown;
  auto recorder = [&](const fs::path& file) -> Status {
    shown.push_back(file);
    return {};
  };
  const fs::path opened = workspace.home() / "Originale";
  // Fails the test when called, since a PDF has to be shown without printing.
  const MailRenderer no_mail = [](std::string_view) -> std::optional<std::string> {
    ADD_FAILURE() << "only mails are printed";
    return std::nullopt;
  };
  ASSERT_TRUE(open_receipt_original(workspace.storage(), r.id, false, opened, recorder, no_mail));
  // The viewer gets the copy in the "Originale" folder, not the path of the stored original.
  EXPECT_EQ(shown, (std::vector<fs::path>{opened / "a.pdf"}));
  EXPECT_EQ(open_receipt_original(workspace.storage(), wrong.id, false, opened, recorder, no_mail).error(),
            i18n::translate("core-receipts.originalNotOpenable"));
  // A new id has no row, which reads the same to the user as a deleted receipt.
  EXPECT_EQ(
      open_receipt_original(workspace.storage(), database::new_uuid_v4(), false, opened, recorder, no_mail)
          .error(),
      i18n::translate("core-receipts.receiptGone"));
  // An error of the viewer must reach the caller, wrapped in the message for originals that cannot
  // be opened.
  auto refusing = [](const fs::path&) -> Status { return fail("no viewer"); };
  EXPECT_EQ(open_receipt_original(workspace.storage(), r.id, false, opened, refusing, no_mail).error(),
            i18n::translate("core-receipts.originalUnopenable", {{"error", "no viewer"}}));
}

// Runs one stored mail through three cases: printed, asked for as stored, and printing that fails.
TEST(OpeningOriginals, a_stored_mail_opens_as_its_printed_pdf_unless_the_mail_file_is_asked_for) {
  testing::TempWorkspace workspace;
  const std::string mail = "From: a@example.test\r\nContent-Type: text/html\r\n\r\n<p>Rechnung</p>\r\n";
  // The upper-case extension shows that a mail is recognised whatever the case of its ending, and
  // that its copy keeps the name as it was.
  write_bytes(workspace.root() / "originals" / "Rechnung.EML", mail);
  Receipt r = sample_expense();
  r.originalPath = (workspace.root() / "originals" / "Rechnung.EML").string();
  r.originalFileName = "Rechnung.EML";
  r.mimeType = "message/rfc822";
  {
    auto guard = workspace.storage().lock_workspace_connection().value();
    ASSERT_TRUE(write_receipt_row(guard.connection(), r, std::nullopt));
  }
  const fs::path opened = workspace.home() / "Originale";
  // `printed` is what the renderer returns, with no value standing for a failed print; `renders`
  // is how often it must be called.
  struct Case {
    bool as_stored;
    std::optional<std::string> printed;
    fs::path shown;
    int renders;
  } cases[] = {
      {false, "%PDF-printed", opened / "Rechnung.pdf", 1},
      {true, "%PDF-printed", opened / "Rechnung.EML", 0},
      {false, std::nullopt, opened / "Rechnung.EML", 1},  // printing failed: the mail itself
  };
  for (const auto& c : cases) {
    // Removes the PDF of an earlier case, so that the check at the end tells whether this case
    // wrote one.
    fs::remove(opened / "Rechnung.pdf");
    std::vector<fs::path> shown;
    int renders = 0;
    const auto opened_ok = open_receipt_original(
        workspace.storage(), r.id, c.as_stored, opened,
        [&](const fs::path& file) -> Status {
          shown.push_back(file);
          return {};
        },
        [&](std::string_view message) {
          ++renders;
          // The renderer must get the message byte for byte as stored, line ends included.
          EXPECT_EQ(message, mail);
          return c.printed;
        });
    ASSERT_TRUE(opened_ok) << opened_ok.error();
    EXPECT_EQ(shown, std::vector<fs::path>{c.shown}) << c.as_stored;
    EXPECT_EQ(renders, c.renders);
    if (c.shown.extension() == ".pdf") {
      std::ifstream in(c.shown, std::ios::binary);
      // The shown PDF holds exactly what the renderer returned.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *c.printed);
    } else {
      // When the mail itself is shown, no PDF may be left beside it, not even after a failed
      // print.
      EXPECT_FALSE(fs::exists(opened / "Rechnung.pdf"));
    }
  }
}

}  // namespace
}  // namespace moraven::receipts

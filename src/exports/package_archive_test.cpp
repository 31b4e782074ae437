/*
 * Writes real packages from a temporary workspace and checks them with the project's ZIP reader
 * and the external unzip program, which must be installed. The fixture supplies one paid bill with
 * a scanned picture. The tests then cover the archive's content and manifest, the effect of the
 * accounting profile, an original altered after its review, and the export command from dialog to
 * reply.
 */
#include "exports/package_archive.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "accounting/period_review.hpp"
#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "app/file_access.hpp"
#include "exports/test_support.hpp"
#include "exports/zip_memory.hpp"
#include "i18n/translate.hpp"
#include "original_copies/test_images.hpp"
#include "records/json.hpp"
#include "storage/files.hpp"
#include "workspace/settings.hpp"

namespace moraven::exports {
// Declared by hand, so the signature has to match the definition beside the export commands; a
// difference shows up only when linking.
void register_commands(app::CommandRegistry& registry);

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Unpacks one entry through the shell, independently of the project's own ZIP code. A missing
// entry makes unzip exit with an error, which fails the test under the entry's name. The content
// is read before the temporary folder goes away.
std::string unzip_entry(const fs::path& archive, const std::string& name) {
  testing::TempDir out;
  const std::string command = "unzip -p " + testing::shell_quoted(archive.string()) + " " +
                              testing::shell_quoted(name) + " > " + testing::shell_quoted((out.path() / "e").string());
  EXPECT_EQ(std::system(command.c_str()), 0) << name;
  return slurp(out.path() / "e");
}

// A year with one paid bill whose original is a scanned picture.
class PackageArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language is fixed because some expected texts are German, and it is reset in TearDown
    // since the setting outlives the fixture.
    i18n::set_interface_language(i18n::Language::de);
    store_profile(ws.storage());
    // The capital extension also exercises the lower-casing: without it the picture would get no
    // PDF copy and would be deflated. The 72 bytes are one row of 24 pixels with 3 bytes each.
    store_paid_bill(ws, receipt_id, "Scan.PNG",
                    original_copies::testing_support::png_of(24, 12, PNG_COLOR_TYPE_RGB, 8,
                                                             std::vector<std::uint8_t>(72, 200)));
  }
  void TearDown() override { i18n::reset_interface_language(); }

  testing::TempWorkspace ws;
  testing::TempDir out;
  const std::string receipt_id = bill_id(1);
};

TEST_F(PackageArchive, a_year_is_packed_with_its_original_a_pdf_copy_and_a_manifest_of_every_file) {
  // The folder "sub" does not exist yet, so the export has to create it.
  const fs::path target = out.path() / "sub" / "paket.zip";
  // No mail renderer is needed, as the only original is a picture.
  const auto exported = write_accounting_export(ws.storage(), target, "2025", nullptr);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(exported->archiveHash, storage::sha256_hex(slurp(target)));
  EXPECT_EQ(std::system(("unzip -tq " + testing::shell_quoted(target.string()) + " >/dev/null").c_str()), 0);
  // Exactly one file in the folder proves that the temporary sibling was moved and not left beside
  // the package.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

  const std::string bytes = slurp(target);
  const auto reader = ZipBytesReader::open(bytes).value();
  const auto& entries = reader.entries();
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries.back().name, "manifest.json");
  const std::string original = "originale/" + receipt_id + "/Scan.PNG";
  const std::string copy = "originale/" + receipt_id + "/Scan-kopie.pdf";
  const auto at = [&](const std::string& name) {
    return std::ranges::find(entries, name, &ZipEntryInfo::name);
  };
  ASSERT_NE(at(original), entries.end());
  // Stored means uncompressed, as expected for the picture and its PDF; the JSON data below must
  // be deflated.
  EXPECT_TRUE(at(original)->stored);
  ASSERT_NE(at(copy), entries.end());
  EXPECT_TRUE(at(copy)->stored);
  // The copy has to follow its original directly, which the distance between the two iterators
  // shows.
  EXPECT_EQ(at(copy) - at(original), 1);
  EXPECT_FALSE(at("daten/belege.json")->stored);

  const std::string manifest = unzip_entry(target, "manifest.json");
  // Pins the layout of the text as well: two spaces of indentation, createdAt as the first key,
  // taxYear as the last and no newline at the end.
  EXPECT_TRUE(manifest.starts_with("{\n  \"createdAt\": \"")) << manifest;
  EXPECT_TRUE(manifest.ends_with("\"taxYear\": \"2025\"\n}")) << manifest;
  const auto parsed = records::parse_json(manifest).value();
  const auto& files = parsed.find("files")->as_array();
  // The manifest lists every entry but itself, hence one less.
  EXPECT_EQ(files.size(), entries.size() - 1);
  std::vector<std::string> paths;
  for (const auto& file : files) {
    const std::string path = file.find("path")->as_string();
    paths.push_back(path);
    // Each hash is recomputed from the unpacked entry, so a row that describes other bytes than
    // those packed is noticed.
    EXPECT_EQ(file.find("sha256")->as_string(), storage::sha256_hex(unzip_entry(target, path))) << path;
  }
  // The manifest is sorted by path, although the archive keeps the packing order. Capitals sort
  // before small letters in byte order, which puts FORMATBESCHREIBUNG.txt ahead of "daten/".
  EXPECT_TRUE(std::ranges::is_sorted(paths));
  EXPECT_EQ(paths.front(), "FORMATBESCHREIBUNG.txt");
  // The literals here and for the rule version have to be changed together with the package format
  // or the rules.
  EXPECT_EQ(parsed.find("formatVersion")->as_unsigned(), 51u);
  EXPECT_EQ(parsed.find("period")->find("kind")->as_string(), "year");
  EXPECT_EQ(parsed.find("elster")->find("ruleVersion")->as_string(), "anlage-euer-2025-manual-v14");
  for (const auto& file : files) {
    if (file.find("path")->as_string() == copy) {
      EXPECT_EQ(file.find("kind")->as_string(), "pdf-copy");
    }
  }

  // Writing alone leaves no trace in the history; the single row appears through this call.
  const auto review = record_accounting_export(ws.storage(), *exported, target.string());
  ASSERT_TRUE(review) << review.error();
  ASSERT_EQ(review->history.size(), 1u);
  EXPECT_EQ(review->history[0].archiveHash, exported->archiveHash);
  EXPECT_EQ(review->history[0].periodStart, "2025-01-01");
}

TEST_F(PackageArchive, the_datev_batch_and_its_manifest_member_come_only_with_datev_settings) {
  records::AccountingProfile profile = workspace::default_accounting_profile();
  // Stored over the fixture's profile, this gives the first package its DATEV settings.
  profile.accountLength = 4;
  store_profile(ws.storage(), profile);
  const fs::path with_datev = out.path() / "mit.zip";
  ASSERT_TRUE(write_accounting_export(ws.storage(), with_datev, "2025", nullptr));
  const auto manifest = records::parse_json(unzip_entry(with_datev, "manifest.json")).value();
  ASSERT_NE(manifest.find("datev"), nullptr);
  EXPECT_EQ(manifest.find("datev")->find("formatVersion")->as_unsigned(), 13u);
  EXPECT_FALSE(unzip_entry(with_datev, "datev/EXTF_Buchungsstapel_2025.csv").empty());

  profile.datev = false;
  store_profile(ws.storage(), profile);
  const fs::path without = out.path() / "ohne.zip";
  // Besides the switched-off DATEV setting this export covers a quarter. The year package in the
  // test above has an elster member, this one must have none.
  ASSERT_TRUE(write_accounting_export(ws.storage(), without, "2025-Q1", nullptr));
  const auto plain = records::parse_json(unzip_entry(without, "manifest.json")).value();
  EXPECT_EQ(plain.find("datev"), nullptr);
  EXPECT_EQ(plain.find("elster"), nullptr);
  EXPECT_EQ(plain.find("period")->find("kind")->as_string(), "quarter");
}

TEST_F(PackageArchive, an_original_changed_after_the_review_fails_the_package) {
  // The guard stays alive to the end of the test, because the review runs on its connection.
  auto guard = ws.storage().lock_workspace_connection().value();
  auto review = accounting::review_accounting_period(guard.connection(), ws.root(), "2025", accounting::DatevChecks::run);
  ASSERT_TRUE(review) << review.error();
  ASSERT_EQ(review->packageOriginals.size(), 1u);
  // One appended byte makes the file longer than the review recorded, so the stream refuses it at
  // its end.
  std::ofstream(review->packageOriginals[0].path, std::ios::binary | std::ios::app) << "x";
  const fs::path file = out.path() / "p.zip";
  // The list of generated files is empty, leaving only the original and the manifest to pack.
  const Status written = write_accounting_package({}, *review, nullptr, file);
  ASSERT_FALSE(written);
  // Expects the text that names the receipt, which shows that close() prefers the stream's failure
  // to libzip's general read error.
  EXPECT_EQ(written.error(), i18n::translate("core-accounting.originalChangedDuringExport", {{"receipt", receipt_id}}));
}

TEST_F(PackageArchive, the_command_saves_where_the_dialog_points_records_it_and_answers_null_when_cancelled) {
  app::Application app;
  register_commands(app.commands());
  app.states().put(ws.shared());
  // With no save target set, the file access answers like a cancelled dialog, so the first call
  // must yield null.
  auto access = std::make_shared<app::FileAccess>();
  app.states().put(access);
  const std::string args = R"({"fileName":"moraven-buchhaltung-2025.zip","period":"2025"})";
  const auto cancelled = app::invoke_command(app, "export_accounting_package", args);
  ASSERT_TRUE(cancelled.ok()) << cancelled.text();
  EXPECT_EQ(cancelled.text(), "null");
  const fs::path target = out.path() / "moraven-buchhaltung-2025.zip";
  // Takes the place of the user's choice in the dialog for the calls that follow.
  access->set_save_target(target);
  const auto saved = app::invoke_command(app, "export_accounting_package", args);
  ASSERT_TRUE(saved.ok()) << saved.text();
  const auto reply = records::parse_json(saved.text()).value();
  EXPECT_EQ(reply.find("location")->as_string(), target.string());
  EXPECT_FALSE(reply.find("shared")->as_bool());
  // One row after two calls: the cancelled one recorded nothing.
  EXPECT_EQ(reply.find("review")->find("history")->as_array().size(), 1u);
  EXPECT_TRUE(fs::exists(target));
  // A target inside the workspace is refused before anything is written, and the message reaches
  // the caller unchanged.
  access->set_save_target(ws.root() / "originals" / "p.zip");
  const auto refused = app::invoke_command(app, "export_accounting_package", args);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.text(), i18n::translate("core-storage.exportIntoWorkspace", {{"backups", "Sicherungen"}}));
  app.shutdown();
}

}  // namespace
}  // namespace moraven::exports

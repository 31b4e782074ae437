/*
 * Tests loading, checking, storing and changing workspace settings, for the most part against a
 * temporary workspace with a real database connection. The tests take the connection lock first,
 * pass its connection to the settings functions, and then read rows or files back to see what was
 * really stored. A change goes through update_workspace_settings, which merges the patch with the
 * stored settings, runs the installed steps and checks, and stores the result or nothing. Those
 * steps and checks stay installed after a call, so the tests that set them replace them with empty
 * ones at their end. The base64 helpers build inputs exactly at and one byte over the size limits.
 */
#include "workspace/settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <span>

#include "app/payload_bytes.hpp"
#include "database/settings.hpp"
#include "storage/files.hpp"
#include "storage/invoice_objects.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::workspace {
namespace {

// Encodes a run of equal bytes as standard padded base64, so a test can choose the exact decoded
// size. Three bytes become four characters: with the default fill, "aaa" gives "YWFh", and 30
// bytes give that group ten times.
std::string base64_of(std::size_t bytes, char fill = 'a') {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string data(bytes, fill);
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size rather than i < size - 2, because the size is unsigned and the
  // subtraction would wrap for inputs shorter than two bytes.
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                       static_cast<unsigned char>(data[i + 2]);
    for (int k = 3; k >= 0; --k) out += kAlphabet[(v >> (6 * k)) & 63];
  }
  // One byte left over gives two characters and "==", two bytes give three characters and "=", and
  // a multiple of three needs no padding. For 524288 bytes the loop covers 524286, so two remain
  // and the text ends in one "=".
  if (i + 1 == data.size()) {
    const unsigned v = static_cast<unsigned char>(data[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == data.size()) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Builds a profile with a single key. The invoice profile is a free JSON value, so the checks can
// be given just the field under test without filling in the rest.
records::Value profile_with(const std::string& key, records::Value value) {
  records::Object object;
  object.set(key, std::move(value));
  return records::Value(std::move(object));
}

// With no rows stored, loading must succeed and fall back to defaults instead of reporting missing
// settings. The storage root is expected to be the path passed to the load.
TEST(WorkspaceSettings, an_empty_settings_table_loads_the_defaults) {
  testing::TempWorkspace workspace;
  // The guard is declared after the workspace, so it is destroyed first and the lock is released
  // before the workspace goes away.
  auto connection = workspace.storage().lock_workspace_connection();
  auto settings = load_workspace_state(connection->connection(), workspace.root());
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(settings->theme, "system");
  EXPECT_EQ(settings->hierarchy, "year-month-category");
  EXPECT_EQ(settings->defaultCurrency, "EUR");
  EXPECT_EQ(settings->trashRetentionDays, 30);
  EXPECT_EQ(settings->storageRoot, workspace.root().string());
  EXPECT_EQ(settings->storageKind, "documents");
  EXPECT_FALSE(settings->invoiceProfile);
  EXPECT_EQ(settings->accountingProfile, default_accounting_profile());
  EXPECT_TRUE(settings->unusedModules.empty());
}

// Parsing and range checking are separate: 0 and 65535 parse here, although validation accepts
// only 1 to 3650 days. A leading plus and leading zeros are allowed, while a sign without digits,
// a trailing space or a number beyond 16 bits, such as 70000, fails. Each failure gives the same
// message.
TEST(WorkspaceSettings, trash_retention_reads_plain_digits_only) {
  const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
      {"+7", 7}, {"007", 7}, {"0", 0}, {"65535", 65535}, {"", std::nullopt}, {"+", std::nullopt},
      {"-1", std::nullopt}, {"7 ", std::nullopt}, {"70000", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parse_trash_retention(text);
    if (expected) {
      ASSERT_TRUE(parsed) << text;
      EXPECT_EQ(*parsed, *expected);
    } else {
      ASSERT_FALSE(parsed) << text;
      EXPECT_EQ(parsed.error(), i18n::translate("core-storage.trashRetentionDamaged"));
    }
  }
}

// Each case spoils one field of otherwise valid defaults, so the message can only come from that
// field. The currency cases cover lower case, too short and too long; the retention cases lie just
// outside the limits of 1 and 3650, which are themselves accepted below.
TEST(WorkspaceSettings, validation_refuses_each_bad_value_with_its_message) {
  struct Case {
    std::function<void(WorkspaceSettings&)> change;
    std::string key;
  };
  const std::vector<Case> cases = {
      {[](auto& s) { s.theme = "blue"; }, "core-storage.themeInvalid"},
      {[](auto& s) { s.hierarchy = "month"; }, "core-storage.hierarchyInvalid"},
      {[](auto& s) { s.defaultCurrency = "eur"; }, "core-storage.currencyInvalid"},
      {[](auto& s) { s.defaultCurrency = "EU"; }, "core-storage.currencyInvalid"},
      {[](auto& s) { s.defaultCurrency = "EURO"; }, "core-storage.currencyInvalid"},
      {[](auto& s) { s.trashRetentionDays = 0; }, "core-storage.trashRetentionRange"},
      {[](auto& s) { s.trashRetentionDays = 3651; }, "core-storage.trashRetentionRange"},
      {[](auto& s) { s.storageRoot = "   "; }, "core-storage.filingFolderMissing"},
  };
  for (const auto& c : cases) {
    // Fresh defaults for each case keep the bad value of one case from deciding the result of the
    // next.
    WorkspaceSettings settings = default_workspace_settings("/w");
    c.change(settings);
    auto checked = validate_workspace_state(settings);
    ASSERT_FALSE(checked) << c.key;
    EXPECT_EQ(checked.error(), i18n::translate(c.key));
  }
  WorkspaceSettings edges = default_workspace_settings("/w");
  edges.trashRetentionDays = 1;
  EXPECT_TRUE(validate_workspace_state(edges));
  edges.trashRetentionDays = 3650;
  EXPECT_TRUE(validate_workspace_state(edges));
}

// Absence is stored as a missing row, not as an empty object or null. Values are written first,
// because clearing them on a fresh table would pass even if the store never deleted anything.
TEST(WorkspaceSettings, empty_marks_and_no_profile_delete_their_keys) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_workspace_connection();
  auto& connection = guard->connection();
  WorkspaceSettings settings = default_workspace_settings(workspace.root());
  settings.unusedModules = {{"bank", true}};
  settings.invoiceProfile = profile_with("name", records::Value("Anna"));
  ASSERT_TRUE(store_workspace_settings(connection, settings));
  EXPECT_EQ(*database::read_setting(connection, "unused_modules"), R"({"bank":true})");
  EXPECT_EQ(*database::read_setting(connection, "invoice_profile"), R"({"name":"Anna"})");
  settings.unusedModules.clear();
  settings.invoiceProfile.reset();
  ASSERT_TRUE(store_workspace_settings(connection, settings));
  // The star unwraps the result of the read; the nullopt inside it means that the row does not
  // exist, which differs from a failed read.
  EXPECT_EQ(*database::read_setting(connection, "unused_modules"), std::nullopt);
  EXPECT_EQ(*database::read_setting(connection, "invoice_profile"), std::nullopt);
  // The accounting profile has no absent state in WorkspaceSettings, so it is written even when it
  // equals the defaults.
  EXPECT_EQ(*database::read_setting(connection, "accounting_profile"), records::write_json(default_accounting_profile()));
}

// A damaged row must stop the load rather than be replaced by a default, which a later store could
// write over the user's data. The cases include text that is valid JSON but has the wrong shape:
// an empty accounting profile, a mark that is a number instead of a boolean, and marks given as an
// array.
TEST(WorkspaceSettings, damaged_stored_values_fail_every_load_and_stay) {
  struct Case {
    const char* key;
    const char* value;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"invoice_profile", "{", "core-storage.invoiceProfileDamaged"},
      {"accounting_profile", "{}", "core-storage.accountingProfileDamaged"},
      {"unused_modules", R"({"a":1})", "core-storage.moduleMarksDamaged"},
      {"cancelled_recurring_costs", "[]", "core-storage.recurringMarksDamaged"},
  };
  for (const auto& c : cases) {
    // A new workspace for each case, since a damaged row left from the previous one would also
    // fail the load and hide which key was at fault.
    testing::TempWorkspace workspace;
    auto guard = workspace.storage().lock_workspace_connection();
    ASSERT_TRUE(database::write_setting(guard->connection(), c.key, c.value));
    auto loaded = load_workspace_state(guard->connection(), workspace.root());
    ASSERT_FALSE(loaded) << c.key;
    EXPECT_EQ(loaded.error(), i18n::translate(c.message));
    // The failed load must leave the stored text exactly as it was, so that it can still be
    // recovered.
    EXPECT_EQ(*database::read_setting(guard->connection(), c.key), c.value);
  }
}

// The two kinds of absence differ in the written form: an unset profile appears as null, while an
// empty mark set has no key at all. On reading, the member initialisers of WorkspaceState do not
// stand in for a missing field, so leaving out trashRetentionDays is an error that names it.
TEST(WorkspaceSettings, the_state_form_leaves_out_empty_marks_and_needs_its_three_first_fields) {
  WorkspaceState state;
  EXPECT_EQ(records::write_json(state),
            R"({"hierarchy":"year-month-category","defaultCurrency":"EUR","trashRetentionDays":30,)"
            R"("invoiceProfile":null,"accountingProfile":null})");
  auto missing = records::read_json<WorkspaceState>(R"({"hierarchy":"x","defaultCurrency":"EUR"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("trashRetentionDays"), std::string::npos);
}

TEST(InvoiceProfileChecks, the_logo_may_be_at_most_512_kib_of_valid_base64) {
  auto logo = [](const std::string& url) { return profile_with("logoDataUrl", records::Value(url)); };
  // 524288 and 524289 bytes both encode to 699052 characters and differ only in padding. The limit
  // therefore has to be judged by the decoded size; the length of the text alone cannot tell the
  // two apart.
  EXPECT_TRUE(check_invoice_logo(logo("data:image/png;base64," + base64_of(524288))));
  EXPECT_EQ(check_invoice_logo(logo("data:image/png;base64," + base64_of(524289))).error(),
            i18n::translate("core-storage.invoiceLogoTooLarge"));
  // The dollar sign is outside the base64 alphabet. The next case has good base64 but lacks the
  // "data:" prefix, and both count as damaged.
  EXPECT_EQ(check_invoice_logo(logo("data:image/png;base64,ab$d")).error(),
            i18n::translate("core-storage.invoiceLogoDamaged"));
  EXPECT_EQ(check_invoice_logo(logo("image/png;base64,abcd")).error(),
            i18n::translate("core-storage.invoiceLogoDamaged"));
  // A null logo means that there is none, so it passes.
  EXPECT_TRUE(check_invoice_logo(profile_with("logoDataUrl", records::Value())));
}

TEST(InvoiceProfileChecks, a_legal_pdf_must_be_a_pdf_of_at_most_400_kib) {
  auto legal = [](const std::string& bytes_base64) {
    records::Object document;
    document.set("pdfDataUrl", records::Value("data:application/pdf;base64," + bytes_base64));
    return profile_with("legalTerms", records::Value(std::move(document)));
  };
  // "%PDF-" followed by filler, as base64: "JVBERi0" encodes the prefix.
  auto pdf_of = [](std::size_t size) {
    // The size counts the five prefix bytes, so it must be at least 5; a smaller value would wrap
    // in the unsigned subtraction.
    std::string bytes = "%PDF-" + std::string(size - 5, 'x');
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
      const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                         (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
      for (int k = 3; k >= 0; --k) out += kAlphabet[(v >> (6 * k)) & 63];
    }
    // Here 409600 bytes leave one over and 409601 leave two, so both sides of the limit go through
    // this branch and again have encoded texts of equal length.
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
      unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
      if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
      out += kAlphabet[(v >> 18) & 63];
      out += kAlphabet[(v >> 12) & 63];
      out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
      out += '=';
    }
    return out;
  };
  EXPECT_TRUE(check_legal_pdfs(legal(pdf_of(409600))));
  EXPECT_FALSE(check_legal_pdfs(legal(pdf_of(409601))));
  // Small enough and declared as a PDF, but the decoded bytes are all "a". The content must begin
  // like a PDF; the declared type is not enough.
  EXPECT_FALSE(check_legal_pdfs(legal(base64_of(30))));
}

// Shows the three-way merge of stored, sent and base profiles. The sent advisor number equals the
// base, so the user did not touch it and the stored "4711" stays; the sent client number differs
// from the base, so "12345" is taken.
TEST(UpdateSettings, a_change_made_elsewhere_survives_unless_the_user_changed_the_same_field) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_workspace_connection();
  auto& connection = guard->connection();
  const records::AccountingProfile loaded = default_accounting_profile();
  // Another device changed the advisor number after the interface loaded the profile.
  WorkspaceSettings stored = default_workspace_settings(workspace.root());
  stored.accountingProfile.advisorNumber = "4711";
  ASSERT_TRUE(store_workspace_settings(connection, stored));
  // The user changed only the client number.
  AppSettingsPatch patch;
  patch.storageRoot = workspace.root().string();
  patch.accountingProfile = loaded;
  patch.accountingProfile->clientNumber = "12345";
  // Without the base, the old advisor number in the sent profile could not be told from a
  // deliberate change back to it.
  patch.accountingProfileBase = loaded;
  ASSERT_TRUE(update_workspace_settings(connection, workspace.root(), patch));
  const auto after = *load_accounting_profile(connection);
  EXPECT_EQ(after.advisorNumber, "4711");
  EXPECT_EQ(after.clientNumber, "12345");
}

// Follows three updates through the installed steps: one refused for its IBAN, one that changes
// the hierarchy, and the same one again. The log is cleared between them so that each expectation
// covers one update.
TEST(UpdateSettings, the_installed_steps_run_in_order_and_only_for_what_changed) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_workspace_connection();
  std::vector<std::string> ran;
  SettingsChangeSteps steps;
  steps.iban_valid = [&](std::string_view iban) {
    ran.push_back("iban");
    return iban == "DE89370400440532013000";
  };
  steps.record_change = [&](database::Connection&, const auto&, const auto&) -> Status {
    ran.push_back("event");
    return {};
  };
  steps.refile = [&](database::Connection&, const auto&) -> Result<std::vector<database::FileMove>> {
    ran.push_back("refile");
    return std::vector<database::FileMove>{};
  };
  set_settings_change_steps(steps);
  AppSettingsPatch patch;
  patch.storageRoot = workspace.root().string();
  patch.invoiceProfile = profile_with("iban", records::Value("DE00 bad"));
  auto refused = update_workspace_settings(guard->connection(), workspace.root(), patch);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), i18n::translate("core-storage.invoiceIbanInvalid"));
  ran.clear();
  // A blank IBAN counts as none given, so "iban" is missing from the expected log and the update
  // passes, although the step would refuse this text.
  patch.invoiceProfile = profile_with("iban", records::Value("  "));
  patch.hierarchy = "category-year";
  ASSERT_TRUE(update_workspace_settings(guard->connection(), workspace.root(), patch));
  EXPECT_EQ(ran, (std::vector<std::string>{"event", "refile"}));
  ran.clear();
  // The same patch again: the hierarchy now equals the stored one, so nothing is filed anew, but
  // the event step still runs.
  ASSERT_TRUE(update_workspace_settings(guard->connection(), workspace.root(), patch));
  EXPECT_EQ(ran, (std::vector<std::string>{"event"}));
  // The steps capture this test's local variables by reference, so they must not stay installed
  // for later tests.
  set_settings_change_steps({});
}

// Fixes the order in which the accounting checks run, since the first refusal decides the message
// the user sees.
TEST(UpdateSettings, the_accounting_checks_run_in_their_order_and_the_first_refusal_stores_nothing) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_workspace_connection();
  std::vector<std::string> ran;
  std::string refusing;
  // One body for all the checks: it logs its name and refuses only when that name is in the
  // variable refusing. As this is captured by reference, the loop below can change which check
  // refuses without installing them again. While it is empty, all pass.
  auto step = [&](std::string name) -> Status {
    ran.push_back(name);
    if (name == refusing) return fail(name + " refused");
    return {};
  };
  AccountingProfileChecks checks;
  checks.validate = [&](const records::AccountingProfile&) { return step("validate"); };
  checks.contracts = [&](const records::AccountingProfile&) { return step("contracts"); };
  checks.fiscal_year_moves = [&](const auto&, const auto&) { return step("moves"); };
  checks.changed_inputs = [&](const auto&, const auto&) { return step("changed"); };
  set_accounting_profile_checks(checks);
  AppSettingsPatch patch;
  patch.storageRoot = workspace.root().string();
  patch.accountingProfile = default_accounting_profile();
  patch.accountingProfile->clientNumber = "12345";
  ASSERT_TRUE(update_workspace_settings(guard->connection(), workspace.root(), patch));
  EXPECT_EQ(ran, (std::vector<std::string>{"contracts", "moves", "validate", "changed"}));
  // Without a profile in the change, the contracts and the changed inputs are not looked at.
  ran.clear();
  AppSettingsPatch theme_only;
  theme_only.storageRoot = workspace.root().string();
  theme_only.theme = "dark";
  ASSERT_TRUE(update_workspace_settings(guard->connection(), workspace.root(), theme_only));
  // These two run even for a change of theme, as they look at the merged settings rather than at
  // what was sent.
  EXPECT_EQ(ran, (std::vector<std::string>{"moves", "validate"}));
  for (const char* name : {"contracts", "moves", "validate", "changed"}) {
    refusing = name;
    patch.accountingProfile->clientNumber = "999";
    auto refused = update_workspace_settings(guard->connection(), workspace.root(), patch);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::string(name) + " refused");
    // Even "changed", which runs last, must leave the stored client number at "12345" and not the
    // "999" of the refused patch. The text of the check reaches the caller unaltered.
    EXPECT_EQ(load_accounting_profile(guard->connection())->clientNumber, "12345");
  }
  set_accounting_profile_checks({});
}

// The patch pairs a valid theme with a bad currency, so a partial store would show up as a theme
// row.
TEST(UpdateSettings, a_refused_change_stores_nothing) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_workspace_connection();
  AppSettingsPatch patch;
  patch.storageRoot = workspace.root().string();
  patch.theme = "dark";
  patch.defaultCurrency = "euro";
  auto updated = update_workspace_settings(guard->connection(), workspace.root(), patch);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error(), i18n::translate("core-storage.currencyInvalid"));
  EXPECT_EQ(*database::read_setting(guard->connection(), "theme"), std::nullopt);
  // The refusal must also end the transaction; one left open would affect the next use of this
  // connection.
  EXPECT_FALSE(guard->connection().in_transaction());
}

TEST(ProfileFiles, only_content_names_are_joined_to_the_sync_folder) {
  testing::TempWorkspace workspace;
  const std::string good = std::string(64, 'a') + ".png";
  const std::vector<std::pair<std::string, std::string>> files = {
      {good, "logo"}, {"../../escape.png", "x"}, {std::string(64, 'b') + ".pdf", "unreferenced"}};
  // Names that are not content names are skipped without an error, so the call succeeds and the
  // valid file is still written.
  ASSERT_TRUE(write_missing_files(workspace.root(), files, {good, "../../escape.png"}));
  EXPECT_TRUE(std::filesystem::exists(workspace.root() / "originals" / "sync" / good));
  // This name is well formed, but it is not in the referenced list, so its file is not written.
  EXPECT_FALSE(std::filesystem::exists(workspace.root() / "originals" / "sync" / (std::string(64, 'b') + ".pdf")));
  EXPECT_FALSE(std::filesystem::exists(workspace.root().parent_path().parent_path() / "escape.png"));
  EXPECT_EQ(profile_file_path(workspace.root(), "../x.png"), std::nullopt);
  // The 64 hex digits are not enough; the extension must be a known one too.
  EXPECT_EQ(profile_file_path(workspace.root(), std::string(64, 'a') + ".exe"), std::nullopt);
  // An existing file is left as it is.
  ASSERT_TRUE(write_missing_files(workspace.root(), {{good, "other"}}, {good}));
  std::ifstream in(workspace.root() / "originals" / "sync" / good);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first content remains because the name already exists. In real use the name is the hash of
  // the content, so an existing file needs no second write; the writer does not compare the two,
  // as this made-up name shows.
  EXPECT_EQ(content, "logo");
}

// Follows inline data from a sent profile to files: each data URL is replaced by a name made of
// the SHA-256 of its decoded bytes and an extension, and the bytes go to the sync folder.
TEST(UpdateSettings, the_profile_logo_and_legal_pdfs_are_stored_as_files_the_profile_names) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_workspace_connection();
  auto& connection = guard->connection();
  // These eight bytes are the PNG signature, by which the content is recognised as the declared
  // type; the letters after it only make the content distinct.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "px";
  const std::string pdf = "%PDF-1.7 terms";
  auto url = [](std::string_view mime, const std::string& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return "data:" + std::string(mime) + ";base64," + app::encode_base64(std::span(data, bytes.size()));
  };
  records::Object terms;
  terms.set("pdfDataUrl", url("application/pdf", pdf));
  terms.set("title", "AGB");
  records::Object profile;
  profile.set("name", "Firma");
  profile.set("logoDataUrl", url("image/png", png));
  profile.set("legalTerms", records::Value(std::move(terms)));
  AppSettingsPatch patch;
  patch.storageRoot = workspace.root().string();
  patch.invoiceProfile = records::Value(std::move(profile));
  ASSERT_TRUE(update_workspace_settings(connection, workspace.root(), patch));

  const std::string logo_name = storage::sha256_hex(png) + ".png";
  const std::string pdf_name = storage::sha256_hex(pdf) + ".pdf";
  const auto stored = load_workspace_state(connection, workspace.root()).value().invoiceProfile.value();
  // The inline key must be gone, not merely joined by logoFile. Other fields of the same object,
  // such as the title, are kept.
  EXPECT_EQ(stored.find("logoDataUrl"), nullptr);
  EXPECT_EQ(stored.find("logoFile")->as_string(), logo_name);
  EXPECT_EQ(stored.find("legalTerms")->find("pdfFile")->as_string(), pdf_name);
  EXPECT_EQ(stored.find("legalTerms")->find("title")->as_string(), "AGB");
  const auto sync = workspace.root() / "originals" / "sync";
  EXPECT_TRUE(std::filesystem::exists(sync / logo_name));
  EXPECT_TRUE(std::filesystem::exists(sync / pdf_name));

  // A data URL whose content is not of its declared type stays inline and gives no file.
  records::Value odd = profile_with("logoDataUrl", records::Value(url("image/png", "no png")));
  // The function changes the profile it is given and returns the files to write, so both sides are
  // checked: no file, and the inline key still in place.
  EXPECT_TRUE(storage::externalize_invoice_objects(odd).empty());
  EXPECT_NE(odd.find("logoDataUrl"), nullptr);

  // A profile stored with inline data is converted at the next change.
  records::Object inline_profile;
  const std::string other = std::string("\x89PNG\r\n\x1a\n", 8) + "older";
  inline_profile.set("logoDataUrl", url("image/png", other));
  WorkspaceSettings settings = load_workspace_state(connection, workspace.root()).value();
  settings.invoiceProfile = records::Value(std::move(inline_profile));
  // Storing directly bypasses the conversion done by an update, which leaves a profile with inline
  // data in the table. The different content gives a different hash, so the file found at the end
  // cannot be the one from the first part.
  ASSERT_TRUE(store_workspace_settings(connection, settings));
  AppSettingsPatch theme;
  theme.storageRoot = workspace.root().string();
  theme.theme = "dark";
  ASSERT_TRUE(update_workspace_settings(connection, workspace.root(), theme));
  const auto converted = load_workspace_state(connection, workspace.root()).value().invoiceProfile.value();
  EXPECT_EQ(converted.find("logoFile")->as_string(), storage::sha256_hex(other) + ".png");
  EXPECT_TRUE(std::filesystem::exists(sync / (storage::sha256_hex(other) + ".png")));
}

}  // namespace
}  // namespace moraven::workspace

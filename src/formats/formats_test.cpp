/*
 * Pins the version ranges, the error texts and the exact compatibility file. Expected messages are
 * built through `i18n::translate` with the same keys, so the tests hold whatever wording the
 * translation has. The vault cases name their bytes by their own hash first, which lets them reach
 * the checks behind the name test. A change to a current version in the table has to be followed
 * here, since ranges and policy JSON are written out as literals.
 */
#include "formats/formats.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::formats {
namespace {

// The closing line feed matters: with it, `starts_with` proves that the JSON ends there and has no
// further members.
std::string marker_of(std::string_view json) { return fmt::format("{}{}\n", update_required_marker, json); }

// The range is 26 to 39, so 25 and 40 are the nearest versions outside it, and each side has its
// own error.
TEST(FormatVersions, receipt_events_read_both_ends_and_refuse_outside) {
  EXPECT_TRUE(check_format_version(FormatComponent::receiptEvents, 26));
  EXPECT_TRUE(check_format_version(FormatComponent::receiptEvents, 39));
  auto old = check_format_version(FormatComponent::receiptEvents, 25);
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error(), i18n::translate("core-storage.earlierFormat", {{"version", 25}}));
  auto newer = check_format_version(FormatComponent::receiptEvents, 40);
  ASSERT_FALSE(newer);
  EXPECT_TRUE(newer.error().starts_with(marker_of(R"({"component":"receiptEvents","requiredVersion":40})")));
  EXPECT_TRUE(newer.error().ends_with(i18n::translate("core-storage.incompatibleFormat", {{"version", 40}})));
}

TEST(FormatVersions, the_update_required_error_reads_back) {
  RequiredUpdate update{FormatComponent::workspaceEvents, 42};
  EXPECT_EQ(parse_update_required(update_required_error(update)), update);
}

// The rows are a marker that is not at the start, JSON without its closing brace, text that is no
// JSON, an unknown component name and an empty text.
TEST(FormatVersions, only_a_leading_marker_with_valid_json_is_recognised) {
  // 47 is the current database version; the error builder does not test the range, so it can be
  // used here all the same.
  auto error = update_required_error({FormatComponent::database, 47});
  const std::string cases[] = {
      "Fehler: " + error,
      std::string(update_required_marker) + "{\"component\":\"database\"\n",
      std::string(update_required_marker) + "not json\n",
      std::string(update_required_marker) + "{\"component\":\"nothing\",\"requiredVersion\":1}\n",
      "",
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_update_required(text)) << text;
}

TEST(FormatVersions, an_accepted_event_is_stamped_with_the_current_version) {
  auto event = records::parse_json(R"({"formatVersion":30,"kind":"x"})").value();
  // 30 lies within 22 to 41, so the stamp becomes 41 while the other member and the order stay.
  ASSERT_TRUE(accept_event_format(FormatComponent::workspaceEvents, 30, event));
  EXPECT_EQ(records::write_value(event), R"({"formatVersion":41,"kind":"x"})");

  auto newer = records::parse_json(R"({"formatVersion":42,"kind":"x"})").value();
  // Copied before the call, to prove that the refusal changes nothing in the event.
  auto before = newer;
  auto refused = accept_event_format(FormatComponent::workspaceEvents, 42, newer);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(parse_update_required(refused.error()));
  EXPECT_EQ(newer, before);
}

TEST(VaultCompatibility, the_programs_own_file_passes_and_names_its_content) {
  auto file = compatibility_policy_json();
  // Compared byte for byte, because member order and spacing enter the hash and so the file name.
  EXPECT_EQ(file.bytes,
            R"({"formatVersion":5,"vault":1,"receiptEvents":39,"workspaceEvents":41,"masterEvents":10,)"
            R"("paymentEvents":11,"filingEvents":5,"bankEvents":3,"taxEvents":2})");
  EXPECT_TRUE(file.name.starts_with("compatibility/"));
  // "compatibility/" has 14 characters, the hash 64 and ".json" 5.
  EXPECT_EQ(file.name.size(), 14 + 64 + 5);
  EXPECT_TRUE(check_vault_compatibility(file.name, file.bytes));
  // The name has the right shape but is not the hash of these bytes, so the content is refused
  // although it is valid.
  auto renamed = check_vault_compatibility("compatibility/" + std::string(64, '0') + ".json", file.bytes);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), i18n::translate("core-storage.invalidCompatibilityFile"));
}

// Gives the bytes their matching name, so a failure comes from the content and not from the hash.
Status check_under_its_name(const std::string& bytes) {
  return check_vault_compatibility(compatibility_file_name(bytes), bytes);
}

TEST(VaultCompatibility, files_of_other_writers_are_checked_member_by_member) {
  // Holds the required members apart from `formatVersion`, each at its current version, so a row
  // built on it differs in one respect.
  const std::string base =
      R"("vault":1,"receiptEvents":39,"workspaceEvents":41,"masterEvents":10,"paymentEvents":11)";
  struct Case {
    std::string bytes;
    std::optional<std::string> required;  // the marker's JSON, when the file needs a newer program
    std::string_view key;                 // otherwise the message key, or empty for a pass
  };
  // Missing later members pass, as `taxEvents` does in the fourth row. A missing `formatVersion`
  // gives the version message, but another missing required member gives the file message, because
  // it fails only in the strict reading.
  const Case cases[] = {
      {R"({"formatVersion":6,)" + base + "}", R"({"component":"compatibility","requiredVersion":6})", ""},
      {R"({"formatVersion":5,"vault":1,"receiptEvents":40,"workspaceEvents":41,"masterEvents":10,"paymentEvents":11})",
       R"({"component":"receiptEvents","requiredVersion":40})", ""},
      {R"({"formatVersion":5,"vault":0,"receiptEvents":39,"workspaceEvents":41,"masterEvents":10,"paymentEvents":11})",
       std::nullopt, "core-storage.invalidCompatibilityVersion"},
      {R"({"formatVersion":5,)" + base + R"(,"filingEvents":5,"bankEvents":3})", std::nullopt, ""},
      {R"({"formatVersion":5,)" + base + R"(,"taxEvents":3})",
       R"({"component":"taxEvents","requiredVersion":3})", ""},
      {R"({"formatVersion":5.0,)" + base + "}", std::nullopt, "core-storage.invalidCompatibilityVersion"},
      {R"({"formatVersion":-1,)" + base + "}", std::nullopt, "core-storage.invalidCompatibilityVersion"},
      {R"({"vault":1})", std::nullopt, "core-storage.invalidCompatibilityVersion"},
      {R"({"formatVersion":5,)" + base + R"(,"extra":1})", std::nullopt,
       "core-storage.invalidCompatibilityFile"},
      {R"({"formatVersion":5,"vault":1})", std::nullopt, "core-storage.invalidCompatibilityFile"},
      {"not json", std::nullopt, "core-storage.invalidCompatibilityFile"},
  };
  for (const auto& c : cases) {
    auto checked = check_under_its_name(c.bytes);
    // `required` is tested first: the rows that set it also leave `key` empty, which would
    // otherwise mean a pass.
    if (c.required) {
      ASSERT_FALSE(checked) << c.bytes;
      EXPECT_TRUE(checked.error().starts_with(marker_of(*c.required))) << checked.error();
    } else if (c.key.empty()) {
      EXPECT_TRUE(checked) << c.bytes << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.bytes;
      EXPECT_EQ(checked.error(), i18n::translate(c.key)) << c.bytes;
    }
  }
}

TEST(FormatVersions, the_table_holds_the_supported_ranges) {
  EXPECT_EQ(format_range(FormatComponent::database).oldest, 39u);
  EXPECT_EQ(format_range(FormatComponent::database).current, 47u);
  EXPECT_EQ(format_range(FormatComponent::compatibility).oldest, 2u);
  // The JSON spelling of a component is part of the update-required line, so renaming a code would
  // change what can be read back.
  EXPECT_EQ(records::write_json(FormatComponent::vaultIdentity), R"("vaultIdentity")");
}

}  // namespace
}  // namespace moraven::formats

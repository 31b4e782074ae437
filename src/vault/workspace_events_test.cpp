/*
 * Checks how settings differences become key paths, which events and profiles are refused, and how
 * the check of stored events treats formats and missing identities. The early tests work on JSON
 * values alone; one feeds a hand-written event through verify_vault_entries, another runs two
 * devices against a shared folder, and the last three call check_workspace_formats on a temporary
 * workspace. Accounting checks are installed through a free function and belong to no test object,
 * so the test that sets them puts empty ones back.
 */
#include "vault/workspace_events.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "testing/two_devices.hpp"
#include "vault/folder_vault.hpp"
#include "vault/reading.hpp"
#include "vault/test_support.hpp"

namespace moraven::vault {
namespace {

using records::Value;
using Paths = std::vector<std::vector<std::string>>;

// Uses EXPECT because gtest's fatal assertions need a function returning void. Malformed JSON is
// recorded as a failure with the parser's message, and the caller still gets a value back.
Value parse(std::string_view text) {
  Value value;
  std::string error;
  EXPECT_TRUE(records::parse_json_to(text, value, error)) << error;
  return value;
}

TEST(WorkspaceEvents, changed_paths_look_inside_profiles_and_keep_groups_together) {
  EXPECT_EQ(changed_settings_paths(parse(R"({"hierarchy":"a","defaultCurrency":"EUR"})"),
                                   parse(R"({"hierarchy":"b","defaultCurrency":"EUR"})")),
            (Paths{{"hierarchy"}}));
  // Only iban differs, DE1 against DE2, yet bankName and bic are expected too although neither
  // object holds them: one changed bank field brings in the whole group.
  EXPECT_EQ(changed_settings_paths(parse(R"({"invoiceProfile":{"iban":"DE1","name":"x"}})"),
                                   parse(R"({"invoiceProfile":{"iban":"DE2","name":"x"}})")),
            (Paths{{"invoiceProfile", "bankName"}, {"invoiceProfile", "bic"}, {"invoiceProfile", "iban"}}));
  // Tax keys are compared one level deeper, so the path has three parts and names b alone; the
  // unchanged a stays out.
  EXPECT_EQ(changed_settings_paths(parse(R"({"accountingProfile":{"taxKeys":{"a":1,"b":2}}})"),
                                   parse(R"({"accountingProfile":{"taxKeys":{"a":1,"b":3}}})")),
            (Paths{{"accountingProfile", "taxKeys", "b"}}));
  EXPECT_EQ(changed_settings_paths(parse(R"({"x":1})"), parse(R"({"x":1})")), Paths{});
}

TEST(WorkspaceEvents, an_event_profile_is_held_to_the_installed_accounting_rules) {
  workspace::AccountingProfileChecks checks;
  // Refuses nothing but the advisor number "1", so a refusal with the profile error below can be
  // traced to this installed rule.
  checks.validate = [](const records::AccountingProfile& profile) -> Status {
    if (profile.advisorNumber == "1") return fail("advisor number refused");
    return {};
  };
  workspace::set_accounting_profile_checks(checks);
  // Serialises a full WorkspaceState, so the profile is checked inside a complete settings
  // payload.
  auto payload = [](std::string_view advisor) {
    records::AccountingProfile profile;
    profile.advisorNumber = std::string(advisor);
    workspace::WorkspaceState state;
    state.accountingProfile = profile;
    return records::to_value(state);
  };
  EXPECT_TRUE(check_event_accounting_profile(payload("4711")));
  EXPECT_EQ(check_event_accounting_profile(payload("1")).error(),
            i18n::translate("core-storage.vaultAccountingProfileInvalid"));
  EXPECT_TRUE(check_event_accounting_profile(records::to_value(workspace::WorkspaceState{})));
  // The installed rule would let this profile pass, as its advisor number is not "1". The
  // different error text shows that an incomplete profile is turned down as a bad event.
  EXPECT_EQ(check_event_accounting_profile(parse(R"({"accountingProfile":{"profitMethod":"cash"}})")).error(),
            i18n::translate("core-storage.vaultWorkspaceEventInvalid"));
  // Without this reset the stub rule would stay installed for whichever test runs next in the
  // process.
  workspace::set_accounting_profile_checks({});
}

TEST(WorkspaceEvents, an_event_from_another_device_with_settings_this_one_refuses_is_not_taken_over) {
  const std::string id = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";
  const std::string path = "workspace/" + id + ".json";
  // Lays the case's members over default settings, so each case departs from the defaults only
  // where it says so. `changed` is pasted in as raw JSON with its own leading comma; an empty
  // string leaves that member out of the event.
  auto event = [&](std::string_view payload_change, std::string_view changed) {
    records::Object payload = records::to_value(workspace::WorkspaceState{}).as_object();
    Value changes = parse(payload_change);
    for (const auto& member : changes.as_object()) payload.set(member.key, member.value);
    return fmt::format(
        R"({{"formatVersion":41,"eventId":"{}","revision":5,"occurredAt":"2026-01-02T03:04:05+00:00","deviceId":"{}"{},"payload":{}}})",
        id, id, changed, records::write_json(Value(std::move(payload))));
  };
  const std::string refused = i18n::translate(
      "core-storage.vaultFileAffected",
      {{"error", i18n::translate("core-storage.vaultWorkspaceEventInvalid")}, {"file", short_vault_path(path)}});
  struct Case {
    std::string payload, changed;
    bool accepted;
  };
  // The retention values 0 and 3651 sit just outside the range of 1 to 3650. The last two cases
  // keep the default settings and fail on their paths alone: hierarchy has nothing below it, and a
  // tax key path ends at the key.
  for (const Case& c : {Case{R"({"hierarchy":"category-year"})", R"(,"changed":[["hierarchy"]])", true},
                        Case{R"({"trashRetentionDays":0})", "", false},
                        Case{R"({"trashRetentionDays":3651})", "", false},
                        Case{R"({"defaultCurrency":"eur"})", "", false},
                        Case{R"({"hierarchy":"month"})", "", false},
                        Case{"{}", R"(,"changed":[["hierarchy","x"]])", false},
                        Case{"{}", R"(,"changed":[["accountingProfile","taxKeys","a","b"]])", false}}) {
    // A refused event does not fail the verification as a whole; it appears as an entry in
    // `problems`, which is why the result must have a value in each case.
    auto vault = verify_vault_entries({{path, event(c.payload, c.changed)}});
    ASSERT_TRUE(vault.has_value()) << vault.error();
    if (c.accepted) {
      // gtest evaluates the streamed text only when the expectation fails, that is when the list
      // has an entry, so front() is not reached on an empty list.
      EXPECT_TRUE(vault->problems.empty()) << c.payload << c.changed << vault->problems.front().message;
    } else {
      ASSERT_EQ(vault->problems.size(), 1u) << c.payload << c.changed;
      EXPECT_EQ(vault->problems.front().message, refused) << c.payload << c.changed;
    }
  }
}

TEST(WorkspaceEvents, a_settings_change_reaches_the_other_device) {
  testing::TwoDevices devices;
  FolderSyncRequest create{devices.shared().string(), true, true, false, false};
  ASSERT_TRUE(run_folder_vault_sync(devices.a().storage(), nullptr, create, {}).has_value());
  FolderSyncRequest join{devices.shared().string(), false, true, false, false};
  ASSERT_TRUE(run_folder_vault_sync(devices.b().storage(), nullptr, join, {}).has_value());
  {
    // The block ends the connection guard before the same storage is handed to the next sync.
    auto guard = devices.a().storage().lock_connection_for_swap();
    auto settings = workspace::load_workspace_state(guard.connection(), devices.a().root()).value();
    auto next = settings.state();
    next.hierarchy = "category-year";
    ASSERT_TRUE(workspace::save_workspace_state(guard.connection(), next).has_value());
    // Saving and recording are separate calls. The recording compares two states, so the old one
    // must still be at hand, which is why `next` is a copy.
    auto recorded = record_workspace_change(guard.connection(), settings.state(), next);
    ASSERT_TRUE(recorded.has_value()) << recorded.error();
  }
  auto vault = std::filesystem::canonical(devices.shared() / kVaultFolderName);
  FolderSyncRequest again{vault.string(), false, false, false, false};
  // Device a has to sync first to put its event into the shared folder; in the reverse order
  // device b would find nothing new to import.
  ASSERT_TRUE(run_folder_vault_sync(devices.a().storage(), nullptr, again, {}).has_value());
  auto taken = run_folder_vault_sync(devices.b().storage(), nullptr, again, {});
  ASSERT_TRUE(taken.has_value()) << taken.error();
  EXPECT_EQ(taken->importedEvents, 1u);
  auto guard = devices.b().storage().lock_connection_for_swap();
  EXPECT_EQ(workspace::load_workspace_state(guard.connection(), devices.b().root()).value().hierarchy, "category-year");
}

TEST(WorkspaceEvents, stored_events_of_an_unreadable_format_stop_the_opening) {
  struct Case {
    std::int64_t version;
    bool update_required;
  };
  // Both versions stop the check, but only 40 yields an error that parse_update_required
  // recognises; 25 must fail with a different one.
  for (const Case& c : {Case{40, true}, Case{25, false}}) {
    testing::TempWorkspace workspace;
    auto guard = workspace.storage().lock_connection_for_swap();
    ASSERT_TRUE(guard.connection()
                    .run("INSERT INTO sync_events(event_id, receipt_id, revision, occurred_at, device_id, kind, "
                         "format_version, parent_event_ids_json) VALUES('e', 'r', 1, 't', 'd', 'delete', ?1, '[]')",
                         {c.version})
                    .has_value());
    auto checked = check_workspace_formats(guard.connection(), workspace.root());
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(formats::parse_update_required(checked.error()).has_value(), c.update_required) << checked.error();
  }
}

TEST(WorkspaceEvents, a_stored_payment_without_a_format_version_fails_with_the_type_error) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  ASSERT_TRUE(guard.connection()
                  .run("INSERT INTO payment_events(event_id, payload_json) VALUES('p', '{\"eventId\":\"p\"}')")
                  .has_value());
  auto checked = check_workspace_formats(guard.connection(), workspace.root());
  ASSERT_FALSE(checked.has_value());
  // A missing version must not be mistaken for an unsupported one: the error is no update request
  // and does not contain the word Format.
  EXPECT_FALSE(formats::parse_update_required(checked.error()).has_value());
  EXPECT_EQ(checked.error().find("Format"), std::string::npos) << checked.error();
}

TEST(WorkspaceEvents, the_format_check_creates_the_missing_identities) {
  testing::TempWorkspace workspace;
  {
    auto guard = workspace.storage().lock_connection_for_swap();
    // Both rows are removed first; otherwise the expectations below could be met by identities
    // that were there already.
    ASSERT_TRUE(guard.connection().run("DELETE FROM settings WHERE key IN ('vault_id', 'device_id')").has_value());
    ASSERT_TRUE(check_workspace_formats(guard.connection(), workspace.root()).has_value());
  }
  EXPECT_TRUE(is_canonical_uuid(test::setting(workspace.storage(), "vault_id")));
  EXPECT_NE(test::setting(workspace.storage(), "device_id"), "");
}

}  // namespace
}  // namespace moraven::vault

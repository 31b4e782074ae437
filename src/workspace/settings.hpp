#pragma once
// The settings of one workspace, kept as rows of the settings table: theme,
// filing structure, currency, trash retention, filing folder and its kind,
// the invoice and accounting profiles and three sets of marks.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "database/query.hpp"
#include "database/sqlite.hpp"
#include "records/accounting_profile.hpp"
#include "records/json.hpp"
#include "records/workspace.hpp"

namespace moraven::workspace {

using Marks = std::map<std::string, bool>;

// The part of the settings that travels between devices in workspace events.
struct WorkspaceState {
  std::string hierarchy = "year-month-category";
  std::string defaultCurrency = "EUR";
  std::uint16_t trashRetentionDays = 30;
  std::optional<records::Value> invoiceProfile;
  std::optional<records::AccountingProfile> accountingProfile;
  Marks cancelledRecurringCosts;
  Marks settledRecurringReceipts;
  Marks unusedModules;
  friend bool operator==(const WorkspaceState&, const WorkspaceState&) = default;
};

// Everything one workspace reads: the interface's form of the settings
// plus the two recurring-cost mark sets, which it does not show.
struct WorkspaceSettings : records::AppSettings {
  Marks cancelledRecurringCosts;
  Marks settledRecurringReceipts;

  WorkspaceState state() const;
  records::AppSettings app_settings() const { return *this; }
};

// The settings change the interface sends.
struct AppSettingsPatch {
  std::string storageRoot;
  std::optional<std::string> theme;
  std::optional<std::string> hierarchy;
  std::optional<std::string> defaultCurrency;
  std::optional<std::uint16_t> trashRetentionDays;
  std::optional<records::Value> invoiceProfile;
  std::optional<records::AccountingProfile> accountingProfile;
  std::optional<records::Value> invoiceProfileBase;
  std::optional<records::AccountingProfile> accountingProfileBase;
};

records::AccountingProfile default_accounting_profile();
WorkspaceSettings default_workspace_settings(const std::filesystem::path& root);

[[nodiscard]] Result<records::AccountingProfile> parse_accounting_profile(const std::optional<std::string>& text);
[[nodiscard]] Result<records::AccountingProfile> load_accounting_profile(database::Connection& connection);
[[nodiscard]] Result<Marks> parse_marks(const std::optional<std::string>& text, std::string_view message_key);
[[nodiscard]] Result<std::uint16_t> parse_trash_retention(std::string_view text);

[[nodiscard]] Result<WorkspaceSettings> load_workspace_state(database::Connection& connection,
                                                             const std::filesystem::path& root);
[[nodiscard]] Status save_workspace_state(database::Connection& connection, const WorkspaceState& state);
[[nodiscard]] Status store_workspace_settings(database::Connection& connection, const WorkspaceSettings& settings);
[[nodiscard]] Status validate_workspace_state(const WorkspaceSettings& settings);

// The checks of newly chosen invoice-profile documents.
[[nodiscard]] Status check_invoice_logo(const records::Value& profile);
[[nodiscard]] Status check_legal_pdfs(const records::Value& profile);

// The path of a stored profile file in "originals/sync"; none for a name
// that is not a content name (64 hex digits and a known extension), so a
// name from the interface or stored JSON never leaves that folder.
std::optional<std::filesystem::path> profile_file_path(const std::filesystem::path& root, std::string_view name);

// Writes each listed file that the profile still refers to and that is not
// there yet into "originals/sync"; the first failure ends the loop.
[[nodiscard]] Status write_missing_files(const std::filesystem::path& root,
                                         const std::vector<std::pair<std::string, std::string>>& files,
                                         const std::vector<std::string>& referenced);

// The steps of a settings change that belong to other modules, which depend
// on this one and install them at start-up; a step that is not installed is
// left out.
struct SettingsChangeSteps {
  // Bank details: true when the IBAN text is accepted.
  std::function<bool(std::string_view iban)> iban_valid;
  // Records the change as a workspace event of the vault.
  std::function<Status(database::Connection&, const WorkspaceSettings& current, const WorkspaceSettings& next)>
      record_change;
  // Re-files the documents under a changed hierarchy; answers the moves
  // that undo it.
  std::function<Result<std::vector<database::FileMove>>(database::Connection&, const WorkspaceSettings& next)> refile;
};
void set_settings_change_steps(SettingsChangeSteps steps);

// The accounting core's checks of the accounting profile, which that module
// installs at start-up; a check that is not installed passes.
struct AccountingProfileChecks {
  // The rules every profile keeps before it is stored or used.
  std::function<Status(const records::AccountingProfile&)> validate;
  // The recurring contracts of a profile the interface sent.
  std::function<Status(const records::AccountingProfile&)> contracts;
  // Refuses a new fiscal-year start that would move stored year inputs.
  std::function<Status(const records::AccountingProfile& stored, const records::AccountingProfile& next)>
      fiscal_year_moves;
  // The DATEV numbers and the day counts of the year inputs that changed.
  std::function<Status(const records::AccountingProfile& stored, const records::AccountingProfile& next)>
      changed_inputs;
};
void set_accounting_profile_checks(AccountingProfileChecks checks);

// The installed rules of a profile (the first failing rule's text).
[[nodiscard]] Status check_accounting_profile(const records::AccountingProfile& profile);

// Applies a settings change in one transaction: load, merge, check, store.
// The caller holds the workspace read lock and the connection.
[[nodiscard]] Status update_workspace_settings(database::Connection& connection, const std::filesystem::path& root,
                                               const AppSettingsPatch& patch);

}  // namespace moraven::workspace

namespace moraven::records {

template <>
inline constexpr auto json_form<workspace::WorkspaceState> = record("WorkspaceState", Strict,
    always("hierarchy", &workspace::WorkspaceState::hierarchy),
    always("defaultCurrency", &workspace::WorkspaceState::defaultCurrency),
    always("trashRetentionDays", &workspace::WorkspaceState::trashRetentionDays),
    optional("invoiceProfile", &workspace::WorkspaceState::invoiceProfile),
    optional("accountingProfile", &workspace::WorkspaceState::accountingProfile),
    unless_empty("cancelledRecurringCosts", &workspace::WorkspaceState::cancelledRecurringCosts),
    unless_empty("settledRecurringReceipts", &workspace::WorkspaceState::settledRecurringReceipts),
    unless_empty("unusedModules", &workspace::WorkspaceState::unusedModules));

template <>
inline constexpr auto json_form<workspace::AppSettingsPatch> = record("AppSettingsPatch", Strict,
    always("storageRoot", &workspace::AppSettingsPatch::storageRoot),
    unless_absent("theme", &workspace::AppSettingsPatch::theme),
    unless_absent("hierarchy", &workspace::AppSettingsPatch::hierarchy),
    unless_absent("defaultCurrency", &workspace::AppSettingsPatch::defaultCurrency),
    unless_absent("trashRetentionDays", &workspace::AppSettingsPatch::trashRetentionDays),
    unless_absent("invoiceProfile", &workspace::AppSettingsPatch::invoiceProfile),
    unless_absent("accountingProfile", &workspace::AppSettingsPatch::accountingProfile),
    unless_absent("invoiceProfileBase", &workspace::AppSettingsPatch::invoiceProfileBase),
    unless_absent("accountingProfileBase", &workspace::AppSettingsPatch::accountingProfileBase));

}  // namespace moraven::records

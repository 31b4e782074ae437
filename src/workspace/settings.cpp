/*
 * Loads, checks and saves the workspace settings, which live in the database as one text per key,
 * and applies partial changes to them. Loading starts from the defaults and overlays the rows it
 * finds; saving deletes the row of an optional value that is empty, so both directions agree. A
 * change runs in one transaction: load, patch, merge with edits made meanwhile, validate, write
 * the profile's files, store the rows, then record and refile. Two slots hold checks and steps
 * supplied from elsewhere, and those that are not set are skipped.
 */
#include "workspace/settings.hpp"


#include <algorithm>

#include "app/payload_bytes.hpp"
#include "core/installed.hpp"
#include "database/settings.hpp"
#include "storage/files.hpp"
#include "storage/invoice_objects.hpp"
#include "storage/referenced_files.hpp"
#include "i18n/translate.hpp"

namespace moraven::workspace {

namespace fs = std::filesystem;
using records::Value;

// Leaves out theme, storageRoot and storageKind, which store_workspace_settings writes itself. The
// values are passed by position, so their order must follow WorkspaceState.
WorkspaceState WorkspaceSettings::state() const {
  return WorkspaceState{hierarchy,        defaultCurrency,         trashRetentionDays,       invoiceProfile,
                        accountingProfile, cancelledRecurringCosts, settledRecurringReceipts, unusedModules};
}

records::AccountingProfile default_accounting_profile() {
  // The record's own initialisers are the default profile: cash accounting,
  // standard taxation, Germany, calendar fiscal year, everything else empty.
  return records::AccountingProfile{};
}

WorkspaceSettings default_workspace_settings(const fs::path& root) {
  WorkspaceSettings settings;
  settings.storageRoot = root.string();
  settings.accountingProfile = default_accounting_profile();
  return settings;
}

// No stored text means the default profile, but unreadable text is an error. Falling back to the
// default there would let the next save overwrite the damaged row.
Result<records::AccountingProfile> parse_accounting_profile(const std::optional<std::string>& text) {
  if (!text) return default_accounting_profile();
  auto profile = records::read_json<records::AccountingProfile>(*text);
  if (!profile) return fail(i18n::translate("core-storage.accountingProfileDamaged"));
  return std::move(*profile);
}

Result<records::AccountingProfile> load_accounting_profile(database::Connection& connection) {
  return parse_accounting_profile(TRY(database::read_setting(connection, "accounting_profile")));
}

// Shared by the settings that hold marks; the caller passes the message to show when its own text
// is unreadable. A missing row gives empty marks.
Result<Marks> parse_marks(const std::optional<std::string>& text, std::string_view message_key) {
  if (!text) return Marks{};
  auto marks = records::read_json<Marks>(*text);
  if (!marks) return fail(i18n::translate(message_key));
  return std::move(*marks);
}

// Accepts decimal digits with one optional plus sign: "+30" gives 30, while "+", "++3", "-1" and "
// 7" are damaged. The range of 1 to 3650 is left to validate_workspace_state, so a stored 0 still
// loads.
Result<std::uint16_t> parse_trash_retention(std::string_view text) {
  const auto damaged = [] { return fail(i18n::translate("core-storage.trashRetentionDamaged")); };
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return damaged();
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return damaged();
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after every digit, so the value is at most 65535 before the next step and 655359
    // after it, which cannot overflow 32 bits however long the text is.
    if (value > 65535) return damaged();
  }
  return static_cast<std::uint16_t>(value);
}

// Every missing row keeps its default, while one unreadable row fails the whole load.
Result<WorkspaceSettings> load_workspace_state(database::Connection& connection, const fs::path& root) {
  WorkspaceSettings settings = default_workspace_settings(root);
  auto read = [&](const char* key) { return database::read_setting(connection, key); };
  if (auto v = TRY(read("theme"))) settings.theme = *v;
  if (auto v = TRY(read("hierarchy"))) settings.hierarchy = *v;
  if (auto v = TRY(read("default_currency"))) settings.defaultCurrency = *v;
  if (auto v = TRY(read("trash_retention_days"))) settings.trashRetentionDays = TRY(parse_trash_retention(*v));
  // The stored root replaces the root passed in, which counts only while the database holds none.
  if (auto v = TRY(read("storage_root"))) settings.storageRoot = *v;
  if (auto v = TRY(read("storage_kind"))) settings.storageKind = *v;
  // Kept as generic JSON and not read into a record, so members this code does not know are
  // preserved when it is saved again.
  if (auto v = TRY(read("invoice_profile"))) {
    auto profile = records::parse_json(*v);
    if (!profile) return fail(i18n::translate("core-storage.invoiceProfileDamaged"));
    settings.invoiceProfile = std::move(*profile);
  }
  settings.accountingProfile = TRY(parse_accounting_profile(TRY(read("accounting_profile"))));
  settings.cancelledRecurringCosts =
      TRY(parse_marks(TRY(read("cancelled_recurring_costs")), "core-storage.recurringMarksDamaged"));
  settings.settledRecurringReceipts =
      TRY(parse_marks(TRY(read("settled_recurring_receipts")), "core-storage.recurringMarksDamaged"));
  settings.unusedModules = TRY(parse_marks(TRY(read("unused_modules")), "core-storage.moduleMarksDamaged"));
  return settings;
}

namespace {

// Deleting the row is how an empty value is stored: the next load finds nothing and uses the
// default.
Status write_or_delete(database::Connection& connection, const char* key, const std::optional<std::string>& value) {
  if (value) return database::write_setting(connection, key, *value);
  TRY(database::delete_setting(connection, key));
  return {};
}

std::optional<std::string> marks_text(const Marks& marks) {
  if (marks.empty()) return std::nullopt;
  return records::write_json(marks);
}

}  // namespace

// Opens no transaction of its own. If a later write fails, the earlier ones have already been
// made, so a caller that needs all or nothing must wrap the call.
Status save_workspace_state(database::Connection& connection, const WorkspaceState& state) {
  TRY(database::write_setting(connection, "hierarchy", state.hierarchy));
  TRY(database::write_setting(connection, "default_currency", state.defaultCurrency));
  TRY(database::write_setting(connection, "trash_retention_days", std::to_string(state.trashRetentionDays)));
  // The explicit optional gives both branches of the conditional a common type; a plain string and
  // nullopt have none.
  TRY(write_or_delete(connection, "invoice_profile",
                      state.invoiceProfile ? std::optional(records::write_value(*state.invoiceProfile)) : std::nullopt));
  TRY(write_or_delete(connection, "accounting_profile",
                      state.accountingProfile ? std::optional(records::write_json(*state.accountingProfile))
                                              : std::nullopt));
  TRY(write_or_delete(connection, "cancelled_recurring_costs", marks_text(state.cancelledRecurringCosts)));
  TRY(write_or_delete(connection, "settled_recurring_receipts", marks_text(state.settledRecurringReceipts)));
  TRY(write_or_delete(connection, "unused_modules", marks_text(state.unusedModules)));
  return {};
}

Status store_workspace_settings(database::Connection& connection, const WorkspaceSettings& settings) {
  TRY(database::write_setting(connection, "theme", settings.theme));
  TRY(database::write_setting(connection, "storage_root", settings.storageRoot));
  TRY(database::write_setting(connection, "storage_kind", settings.storageKind));
  return save_workspace_state(connection, settings.state());
}

// Checks the complete settings, not a patch, so it also catches a combination that only a merge
// has produced. The first violated rule decides the message.
Status validate_workspace_state(const WorkspaceSettings& settings) {
  if (settings.theme != "light" && settings.theme != "dark" && settings.theme != "system") {
    return fail(i18n::translate("core-storage.themeInvalid"));
  }
  if (settings.hierarchy != "year-month-category" && settings.hierarchy != "year-category" &&
      settings.hierarchy != "category-year") {
    return fail(i18n::translate("core-storage.hierarchyInvalid"));
  }
  const auto& currency = settings.defaultCurrency;
  // The plain A to Z comparison does not depend on the locale. "EUR" passes; "eur" and "EURO" do
  // not.
  if (currency.size() != 3 || !std::all_of(currency.begin(), currency.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return fail(i18n::translate("core-storage.currencyInvalid"));
  }
  if (settings.trashRetentionDays < 1 || settings.trashRetentionDays > 3650) {
    return fail(i18n::translate("core-storage.trashRetentionRange"));
  }
  // A root made only of whitespace counts as missing. Whether the folder exists is not looked up
  // here.
  const auto first = settings.storageRoot.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return fail(i18n::translate("core-storage.filingFolderMissing"));
  return check_accounting_profile(settings.accountingProfile);
}

namespace {

// Standard Base64 with canonical padding; none when the text is not that.
std::optional<std::string> decode_base64(std::string_view text) {
  auto bytes = app::decode_base64_strict(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Gives null both for a missing key and for a value that is no object, so callers need not test
// the type first.
const Value* member(const Value& object, std::string_view key) {
  return object.is_object() ? object.find(key) : nullptr;
}

// When a side is missing, the pointers themselves are compared: absent on both sides is equal,
// absent on one side is a difference. A stored JSON null therefore differs from a missing key.
bool member_differs(const Value* a, const Value* b, std::string_view key) {
  const Value* x = a != nullptr ? member(*a, key) : nullptr;
  const Value* y = b != nullptr ? member(*b, key) : nullptr;
  if (x == nullptr || y == nullptr) return x != y;
  return !(*x == *y);
}

// Three-way merge of JSON values: what the user changed against the base
// wins, everything else keeps the value stored now.
Value merge_values(const Value* current, const Value* base, const Value* edited) {
  const auto same = [](const Value* a, const Value* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return *a == *b;
  };
  // The user changed nothing here, so the value stored now wins, including a change made since the
  // base was read.
  if (same(base, edited)) return current != nullptr ? *current : Value();
  // Objects are merged key by key. With base {a:1, b:1}, current {a:2, b:1} and edited {a:1, b:3},
  // the result is {a:2, b:3}.
  if (current != nullptr && base != nullptr && edited != nullptr && current->is_object() && base->is_object() &&
      edited->is_object()) {
    records::Object merged;
    std::vector<std::string> keys;
    for (const auto* side : {current, base, edited})
      for (const auto& m : side->as_object()) keys.push_back(m.key);
    // Sorting comes first because unique removes only neighbouring duplicates, and a key usually
    // occurs on several sides.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const auto& key : keys) {
      const Value* c = current->find(key);
      const Value* b = base->find(key);
      const Value* e = edited->find(key);
      // For an untouched key the current side decides, even on absence: a key removed meanwhile
      // stays removed although the edited copy still has it.
      if (same(b, e)) {
        if (c != nullptr) merged.set(key, *c);
      } else if (e != nullptr) {
        // Reached only if the user changed or added the key. One the user removed matches neither
        // branch and is dropped, even if its current value has changed.
        merged.set(key, merge_values(c, b, e));
      }
    }
    return Value(std::move(merged));
  }
  // Anything but three objects is replaced as a whole. Arrays are not merged element by element,
  // so the user's list wins entirely.
  return edited != nullptr ? *edited : Value();
}

}  // namespace

// Accepts a missing or null logo, otherwise a Base64 data URL of whatever media type. It expects
// the profile as sent, since the externalized form no longer needs to carry the data.
Status check_invoice_logo(const Value& profile) {
  const Value* logo = member(profile, "logoDataUrl");
  if (logo == nullptr || logo->is_null()) return {};
  const auto damaged = [] { return fail(i18n::translate("core-storage.invoiceLogoDamaged")); };
  if (!logo->is_string()) return damaged();
  const std::string& text = logo->as_string();
  if (text.size() < 5 || !text.starts_with("data:")) return damaged();
  // The search starts behind "data:". In "data:image/png;base64,AAAA" the marker is at 14 and the
  // data begins 8 characters later, at 22.
  const auto marker = text.find(";base64,", 5);
  if (marker == std::string::npos) return damaged();
  const auto bytes = decode_base64(std::string_view(text).substr(marker + 8));
  if (!bytes) return damaged();
  // The limit of 512 KiB applies to the decoded bytes, not to the Base64 text, which is about a
  // third longer. Exactly 524288 bytes still pass.
  if (bytes->size() > 524288) return fail(i18n::translate("core-storage.invoiceLogoTooLarge"));
  return {};
}

// Checks the inline PDFs of the two legal documents. One without pdfDataUrl is skipped, but a null
// there is refused, unlike a null logo. Wrong type, bad Base64 and excess size share one message.
Status check_legal_pdfs(const Value& profile) {
  if (!profile.is_object()) return {};
  constexpr std::string_view kPrefix = "data:application/pdf;base64,";
  for (const char* key : {"legalTerms", "legalWithdrawal"}) {
    const Value* document = member(profile, key);
    if (document == nullptr || !document->is_object()) continue;
    const Value* pdf = document->find("pdfDataUrl");
    if (pdf == nullptr) continue;
    const auto refused = [] { return fail(i18n::translate("core-storage.legalPdfTooLarge")); };
    if (!pdf->is_string() || !pdf->as_string().starts_with(kPrefix)) return refused();
    const auto bytes = decode_base64(std::string_view(pdf->as_string()).substr(kPrefix.size()));
    // The decoded content must begin with the PDF signature, because the media type in the prefix
    // is only a claim. The limit is 400 KiB of decoded bytes.
    if (!bytes || !bytes->starts_with("%PDF-") || bytes->size() > 409600) return refused();
  }
  return {};
}

// A name that is not a content file name with one of these extensions gives no path, so such a
// name from the profile is never joined to the root.
std::optional<fs::path> profile_file_path(const fs::path& root, std::string_view name) {
  if (!storage::is_content_file_name(name, {"png", "jpg", "jpeg", "webp", "gif", "svg", "pdf"})) return std::nullopt;
  return root / "originals" / "sync" / std::string(name);
}

Status write_missing_files(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& files,
                           const std::vector<std::string>& referenced) {
  for (const auto& [name, bytes] : files) {
    // The list can hold files of a profile that has just been replaced. Only names the final
    // profile uses are written.
    if (std::find(referenced.begin(), referenced.end(), name) == referenced.end()) continue;
    const auto target = profile_file_path(root, name);
    if (!target) continue;
    std::error_code error;
    // The link itself is examined and not its target, so even a dangling link counts as present.
    // An existing file is kept without comparing its content.
    if (fs::exists(fs::symlink_status(*target, error))) continue;
    if (auto created = storage::create_folder(target->parent_path())) return fail(storage::describe_io_error(created));
    TRY(storage::write_file_atomically(*target, bytes));
  }
  return {};
}

namespace {

// A static inside a function is built on first use, so the slot is ready even when another file
// fills it during program start.
core::Installed<SettingsChangeSteps>& steps_slot() {
  static core::Installed<SettingsChangeSteps> steps;
  return steps;
}

core::Installed<AccountingProfileChecks>& profile_checks_slot() {
  static core::Installed<AccountingProfileChecks> checks;
  return checks;
}

}  // namespace

void set_settings_change_steps(SettingsChangeSteps steps) { steps_slot().set(std::move(steps)); }

void set_accounting_profile_checks(AccountingProfileChecks checks) { profile_checks_slot().set(std::move(checks)); }

// Without an installed validator every profile is accepted, so the check is only as strict as what
// has been set.
Status check_accounting_profile(const records::AccountingProfile& profile) {
  const AccountingProfileChecks checks = profile_checks_slot().get();
  if (!checks.validate) return {};
  return checks.validate(profile);
}

// Applies one patch as a unit: every TRY and fail below returns before the commit. Fields the
// patch leaves out keep their stored value.
Status update_workspace_settings(database::Connection& connection, const fs::path& root,
                                 const AppSettingsPatch& patch) {
  // Both sets are copied once at the start, so a replacement installed during the run cannot mix
  // old and new steps within one change.
  const SettingsChangeSteps steps = steps_slot().get();
  const AccountingProfileChecks checks = profile_checks_slot().get();
  auto transaction = TRY(database::Transaction::begin(connection));
  // The profile's logo and PDFs are stored as files named in the JSON; a
  // profile stored with inline data turns into that form here.
  WorkspaceSettings current = TRY(load_workspace_state(connection, root));
  std::vector<storage::ObjectFile> files;
  // Rewrites the given profile in place and adds the extracted files to the common list. Nothing
  // reaches the disk until the checks have passed.
  const auto externalize = [&files](Value& profile) {
    std::ranges::move(storage::externalize_invoice_objects(profile), std::back_inserter(files));
  };
  // Done before any comparison, so that a stored inline logo and the same logo in the patch both
  // appear in file form and count as equal.
  if (current.invoiceProfile) externalize(*current.invoiceProfile);
  WorkspaceSettings next = current;
  if (patch.theme) next.theme = *patch.theme;
  if (patch.hierarchy) next.hierarchy = *patch.hierarchy;
  if (patch.defaultCurrency) next.defaultCurrency = *patch.defaultCurrency;
  if (patch.trashRetentionDays) next.trashRetentionDays = *patch.trashRetentionDays;
  if (patch.invoiceProfile) {
    const Value& sent = *patch.invoiceProfile;
    // Two forms are needed: the candidate is compared and stored, while the checks read the inline
    // data that is still present in what was sent.
    Value candidate = sent;
    externalize(candidate);
    const Value* stored = current.invoiceProfile ? &*current.invoiceProfile : nullptr;
    // Only a changed logo is checked, so one already stored that breaks the rules does not block
    // an unrelated edit. Both keys are compared because the logo can be held under either.
    if (member_differs(&candidate, stored, "logoDataUrl") || member_differs(&candidate, stored, "logoFile")) {
      TRY(check_invoice_logo(sent));
    }
    if (member_differs(&candidate, stored, "legalTerms") || member_differs(&candidate, stored, "legalWithdrawal")) {
      TRY(check_legal_pdfs(sent));
    }
    // A blank IBAN is allowed and clears the field. An unchanged one is not checked again, and
    // without an installed validator any text is accepted.
    if (member_differs(&candidate, stored, "iban") && steps.iban_valid) {
      const Value* iban = member(candidate, "iban");
      if (iban != nullptr && iban->is_string() &&
          iban->as_string().find_first_not_of(" \t\r\n\v\f") != std::string::npos &&
          !steps.iban_valid(iban->as_string())) {
        return fail(i18n::translate("core-storage.invoiceIbanInvalid"));
      }
    }
    next.invoiceProfile = std::move(candidate);
  }
  if (patch.accountingProfile) {
    if (checks.contracts) TRY(checks.contracts(*patch.accountingProfile));
    next.accountingProfile = *patch.accountingProfile;
  }
  if (patch.invoiceProfileBase || patch.accountingProfileBase) {
    // The base starts as the state stored now, so a field without its own base counts as edited
    // exactly when the patch changed it.
    WorkspaceState base = current.state();
    // With no stored profile there is nothing to merge with. The base then stays absent too, and
    // the sent profile is taken whole.
    if (patch.invoiceProfileBase && current.invoiceProfile) {
      base.invoiceProfile = *patch.invoiceProfileBase;
      externalize(*base.invoiceProfile);
    }
    if (patch.accountingProfileBase) base.accountingProfile = *patch.accountingProfileBase;
    const Value current_json = records::to_value(current.state());
    const Value base_json = records::to_value(base);
    const Value next_json = records::to_value(next.state());
    // If the name was changed elsewhere while the user edited the IBAN, the base shows that the
    // user left the name alone, so the new name and the new IBAN both survive.
    const Value merged_json = merge_values(&current_json, &base_json, &next_json);
    auto merged = records::read_value<WorkspaceState>(merged_json);
    if (!merged) return fail(std::move(merged).error());
    // Copied field by field because the merged state has no theme, storage root or storage kind;
    // next keeps its own values for those.
    next.hierarchy = merged->hierarchy;
    next.defaultCurrency = merged->defaultCurrency;
    next.trashRetentionDays = merged->trashRetentionDays;
    next.invoiceProfile = merged->invoiceProfile;
    next.accountingProfile = merged->accountingProfile.value_or(default_accounting_profile());
    next.cancelledRecurringCosts = merged->cancelledRecurringCosts;
    next.settledRecurringReceipts = merged->settledRecurringReceipts;
    next.unusedModules = merged->unusedModules;
  }
  // Runs on the merged profile and whether or not the patch contains an accounting profile, so it
  // compares what was stored with what will be stored.
  if (checks.fiscal_year_moves) TRY(checks.fiscal_year_moves(current.accountingProfile, next.accountingProfile));
  TRY(validate_workspace_state(next));
  if (patch.accountingProfile && checks.changed_inputs)
    TRY(checks.changed_inputs(current.accountingProfile, next.accountingProfile));
  // The files come before the rows that name them. If a later step fails, an extra file may
  // remain, but no stored profile points to a file that was never written.
  if (next.invoiceProfile)
    TRY(write_missing_files(root, files, storage::invoice_profile_object_files(*next.invoiceProfile)));
  TRY(store_workspace_settings(connection, next));
  // Receives the settings from before and after within the same transaction, so its own database
  // writes are committed together with the change.
  if (steps.record_change) TRY(steps.record_change(connection, current, next));
  std::vector<database::FileMove> undo;
  // Refiling comes last, after all other steps that can fail. Files moved on disk are outside the
  // database transaction, so the list of moves is passed on together with the commit's result.
  if (steps.refile && next.hierarchy != current.hierarchy) undo = TRY(steps.refile(connection, next));
  return database::rows_or_error_text(transaction.commit(), undo);
}

}  // namespace moraven::workspace

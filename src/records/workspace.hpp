/*
 * Plain structs hold the data, and the json_form specializations at the end decide how each one is
 * written. The order of entries in a form is the order of keys in the text, independent of the
 * struct's member order. The helper chosen for a field settles what an unset value looks like:
 * always writes the key in any case, optional writes null, and the unless_ helpers drop the key. A
 * new member therefore stays invisible in the JSON until it is also listed in its form.
 */
#pragma once
// What the interface learns about the whole workspace: its settings, the
// snapshot returned after every change, the state of its folder and vault,
// and the outcomes of syncs, relocations, backups and restores. These records
// are only written.
//
// The snapshot nests the settlement state, which the settlements module
// owns; it is a template parameter here so that this header does not depend
// on that module. The outcomes nest the snapshot the same way.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/accounting_profile.hpp"
#include "records/form_helpers.hpp"
#include "records/json.hpp"
#include "records/listing.hpp"
#include "records/master_data.hpp"
#include "records/periods.hpp"
#include "records/receipt.hpp"

namespace moraven::records {

// The workspace settings as the interface sees them.
struct AppSettings {
  // The initial values are part of the output: settings that nobody touched are written with
  // exactly these texts and 30 days.
  std::string theme = "system";
  std::string hierarchy = "year-month-category";
  std::string defaultCurrency = "EUR";
  std::uint16_t trashRetentionDays = 30;
  std::string storageRoot;
  std::string storageKind = "documents";
  // Held as a generic JSON value, so no field of the profile is checked or named here. When unset
  // it is written as null, not left out.
  std::optional<Value> invoiceProfile;
  AccountingProfile accountingProfile;
  // An ordered map, so the same settings give the same text whatever the order of insertion.
  std::map<std::string, bool> unusedModules;
};

struct StorageInfo {
  std::uint64_t fileCount = 0;
  std::uint64_t fileBytes = 0;
  bool writable = false;
  // Written only when true, while writable appears in both states. A reader has to take the
  // missing key as false.
  bool cloudSynced = false;
};

struct ConflictVersion {
  std::string eventId;
  std::string occurredAt;
  std::string kind;  // "upsert" or "delete"
  // Empty for a deletion, which has no receipt to show; the key is still written, with null.
  std::optional<Receipt> receipt;
};

struct SyncConflict {
  std::string receiptId;
  bool invoiceGroup = false;
  std::vector<ConflictVersion> versions;
};

struct VaultSyncState {
  // Location, provider and last sync time are null when there is none, whereas vaultId is a plain
  // string and appears even when empty.
  std::optional<std::string> location;
  std::optional<std::string> provider;
  std::string vaultId;
  std::optional<std::string> lastSyncAt;
  std::uint64_t pendingEvents = 0;
  // A number of its own, not computed from conflictItems here. Code that fills the list has to set
  // the count as well.
  std::uint64_t conflicts = 0;
  std::vector<SyncConflict> conflictItems;
};

// Payments can be any type that has a JSON form, and that form must be declared before a snapshot
// is first written. The tests use this to nest a struct with a single number.
template <class Payments>
struct WorkspaceSnapshotOf {
  Payments payments;
  std::vector<Receipt> receipts;
  // Both counts are stored separately from the receipts list and start at 0; filling the list does
  // not change them.
  std::uint64_t receiptCount = 0;
  std::uint64_t draftCount = 0;
  std::vector<TrashEntry> trash;
  std::vector<Customer> customers;
  std::vector<Service> services;
  AppSettings settings;
  StorageInfo storage;
  VaultSyncState sync;
  // The four maps are ordered by key, so periods such as "2025" are written in ascending text
  // order. An empty map leaves no key in the output.
  std::map<std::string, std::string> taxModels;
  std::map<std::string, std::string> vatBases;
  std::map<std::string, std::string> vatPeriods;
  std::map<std::string, std::string> smallBusinessEnds;
  std::vector<tax::PeriodDescription> fiscalYears;
  bool datevIncomplete = false;
  std::vector<std::string> openEuerLines;
};

// The order matters: the codes for this type further down are matched to the enumerators by
// position.
enum class VaultProblem { missing, foreign };

// The parameter here is the complete snapshot type, not the payments type inside it, and the same
// holds for the other outcome templates.
template <class Snapshot>
struct SyncOutcomeOf {
  Snapshot snapshot;
  std::uint64_t importedEvents = 0;
  std::uint64_t uploadedEntries = 0;
  // Empty when the sync met no such problem, which is written as null; otherwise the code, for
  // instance "foreign".
  std::optional<VaultProblem> vaultProblem;
};

template <class Snapshot>
struct ForeignVaultOpenedOf {
  Snapshot snapshot;
  // A plain string, so the key always carries a text. RestoreOutcomeOf makes its path optional and
  // can write null instead.
  std::string safetyBackupPath;
};

template <class Snapshot>
struct RelocationOutcomeOf {
  Snapshot snapshot;
  bool backupsLeft = false;
};

template <class Snapshot>
struct RestoreOutcomeOf {
  Snapshot snapshot;
  std::optional<std::string> safetyBackupPath;
};

// What a backup archive holds, before it is restored.
struct BackupPreview {
  std::string createdAt;
  // An eight-bit integer that has to appear as a number in the JSON, as in "formatVersion":2, not
  // as a character.
  std::uint8_t formatVersion = 0;
  std::uint64_t receiptCount = 0;
  std::uint64_t originalCount = 0;
  std::uint64_t originalBytes = 0;
  // The current counts stand beside the archive's own so that the two can be compared, for example
  // 10 receipts in the backup against 9 now.
  std::uint64_t currentReceiptCount = 0;
  std::uint64_t currentOriginalCount = 0;
  std::vector<std::string> missingOriginals;
  std::vector<std::string> missingInBackup;
  std::optional<std::string> newWorkspace;
};

// What the first-start screen offers.
struct WorkspaceChoice {
  std::string documents;
  std::string local;
  bool existing = false;
  // Has three states: unset leaves the key out, while true and false are both written. A plain
  // bool could not tell "not known" from false.
  std::optional<bool> openedHere;
  bool chooseFolder = false;
  bool cloudSynced = false;
};

// --- JSON forms.
// clang-format off

template <>
inline constexpr auto json_form<AppSettings> = record("AppSettings", Strict,
    always("theme", &AppSettings::theme),
    always("hierarchy", &AppSettings::hierarchy),
    always("defaultCurrency", &AppSettings::defaultCurrency),
    always("trashRetentionDays", &AppSettings::trashRetentionDays),
    always("storageRoot", &AppSettings::storageRoot),
    always("storageKind", &AppSettings::storageKind),
    optional("invoiceProfile", &AppSettings::invoiceProfile),
    always("accountingProfile", &AppSettings::accountingProfile),
    always("unusedModules", &AppSettings::unusedModules));

// unless_true keeps a flag out of the text unless it is true, so the common false case adds
// nothing.
template <>
inline constexpr auto json_form<StorageInfo> = record("StorageInfo", Strict,
    always("fileCount", &StorageInfo::fileCount),
    always("fileBytes", &StorageInfo::fileBytes),
    always("writable", &StorageInfo::writable),
    unless_true("cloudSynced", &StorageInfo::cloudSynced));

template <>
inline constexpr auto json_form<ConflictVersion> = record("ConflictVersion", Strict,
    always("eventId", &ConflictVersion::eventId),
    always("occurredAt", &ConflictVersion::occurredAt),
    always("kind", &ConflictVersion::kind),
    optional("receipt", &ConflictVersion::receipt));

template <>
inline constexpr auto json_form<SyncConflict> = record("SyncConflict", Strict,
    always("receiptId", &SyncConflict::receiptId),
    always("invoiceGroup", &SyncConflict::invoiceGroup),
    always("versions", &SyncConflict::versions));

template <>
inline constexpr auto json_form<VaultSyncState> = record("VaultSyncState", Strict,
    optional("location", &VaultSyncState::location),
    optional("provider", &VaultSyncState::provider),
    always("vaultId", &VaultSyncState::vaultId),
    optional("lastSyncAt", &VaultSyncState::lastSyncAt),
    always("pendingEvents", &VaultSyncState::pendingEvents),
    always("conflicts", &VaultSyncState::conflicts),
    always("conflictItems", &VaultSyncState::conflictItems));

// A partial specialization, so one form serves each payments type, and the record name stays the
// same whatever P is. fiscalYears is written even when empty although the maps around it are not,
// so readers can rely on that list being there.
template <class P>
inline constexpr auto json_form<WorkspaceSnapshotOf<P>> = record("WorkspaceSnapshot", Strict,
    always("payments", &WorkspaceSnapshotOf<P>::payments),
    always("receipts", &WorkspaceSnapshotOf<P>::receipts),
    always("receiptCount", &WorkspaceSnapshotOf<P>::receiptCount),
    always("draftCount", &WorkspaceSnapshotOf<P>::draftCount),
    always("trash", &WorkspaceSnapshotOf<P>::trash),
    always("customers", &WorkspaceSnapshotOf<P>::customers),
    always("services", &WorkspaceSnapshotOf<P>::services),
    always("settings", &WorkspaceSnapshotOf<P>::settings),
    always("storage", &WorkspaceSnapshotOf<P>::storage),
    always("sync", &WorkspaceSnapshotOf<P>::sync),
    unless_empty("taxModels", &WorkspaceSnapshotOf<P>::taxModels),
    unless_empty("vatBases", &WorkspaceSnapshotOf<P>::vatBases),
    unless_empty("vatPeriods", &WorkspaceSnapshotOf<P>::vatPeriods),
    unless_empty("smallBusinessEnds", &WorkspaceSnapshotOf<P>::smallBusinessEnds),
    always("fiscalYears", &WorkspaceSnapshotOf<P>::fiscalYears),
    unless_true("datevIncomplete", &WorkspaceSnapshotOf<P>::datevIncomplete),
    unless_empty("openEuerLines", &WorkspaceSnapshotOf<P>::openEuerLines));

// Keep these in the order of the enumerators: "missing" first, "foreign" second. Swapping them
// would still compile and report the wrong problem.
template <>
inline constexpr auto json_codes<VaultProblem> = codes("missing", "foreign");

// The snapshot is written as a nested object under its own key through the form of S, so changes
// to the snapshot's form reach all four outcomes without edits here.
template <class S>
inline constexpr auto json_form<SyncOutcomeOf<S>> = record("SyncOutcome", Strict,
    always("snapshot", &SyncOutcomeOf<S>::snapshot),
    always("importedEvents", &SyncOutcomeOf<S>::importedEvents),
    always("uploadedEntries", &SyncOutcomeOf<S>::uploadedEntries),
    optional("vaultProblem", &SyncOutcomeOf<S>::vaultProblem));

template <class S>
inline constexpr auto json_form<ForeignVaultOpenedOf<S>> = record("ForeignVaultOpened", Strict,
    always("snapshot", &ForeignVaultOpenedOf<S>::snapshot),
    always("safetyBackupPath", &ForeignVaultOpenedOf<S>::safetyBackupPath));

template <class S>
inline constexpr auto json_form<RelocationOutcomeOf<S>> = record("RelocationOutcome", Strict,
    always("snapshot", &RelocationOutcomeOf<S>::snapshot),
    always("backupsLeft", &RelocationOutcomeOf<S>::backupsLeft));

template <class S>
inline constexpr auto json_form<RestoreOutcomeOf<S>> = record("RestoreOutcome", Strict,
    always("snapshot", &RestoreOutcomeOf<S>::snapshot),
    optional("safetyBackupPath", &RestoreOutcomeOf<S>::safetyBackupPath));

// The two lists are written even when empty, as [], and an unset newWorkspace as null, so a
// preview has the same ten keys each time.
template <>
inline constexpr auto json_form<BackupPreview> = record("BackupPreview", Strict,
    always("createdAt", &BackupPreview::createdAt),
    always("formatVersion", &BackupPreview::formatVersion),
    always("receiptCount", &BackupPreview::receiptCount),
    always("originalCount", &BackupPreview::originalCount),
    always("originalBytes", &BackupPreview::originalBytes),
    always("currentReceiptCount", &BackupPreview::currentReceiptCount),
    always("currentOriginalCount", &BackupPreview::currentOriginalCount),
    always("missingOriginals", &BackupPreview::missingOriginals),
    always("missingInBackup", &BackupPreview::missingInBackup),
    optional("newWorkspace", &BackupPreview::newWorkspace));

// The first three keys are fixed and the last three depend on their values. openedHere needs
// unless_absent because its false must be written; with unless_true it would vanish like the flags
// below it.
template <>
inline constexpr auto json_form<WorkspaceChoice> = record("WorkspaceChoice", Strict,
    always("documents", &WorkspaceChoice::documents),
    always("local", &WorkspaceChoice::local),
    always("existing", &WorkspaceChoice::existing),
    unless_absent("openedHere", &WorkspaceChoice::openedHere),
    unless_true("chooseFolder", &WorkspaceChoice::chooseFolder),
    unless_true("cloudSynced", &WorkspaceChoice::cloudSynced));

// clang-format on

}  // namespace moraven::records

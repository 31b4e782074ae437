/*
 * Runs folder vault passes between temporary workspaces, mostly a pair of devices sharing one
 * directory, and checks what the databases and the folder hold afterwards. A test records receipt
 * changes locally, runs passes in a chosen order and then reads rows, settings or conflicts back.
 * That order carries the meaning: a change reaches the other device only after its own device has
 * synced and the other one has synced after that. Connection guards live in short blocks, so they
 * are released before the next pass uses the same storage.
 */
#include "vault/folder_vault.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "testing/two_devices.hpp"
#include "vault/conflicts.hpp"
#include "i18n/translate.hpp"
#include "vault/test_support.hpp"

namespace moraven::vault {
namespace {

namespace fs = std::filesystem;
using test::receipt_row;
using test::record_receipt_change;
using test::receipt_value;
using testing::TwoDevices;

// Fixed ids, so that both devices can record changes to the same receipt and build forks on
// purpose.
constexpr const char* kReceipt = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";
constexpr const char* kOther = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// One pass with neither verify nor relist; tests that need those build the request themselves. A
// failed pass fails the test but yields an empty outcome, so the remaining checks still run.
FolderSyncOutcome sync(storage::Storage& storage, const fs::path& location, bool create, bool activate,
                       const ProgressSink& progress = {}) {
  // The flags are positional: create, activate, verify, relist. All four are bools, so a swapped
  // pair would still compile.
  FolderSyncRequest request{location.string(), create, activate, false, false};
  auto outcome = run_folder_vault_sync(storage, nullptr, request, progress);
  EXPECT_TRUE(outcome.has_value()) << outcome.error();
  return outcome.value_or(FolderSyncOutcome{});
}

// Device A creates the vault in `location`, device B joins it.
fs::path bind_both(TwoDevices& devices, const fs::path& location) {
  // A has to go first, because B passes create as false and can only join a vault that is already
  // there.
  sync(devices.a().storage(), location, true, true);
  // canonical needs an existing path, hence after A's pass. Later passes name this path with
  // activate false, which works only if it matches the bound location.
  fs::path vault = fs::canonical(location / kVaultFolderName);
  sync(devices.b().storage(), location, false, true);
  return vault;
}

TEST(FolderVault, two_workspaces_converge_through_one_folder) {
  TwoDevices devices;
  // Recorded before any vault exists, so the receipt and its original have to travel with the same
  // passes that bind the two devices.
  auto first = record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt,
                                     receipt_value(kReceipt, "Bürobedarf Schmidt", 11.9, "rechnung.pdf"), {},
                                     std::string("%PDF-1.7 original"));
  auto vault = bind_both(devices, devices.shared());

  // One pass on B is enough, since A had already published when B joined.
  auto on_b = receipt_row(devices.b().storage(), kReceipt);
  ASSERT_TRUE(on_b.exists);
  EXPECT_EQ(on_b.vendor, "Bürobedarf Schmidt");
  ASSERT_TRUE(on_b.original_path);
  EXPECT_TRUE(fs::is_regular_file(*on_b.original_path));

  // B changes it; A takes the change over on its next pass.
  record_receipt_change(devices.b().storage(), devices.b().root(), kReceipt,
                        receipt_value(kReceipt, "Bürobedarf Schmidt GmbH", 23.8, "rechnung.pdf"), {first.event_id});
  // B's change names A's event as its parent, so it continues the history instead of forking it.
  auto from_b = sync(devices.b().storage(), vault, false, false);
  // Only the new event is written: the change came without new original bytes.
  EXPECT_EQ(from_b.uploadedEntries, 1u);
  auto to_a = sync(devices.a().storage(), vault, false, false);
  EXPECT_EQ(to_a.importedEvents, 1u);

  auto on_a = receipt_row(devices.a().storage(), kReceipt);
  EXPECT_EQ(on_a.vendor, "Bürobedarf Schmidt GmbH");
  EXPECT_DOUBLE_EQ(on_a.gross, 23.8);
  // Equal event ids prove that both stand on the same version, which equal field values alone
  // would not.
  EXPECT_EQ(on_a.current_event_id, receipt_row(devices.b().storage(), kReceipt).current_event_id);
  // Nothing waits for upload on either side; on A that includes the event it just took over from
  // B.
  EXPECT_EQ(test::pending(devices.a().storage()), 0);
  EXPECT_EQ(test::pending(devices.b().storage()), 0);
  EXPECT_EQ(test::setting(devices.a().storage(), "vault_id"), test::setting(devices.b().storage(), "vault_id"));
}

// Plays a synchronising tool that delivers files late, out of order and in halves. A's history is
// v1, then v2 on top of it, plus one unrelated receipt.
TEST(FolderVault, late_and_partial_delivery_ends_in_the_same_workspace) {
  TwoDevices devices;
  auto& a = devices.a();
  auto v1 = record_receipt_change(a.storage(), a.root(), kReceipt, receipt_value(kReceipt, "Alpha", 1.0, "a.pdf"), {},
                                  std::string("%PDF-1.7 first"));
  auto v2 = record_receipt_change(a.storage(), a.root(), kReceipt, receipt_value(kReceipt, "Alpha Beta", 2.0, "a.pdf"),
                                  {v1.event_id});
  record_receipt_change(a.storage(), a.root(), kOther, receipt_value(kOther, "Gamma", 3.0), {});
  // A writes into its own copy of the folder; B's copy gets the files late.
  fs::path a_side = devices.folder("a-side");
  // With two separate folders nothing moves between the devices until deliver copies it, so the
  // test decides what B sees and when.
  fs::path b_side = devices.folder("b-side");
  fs::create_directories(a_side);
  fs::create_directories(b_side);
  sync(a.storage(), a_side, true, true);
  fs::path a_vault = a_side / kVaultFolderName;
  fs::path b_vault = b_side / kVaultFolderName;

  // First the root records and the later receipt event only, without its parent and original.
  testing::deliver(a_vault, b_vault, [&](const std::string& path) {
    // A path without a slash lies in the vault's root and passes. Below that only v2's event
    // passes, so v1, the other receipt's event and everything in objects/ stay behind.
    return path.find('/') == std::string::npos || path == "events/" + v2.event_id + ".json";
  });
  // Joining works at this stage because the root records have arrived, even though most entries
  // have not.
  sync(devices.b().storage(), b_side, false, true);
  fs::path bound = fs::canonical(b_vault);
  auto early = receipt_row(devices.b().storage(), kReceipt);
  // An event carries the whole receipt, so v2 is shown without its parent v1. The original stays
  // unset until its file arrives.
  EXPECT_EQ(early.vendor, "Alpha Beta");
  EXPECT_FALSE(early.original_path);
  EXPECT_FALSE(receipt_row(devices.b().storage(), kOther).exists);

  // A file that is still arriving: half of it now, the whole later.
  fs::path truncated;
  // Picks the one event that is neither v1 nor v2, which is the event of kOther. The regular-file
  // check passes over the staging folder inside events/.
  for (const auto& entry : fs::directory_iterator(a_vault / "events"))
    if (entry.is_regular_file() && entry.path().filename().string() != v2.event_id + ".json" &&
        entry.path().filename().string() != v1.event_id + ".json")
      truncated = entry.path();
  // Guards the test itself: with an empty path the steps below would prove nothing.
  ASSERT_FALSE(truncated.empty());
  std::string whole;
  {
    std::ifstream in(truncated, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  {
    std::ofstream out(b_vault / "events" / truncated.filename(), std::ios::binary);
    // The first half of a JSON object does not parse, which is what a reader meets while the file
    // is still being copied.
    out << whole.substr(0, whole.size() / 2);
  }
  // The half file costs one reported problem, not the pass, and no part of its receipt may show
  // up.
  auto partial = sync(devices.b().storage(), bound, false, false);
  EXPECT_THAT(partial.problems, ::testing::SizeIs(1));
  EXPECT_FALSE(receipt_row(devices.b().storage(), kOther).exists);

  // Then the rest.
  fs::remove(b_vault / "events" / truncated.filename());
  // Without a filter everything still held back is delivered, v1 and the original included. The
  // half file was removed just before, so its name is free for the whole one.
  testing::deliver(a_vault, b_vault);
  auto rest = sync(devices.b().storage(), bound, false, false);
  // The earlier failure must not mark the file name as done: the same name is read again and now
  // succeeds.
  EXPECT_THAT(rest.problems, ::testing::IsEmpty());

  // Despite the different arrival order, B must end on the same versions as A for both receipts.
  for (const char* id : {kReceipt, kOther}) {
    auto on_a = receipt_row(a.storage(), id);
    auto on_b = receipt_row(devices.b().storage(), id);
    EXPECT_EQ(on_a.vendor, on_b.vendor) << id;
    EXPECT_EQ(on_a.current_event_id, on_b.current_event_id) << id;
  }
  auto late = receipt_row(devices.b().storage(), kReceipt);
  ASSERT_TRUE(late.original_path);
  EXPECT_TRUE(fs::is_regular_file(*late.original_path));
}

// Forks two receipts at once, one with equal edits and one with different edits, then resolves the
// real conflict on one device and lets the choice travel.
TEST(FolderVault, the_same_change_on_both_devices_is_no_conflict_and_a_different_one_is) {
  TwoDevices devices;
  auto base = record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt,
                                    receipt_value(kReceipt, "Alpha", 1.0), {});
  record_receipt_change(devices.a().storage(), devices.a().root(), kOther, receipt_value(kOther, "Beta", 1.0), {});
  auto vault = bind_both(devices, devices.shared());
  // Read from B after joining, where it is the id of A's event. Both edits below use it as their
  // parent, and that makes them a fork.
  std::string other_base = receipt_row(devices.b().storage(), kOther).current_event_id.value_or("");

  // The same edit made on both devices.
  record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt, receipt_value(kReceipt, "Alpha 2", 2.0),
                        {base.event_id});
  record_receipt_change(devices.b().storage(), devices.b().root(), kReceipt, receipt_value(kReceipt, "Alpha 2", 2.0),
                        {base.event_id});
  // Different edits of the other receipt.
  record_receipt_change(devices.a().storage(), devices.a().root(), kOther, receipt_value(kOther, "Beta A", 1.0),
                        {other_base});
  record_receipt_change(devices.b().storage(), devices.b().root(), kOther, receipt_value(kOther, "Beta B", 1.0),
                        {other_base});
  // Three passes are needed: A publishes its edits, B reads them and publishes its own, and A
  // reads B's. After two, A would not know of the fork yet.
  sync(devices.a().storage(), vault, false, false);
  sync(devices.b().storage(), vault, false, false);
  sync(devices.a().storage(), vault, false, false);

  for (auto* device : {&devices.a(), &devices.b()}) {
    auto guard = device->storage().lock_connection_for_swap();
    auto conflicts = list_receipt_conflicts(guard.connection());
    ASSERT_TRUE(conflicts.has_value()) << conflicts.error();
    // Both receipts have two events on the same parent, but only kOther counts: on kReceipt the
    // two edits have the same content.
    ASSERT_THAT(*conflicts, ::testing::SizeIs(1));
    EXPECT_EQ(conflicts->front().receiptId, kOther);
    EXPECT_THAT(conflicts->front().versions, ::testing::SizeIs(2));
  }
  // Both devices show the same head of the fork.
  EXPECT_EQ(receipt_row(devices.a().storage(), kOther).vendor, receipt_row(devices.b().storage(), kOther).vendor);
  EXPECT_EQ(receipt_row(devices.a().storage(), kReceipt).vendor, "Alpha 2");

  // B resolves for "Beta A"; after one more round both agree and no conflict is left.
  std::vector<std::string> expected;
  // Filled with the id of the version whose vendor is "Beta A". It is looked up by content because
  // the order of the versions is not something to rely on here.
  std::string chosen;
  {
    auto guard = devices.b().storage().lock_connection_for_swap();
    auto conflicts = list_receipt_conflicts(guard.connection()).value();
    for (const auto& version : conflicts.front().versions) {
      // Collects every version in the conflict, not just the chosen one, since the resolution is
      // given the full set it was decided on.
      expected.push_back(version.eventId);
      if (version.receipt.find("vendor")->as_string() == "Beta A") chosen = version.eventId;
    }
    auto resolved = resolve_receipt_conflict(guard.connection(), devices.b().root(), kOther, chosen, expected);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
  }
  // The choice takes effect locally at once, before any pass has run.
  EXPECT_EQ(receipt_row(devices.b().storage(), kOther).vendor, "Beta A") << "right after choosing";
  // B goes first this time, because it holds the resolution that A has to read.
  sync(devices.b().storage(), vault, false, false);
  sync(devices.a().storage(), vault, false, false);
  for (auto* device : {&devices.a(), &devices.b()}) {
    auto guard = device->storage().lock_connection_for_swap();
    EXPECT_THAT(list_receipt_conflicts(guard.connection()).value(), ::testing::IsEmpty());
  }
  EXPECT_EQ(receipt_row(devices.a().storage(), kOther).vendor, "Beta A");
  EXPECT_EQ(receipt_row(devices.b().storage(), kOther).vendor, "Beta A");
}

TEST(FolderVault, a_bad_entry_is_reported_and_the_others_still_arrive) {
  TwoDevices devices;
  record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt, receipt_value(kReceipt, "Alpha", 1.0), {});
  auto vault = bind_both(devices, devices.shared());
  record_receipt_change(devices.a().storage(), devices.a().root(), kOther, receipt_value(kOther, "Beta", 1.0), {});
  // Puts a good entry into the vault beside the bad ones, so that B's next pass has something to
  // import.
  sync(devices.a().storage(), vault, false, false);
  // A third device left a broken event and a damaged original.
  {
    // The file name is a well-formed event id, but the eventId inside differs from it.
    std::ofstream out(vault / "events" / "11111111-2222-4333-8444-555555555555.json");
    out << R"({"formatVersion":39,"eventId":"not-the-name"})";
  }
  {
    // The name has the form of an original's entry, yet the content does not belong to it.
    std::ofstream out(vault / "objects" / (std::string(64, 'a') + ".pdf"));
    out << "%PDF- not what the name says";
  }
  auto outcome = sync(devices.b().storage(), vault, false, false);
  // One problem for each bad file. The pass as a whole still succeeds, otherwise the sync helper
  // would already have failed the test.
  EXPECT_THAT(outcome.problems, ::testing::SizeIs(2));
  EXPECT_EQ(receipt_row(devices.b().storage(), kOther).vendor, "Beta");
  EXPECT_THAT(folder_sync_outcome_json(outcome), ::testing::HasSubstr("\"problems\":["));
}

// Deletes B's local copy of an original behind the program's back and expects a pass with relist
// to restore it.
TEST(FolderVault, an_original_the_workspace_lost_is_fetched_again_from_the_vault) {
  TwoDevices devices;
  record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt, receipt_value(kReceipt, "Alpha", 1.0, "a.pdf"),
                        {}, std::string("%PDF-1.7 kept in the vault"));
  auto vault = bind_both(devices, devices.shared());
  auto on_b = receipt_row(devices.b().storage(), kReceipt);
  ASSERT_TRUE(on_b.original_path);
  fs::remove(*on_b.original_path);
  // The directory index still knows the file; the pass fetches it all the same.
  FolderSyncRequest again{vault.string(), false, false, false, true};
  // Called directly because relist, the last flag of the request, stays false in the sync helper.
  auto outcome = run_folder_vault_sync(devices.b().storage(), nullptr, again, {});
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  auto after = receipt_row(devices.b().storage(), kReceipt);
  ASSERT_TRUE(after.original_path);
  EXPECT_TRUE(fs::is_regular_file(*after.original_path));
}

TEST(FolderVault, an_original_too_large_for_the_vault_is_refused_when_published) {
  TwoDevices devices;
  // One byte over the limit, the smallest size that has to be refused.
  std::string huge(kOriginalSizeLimit + 1, 'x');
  // Overwrites the first five bytes with five others, so the content starts like a PDF and the
  // size stays at the limit plus one.
  huge.replace(0, 5, "%PDF-");
  record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt,
                        receipt_value(kReceipt, "Large", 1.0, "gross.pdf"), {}, huge);
  record_receipt_change(devices.a().storage(), devices.a().root(), kOther, receipt_value(kOther, "Small", 1.0), {});
  auto outcome = sync(devices.a().storage(), devices.shared(), true, true);
  // Refusing the original is a problem of that entry alone; the pass goes on and publishes the
  // rest.
  ASSERT_THAT(outcome.problems, ::testing::SizeIs(1));
  EXPECT_THAT(outcome.problems.front().path, ::testing::StartsWith("objects/"));
  EXPECT_THAT(outcome.problems.front().message, ::testing::HasSubstr("objects/"));
  fs::path vault = devices.shared() / kVaultFolderName;
  // Nothing of the refused file may stay behind, not even a partial or staged copy.
  EXPECT_TRUE(fs::is_empty(vault / "objects"));
  // The other device lists the vault without trouble.
  auto joined = sync(devices.b().storage(), devices.shared(), false, true);
  EXPECT_THAT(joined.problems, ::testing::IsEmpty());
  EXPECT_EQ(receipt_row(devices.b().storage(), kOther).vendor, "Small");
  // The event of the large receipt was published all the same, so B gets its data without the
  // original.
  EXPECT_EQ(receipt_row(devices.b().storage(), kReceipt).vendor, "Large");
}

TEST(FolderVault, progress_reaches_the_caller_at_most_once_per_whole_percent) {
  TwoDevices devices;
  // More than one hundred entries, so that several fall into the same percent. Of 250, for
  // example, entries 1 and 2 are both at 0 percent and entry 3 is the first at 1.
  for (int i = 0; i < 250; ++i) {
    std::string id = database::new_uuid_v4();
    record_receipt_change(devices.a().storage(), devices.a().root(), id, receipt_value(id, "V", 1.0), {});
  }
  sync(devices.a().storage(), devices.shared(), true, true);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sent;
  // Only B's pass is measured, since B is the one with 250 foreign events to read.
  sync(devices.b().storage(), devices.shared(), false, true,
       [&](std::uint64_t done, std::uint64_t total) { sent.emplace_back(done, total); });
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().first, 0u);
  EXPECT_EQ(sent.back().first, sent.back().second);
  // The whole percents from 0 to 100 make 101 values, so more calls would mean that one was
  // repeated.
  EXPECT_LE(sent.size(), 101u);
  // Integer division gives the whole percent, which has to rise strictly from one call to the
  // next.
  for (std::size_t i = 1; i < sent.size(); ++i)
    EXPECT_GT(sent[i].first * 100 / sent[i].second, sent[i - 1].first * 100 / sent[i - 1].second);
}

TEST(FolderVault, joining_a_folder_without_vault_binds_nothing) {
  TwoDevices devices;
  auto outcome = sync(devices.b().storage(), devices.shared(), false, true);
  // A folder without a vault is an answer, not an error: the pass returns successfully and names
  // the problem, and the location stays unbound although activate was set.
  EXPECT_EQ(outcome.vaultProblem, "missing");
  EXPECT_EQ(test::setting(devices.b().storage(), "sync_location"), "");
  fs::create_directories(devices.shared() / kVaultFolderName);
  // With manifest.json present but vault.json absent, the folder is no longer simply "missing".
  // The pass now fails and names the file it lacks.
  std::ofstream(devices.shared() / kVaultFolderName / "manifest.json") << manifest_bytes();
  FolderSyncRequest request{devices.shared().string(), false, true, false, false};
  auto loading = run_folder_vault_sync(devices.b().storage(), nullptr, request, {});
  ASSERT_FALSE(loading.has_value());
  EXPECT_THAT(loading.error(), ::testing::HasSubstr("vault.json"));
}

TEST(FolderVault, a_sync_of_another_location_than_the_bound_one_changes_nothing) {
  TwoDevices devices;
  record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt, receipt_value(kReceipt, "A", 1.0), {});
  // The workspace has no bound location and activate is false, so the pass must leave both the
  // folder and the workspace alone.
  auto outcome = sync(devices.a().storage(), devices.shared(), false, false);
  EXPECT_EQ(outcome.uploadedEntries, 0u);
  EXPECT_FALSE(fs::exists(devices.shared() / kVaultFolderName));
  // The change stays pending, so a later pass at a bound location can still publish it.
  EXPECT_EQ(test::pending(devices.a().storage()), 1);
}

TEST(FolderVault, clearing_the_location_unbinds_the_workspace) {
  TwoDevices devices;
  sync(devices.a().storage(), devices.shared(), true, true);
  EXPECT_NE(test::setting(devices.a().storage(), "sync_location"), "");
  auto cleared = clear_sync_setting(devices.a().storage(), "sync_location");
  ASSERT_TRUE(cleared.has_value()) << cleared.error();
  EXPECT_EQ(test::setting(devices.a().storage(), "sync_location"), "");
  // Only sync_location was named, yet the time of the last sync goes with it.
  EXPECT_EQ(test::setting(devices.a().storage(), "last_sync_at"), "");
}

TEST(FolderVault, creating_where_another_workspace_keeps_its_vault_is_refused) {
  TwoDevices devices;
  sync(devices.a().storage(), devices.shared(), true, true);
  // B has never joined this vault and asks to create one in the same place. Only joining, with
  // create false, would be open to it.
  FolderSyncRequest request{devices.shared().string(), true, true, false, false};
  auto outcome = run_folder_vault_sync(devices.b().storage(), nullptr, request, {});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), i18n::translate("core-storage.vaultAlreadyThere"));
}

TEST(FolderVault, a_verifying_pass_of_a_healthy_vault_writes_nothing_more) {
  TwoDevices devices;
  record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt, receipt_value(kReceipt, "A", 1.0), {});
  auto vault = bind_both(devices, devices.shared());
  // The fourth flag is verify, which adds a second pass that must write nothing.
  FolderSyncRequest request{vault.string(), false, false, true, false};
  auto outcome = run_folder_vault_sync(devices.b().storage(), nullptr, request, {});
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // The count keeps the first pass's writes, so zero shows that this pass had nothing to publish
  // either.
  EXPECT_EQ(outcome->uploadedEntries, 0u);
}


// Checks publish_vault_entry directly on a bare vault folder, with no workspace or database
// involved.
TEST(FolderVault, a_vault_file_is_written_once_and_never_replaced) {
  testing::TempDir folder;
  ASSERT_TRUE(create_vault_folder(folder.path()).has_value());
  std::string path = std::string("events/") + kReceipt + ".json";
  // The bytes are handed over as a function that produces them, as publish_vault_entry expects,
  // and captured by value.
  auto publish = [&](std::string bytes) {
    return publish_vault_entry(folder.path() / path, path, [bytes] { return Result<std::string>(bytes); });
  };
  // True means the file was written. The same bytes again give false, which is no error, while
  // different bytes under the same name are refused.
  EXPECT_EQ(publish("{\"a\":1}"), Result<bool>(true));
  EXPECT_EQ(publish("{\"a\":1}"), Result<bool>(false));
  auto other = publish("{\"a\":2}");
  ASSERT_FALSE(other.has_value());
  EXPECT_THAT(other.error(), ::testing::HasSubstr(short_vault_path(path)));
  std::ifstream in(folder.path() / path);
  // The first content must survive the refused attempt unchanged.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"a\":1}");
  // All three attempts have to clean up their staged files, the refused one included.
  EXPECT_TRUE(fs::is_empty(folder.path() / "events" / ".moraven-staging"));
  // A path that climbs out of the vault folder is refused outright.
  EXPECT_FALSE(
      publish_vault_entry(folder.path() / "../outside.json", "../outside.json", [] { return Result<std::string>("x"); })
          .has_value());
}

TEST(FolderVault, a_second_pass_over_an_unchanged_folder_does_nothing_and_a_new_file_is_read) {
  TwoDevices devices;
  auto vault = bind_both(devices, devices.shared());
  // Joining already read everything, so this pass finds nothing to import or to write.
  auto quiet = sync(devices.b().storage(), vault, false, false);
  EXPECT_EQ(quiet.importedEvents, 0u);
  EXPECT_EQ(quiet.uploadedEntries, 0u);
  record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt, receipt_value(kReceipt, "Neu", 1.0), {});
  // One new change makes exactly one file on A, and that file is exactly one imported event on B.
  EXPECT_EQ(sync(devices.a().storage(), vault, false, false).uploadedEntries, 1u);
  EXPECT_EQ(sync(devices.b().storage(), vault, false, false).importedEvents, 1u);
}

TEST(FolderVault, links_inside_the_vault_are_never_followed) {
  TwoDevices devices;
  auto vault = bind_both(devices, devices.shared());
  testing::TempDir elsewhere;
  std::ofstream(elsewhere.path() / "secret.json") << "{}";
  // The link bears a well-formed event name, so it cannot be passed over as an unrelated file.
  fs::create_symlink(elsewhere.path() / "secret.json", vault / "events" / (std::string(kOther) + ".json"));
  auto outcome = sync(devices.b().storage(), vault, false, false);
  // The link is reported under its own path in the vault, and the pass still completes.
  ASSERT_THAT(outcome.problems, ::testing::SizeIs(1));
  EXPECT_EQ(outcome.problems.front().path, std::string("events/") + kOther + ".json");
}

}  // namespace
}  // namespace moraven::vault

/*
 * Runs the merge of another device's events against temporary workspaces and reads the outcome
 * back from the database rows, settings and folders. Small builders make event values by hand and
 * place them in a VerifiedVault. Most tests pass that vault to the local apply helper, which holds
 * the workspace write guard for the length of one merge, and take a connection guard of their own
 * only after it has returned. Others call a single step directly, such as the receipt replay, the
 * settings replay, the storing of originals or the search for graph heads.
 */
#include "vault/apply.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "database/uuid.hpp"
#include "storage/files.hpp"
#include "i18n/translate.hpp"
#include "tax_events/tax_event_store.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/test_support.hpp"
#include "vault/workspace_events.hpp"
#include "workspace/settings.hpp"

namespace moraven::vault {
namespace {

using records::Value;
using test::receipt_row;
using test::receipt_value;

constexpr const char* kReceipt = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";
constexpr const char* kDevice = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// Device, time and amount are fixed, so two calls with equal arguments give equal content. Tests
// rely on that in both directions: repeating a call makes a duplicate, while another vendor under
// the same id makes a conflicting event.
Value receipt_event(const std::string& id, const std::vector<std::string>& parents, const std::string& vendor,
                    std::uint64_t revision) {
  records::Object event;
  event.set("formatVersion", std::uint64_t{39});
  event.set("eventId", id);
  event.set("receiptId", kReceipt);
  event.set("revision", revision);
  records::Array ids;
  for (const auto& p : parents) ids.emplace_back(p);
  event.set("parentEventIds", Value(std::move(ids)));
  event.set("occurredAt", "2026-02-01T10:00:00+00:00");
  event.set("deviceId", kDevice);
  event.set("kind", "upsert");
  records::Object payload;
  payload.set("receipt", receipt_value(kReceipt, vendor, 1.0));
  event.set("payload", Value(std::move(payload)));
  return Value(std::move(event));
}

// The guard stays alive until the merge has returned, as apply_vault_to_database requires of its
// caller. The root is taken from the guard too.
Result<MergeCount> apply(testing::TempWorkspace& workspace, const VerifiedVault& vault) {
  auto guard = workspace.storage().write_workspace();
  return apply_vault_to_database(workspace.storage(), guard.root(), vault);
}

// A fork: left and right both name root as their parent and both carry revision 2, so the revision
// cannot decide between them. The ids ascend from root to right, which makes right the winner
// wherever the greater event id decides.
struct History {
  std::string root = "10000000-0000-4000-8000-000000000001";
  std::string left = "20000000-0000-4000-8000-000000000002";
  std::string right = "30000000-0000-4000-8000-000000000003";
  // Builds a vault holding just the named events, which lets a test deliver the history in pieces.
  // The events are keyed by id, so the order within ids has no effect, and an id outside the
  // history adds nothing.
  VerifiedVault part(const std::vector<std::string>& ids) const {
    VerifiedVault vault;
    for (const auto& id : ids) {
      if (id == root) vault.of(EventKind::receipt)[id] = receipt_event(root, {}, "Root", 1);
      if (id == left) vault.of(EventKind::receipt)[id] = receipt_event(left, {root}, "Left", 2);
      if (id == right) vault.of(EventKind::receipt)[id] = receipt_event(right, {root}, "Right", 2);
    }
    return vault;
  }
};

TEST(ApplyVault, applying_the_same_vault_twice_stores_nothing_the_second_time) {
  testing::TempWorkspace workspace;
  History history;
  auto vault = history.part({history.root, history.left});
  // Both events are new here. The repeated merge below must count 0, because the count covers
  // newly stored events and not those the vault contains.
  EXPECT_EQ(apply(workspace, vault).value().events, 2u);
  auto before = receipt_row(workspace.storage(), kReceipt);
  EXPECT_EQ(apply(workspace, vault).value().events, 0u);
  auto after = receipt_row(workspace.storage(), kReceipt);
  // Left is a child of root and thus the only head, so its vendor is the one in the row. Comparing
  // the two rows alone would also pass if both merges had picked the wrong event.
  EXPECT_EQ(before.vendor, "Left");
  EXPECT_EQ(after.vendor, before.vendor);
  EXPECT_EQ(after.current_event_id, before.current_event_id);
}

TEST(ApplyVault, a_tax_event_arrives_once_and_other_content_under_its_id_stops_the_merge) {
  testing::TempWorkspace workspace;
  const std::string id = "40000000-0000-4000-8000-000000000004";
  // Only the amount varies while the event id stays the same, so calls with -5 and 7 give two
  // contents for one id. The doubled braces are format escapes and come out as single braces in
  // the JSON.
  auto tax_vault = [&](std::int64_t cents) {
    VerifiedVault vault;
    vault.of(EventKind::tax)[id] =
        records::parse_json(
            fmt::format(
                R"({{"formatVersion":2,"eventId":"{}","deviceId":"{}","recordedAt":"2026-02-01T10:00:00Z",)"
                R"("assessment":{{"tax":"vat","year":2025,"dated":"2026-01-20","assessedCents":{}}}}})",
                id, kDevice, cents))
            .value();
    return vault;
  };
  EXPECT_EQ(apply(workspace, tax_vault(-5)).value().events, 1u);
  EXPECT_EQ(apply(workspace, tax_vault(-5)).value().events, 0u);
  auto divergent = apply(workspace, tax_vault(7));
  ASSERT_FALSE(divergent);
  // The message shows the id shortened to its first eight characters and an ellipsis, so the
  // expected text is built from the same translation key with that short form.
  EXPECT_NE(
      divergent.error().find(i18n::translate("core-storage.divergentTaxEvent", {{"id", "40000000\u2026"}})),
      std::string::npos)
      << divergent.error();
  // After the refused merge the store must still hold one event with the first amount, -5: the
  // conflicting content neither replaces it nor is added beside it.
  auto guard = workspace.storage().lock_workspace_connection().value();
  auto stored = tax_events::load_tax_events(guard.connection()).value();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].assessment->assessedCents, -5);
  // An event that came from a vault is stored with its export time set, which keeps it apart from
  // local events that still wait to be published.
  auto exported = guard->prepare("SELECT exported_at IS NOT NULL FROM tax_events").value();
  ASSERT_TRUE(exported.step().value());
  EXPECT_TRUE(exported.boolean(0).value());
}

TEST(ApplyVault, each_batch_that_brings_something_wakes_the_journal_watcher_once) {
  testing::TempWorkspace workspace;
  History history;
  // The zero wait that follows takes away any wake left over from setting up the workspace.
  // Without it the first step could pass on a signal it did not cause.
  auto& signal = workspace.storage().tracking().event_signal;
  (void)signal.wait_for(std::chrono::milliseconds(0));
  struct Step {
    std::vector<std::string> ids;
    bool wakes;
  };
  // The third step brings root again together with left, so one new event among known ones is
  // enough to wake. The second brings only a known event and must stay silent.
  for (const Step& step : {Step{{history.root}, true}, Step{{history.root}, false},
                           Step{{history.root, history.left}, true}, Step{{history.right}, true}}) {
    ASSERT_TRUE(apply(workspace, history.part(step.ids)).has_value());
    // A wait that succeeds uses up the wake. Polling a second time therefore shows whether the
    // batch signalled more than once.
    EXPECT_EQ(signal.wait_for(std::chrono::milliseconds(0)), step.wakes) << step.ids.size();
    EXPECT_FALSE(signal.wait_for(std::chrono::milliseconds(0))) << "one wake per batch";
  }
}

TEST(ApplyVault, any_order_of_delivery_gives_the_same_receipt) {
  History history;
  // The second and third orders deliver children before their parent. With right alone it is the
  // head, its parent still being unknown; adding left makes two heads, and adding root at the end
  // changes neither of them.
  const std::vector<std::vector<std::vector<std::string>>> orders = {
      {{history.root, history.left, history.right}},
      {{history.right}, {history.left}, {history.root}},
      {{history.left, history.right}, {history.root}},
  };
  std::optional<test::Row> first;
  for (const auto& order : orders) {
    // Each order gets a fresh workspace, so no events from the previous order can influence the
    // result.
    testing::TempWorkspace workspace;
    for (const auto& batch : order) ASSERT_TRUE(apply(workspace, history.part(batch)).has_value());
    auto row = receipt_row(workspace.storage(), kReceipt);
    // The fork's head with the greater event id wins everywhere.
    EXPECT_EQ(row.vendor, "Right");
    // Event ids are the same in every workspace, so the current event can be compared across them.
    // The first order has nothing to compare with and only sets the reference.
    if (first) EXPECT_EQ(row.current_event_id, first->current_event_id);
    first = row;
  }
}

TEST(ApplyVault, reapplying_a_receipt_in_the_trash_keeps_the_time_it_was_deleted) {
  testing::TempWorkspace workspace;
  auto& storage = workspace.storage();
  auto upsert = test::record_receipt_change(storage, workspace.root(), kReceipt, receipt_value(kReceipt, "Gone", 1.0), {});
  // No receipt value means a delete event, and naming the upsert as its parent makes the deletion
  // the only head.
  test::record_receipt_change(storage, workspace.root(), kReceipt, std::nullopt, {upsert.event_id});
  auto deleted = receipt_row(storage, kReceipt);
  ASSERT_TRUE(deleted.deleted_at);
  // The deletion carries no receipt of its own, so the row keeps the vendor of the upsert before
  // it.
  EXPECT_EQ(deleted.vendor, "Gone");
  // Lets the clock move on, so that a deletion time stamped anew by the replay below would differ
  // from the recorded one.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    auto guard = storage.lock_connection_for_swap();
    // Runs the replay without a merge around it. Rebuilding the row must carry the earlier
    // deletion time over, although no new event has arrived.
    ASSERT_TRUE(apply_receipt_events(guard.connection(), workspace.root(), {kReceipt}).has_value());
  }
  EXPECT_EQ(receipt_row(storage, kReceipt).deleted_at, deleted.deleted_at);
}

TEST(ApplyVault, a_merge_leaves_neither_the_quiet_flag_nor_a_stale_cache_behind) {
  testing::TempWorkspace workspace;
  auto& tracking = workspace.storage().tracking();
  History history;
  auto revision = tracking.revision.load();
  ASSERT_TRUE(apply(workspace, history.part({history.root})).has_value());
  // The quiet flag must be down again once the merge returns, and the revision must have moved on
  // so that readers drop what they cached before it.
  EXPECT_FALSE(tracking.events_quiet.load());
  EXPECT_GT(tracking.revision.load(), revision);
  // A merge that fails half way clears them as well.
  auto diverging = history.part({history.root});
  // Same event id but vendor "Other" instead of "Root", which makes the merge fail on content that
  // differs from the stored event.
  diverging.of(EventKind::receipt)[history.root] = receipt_event(history.root, {}, "Other", 1);
  revision = tracking.revision.load();
  EXPECT_FALSE(apply(workspace, diverging).has_value());
  EXPECT_FALSE(tracking.events_quiet.load());
  // The revision has to rise after the failure as well, measured from the value read just before
  // it, not from the start of the test.
  EXPECT_GT(tracking.revision.load(), revision);
}

TEST(ApplyVault, another_vault_is_refused_once_the_workspace_has_synced) {
  testing::TempWorkspace workspace;
  History history;
  VerifiedVault first = history.part({history.root});
  first.vault_id = "40000000-0000-4000-8000-000000000004";
  ASSERT_TRUE(apply(workspace, first).has_value());
  // The first merge with an identity writes it into the settings. Later vaults are compared with
  // this stored value.
  EXPECT_EQ(test::setting(workspace.storage(), "vault_id"), *first.vault_id);
  VerifiedVault other;
  other.vault_id = "50000000-0000-4000-8000-000000000005";
  // This vault holds no events at all, so the refusal rests on its identity alone.
  EXPECT_FALSE(apply(workspace, other).has_value());
  VerifiedVault broken;
  broken.vault_id = "50000000-0000-4000-8000-00000000000A";
  EXPECT_FALSE(apply(workspace, broken).has_value());
}

// The payload holds the full settings in either case. With currency_only the event also lists what
// it changed, so a replay on top of earlier settings takes over the currency and leaves the
// hierarchy alone.
Value workspace_event(const std::string& id, std::uint64_t revision, const std::string& at, const std::string& device,
                      const std::string& hierarchy, bool currency_only = false) {
  records::Object event{
      {"formatVersion", std::uint64_t{41}},
      {"eventId", id},
      {"revision", revision},
      {"occurredAt", at},
      {"deviceId", device},
      {"payload", records::Value(records::Object{{"hierarchy", hierarchy},
                                                 {"defaultCurrency", "EUR"},
                                                 {"trashRetentionDays", std::uint64_t{30}}})},
  };
  // The list holds paths, each an array of keys, hence the array inside an array: one path made of
  // the single key defaultCurrency.
  if (currency_only)
    event.set("changed", records::Value(records::Array{records::Value(records::Array{records::Value("defaultCurrency")})}));
  return records::Value(std::move(event));
}

TEST(ApplyVault, a_setup_event_counts_only_until_another_device_changed_the_settings) {
  // Revisions are Unix milliseconds; the setup event was made at 2026-02-01T10:00:00.5Z.
  const std::int64_t setup_ms = parse_rfc3339_millis("2026-02-01T10:00:00.500+00:00").value();
  struct Case {
    std::int64_t other_revision;
    const char* expected;
  };
  // With the other change at or before the setup time, the setup event drops out and the other
  // payload stands whole, giving year-category. One millisecond later the setup event is the base:
  // its category-year stays, as the other event changed only the currency.
  for (const Case& c : {Case{setup_ms - 1, "year-category"}, Case{setup_ms, "year-category"},
                        Case{setup_ms + 1, "category-year"}}) {
    testing::TempWorkspace workspace;
    VerifiedVault vault;
    // Revision 0 marks the setup event. It has no place in time of its own, so its occurredAt,
    // including the half second, is what the other revision is measured against.
    vault.of(EventKind::workspace)["60000000-0000-4000-8000-000000000006"] =
        workspace_event("60000000-0000-4000-8000-000000000006", 0, "2026-02-01T10:00:00.500+00:00", kDevice,
                        "category-year");
    // Its occurredAt lies an hour before the setup in all three cases, so the differing results
    // come from the revision and not from this time.
    vault.of(EventKind::workspace)["70000000-0000-4000-8000-000000000007"] =
        workspace_event("70000000-0000-4000-8000-000000000007", static_cast<std::uint64_t>(c.other_revision),
                        "2026-02-01T09:00:00+00:00", "80000000-0000-4000-8000-000000000008", "year-category", true);
    auto merged = apply(workspace, vault);
    ASSERT_TRUE(merged.has_value()) << merged.error();
    auto guard = workspace.storage().lock_connection_for_swap();
    auto settings = workspace::load_workspace_state(guard.connection(), workspace.root());
    ASSERT_TRUE(settings.has_value()) << settings.error();
    // The message prints the distance from the setup time, -1, 0 or 1, which names the failing
    // case.
    EXPECT_EQ(settings->hierarchy, c.expected) << c.other_revision - setup_ms;
  }
}

TEST(ApplyVault, a_workspace_taking_over_a_vault_identity_carries_its_settings_into_one_setup_event) {
  testing::TempWorkspace workspace;
  {
    // The inner scope releases this connection guard before the merge below takes the workspace
    // write guard.
    auto guard = workspace.storage().lock_connection_for_swap();
    auto settings = workspace::load_workspace_state(guard.connection(), workspace.root()).value();
    auto next = settings.state();
    next.hierarchy = "category-year";
    ASSERT_TRUE(workspace::save_workspace_state(guard.connection(), next).has_value());
    // Records an ordinary change first, so that there is an earlier event for the setup event to
    // replace and a hierarchy it has to carry along.
    ASSERT_TRUE(record_workspace_change(guard.connection(), settings.state(), next).has_value());
  }
  VerifiedVault vault;
  vault.vault_id = "40000000-0000-4000-8000-000000000004";
  // The vault brings an identity but no events, so whatever is in workspace_events afterwards was
  // written by the takeover itself.
  ASSERT_TRUE(apply(workspace, vault).has_value());
  EXPECT_EQ(test::setting(workspace.storage(), "vault_id"), *vault.vault_id);
  auto guard = workspace.storage().lock_connection_for_swap();
  auto statement = guard.connection().prepare(
      "SELECT revision, json_extract(payload_json, '$.hierarchy'), changed_json, exported_at IS NULL "
      "FROM workspace_events");
  ASSERT_TRUE(statement->step().value());
  // Revision 0 and an empty list of changes describe a setup event that stands for the whole
  // settings, here with the hierarchy chosen before the takeover.
  EXPECT_EQ(statement->integer(0).value(), 0);
  EXPECT_EQ(statement->text(1).value(), "category-year");
  EXPECT_EQ(statement->text(2).value(), "[]");
  EXPECT_TRUE(statement->boolean(3).value()) << "the setup event waits to be published";
  EXPECT_FALSE(statement->step().value()) << "the earlier events gave way to it";
}

TEST(ApplyVault, replayed_settings_that_do_not_hold_give_way_to_the_last_complete_payload) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  auto& connection = guard.connection();
  // Writes rows straight into the table, past the merge and its checks, to get a history whose
  // replay does not add up. The export time is set, so the rows look like events already
  // exchanged.
  auto insert = [&](const char* id, int revision, const char* payload, const char* changed) {
    ASSERT_TRUE(connection
                    .run("INSERT INTO workspace_events(event_id, revision, occurred_at, device_id, payload_json, "
                         "exported_at, format_version, changed_json) VALUES(?1, ?2, '2026-02-01T10:00:00+00:00', "
                         "?3, ?4, '2026-02-01T10:00:00+00:00', 41, ?5)",
                         {std::string(id), std::int64_t{revision}, std::string(kDevice), std::string(payload),
                          std::string(changed)})
                    .has_value());
  };
  insert("e1", 1, R"({"hierarchy":"year-month-category","defaultCurrency":"EUR","trashRetentionDays":30})", "[]");
  // An older device's change that leaves the hierarchy out altogether.
  insert("e2", 2, R"({"defaultCurrency":"EUR","trashRetentionDays":30})", R"([["hierarchy"]])");
  // Its own change is only the currency, yet its payload is complete. After e2 has removed the
  // hierarchy, this is the last payload that can stand by itself.
  insert("e3", 3, R"({"hierarchy":"year-category","defaultCurrency":"USD","trashRetentionDays":30})",
         R"([["defaultCurrency"]])");
  auto replayed = apply_merged_workspace_events(connection, workspace.root());
  ASSERT_TRUE(replayed.has_value()) << replayed.error();
  auto settings = workspace::load_workspace_state(connection, workspace.root()).value();
  // The value shows which way was taken: year-category comes from the payload of e3, while going
  // back to e1 would have given year-month-category.
  EXPECT_EQ(settings.hierarchy, "year-category");
  EXPECT_EQ(settings.defaultCurrency, "USD");
  // The next change made here travels as whole settings.
  auto next = settings.state();
  next.trashRetentionDays = 60;
  ASSERT_TRUE(record_workspace_change(connection, settings.state(), next).has_value());
  auto statement = connection.prepare("SELECT changed_json FROM workspace_events ORDER BY revision DESC LIMIT 1");
  ASSERT_TRUE(statement->step().value());
  // Only the retention days changed, but the event lists no single path. An empty list means the
  // full payload counts, so other devices do not have to build on the incomplete history.
  EXPECT_EQ(statement->text(0).value(), "[]");
}

TEST(ApplyVault, received_originals_are_kept_only_when_the_workspace_lacks_them_and_they_fit_their_extension) {
  const std::string pdf = "%PDF-1.7 received";
  // The first eight bytes are the PNG signature, which is what the type check goes by; the rest is
  // filler.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "image";
  const std::string pdf_path = "objects/" + storage::sha256_hex(pdf) + ".pdf";
  // The hash in the name does match the PNG bytes and only the extension is wrong, so the file can
  // be passed over for its type alone.
  const std::string png_as_pdf = "objects/" + storage::sha256_hex(png) + ".pdf";
  testing::TempWorkspace workspace;
  // Takes the write guard anew for each call, since store_vault_object expects its caller to hold
  // it.
  auto store = [&](std::map<std::string, std::string> originals) {
    auto guard = workspace.storage().write_workspace();
    return store_vault_object(workspace.storage(), guard.root(), originals);
  };
  EXPECT_EQ(store({}).value(), 0u);
  EXPECT_FALSE(std::filesystem::exists(synced_originals_dir(workspace.root()))) << "nothing to keep, no folder";
  EXPECT_EQ(store({{png_as_pdf, png}}).value(), 0u) << "bytes that are no PDF";
  EXPECT_EQ(store({{pdf_path, pdf}}).value(), 1u);
  EXPECT_EQ(store({{pdf_path, pdf}}).value(), 0u) << "already there";
  // A receipt of this workspace holds the same document: nothing is written.
  test::record_receipt_change(workspace.storage(), workspace.root(), kReceipt, receipt_value(kReceipt, "A", 1.0, "a.pdf"),
                              {}, std::string("%PDF-1.7 local"));
  const std::string local_path = "objects/" + storage::sha256_hex(std::string("%PDF-1.7 local")) + ".pdf";
  // The receipt recorded above has an original with the same content hash, so the copy is not
  // needed even though the synced folder lacks it.
  EXPECT_EQ(store({{local_path, "%PDF-1.7 local"}}).value(), 0u);
  // A folder where the file belongs is refused.
  const std::string other = "%PDF-1.7 other";
  const std::string other_path = "objects/" + storage::sha256_hex(other) + ".pdf";
  // Cutting off the eight characters of "objects/" leaves the hash and extension, the name the
  // file would have in the synced folder. A directory under that name is an error and does not
  // count as a file already there.
  std::filesystem::create_directories(synced_originals_dir(workspace.root()) / other_path.substr(8));
  auto refused = store({{other_path, other}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), i18n::translate("core-storage.receiptPathUnexpectedType"));
}

TEST(ApplyVault, a_merge_reapplies_linked_receipts_and_whole_deletion_groups) {
  testing::TempWorkspace workspace;
  const std::string source = "a0000000-0000-4000-8000-00000000000a";
  const std::string member = "b0000000-0000-4000-8000-00000000000b";
  const std::string linked = "c0000000-0000-4000-8000-00000000000c";
  auto guard = workspace.storage().lock_connection_for_swap();
  auto& connection = guard.connection();
  // Appends the event to the outbox without rebuilding any receipt. The search under test reads
  // the stored events, so no receipt rows are needed.
  auto store = [&](const std::string& id, const std::string& receipt, std::vector<std::string> parents,
                   std::optional<Value> deletion) {
    Value event = receipt_event(id, parents, "x", 1);
    event.as_object().set("receiptId", receipt);
    // Turns the upsert into a deletion: the payload becomes null and the group moves into its own
    // field, so the members are found there.
    if (deletion) {
      event.as_object().set("kind", "delete");
      event.as_object().set("payload", Value());
      event.as_object().set("deletion", *deletion);
    }
    ASSERT_TRUE(append_local_event(connection, Event{EventKind::receipt, id, event}).has_value());
  };
  const std::string version = "10000000-0000-4000-8000-000000000001";
  store(version, source, {}, std::nullopt);
  Value group(records::Object{{"sourceId", source},
                              {"reason", "mistake"},
                              {"members", Value(records::Array{Value(records::Object{{"id", source}, {"versionEventId", version}}),
                                                               Value(records::Object{{"id", member}, {"versionEventId", version}})})}});
  store("20000000-0000-4000-8000-000000000002", source, {version}, group);
  const std::string received_id = "30000000-0000-4000-8000-000000000003";
  // The parent named here is not stored; it arrives only with the vault. The link therefore has to
  // be found from the stored child back to the received event.
  store("40000000-0000-4000-8000-000000000004", linked, {received_id}, std::nullopt);
  VerifiedVault vault;
  Value received = receipt_event(received_id, {}, "y", 1);
  received.as_object().set("receiptId", member);
  vault.of(EventKind::receipt)[received_id] = received;
  auto affected = receipts_affected_by_merge(connection, vault);
  ASSERT_TRUE(affected.has_value()) << affected.error();
  // Member is the receipt of the received event, linked has an event that names it as parent, and
  // source shares a deletion group with member. None of the three may be left out of the rebuild.
  EXPECT_THAT(*affected, ::testing::UnorderedElementsAre(member, source, linked));
}

TEST(ApplyVault, master_events_rebuild_partners_with_the_last_revision_winning) {
  testing::TempWorkspace workspace;
  VerifiedVault vault;
  // Each event concerns the same customer, c-1, so the events compete for one row instead of
  // making two partners.
  auto master = [&](const std::string& id, std::uint64_t revision, const std::string& kind, const std::string& name) {
    vault.of(EventKind::master)[id] = records::Value(records::Object{
        {"formatVersion", std::uint64_t{10}},
        {"eventId", id},
        {"entityType", "customer"},
        {"entityId", "c-1"},
        {"revision", revision},
        {"occurredAt", "2026-02-01T10:00:00+00:00"},
        {"deviceId", kDevice},
        {"kind", kind},
        {"payload", records::Value(records::Object{{"name", name}})},
    });
  };
  master("90000000-0000-4000-8000-000000000009", 1, "upsert", "Erste GmbH");
  master("a0000000-0000-4000-8000-00000000000a", 2, "upsert", "Zweite GmbH");
  ASSERT_TRUE(apply(workspace, vault).has_value());
  auto guard = workspace.storage().lock_connection_for_swap();
  // The key is the name in lower case, so "Zweite GmbH" from revision 2 shows up as "zweite gmbh".
  auto statement = guard.connection().prepare("SELECT normalized_key FROM customers WHERE id = 'c-1'");
  ASSERT_TRUE(statement->step().value());
  EXPECT_EQ(statement->text(0).value(), "zweite gmbh");
}

TEST(ApplyVault, heads_of_a_graph_skip_cycles_and_treat_unknown_parents_as_roots) {
  // The receipt makes each event an upsert with content of its own, so only the parent links
  // differ between the graphs.
  auto event = [](std::string id, std::vector<std::string> parents) {
    GraphEvent e;
    e.id = std::move(id);
    e.parents = std::move(parents);
    e.receipt = receipt_value(kReceipt, "x", 1.0);
    return e;
  };
  // Copies the ids out while the events still exist: the heads are pointers into the list passed
  // in, here a temporary that lives until the end of the whole expression.
  auto ids = [](const std::vector<const GraphEvent*>& heads) {
    std::vector<std::string> out;
    for (const auto* h : heads) out.push_back(h->id);
    return out;
  };
  EXPECT_THAT(ids(receipt_event_heads({event("a", {}), event("b", {"a"}), event("c", {"b"})})),
              ::testing::ElementsAre("c"));
  // Two children of one parent are both heads, and they come back in ascending order of id.
  EXPECT_THAT(ids(receipt_event_heads({event("a", {}), event("b", {"a"}), event("c", {"a"})})),
              ::testing::ElementsAre("b", "c"));
  // The parent has not arrived, so b counts as a root and is a head. This is what lets a receipt
  // show up before its full history is there.
  EXPECT_THAT(ids(receipt_event_heads({event("b", {"missing"})})), ::testing::ElementsAre("b"));
  // An event that is its own parent and two that name each other never reach a root. None of them
  // is accepted, so there is no head at all.
  EXPECT_THAT(ids(receipt_event_heads({event("a", {"a"}), event("x", {"y"}), event("y", {"x"})})),
              ::testing::IsEmpty());
}

}  // namespace
}  // namespace moraven::vault

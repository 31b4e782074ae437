/*
 * Exercises the stored events from writing to publishing: store_event inserts or recognises a
 * repeat, load_event and read_local_vault_entry give the content back, and mark_events_exported
 * takes published events off the waiting count. Each database test opens its own temporary
 * workspace and holds its connection through a guard. Results are compared as Result values, so a
 * failure in the call also fails the comparison.
 */
#include "vault/events.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/publishing.hpp"
#include "vault/test_support.hpp"

namespace moraven::vault {
namespace {

using records::Value;

using test::parse;

// Builds a small payment event whose id stands both in the struct and in its JSON. The doubled
// braces are how fmt writes a literal brace.
Event payment_event(const std::string& id, std::string_view note, std::uint64_t version = 11) {
  return {EventKind::payment, id,
          parse(fmt::format(R"({{"formatVersion":{},"eventId":"{}","note":"{}"}})", version, id, note))};
}

TEST(Outbox, storing_the_same_event_twice_inserts_one_row) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  auto event = payment_event(database::new_uuid_v4(), "a");
  // True means that a row was inserted, false that the same event was already there.
  EXPECT_EQ(store_event(guard.connection(), event, std::nullopt), Result<bool>(true));
  // The second call differs in its export time only. It inserts nothing and the event still counts
  // as waiting, so the count below remains 1.
  EXPECT_EQ(store_event(guard.connection(), event, std::string("2026-01-01T00:00:00+00:00")), Result<bool>(false));
  EXPECT_EQ(count_pending_events(guard.connection()), Result<std::int64_t>(1));
}

TEST(Outbox, an_older_supported_format_of_the_same_event_is_the_same_event) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  std::string id = database::new_uuid_v4();
  // The two events differ in formatVersion alone, 10 against 11, which must not count as other
  // content.
  EXPECT_EQ(store_event(guard.connection(), payment_event(id, "a", 10), std::nullopt), Result<bool>(true));
  EXPECT_EQ(store_event(guard.connection(), payment_event(id, "a", 11), std::nullopt), Result<bool>(false));
}

TEST(Outbox, the_same_id_with_other_content_stops_with_both_checksums) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  std::string id = database::new_uuid_v4();
  ASSERT_TRUE(store_event(guard.connection(), payment_event(id, "a"), std::nullopt).has_value());
  // Same id but note "b" instead of "a": an error, not a false, because neither version may
  // silently win.
  auto second = store_event(guard.connection(), payment_event(id, "b"), std::nullopt);
  ASSERT_FALSE(second.has_value());
  std::string subject = i18n::translate("core-storage.divergentPaymentEvent", {{"id", short_id(id)}});
  EXPECT_THAT(second.error(), ::testing::HasSubstr(subject));
  // The refused call must leave the first version in place.
  auto stored = load_event(guard.connection(), EventKind::payment, id);
  EXPECT_EQ(stored.value()->find("note")->as_string(), "a");
}

// Sizes the event to the byte, since the limit is inclusive and one byte decides the outcome.
TEST(Outbox, a_local_change_may_fill_the_limit_but_not_exceed_it) {
  std::string id = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";
  // The event's JSON with an empty note, whose length is the fixed cost of everything but the
  // note.
  std::string frame = fmt::format(R"({{"eventId":"{}","formatVersion":39,"note":""}})", id);
  auto with_size = [&](std::size_t size) {
    // Filling up with size minus the frame's length makes the JSON text exactly size bytes long,
    // as each x adds one byte. A size below the frame's length would wrap.
    std::string note(size - frame.size(), 'x');
    return Event{EventKind::receipt, id,
                 parse(fmt::format(R"({{"eventId":"{}","formatVersion":39,"note":"{}"}})", id, note))};
  };
  EXPECT_TRUE(ensure_change_fits_sync(with_size(1'048'576)).has_value());
  auto refused = ensure_change_fits_sync(with_size(1'048'577));
  ASSERT_FALSE(refused.has_value());
  // The message counts in units of 1024 bytes and rounds up, so 1,048,577 bytes show as 1025
  // against a limit of 1024.
  EXPECT_EQ(refused.error(), i18n::translate("core-storage.changeTooLargeToSync", {{"size", 1025}, {"limit", 1024}}));
}

TEST(Outbox, every_kind_reads_back_as_the_file_it_was_stored_from) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  std::string id = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";
  std::string device = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  // The members stand in the order in which each kind is written, and that order differs between
  // kinds: the bank event begins with "change", the receipt event with "formatVersion". Reordering
  // a text here breaks the byte comparison.
  const std::vector<std::pair<EventKind, std::string>> cases = {
      {EventKind::receipt,
       fmt::format(R"({{"formatVersion":39,"eventId":"{0}","receiptId":"{1}","revision":3,"parentEventIds":[],"occurredAt":"2026-01-01T00:00:00+00:00","deviceId":"{1}","kind":"delete"}})",
                   id, device)},
      {EventKind::workspace,
       fmt::format(R"({{"formatVersion":41,"eventId":"{0}","revision":5,"occurredAt":"2026-01-01T00:00:00+00:00","deviceId":"{1}","payload":{{"defaultCurrency":"EUR"}}}})",
                   id, device)},
      {EventKind::master,
       fmt::format(R"({{"formatVersion":10,"eventId":"{0}","entityType":"customer","entityId":"c1","revision":1,"occurredAt":"2026-01-01T00:00:00+00:00","deviceId":"{1}","kind":"upsert","payload":{{"a":1,"b":2}}}})",
                   id, device)},
      {EventKind::bank,
       fmt::format(R"({{"change":{{"kind":"decision","lineId":"l1"}},"deviceId":"{1}","eventId":"{0}","formatVersion":3,"occurredAt":"2026-01-01T00:00:00+00:00","revision":2}})",
                   id, device)},
      {EventKind::tax, fmt::format(R"({{"eventId":"{0}","formatVersion":2}})", id)},
  };
  for (const auto& [kind, text] : cases) {
    ASSERT_EQ(store_event(guard.connection(), Event{kind, id, parse(text)}, std::nullopt), Result<bool>(true));
    // Reads through the vault path, so the folder of the kind and the classification of the path
    // are covered as well.
    auto bytes = read_local_vault_entry(guard.connection(), workspace.root(),
                                        std::string(kind_info(kind).folder) + "/" + id + ".json");
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(*bytes, text);
  }
  // The loop stored a single bank event, so the first row is the one to look at. Its subject is
  // the lineId inside the change.
  auto subject = guard.connection().prepare("SELECT subject, kind FROM bank_events");
  ASSERT_TRUE(subject->step().value());
  EXPECT_EQ(subject->text(0).value(), "l1");
}

TEST(Outbox, marking_a_pass_touches_only_the_published_waiting_events) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  std::string published = database::new_uuid_v4();
  std::string later = database::new_uuid_v4();
  ASSERT_TRUE(store_event(guard.connection(), payment_event(published, "a"), std::nullopt).has_value());
  ASSERT_TRUE(store_event(guard.connection(), payment_event(later, "b"), std::nullopt).has_value());
  // The manifest path is accepted and marks no event; the payment path marks one of the two
  // waiting rows.
  ASSERT_TRUE(mark_events_exported(workspace.storage(), guard.connection(),
                                   {"manifest.json", "payments/" + published + ".json"}, std::nullopt)
                  .has_value());
  EXPECT_EQ(count_pending_events(guard.connection()), Result<std::int64_t>(1));
  EXPECT_EQ(database::read_setting(guard.connection(), "vault_bound").value(), std::optional<std::string>("1"));
  // A path that classify_vault_path does not know makes the whole call fail.
  auto refused = mark_events_exported(workspace.storage(), guard.connection(), {"elsewhere/x.json"}, std::nullopt);
  EXPECT_FALSE(refused.has_value());
}

// With no events or receipts stored, the list holds just the entries that exist for any workspace,
// with the identity first.
TEST(Outbox, an_empty_workspace_accounts_for_the_three_root_entries) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  auto paths = list_workspace_vault_paths(guard.connection(), workspace.root());
  ASSERT_TRUE(paths.has_value()) << paths.error();
  ASSERT_THAT(*paths, ::testing::SizeIs(3));
  EXPECT_EQ((*paths)[0], "vault.json");
  EXPECT_EQ((*paths)[1], "manifest.json");
  EXPECT_THAT((*paths)[2], ::testing::StartsWith("compatibility/"));
}

}  // namespace
}  // namespace moraven::vault

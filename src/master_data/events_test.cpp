/*
 * Exercises storing, validating and replaying events through a database connection. The fixture
 * builds customer events as another device would have written them; the tests import these or
 * append local ones, then check the returned result, row counts and the partner list. Importing an
 * upsert does not create a customer row, so tests that look at partners after an upsert run a
 * rebuild first.
 */
#include "master_data/events.hpp"

#include <gtest/gtest.h>

#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "master_data/tables.hpp"
#include "master_data/test_support.hpp"

namespace moraven::master_data {
namespace {

// GoogleTest builds a new fixture object for each test, so `commands` is not shared between them.
class MasterEvents : public ::testing::Test {
 protected:
  // An empty event id asks for a random one. Tests that depend on which id is greater pass their
  // own.
  MasterEvent vault_upsert(const records::Customer& p, std::uint64_t revision, std::string event_id = "") {
    MasterEvent e;
    e.eventId = event_id.empty() ? database::new_uuid_v4() : event_id;
    e.entityType = "customer";
    e.entityId = p.id;
    e.revision = revision;
    e.occurredAt = "2025-03-01T09:15:02+00:00";
    e.deviceId = "0e5b1d2a-5c7b-4d2e-9b1a-1f2e3d4c5b6a";
    e.kind = "upsert";
    e.payload = records::to_value(p);
    return e;
  }
  records::Customer stored_partner(std::string name) {
    auto p = test::partner(std::move(name));
    p.id = database::new_uuid_v4();
    p.createdAt = p.updatedAt = "2025-03-01T09:15:02+00:00";
    return p;
  }
  // The default export time makes the event count as coming from the vault. Passing std::nullopt
  // would make it a local one.
  Result<bool> import(const MasterEvent& e, std::optional<std::string> at = "2025-03-02T00:00:00+00:00") {
    return commands.with_connection([&](database::Connection& c) { return import_master_event(c, e, at); });
  }
  test::Commands commands;
};

// The first partner goes from an imported 4 to 5, while the other one starts at 1. That event is
// also the one row with revision 1 and no export time, which the second count looks for.
TEST_F(MasterEvents, revisions_count_per_entity_and_continue_after_other_devices) {
  auto p = stored_partner("ACME");
  ASSERT_TRUE(import(vault_upsert(p, 4)).value());
  commands.with_connection([&](database::Connection& c) {
    EXPECT_TRUE(append_upsert_event(c, p));
    auto other = stored_partner("Other");
    EXPECT_TRUE(append_upsert_event(c, other));
  });
  EXPECT_EQ(commands.count("SELECT MAX(revision) FROM master_events WHERE entity_id = '" + p.id + "'"), 5);
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM master_events WHERE revision = 1 AND exported_at IS NULL"),
            1);
}

TEST_F(MasterEvents, an_exhausted_revision_counter_stores_nothing) {
  auto p = stored_partner("ACME");
  // This is the highest signed 64-bit value, so the import still passes but there is no next
  // revision to append.
  ASSERT_TRUE(import(vault_upsert(p, 9223372036854775807ULL)).value());
  auto appended =
      commands.with_connection([&](database::Connection& c) { return append_upsert_event(c, p); });
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), i18n::translate("core-receipts.masterDataRevisionsExhausted"));
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM master_events"), 1);
}

TEST_F(MasterEvents, an_event_larger_than_one_mebibyte_is_refused) {
  auto p = stored_partner("ACME");
  // Find the notes length that makes the event exactly at the limit.
  auto size_with = [&](std::size_t n) {
    auto q = p;
    q.notes = std::string(n, 'a');
    auto e = vault_upsert(q, 1);
    return write_master_event_json(e).size();
  };
  const std::size_t base = size_with(0) + 1;  // the notes key appears at n >= 1
  // Each further 'a' adds one byte. If one character gave 600 bytes, 1048576 - 600 + 1 = 1047977
  // characters would give exactly 1048576.
  const std::size_t notes = 1048576 - size_with(1) + 1;
  ASSERT_GT(notes, base);
  commands.with_connection([&](database::Connection& c) {
    auto q = p;
    // One character more than the length computed for the limit.
    q.notes = std::string(notes + 1, 'a');
    auto refused = append_upsert_event(c, q);
    ASSERT_FALSE(refused);
    // One byte over 1024 KiB, rounded up to whole KiB, is 1025.
    EXPECT_NE(refused.error().find("1025"), std::string::npos) << refused.error();
  });
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM master_events"), 0);
}

// The repeated import returns false, while the same id with another revision is an error. The
// stored copy must still equal the first one afterwards.
TEST_F(MasterEvents, a_vault_event_is_stored_once_and_a_different_copy_stops) {
  auto p = stored_partner("ACME");
  auto e = vault_upsert(p, 1);
  EXPECT_TRUE(import(e).value());
  EXPECT_FALSE(import(e).value());
  auto changed = e;
  changed.revision = 2;
  auto divergent = import(changed);
  ASSERT_FALSE(divergent);
  EXPECT_NE(divergent.error(), "");
  auto stored =
      commands.with_connection([&](database::Connection& c) { return load_master_event(c, e.eventId); });
  EXPECT_EQ(stored.value(), e);
}

// Each case starts from a valid upsert and changes it in place, so a refusal comes from that
// change.
TEST_F(MasterEvents, validation_refuses_what_no_device_may_write) {
  const std::string invalid = i18n::translate("core-receipts.vaultMasterDataInvalid");
  auto p = stored_partner("ACME");
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(MasterEvent&);
    std::string expected;  // empty: passes
  };
  const Case cases[] = {
      {"format 4", [](MasterEvent& e) { e.formatVersion = 4; }, "earlier"},
      {"format 11", [](MasterEvent& e) { e.formatVersion = 11; }, "incompatible"},
      {"format 5", [](MasterEvent& e) { e.formatVersion = 5; }, ""},
      {"entity id without hyphens",
       [](MasterEvent& e) {
         std::string plain;
         for (char ch : e.entityId)
           if (ch != '-') plain += ch;
         e.entityId = plain;
         // The payload's id has to change along with entityId, since the two are compared as text.
         e.payload.as_object().set("id", plain);
       },
       ""},
      {"person in capitals", [](MasterEvent& e) { e.person = "0E5B1D2A-5C7B-4D2E-9B1A-1F2E3D4C5B6A"; },
       invalid},
      {"no offset", [](MasterEvent& e) { e.occurredAt = "2025-03-01T09:15:02"; }, invalid},
      {"service delete",
       [](MasterEvent& e) {
         e.entityType = "service";
         e.kind = "delete";
         // The payload is null as a delete requires, so what is refused is the entity type: a
         // service has no delete.
         e.payload = nullptr;
       },
       invalid},
      {"partner delete with a payload",
       [](MasterEvent& e) {
         e.kind = "delete";
         e.payload = records::Object{};
       },
       invalid},
      {"supplier type", [](MasterEvent& e) { e.entityType = "supplier"; }, invalid},
      {"payload of another id",
       [](MasterEvent& e) { e.payload.as_object().set("id", "0e5b1d2a-5c7b-4d2e-9b1a-1f2e3d4c5b6a"); },
       i18n::translate("core-receipts.vaultCustomerIdConflict")},
      {"payload failing the check",
       [](MasterEvent& e) {
         e.payload.as_object().set("name", "");
         // The payload is wrong twice, in name and in id. Expecting the data error pins down that
         // the data check runs before the id comparison.
         e.payload.as_object().set("id", "0e5b1d2a-5c7b-4d2e-9b1a-1f2e3d4c5b6a");
       },
       i18n::translate("core-receipts.partnerDataInvalid")},
  };
  for (const auto& c : cases) {
    auto e = vault_upsert(p, 1);
    c.change(e);
    auto checked = validate_master_event(e, e.eventId);
    if (c.expected.empty()) {
      // The two format cases check just that validation fails, as "earlier" and "incompatible" are
      // markers here and not the expected message.
      EXPECT_TRUE(checked) << c.what << ": " << checked.error();
    } else if (c.expected == "earlier" || c.expected == "incompatible") {
      EXPECT_FALSE(checked) << c.what;
    } else {
      ASSERT_FALSE(checked) << c.what;
      EXPECT_EQ(checked.error(), c.expected) << c.what;
    }
  }
  auto e = vault_upsert(p, 1);
  // The same UUID in capitals is still another text, so it does not match as the expected id.
  auto upper = e.eventId;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(validate_master_event(e, upper).error(), invalid);
}

TEST_F(MasterEvents, the_event_form_refuses_extra_keys_and_reads_a_null_person_as_absent) {
  auto e = vault_upsert(stored_partner("ACME"), 1);
  auto value = master_event_to_value(e);
  // An explicit null has to read like a missing key, while the unknown key set further down makes
  // the whole read fail.
  value.as_object().set("person", nullptr);
  auto read = records::read_value<MasterEvent>(value);
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->person);
  value.as_object().set("note", "x");
  EXPECT_FALSE(records::read_value<MasterEvent>(value));
}

TEST_F(MasterEvents, the_rebuild_settles_equal_revisions_on_the_greater_event_id) {
  auto p = stored_partner("ACME");
  auto first = p;
  first.city = "Erste";
  auto second = p;
  second.city = "Zweite";
  // The event with the greater id is imported first, so taking the last arrival would give "Erste"
  // and fail the test.
  ASSERT_TRUE(import(vault_upsert(second, 3, "ffffffff-0000-4000-8000-000000000000")).value());
  ASSERT_TRUE(import(vault_upsert(first, 3, "00000000-0000-4000-8000-000000000000")).value());
  ASSERT_TRUE(commands.with_connection([](database::Connection& c) { return rebuild_master_data(c); }));
  ASSERT_EQ(commands.partners().size(), 1u);
  EXPECT_EQ(commands.partners()[0].city, "Zweite");
}

TEST_F(MasterEvents, a_deleted_partner_stays_deleted_on_every_path) {
  auto p = stored_partner("ACME");
  auto old = vault_upsert(p, 1);
  ASSERT_TRUE(import(old).value());
  // Creates the customer row, so that the delete below has a row to remove.
  ASSERT_TRUE(commands.with_connection([](database::Connection& c) { return rebuild_master_data(c); }));
  ASSERT_EQ(commands.partners().size(), 1u);
  // Built from an upsert, then turned into a delete; the null payload is needed to pass
  // validation.
  auto deletion = vault_upsert(p, 2);
  deletion.kind = "delete";
  deletion.payload = nullptr;
  auto deleted = import(deletion);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(*deleted);
  EXPECT_EQ(commands.partners().size(), 0u);
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM master_events WHERE kind = 'upsert'"), 0);
  // The one purged id is that of the old upsert; the delete event itself stays in master_events.
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM purged_master_events"), 1);
  // An old upsert arriving later is dropped and recorded; a local one is refused.
  auto late = vault_upsert(p, 1);
  auto dropped = import(late);
  ASSERT_TRUE(dropped) << dropped.error();
  EXPECT_FALSE(*dropped);
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM purged_master_events"), 2);
  auto local = commands.with_connection([&](database::Connection& c) { return append_upsert_event(c, p); });
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error(), i18n::translate("core-receipts.partnerDeleted"));
  // The same delete again is skipped without a purge.
  auto again = import(deletion);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(*again);
}

// With nothing chosen, the rebuild still opens and commits its transaction and writes no rows.
TEST_F(MasterEvents, a_rebuild_over_no_events_succeeds) {
  EXPECT_TRUE(commands.with_connection([](database::Connection& c) { return rebuild_master_data(c); }));
  EXPECT_EQ(commands.partners().size(), 0u);
}

}  // namespace
}  // namespace moraven::master_data

namespace moraven::master_data {
namespace {

// Both partners end up with a merged event as the winner at revision 2, each pointing at the
// other. The rebuild has to undo exactly one of the two merges.
TEST_F(MasterEvents, two_devices_merging_crosswise_leave_one_partner_merged) {
  auto a = stored_partner("Alpha");
  auto b = stored_partner("Beta");
  ASSERT_TRUE(import(vault_upsert(a, 1)).value());
  ASSERT_TRUE(import(vault_upsert(b, 1)).value());
  // Device one merges Alpha into Beta, device two Beta into Alpha.
  auto merged = [](records::Customer p, const std::string& into) {
    p.archivedAt = "2025-03-02T00:00:00+00:00";
    p.mergedInto = into;
    return p;
  };
  ASSERT_TRUE(import(vault_upsert(merged(a, b.id), 2, "ffffffff-0000-4000-8000-00000000000a")).value());
  // An unmerged version with the same revision but a smaller id. It loses to the merged event and
  // serves as the fallback if its partner yields.
  ASSERT_TRUE(import(vault_upsert(b, 2, "00000000-0000-4000-8000-00000000000b")).value());
  ASSERT_TRUE(import(vault_upsert(merged(b, a.id), 2, "ffffffff-0000-4000-8000-00000000000d")).value());
  ASSERT_TRUE(import(vault_upsert(a, 2, "00000000-0000-4000-8000-00000000000c")).value());
  // Alpha's winner ends in 0a and Beta's in 0d, so Alpha yields. Its candidates are revision 1 and
  // the event ending in 0c at revision 2; the latter is taken, and Beta stays merged into Alpha.
  ASSERT_TRUE(commands.with_connection([](database::Connection& c) { return rebuild_master_data(c); }));
  int merged_count = 0;
  for (const auto& p : commands.partners()) merged_count += p.mergedInto ? 1 : 0;
  EXPECT_EQ(merged_count, 1);
}

}  // namespace
}  // namespace moraven::master_data

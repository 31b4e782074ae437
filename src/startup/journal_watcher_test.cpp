// The journal watcher: one "journal-changed" for each batch of new events,
// whether a local change wrote them or a vault merge applied them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/application.hpp"
#include "startup/setup.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/apply.hpp"

namespace moraven::startup {
namespace {

using namespace std::chrono_literals;

// Builds the first event of a receipt: revision 1 without parents. Only the event id varies, and
// the receipt id must be the same in the event and in its payload, so both take it from one
// constant.
records::Value receipt_event(const std::string& id) {
  constexpr const char* kReceipt = "7d6c5b4a-3f2e-4d1c-8b0a-9f8e7d6c5b4a";
  records::Object receipt{{"id", kReceipt}, {"vendor", "Bäckerei"}, {"invoiceDate", "2026-03-04"},
                          {"grossAmount", 4.5}, {"createdAt", "2026-03-04T10:00:00+00:00"}};
  records::Object payload{{"receipt", records::Value(std::move(receipt))}};
  return records::Value(records::Object{{"formatVersion", std::uint64_t{39}},
                                        {"eventId", id},
                                        {"receiptId", kReceipt},
                                        {"revision", std::uint64_t{1}},
                                        {"parentEventIds", records::Value(records::Array{})},
                                        {"occurredAt", "2026-02-01T10:00:00+00:00"},
                                        {"deviceId", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
                                        {"kind", "upsert"},
                                        {"payload", records::Value(std::move(payload))}});
}

TEST(JournalWatcher, sends_one_journal_change_per_local_change_and_per_applied_batch) {
  testing::TempWorkspace workspace;
  // The sink runs on the watcher's pool thread while the test thread reads the count, hence the
  // atomic. It is declared outside the application's block so that it outlives the sink that
  // refers to it.
  std::atomic<int> changes{0};
  {
    app::Application application(app::RuntimeOptions{1, 2});
    // The sink is in place before the watcher starts, so no event can pass uncounted.
    application.set_event_sink([&](std::string_view event, std::string_view) {
      if (event == "journal-changed") ++changes;
    });
    start_journal_watcher(application, workspace.shared());
    // Polls for up to 2 seconds (100 times 20 ms) until the count is reached, then waits another
    // 250 ms so that a surplus event shows up too. That is longer than two of the watcher's 100 ms
    // waits. The answer is the real count, not the expected one.
    auto settles_at = [&](int expected) {
      for (int i = 0; i < 100 && changes.load() < expected; ++i) std::this_thread::sleep_for(20ms);
      std::this_thread::sleep_for(250ms);
      return changes.load();
    };
    {
      // The guard lives in its own block, so the connection is free again before the test waits
      // for the watcher.
      auto guard = workspace.storage().lock_connection_for_swap();
      ASSERT_TRUE(guard.connection()
                      .run("INSERT INTO payment_events(event_id, payload_json) VALUES('p', '{}')")
                      .has_value());
    }
    EXPECT_EQ(settles_at(1), 1) << "a local change";
    // The map key repeats the event id held inside the event.
    vault::VerifiedVault batch;
    batch.of(vault::EventKind::receipt)["10000000-0000-4000-8000-000000000001"] =
        receipt_event("10000000-0000-4000-8000-000000000001");
    auto merge = [&] {
      auto guard = workspace.storage().write_workspace();
      return vault::apply_vault_to_database(workspace.storage(), guard.root(), batch);
    };
    ASSERT_TRUE(merge().has_value());
    EXPECT_EQ(settles_at(2), 2) << "an applied batch";
    ASSERT_TRUE(merge().has_value());
    // Asking for 3 while expecting 2 makes the poll run its full time, so a late third event would
    // be caught. The batch holds the same event id as before and therefore adds no row.
    EXPECT_EQ(settles_at(3), 2) << "a batch that brought nothing new";
    // The watcher's loop holds a reference to the application and ends once it is stopping, so the
    // shutdown comes before the application leaves its scope.
    application.shutdown();
  }
}

}  // namespace
}  // namespace moraven::startup

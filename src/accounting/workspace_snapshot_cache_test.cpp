// The workspace snapshot as the commands answer it, made after each of many
// random writes with what the read cache kept from the snapshots before,
// equals byte for byte the one made on a fresh connection with an empty
// cache, and the whole snapshot as the JSON writer writes it: also when a
// reader brought the shared settlements up to date between two writes, when
// it is asked twice after one change, and inside a transaction, which passes
// the cache by.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "accounting/workspace_snapshot.hpp"
#include "accounting/workspace_snapshot_payments.hpp"
#include "receipts/random_books_test_support.hpp"
#include "receipts/settlement_reads.hpp"
#include "records/json.hpp"
#include "settlements/replay.hpp"
#include "storage/storage.hpp"
#include "testing/temp_workspace.hpp"
#include "trash/test_support.hpp"
#include "workspace/settings.hpp"

namespace moraven::accounting {
namespace {

using receipts::testing_books::RandomBooks;

// The snapshot text of a new storage state on its own connection.
Result<std::string> fresh_snapshot(storage::Storage& shared, const std::filesystem::path& root, const Clock& clock) {
  auto fresh = storage::Storage::make(TRY(storage::open_database_connection(root)), root, shared.location_file());
  {
    auto guard = TRY(fresh->lock_workspace_connection());
    TRY(fresh->install_change_hooks(guard.connection()));
  }
  return workspace_snapshot_json(*fresh, root, clock);
}

// An income past the small-business limit of a founding year even when paid
// in half, so that the regime's end moves with the dates of its payments.
Result<std::string> payments_json(storage::Storage& storage, database::Connection& connection) {
  std::string text;
  TRY(append_snapshot_payments_json(storage, connection, text, 0));
  return text;
}

records::Receipt large_income(std::string invoice_date = "2026-02-10", double net = 55'000) {
  records::Receipt r;
  r.id = database::new_uuid_v4();
  r.kind = "income";
  r.vendor = "Großkunde AG";
  r.invoiceDate = std::move(invoice_date);
  r.invoiceNumber = "RE-100";
  r.netAmount = net;
  r.vatRate = 19;
  r.vatAmount = std::round(net * 19) / 100;
  r.grossAmount = r.netAmount + r.vatAmount;
  r.taxCase = "standard";
  r.currency = "EUR";
  r.category = "Dienstleistungen";
  r.status = "Abgelegt";
  r.createdAt = "2026-01-01T10:00:00+00:00";
  return r;
}

// The whole income paid on the date.
records::Settlement paid_whole(const records::Receipt& income, std::string date) {
  return records::Settlement{.entries = {records::Entry{.id = database::new_uuid_v4(),
                                                        .kind = records::EntryKind::payment,
                                                        .date = std::move(date),
                                                        .amountCents = std::llround(income.grossAmount * 100)}}};
}

// A date of the year before the books' own.
std::string earlier_date(RandomBooks& books) { return "2025" + books.date().substr(4); }

// Removes the file, or writes it again, as a user may by hand. The folder's
// time is moved on where the file system's clock did not tell the change.
void remove_or_restore_by_hand(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  const auto before = std::filesystem::last_write_time(folder);
  if (std::filesystem::exists(file)) {
    std::filesystem::remove(file);
  } else {
    std::ofstream(file, std::ios::binary) << "%PDF-1.4 original";
  }
  if (std::filesystem::last_write_time(folder) == before)
    std::filesystem::last_write_time(folder, before + std::chrono::seconds(1));
}

void change_profile(storage::Storage& storage, const std::filesystem::path& root,
                    const std::function<void(records::AccountingProfile&)>& change) {
  auto guard = storage.lock_workspace_connection();
  ASSERT_TRUE(guard);
  auto settings = workspace::load_workspace_state(guard->connection(), root);
  ASSERT_TRUE(settings);
  change(settings->accountingProfile);
  ASSERT_TRUE(workspace::store_workspace_settings(guard->connection(), *settings));
}

void set_founding_year(storage::Storage& storage, const std::filesystem::path& root, std::optional<std::int32_t> year) {
  change_profile(storage, root, [&](records::AccountingProfile& profile) { profile.foundingYear = year; });
}

// Edits the large income so that it counts otherwise: as a small-business
// income, not as turnover, or performed in a later year.
std::string edit_large_income(RandomBooks& books, records::Receipt& large) {
  switch (books.pick(3)) {
    case 0:
      large.taxCase = large.taxCase == "standard" ? "small-business" : "standard";
      large.vatAmount = large.taxCase == "standard" ? std::round(large.netAmount * 19) / 100 : 0;
      large.grossAmount = large.netAmount + large.vatAmount;
      return "the large income as " + large.taxCase;
    case 1:
      large.category = large.category == "Anlagenverkauf" ? "Dienstleistungen" : "Anlagenverkauf";
      return "the large income in " + large.category;
    default:
      large.serviceDate = large.serviceDate ? std::nullopt : std::optional<std::string>("2027-01-20");
      return large.serviceDate ? "the large income performed in the next year" : "the large income without service date";
  }
}

// The books are written on the workspace connection between the snapshots,
// which take it themselves.
database::Connection* workspace_connection(storage::Storage& storage) {
  auto guard = storage.lock_workspace_connection();
  EXPECT_TRUE(guard);
  return guard ? &guard->connection() : nullptr;
}

const Clock kClock = Clock::fixed(trash::test::at("2026-03-15T12:00:00+00:00"));

TEST(WorkspaceSnapshotCache, after_random_writes_equals_a_snapshot_made_afresh) {
  moraven::testing::TempWorkspace workspace;
  storage::Storage& storage = workspace.storage();
  const std::filesystem::path& root = workspace.root();
  database::Connection* db = workspace_connection(storage);
  ASSERT_NE(db, nullptr);
  int compared = 0;
  int with_ends = 0;
  int ended_by_the_year_before = 0;
  int without_original = 0;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const char* table : {"payment_events", "receipts", "sync_events"})
      ASSERT_TRUE(db->run(std::string("DELETE FROM ") + table));
    RandomBooks books(*db, seed);
    books.make();
    books.store_partners();
    // The large income's original lies in the originals folder.
    records::Receipt large = large_income();
    const std::filesystem::path original = root / "originals" / "2026" / ("large-" + std::to_string(seed) + ".pdf");
    large.originalPath = original.string();
    std::filesystem::create_directories(original.parent_path());
    std::ofstream(original, std::ios::binary) << "%PDF-1.4 original";
    ASSERT_TRUE(receipts::write_receipt_row(*db, large, std::nullopt));
    books.add_event(large.id, {}, paid_whole(large, books.date()));
    // An income of the year before, past the limit when paid in that year,
    // which then ends the regime of the books' year on its first day.
    const records::Receipt earlier = large_income("2025-03-03", 30'000);
    ASSERT_TRUE(receipts::write_receipt_row(*db, earlier, std::nullopt));
    books.add_event(earlier.id, {}, paid_whole(earlier, earlier_date(books)));
    set_founding_year(storage, root, 2026);
    for (int step = 0; step < 12; ++step) {
      std::string write;
      switch (books.pick(11)) {
        case 0:
          books.add_event(large.id, books.heads_of(large.id),
                          books.chance(50) ? paid_whole(large, books.date()) : books.make_settlement(large));
          write = "payment of the large income";
          break;
        case 1: {
          const int year = books.pick(3);
          set_founding_year(storage, root, year == 0 ? std::nullopt : std::optional<std::int32_t>(2024 + year));
          write = year == 0 ? "no founding year" : "founded in " + std::to_string(2024 + year);
          break;
        }
        case 2: {
          const bool before = books.chance(50);
          books.add_event(earlier.id, books.heads_of(earlier.id),
                          paid_whole(earlier, before ? earlier_date(books) : books.date()));
          write = before ? "the earlier income paid in its year" : "the earlier income paid in the books' year";
          break;
        }
        case 3:
          remove_or_restore_by_hand(original);
          write = "the original removed or restored by hand";
          break;
        case 4:
          large.originalPath = large.originalPath ? std::nullopt : std::optional(original.string());
          EXPECT_TRUE(receipts::write_receipt_row(*db, large, std::nullopt));
          write = large.originalPath ? "the original named in its row" : "the original left out of its row";
          break;
        case 5:
          write = edit_large_income(books, large);
          EXPECT_TRUE(receipts::write_receipt_row(*db, large, std::nullopt));
          break;
        case 6: {
          const std::uint8_t month = books.chance(50) ? 1 : 7;
          change_profile(storage, root,
                         [&](records::AccountingProfile& profile) { profile.fiscalYearStartMonth = month; });
          write = "fiscal years from month " + std::to_string(month);
          break;
        }
        default:
          write = books.write();
      }
      // Now and then a reader brings the shared settlements up to date and
      // a second write follows before the next snapshot, so that the
      // snapshot finds a state two steps on from the one it wrote last.
      if (books.chance(20)) {
        ASSERT_TRUE(settlements::cached_live_settlements(storage, *db, receipts::settlement_reads()));
        write += ", read, " + books.write();
      }
      SCOPED_TRACE("write " + std::to_string(step) + ": " + write);
      // The payments read inside an open transaction pass the read cache
      // by, and leave what it keeps as it was.
      std::optional<Result<std::string>> bypassed;
      if (books.chance(20)) {
        auto transaction = database::Transaction::begin(*db);
        ASSERT_TRUE(transaction);
        bypassed = payments_json(storage, *db);
      }
      const auto kept = workspace_snapshot_json(storage, root, kClock);
      const auto fresh = fresh_snapshot(storage, root, kClock);
      ASSERT_EQ(kept.has_value(), fresh.has_value()) << (kept ? fresh.error() : kept.error());
      if (!kept) continue;  // a history made cyclic fails every snapshot alike
      EXPECT_EQ(*kept, *fresh);
      if (bypassed) {
        const auto payments = payments_json(storage, *db);
        ASSERT_TRUE(payments) << payments.error();
        ASSERT_TRUE(*bypassed) << bypassed->error();
        EXPECT_EQ(**bypassed, *payments);
      }
      // Asked again with no change between: the same text.
      const auto again = workspace_snapshot_json(storage, root, kClock);
      ASSERT_TRUE(again) << again.error();
      EXPECT_EQ(*again, *kept);
      const auto whole = load_workspace_snapshot(storage, root, kClock);
      ASSERT_TRUE(whole) << whole.error();
      EXPECT_EQ(*kept, records::write_json(*whole));
      ++compared;
      if (!whole->smallBusinessEnds.empty()) ++with_ends;
      if (whole->smallBusinessEnds.contains("2026") && whole->smallBusinessEnds.at("2026") == "2026-01-01")
        ++ended_by_the_year_before;
      if (whole->storage.fileCount == 0) ++without_original;
    }
  }
  EXPECT_GT(compared, 200);
  EXPECT_GT(with_ends, compared / 3);
  EXPECT_GT(ended_by_the_year_before, compared / 10);
  EXPECT_GT(without_original, compared / 10);
  EXPECT_LT(without_original, compared - compared / 10);
}

// Payments alone change the books here, so that each snapshot writes the
// pieces of the paid receipts again, mostly at other lengths, from the one
// before: the pieces kept aside pile up and are folded into the kept text
// now and then.
TEST(WorkspaceSnapshotCache, after_many_payments_in_a_row_equals_a_snapshot_made_afresh) {
  moraven::testing::TempWorkspace workspace;
  storage::Storage& storage = workspace.storage();
  database::Connection* db = workspace_connection(storage);
  ASSERT_NE(db, nullptr);
  RandomBooks books(*db, 7);
  books.make();
  for (int step = 0; step < 240; ++step) {
    SCOPED_TRACE("payment " + std::to_string(step));
    const records::Receipt& paid = books.any_receipt();
    books.add_event(paid.id, books.heads_of(paid.id), books.make_settlement(paid));
    const auto kept = workspace_snapshot_json(storage, workspace.root(), kClock);
    const auto fresh = fresh_snapshot(storage, workspace.root(), kClock);
    ASSERT_TRUE(kept && fresh) << (kept ? fresh.error() : kept.error());
    ASSERT_EQ(*kept, *fresh);
  }
}

}  // namespace
}  // namespace moraven::accounting

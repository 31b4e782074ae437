// The payment dialog's context, saving a receipt's payments (also its
// transaction alone, of an income and of an expense) and its quick payment,
// through the dispatcher, on workspaces of 1,000 and 10,000 receipts with
// three payment events each; storing the ties of a whole workspace once;
// and the cash forecast over 10,000 receipts of a year. The counters give
// the time per call; the goal is a growth of at most 1.5× from 1,000 to
// 10,000 receipts for the payment commands. Each write adds to the history
// of the receipt it pays, so the writers make the same number of calls at
// both sizes. Readers share one settlement state until the books change, so
// the context is measured both as the dialog opens again and as it opens
// first after a change. The save is measured as calls follow each other,
// once the window has read its snapshot; what the first calls pay once is
// counted apart.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "accounting/workspace_snapshot.hpp"
#include "bench_workspace.hpp"
#include "app/dispatcher.hpp"
#include "database/uuid.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "records/json.hpp"
#include "recurring_costs/forecast.hpp"
#include "settlements/event_log.hpp"
#include "settlements/full_settlement.hpp"
#include "settlements/stored_ties.hpp"
#include "settlements/replay.hpp"
#include "storage/opening.hpp"

namespace moraven::payments {
void register_commands(app::CommandRegistry& registry);
}

namespace {

namespace fs = std::filesystem;
using namespace moraven;

records::Entry part_payment(const records::Receipt& receipt, int part) {
  const auto gross = static_cast<std::int64_t>(receipt.grossAmount * 100 + 0.5);
  return records::Entry{.id = database::new_uuid_v4(),
                        .kind = records::EntryKind::payment,
                        .date = receipt.invoiceDate.substr(0, 8) + bench::two_digits(part + 1),
                        .amountCents = part < 2 ? gross / 3 : gross - 2 * (gross / 3)};
}

records::Entry whole_payment(const records::Receipt& receipt) {
  return records::Entry{.id = database::new_uuid_v4(),
                        .kind = records::EntryKind::payment,
                        .date = receipt.invoiceDate,
                        .amountCents = static_cast<std::int64_t>(receipt.grossAmount * 100 + 0.5)};
}

// A workspace of `count` receipts, each paid in three parts recorded one
// after the other (three payment events per receipt); the last receipt's
// third event pays it whole instead, so that its payment is a quick one.
struct PaidWorkspace : bench::BenchWorkspace {
  std::unique_ptr<app::Application> app;
  std::vector<records::Receipt> receipts;

  explicit PaidWorkspace(int count) : BenchWorkspace("payments") {
    {
      auto guard = storage->lock_workspace_connection();
      if (!guard) std::abort();
      auto& db = guard->connection();
      auto transaction = database::Transaction::begin(db);
      if (!transaction) std::abort();
      for (int i = 0; i < count; ++i) {
        receipts.push_back(bench::sample_receipt(i));
        const records::Receipt& receipt = receipts.back();
        if (!receipts::write_receipt_row(db, receipt, std::nullopt)) std::abort();
        records::Settlement settlement;
        std::vector<std::string> parents;
        for (int part = 0; part < 3; ++part) {
          settlement.entries.push_back(part_payment(receipt, part));
          if (part == 2 && i == count - 1) settlement.entries = {whole_payment(receipt)};
          if (!settlements::append_payment_event(
                  db, records::SettlementSet{.receiptId = receipt.id, .parents = parents, .settlement = settlement}))
            std::abort();
          parents = {latest_event(db)};
        }
      }
      // The ties of what was written are stored as the first writer of
      // payments, or the step to the database version that keeps them, stores them.
      if (!settlements::refresh_settlement_ties(db, receipts::settlement_reads())) std::abort();
      if (!transaction->commit()) std::abort();
    }
    accounting::install_workspace_snapshot();
    app = std::make_unique<app::Application>(app::RuntimeOptions{2, 2});
    payments::register_commands(app->commands());
    app->states().put(storage);
  }
  ~PaidWorkspace() {
    app->shutdown();
    app.reset();
  }

  static std::string latest_event(database::Connection& db) {
    auto statement = db.prepare("SELECT event_id FROM payment_events ORDER BY rowid DESC LIMIT 1");
    if (!statement || !statement->step().value_or(false)) std::abort();
    return statement->text(0).value();
  }

  // The heads of the receipt's payment history as the dialog saw them,
  // from that history alone, so that finding them costs no replay of the
  // whole workspace between the measured calls.
  std::vector<std::string> versions_of(const std::string& receipt_id) {
    auto guard = storage->lock_workspace_connection();
    if (!guard) std::abort();
    auto events = settlements::load_payment_events_of_receipts(guard->connection(), std::span(&receipt_id, 1));
    if (!events) std::abort();
    auto state = settlements::settlement_histories(*events, {});
    if (!state) std::abort();
    return state->versions[receipt_id];
  }
};

PaidWorkspace& workspace_of(int count) {
  static std::map<int, std::unique_ptr<PaidWorkspace>> made;
  auto& slot = made[count];
  if (!slot) slot = std::make_unique<PaidWorkspace>(count);
  return *slot;
}

void BM_PaymentContext(benchmark::State& state) {
  auto& books = workspace_of(static_cast<int>(state.range(0)));
  const std::string args = R"({"receiptId":")" + books.receipts[books.receipts.size() / 2].id + R"("})";
  for (auto _ : state) {
    app::Reply reply = app::invoke_command(*books.app, "payment_context", std::string_view(args));
    if (!reply.ok()) return state.SkipWithError(reply.text().c_str());
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_PaymentContext)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The first opening after a change of the books: the shared state is made
// again from the database.
void BM_PaymentContextAfterWrite(benchmark::State& state) {
  auto& books = workspace_of(static_cast<int>(state.range(0)));
  const std::string& id = books.receipts[books.receipts.size() / 2].id;
  const std::string args = R"({"receiptId":")" + id + R"("})";
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto guard = books.storage->lock_workspace_connection();
      if (!guard || !guard->connection().run("UPDATE receipts SET notes = ?1 WHERE id = ?2",
                                             {std::to_string(++round), id}))
        return state.SkipWithError("the write failed");
    }
    state.ResumeTiming();
    app::Reply reply = app::invoke_command(*books.app, "payment_context", std::string_view(args));
    if (!reply.ok()) return state.SkipWithError(reply.text().c_str());
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_PaymentContextAfterWrite)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

records::PaymentsRequest paid_again(PaidWorkspace& books, const records::Receipt& receipt) {
  records::PaymentsRequest request{.receiptId = receipt.id, .expectedVersions = books.versions_of(receipt.id)};
  for (int part = 0; part < 3; ++part) request.settlement.entries.push_back(part_payment(receipt, part));
  return request;
}

// The receipt a writer pays again: an income, or an expense, which is tied
// to every other expense of its partner.
const records::Receipt& written_receipt(const PaidWorkspace& books, std::string_view kind) {
  std::size_t at = books.receipts.size() / 3;
  while (books.receipts[at].kind != kind) ++at;
  return books.receipts[at];
}

std::string save_arguments(PaidWorkspace& books, const records::Receipt& receipt) {
  const records::PaymentsRequest request = paid_again(books, receipt);
  return R"({"request":{"receiptId":")" + receipt.id + R"(","receiptVersion":null,"expectedVersions":)" +
         records::write_json(request.expectedVersions) + R"(,"settlement":)" + records::write_json(request.settlement) +
         R"(,"advanceVersions":{}}})";
}

// Each call records the receipt's three payments again on top of the heads
// it saw. The first calls after the shared settlements were made anew, here
// the first of the case, pay once for what the snapshot keeps from then on:
// the whole payments text, and the small-business years, worked out afresh
// at the first refresh and taken apart at the second. Those three calls are
// left out of the time per call and counted apart (`first_three_ms`).
void BM_SaveReceiptPayments(benchmark::State& state, std::string_view kind) {
  auto& books = workspace_of(static_cast<int>(state.range(0)));
  const records::Receipt& receipt = written_receipt(books, kind);
  const auto started = std::chrono::steady_clock::now();
  for (int call = 0; call < 3; ++call) {
    const std::string args = save_arguments(books, receipt);
    if (app::Reply reply = app::invoke_command(*books.app, "save_receipt_payments", std::string_view(args));
        !reply.ok())
      return state.SkipWithError(reply.text().c_str());
  }
  state.counters["first_three_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string args = save_arguments(books, receipt);
    state.ResumeTiming();
    app::Reply reply = app::invoke_command(*books.app, "save_receipt_payments", std::string_view(args));
    if (!reply.ok()) return state.SkipWithError(reply.text().c_str());
    // The reply is the whole workspace snapshot, so its size grows with the books.
    state.counters["reply_kB"] = static_cast<double>(reply.text().size()) / 1000.0;
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK_CAPTURE(BM_SaveReceiptPayments, income, "income")
    ->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK_CAPTURE(BM_SaveReceiptPayments, expense, "expense")
    ->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(100);

// The same write alone, its transaction without what the command does after
// the commit (the readers' shared settlements and the workspace snapshot).
void BM_SaveReceiptPaymentsTransaction(benchmark::State& state, std::string_view kind) {
  auto& books = workspace_of(static_cast<int>(state.range(0)));
  const records::Receipt& receipt = written_receipt(books, kind);
  for (auto _ : state) {
    state.PauseTiming();
    const records::PaymentsRequest request = paid_again(books, receipt);
    auto guard = books.storage->lock_workspace_connection();
    if (!guard) return state.SkipWithError(guard.error().c_str());
    state.ResumeTiming();
    auto written = settlements::store_receipt_settlement(guard->connection(), receipts::settlement_reads(), request);
    if (!written) return state.SkipWithError(written.error().c_str());
    benchmark::DoNotOptimize(written);
  }
}
BENCHMARK_CAPTURE(BM_SaveReceiptPaymentsTransaction, income, "income")
    ->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK_CAPTURE(BM_SaveReceiptPaymentsTransaction, expense, "expense")
    ->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(100);

// What the first writer of payments after the step to the stored ties pays
// once: the ties of every receipt and payment event.
void BM_StoreTiesOfAWholeWorkspace(benchmark::State& state) {
  auto& books = workspace_of(static_cast<int>(state.range(0)));
  auto guard = books.storage->lock_workspace_connection();
  if (!guard) return state.SkipWithError(guard.error().c_str());
  auto& db = guard->connection();
  for (auto _ : state) {
    state.PauseTiming();
    auto transaction = database::Transaction::begin(db);
    if (!transaction ||
        !db.execute("INSERT INTO stale_settlement_ties(source) SELECT 'receipt:' || id FROM receipts; "
                    "INSERT INTO stale_settlement_ties(source) SELECT 'event:' || event_id FROM payment_events;"))
      return state.SkipWithError("marking the ties stale failed");
    state.ResumeTiming();
    if (auto stored = settlements::refresh_settlement_ties(db, receipts::settlement_reads()); !stored)
      return state.SkipWithError(stored.error().c_str());
    state.PauseTiming();
    if (!transaction->commit()) return state.SkipWithError("commit failed");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StoreTiesOfAWholeWorkspace)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The quick payment action moves the last receipt's one payment to another day and back.
void BM_SaveReceiptFullPayment(benchmark::State& state) {
  auto& books = workspace_of(static_cast<int>(state.range(0)));
  const records::Receipt& receipt = books.receipts.back();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string date = receipt.invoiceDate.substr(0, 8) + (++round % 2 == 0 ? "20" : "21");
    std::string args = R"({"receiptId":")" + receipt.id +
                       R"(","receiptVersion":null,"request":{"payment":{"date":")" + date +
                       R"(","full":true},"expectedVersions":)" +
                       records::write_json(books.versions_of(receipt.id)) + "}}";
    state.ResumeTiming();
    app::Reply reply = app::invoke_command(*books.app, "save_receipt_full_payment", std::string_view(args));
    if (!reply.ok()) return state.SkipWithError(reply.text().c_str());
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_SaveReceiptFullPayment)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_CashForecast(benchmark::State& state) {
  auto& books = workspace_of(static_cast<int>(state.range(0)));
  // The cases before may leave the readers' shared settlements empty; the forecast is
  // measured as the window asks for it again, with them in place.
  if (auto warm = recurring_costs::build_cash_forecast(*books.storage); !warm)
    return state.SkipWithError(warm.error().c_str());
  for (auto _ : state) {
    auto forecast = recurring_costs::build_cash_forecast(*books.storage);
    if (!forecast) return state.SkipWithError(forecast.error().c_str());
    benchmark::DoNotOptimize(forecast);
  }
}
BENCHMARK(BM_CashForecast)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

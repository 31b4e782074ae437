// One page of the receipt list in a workspace of 10,000 receipts, as the
// list view asks for it (with payments), built and written as the JSON the
// interface receives: a page of 100 rows and the largest page, 1,000 rows.
// The time the interface then takes to draw the rows is measured in the
// browser by bench/receipt_list_render.mjs.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "bench_workspace.hpp"
#include "core/clock.hpp"
#include "listing/page.hpp"
#include "receipts/saving.hpp"
#include "records/json.hpp"

namespace {

using namespace moraven;

constexpr int kReceipts = 10'000;

bench::BenchWorkspace& workspace() {
  static auto* made = [] {
    auto* created = new bench::BenchWorkspace("receipt-page");
    for (int i = 0; i < kReceipts; ++i) {
      auto receipt = bench::sample_receipt(i);
      if (i % 4 == 0) receipt.status = "Zu prüfen";
      if (!receipts::save_receipt(*created->storage, {.receipt = receipt, .archive = i % 4 != 0})) std::abort();
    }
    return created;
  }();
  return *made;
}

void BM_ReceiptPage(benchmark::State& state) {
  auto& books = workspace();
  records::ReceiptPageRequest request;
  request.pageSize = static_cast<std::uint64_t>(state.range(0));
  request.includePayments = true;
  const auto today = Clock::system().today();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto guard = books.storage->lock_workspace_connection();
    if (!guard) std::abort();
    auto page = listing::build_receipt_page(guard->connection(), request, books.storage->read_cache(), today);
    if (!page || page->items.size() != request.pageSize) std::abort();
    auto json = records::write_json(*page);
    bytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["rows"] = static_cast<double>(state.range(0));
  state.counters["json_kB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_ReceiptPage)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

// Partner matching and duplicate finding over 1,000 to 10,000 stored
// partners: both load every partner row and compare the candidate (or each
// partner) with the others.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_workspace.hpp"
#include "database/sqlite.hpp"
#include "database/uuid.hpp"
#include "master_data/keys.hpp"
#include "master_data/matching.hpp"
#include "master_data/merging.hpp"
#include "master_data/tables.hpp"
#include "storage/opening.hpp"

namespace {

namespace fs = std::filesystem;
using namespace moraven;

// A workspace whose customers table holds `count` partners with varied
// names; every fiftieth shares a name with an earlier one (a duplicate).
struct PartnerWorkspace : bench::BenchWorkspace {
  explicit PartnerWorkspace(int count) : BenchWorkspace("master-data") {
    auto guard = storage->lock_workspace_connection();
    auto& connection = guard->connection();
    // One transaction spans all rows, so 10,000 inserts share a single commit. It is declared
    // after the guard and therefore ends before the connection's lock is released.
    auto transaction = database::Transaction::begin(connection);
    for (int i = 0; i < count; ++i) {
      records::Customer p;
      p.id = database::new_uuid_v4();
      // Row 49 takes n = 42 and so repeats the name and postal code of row 42, while its email,
      // built from i, stays its own. As 7 is not a multiple of 3, such a pair never has a VAT
      // number on both sides.
      const int n = i % 50 == 49 ? i - 7 : i;
      p.name = "Partner " + std::to_string(n) + " Handels GmbH";
      // The remainder keeps this within 10000 to 99998, five digits throughout: n = 42 gives
      // 11554, and n = 2433 wraps to 10022.
      p.postalCode = std::to_string(10000 + (n * 37) % 89999);
      p.email = "kontakt" + std::to_string(i) + "@example.de";
      if (i % 3 == 0) p.vatId = "DE" + std::to_string(100000000 + n);
      p.createdAt = p.updatedAt = "2025-03-01T09:15:02+00:00";
      if (!master_data::upsert_master_row(connection, master_data::partner_key(p), p)) std::abort();
    }
    if (!transaction || !transaction->commit()) std::abort();
  }
};

void match_partners(benchmark::State& state) {
  PartnerWorkspace workspace(static_cast<int>(state.range(0)));
  records::Customer candidate;
  // Only the table of 10,000 holds this exact name, in row 4711; with 1,000 or 3,000 partners
  // there are merely similar ones.
  candidate.name = "Partner 4711 Handels GmbH";
  for (auto _ : state) {
    // Locking and unlocking happen in each iteration and are timed with the search.
    auto guard = workspace.storage->lock_workspace_connection();
    auto rows = master_data::match_partner_candidate(guard->connection(), candidate);
    if (!rows) std::abort();
    benchmark::DoNotOptimize(rows->size());
  }
  state.SetComplexityN(state.range(0));
}

void find_duplicates(benchmark::State& state) {
  PartnerWorkspace workspace(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto guard = workspace.storage->lock_workspace_connection();
    auto found = master_data::find_master_duplicates(guard->connection());
    if (!found) std::abort();
    benchmark::DoNotOptimize(found->customers.size());
  }
  state.SetComplexityN(state.range(0));
}

// Complexity() without an argument lets the library pick the best-fitting growth curve from the
// sizes passed to SetComplexityN.
BENCHMARK(match_partners)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(find_duplicates)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

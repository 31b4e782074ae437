#pragma once
// What the benchmarks share: a workspace opened in a fresh temporary home and
// removed with it, and the numbered receipts their books are made of.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "database/uuid.hpp"
#include "records/receipt.hpp"
#include "storage/opening.hpp"

namespace moraven::bench {

struct BenchWorkspace {
  std::filesystem::path home;
  std::shared_ptr<storage::Storage> storage;

  // `name` tells the temporary folders of the benchmarks apart.
  explicit BenchWorkspace(std::string_view name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("moraven-" + std::string(name) + "-bench-XXXXXX")).string();
    home = mkdtemp(pattern.data());
    storage::StartupFolders folders{home / "Documents" / "Moraven", home / "Moraven", home / ".config" / "moraven"};
    auto opened = storage::open_storage_at_startup(folders);
    if (!opened) std::abort();
    storage = std::move(*opened);
  }
  ~BenchWorkspace() {
    storage.reset();
    std::error_code error;
    std::filesystem::remove_all(home, error);
  }
  BenchWorkspace(const BenchWorkspace&) = delete;
  BenchWorkspace& operator=(const BenchWorkspace&) = delete;
};

inline std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Receipt number `i` of a year 2025 of books: two expenses to every income,
// 211 partners, standard VAT, filed.
inline records::Receipt sample_receipt(int i) {
  records::Receipt r;
  r.id = database::new_uuid_v4();
  r.kind = i % 3 == 0 ? "income" : "expense";
  r.vendor = "Partner " + std::to_string(i % 211);
  r.invoiceDate = "2025-" + two_digits(i % 12 + 1) + "-" + two_digits(i % 27 + 1);
  r.invoiceNumber = "RE-" + std::to_string(i);
  r.netAmount = 100 + i % 50;
  r.vatRate = 19;
  r.vatAmount = r.netAmount * 0.19;
  r.deductibleVatAmount = r.kind == "expense" ? r.vatAmount : 0;
  r.taxCase = "standard";
  r.grossAmount = r.netAmount + r.vatAmount;
  r.currency = "EUR";
  r.category = r.kind == "income" ? "Dienstleistungen" : (i % 2 == 0 ? "Software" : "Marketing");
  r.status = "Abgelegt";
  r.createdAt = "2025-12-01T10:00:00+00:00";
  return r;
}

}  // namespace moraven::bench

#pragma once
// For the tests: a workspace whose year 2025 holds paid bills with stored
// originals, and reading entries out of archives with Debian's tools.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"
#include "records/json.hpp"
#include "records/money.hpp"
#include "settlements/event_log.hpp"
#include "testing/shell.hpp"
#include "testing/temp_dir.hpp"
#include "testing/temp_workspace.hpp"
#include "workspace/settings.hpp"

namespace moraven::exports::testing_support {

inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline int run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline void store_profile(storage::Storage& storage,
                          const records::AccountingProfile& profile = workspace::default_accounting_profile()) {
  auto guard = storage.lock_workspace_connection().value();
  (void)database::write_setting(guard.connection(), "accounting_profile", records::write_json(profile));
}

// Stores the receipt, paid in full on `paid_on`.
inline void store_paid(testing::TempWorkspace& ws, const records::Receipt& receipt, const std::string& paid_on) {
  auto guard = ws.storage().lock_workspace_connection().value();
  (void)receipts::write_receipt_row(guard.connection(), receipt, std::nullopt);
  records::Entry entry{.id = database::new_uuid_v4(), .kind = records::EntryKind::payment, .date = paid_on,
                       .amountCents = records::round_to_cents(receipt.grossAmount * 100.0)};
  (void)settlements::append_payment_event(
      guard.connection(), records::SettlementSet{.receiptId = receipt.id, .settlement = {.entries = {entry}}});
}

// A filed bill of 119 euros paid on 10 February 2025 whose original is the
// file `file_name` with `content` in the workspace's originals.
inline void store_paid_bill(testing::TempWorkspace& ws, const std::string& id, const std::string& file_name,
                            const std::string& content) {
  const std::filesystem::path original = ws.root() / "originals" / (id + "-" + file_name);
  std::filesystem::create_directories(original.parent_path());
  std::ofstream(original, std::ios::binary) << content;
  records::Receipt bill = receipts::testing_support::sample_expense();
  bill.id = id;
  bill.invoiceDate = "2025-02-03";
  bill.status = "Abgelegt";
  bill.originalFileName = file_name;
  bill.originalPath = original.string();
  store_paid(ws, bill, "2025-02-10");
}

// Receipt ids are UUIDs; `n` tells them apart.
inline std::string bill_id(int n) { return "f0000000-0000-4000-8000-00000000000" + std::to_string(n); }

}  // namespace moraven::exports::testing_support

namespace moraven::exports::testing_support {

// The records of a CSV file as Python's csv module reads it (";", the
// byte-order mark taken off), as a JSON array of arrays of texts.
inline std::string csv_records_json(const std::filesystem::path& file) {
  testing::TempDir dir;
  const auto script = dir.path() / "read.py";
  std::ofstream(script) << "import csv, json, sys\n"
                           "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                           "    print(json.dumps(list(csv.reader(f, delimiter=';')), ensure_ascii=False))\n";
  const auto out = dir.path() / "out.json";
  const std::string command = "python3 " + testing::shell_quoted(script.string()) + " " +
                              testing::shell_quoted(file.string()) + " > " + testing::shell_quoted(out.string());
  if (std::system(command.c_str()) != 0) return {};
  return slurp(out);
}

}  // namespace moraven::exports::testing_support

/*
 * Gives the intake tests a throwaway workspace with a running application on top of it, so a test
 * can send raw bytes to a command and then look at what reached the database and the disk. The
 * fixture registers the intake commands and hands the application the shared workspace state, so
 * commands called through the dispatcher and the direct SQL helpers work on the same storage.
 * Receipts can also be saved without a command, to set up what an intake should meet.
 */
#pragma once
// Shared pieces of the intake tests: a workspace with the dispatcher and the
// intake commands, raw payloads, small files of each type, and a receipt
// typed in by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "app/payload_bytes.hpp"
#include "database/uuid.hpp"
#include "receipts/saving.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::intake {
void register_commands(app::CommandRegistry& registry);

namespace testing_support {

namespace fs = std::filesystem;

inline const std::string kPdf = "%PDF-1.7\n% a plain receipt\n";
inline const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a photo";

// The amounts agree with each other: 7 % of 10 is 0.7, and 10 + 0.7 gives 10.7. Two calls differ
// in their id alone unless the vendor is changed, so they can stand for the same invoice entered
// twice.
inline records::Receipt hand_entered_expense(std::string vendor = "Bäckerei Korn") {
  records::Receipt r;
  r.id = database::new_uuid_v4();
  r.kind = "expense";
  r.vendor = std::move(vendor);
  r.invoiceDate = "2026-08-14";
  r.invoiceNumber = "B-1";
  r.netAmount = 10;
  r.vatRate = 7;
  r.vatAmount = 0.7;
  r.deductibleVatAmount = 0.7;
  r.taxCase = "standard";
  r.grossAmount = 10.7;
  r.currency = "EUR";
  r.category = "Sonstiges";
  r.status = "Zu prüfen";
  r.createdAt = "2026-08-15T10:00:00+00:00";
  return r;
}

class IntakeWorkspace {
 public:
  IntakeWorkspace() : app(app::RuntimeOptions{1, 2}) {
    register_commands(app.commands());
    app.states().put(workspace.shared());
  }
  // Runs before either member is destroyed, so the application stops while the workspace still
  // exists.
  ~IntakeWorkspace() { app.shutdown(); }

  storage::Storage& storage() { return workspace.storage(); }
  const fs::path& root() const { return workspace.root(); }

  app::Reply call_raw(std::string name, std::string_view header, std::string_view bytes) {
    const std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
    return app::invoke_command(app, std::move(name),
                               app::RequestBody{app::RawBody{app::make_ipc_payload(header, file)}});
  }

  // A receipt saved as the editor saves it, with its journal event.
  records::Receipt save(records::Receipt receipt) {
    receipts::SaveRequest request;
    request.receipt = std::move(receipt);
    auto saved = receipts::save_receipt(storage(), std::move(request));
    EXPECT_TRUE(saved) << (saved ? "" : saved.error());
    // A failed save marks the test as failed but does not end it; the caller goes on with an empty
    // receipt.
    return saved ? saved->receipt : records::Receipt{};
  }

  // Reads the first column of the first row, so the query should yield a single number; -1 stands
  // for a value that could not be read.
  std::int64_t count(const std::string& sql) {
    auto guard = storage().lock_workspace_connection().value();
    auto statement = guard.connection().prepare(sql).value();
    EXPECT_TRUE(statement.step().value_or(false));
    return statement.integer(0).value_or(-1);
  }

  void execute(const std::string& sql) {
    auto guard = storage().lock_workspace_connection().value();
    // ASSERT leaves this helper only, not the test that called it.
    ASSERT_TRUE(guard.connection().execute(sql));
  }

  // A missing folder counts as 0 files, since the error code ends the loop instead of throwing.
  std::size_t files_in(const fs::path& folder) {
    std::size_t n = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
      n += it->is_regular_file() ? 1 : 0;
    return n;
  }

  // Must stay declared before app: members are destroyed in reverse order, so the workspace
  // outlives the application that uses it.
  testing::TempWorkspace workspace;
  app::Application app;
};

}  // namespace testing_support
}  // namespace moraven::intake

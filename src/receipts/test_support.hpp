/*
 * Gives receipt tests two ways to work: through the commands, as the interface does, or directly
 * on the rows. ReceiptWorkspace sets up an application over a temporary workspace, sends commands
 * with JSON arguments and then reads the database to see what was stored. RowsFixture skips the
 * application and holds the connection for the whole test. The sample expense is the common
 * starting point: rule tables change one copy per case and compare the outcome with a translated
 * message.
 */
#pragma once
// Shared pieces of the receipt tests: a workspace with the dispatcher and the
// receipt commands, a page scope with one picked folder, and sample receipts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "app/file_access.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "receipts/rows.hpp"
#include "records/receipt.hpp"
#include "storage/granted_paths.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::receipts {
void register_commands(app::CommandRegistry& registry);

namespace testing_support {

namespace fs = std::filesystem;

// The amounts agree with each other, 100 net plus 19 VAT at 19 percent making 119 gross, with the
// VAT fully deductible. A rule case that changes one of them may have to change the others too.
// Each call makes a new id, so two samples can be stored side by side.
inline records::Receipt sample_expense() {
  records::Receipt r;
  r.id = database::new_uuid_v4();
  r.kind = "expense";
  r.vendor = "Muster GmbH";
  r.invoiceDate = "2026-08-14";
  r.invoiceNumber = "RE 17/2";
  r.netAmount = 100;
  r.vatRate = 19;
  r.vatAmount = 19;
  r.deductibleVatAmount = 19;
  r.taxCase = "standard";
  r.grossAmount = 119;
  r.currency = "EUR";
  r.category = "Software";
  r.status = "Zu prüfen";
  r.createdAt = "2026-08-15T10:00:00+00:00";
  return r;
}

// Bytes as the interface sends them: a JSON array of integers.
inline std::string byte_array(std::string_view bytes) {
  std::string out = "[";
  // The cast matters where char is signed: the byte 0xC3 would otherwise be written as -61 and not
  // 195. The text "AB" gives [65,66], and empty input gives [].
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out += (i ? "," : "") + std::to_string(static_cast<unsigned char>(bytes[i]));
  return out + "]";
}

// Makes missing parent folders and replaces a file that is already there. Binary mode keeps line
// ends from being translated, so the file holds exactly the given bytes.
inline void write_bytes(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// One case of a table of receipt checks: the change made to a valid sample
// and the message key it must give (empty: still valid).
struct RuleCase {
  // Shown in the failure message, to tell which row of the table failed.
  std::string name;
  std::function<void(records::Receipt&)> change;
  std::string key;
};

// The check takes a receipt and returns a result that is true when valid and otherwise carries the
// message text. An unexpected pass ends the whole table, because there is no error to compare; the
// other mismatches are recorded and the next case runs.
template <class Check>
void expect_rule_cases(const std::vector<RuleCase>& cases, Check check) {
  for (const auto& c : cases) {
    // A new sample for each case, so that no change leaks into the next one.
    records::Receipt r = sample_expense();
    c.change(r);
    auto result = check(r);
    if (c.key.empty()) {
      EXPECT_TRUE(result) << c.name << ": " << (result ? "" : result.error());
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), i18n::translate(c.key)) << c.name;
    }
  }
}

// The members are built in the order they are declared, before the constructor body runs: the
// picked folder lies under the workspace's home, so the workspace has to come first.
class ReceiptWorkspace {
 public:
  ReceiptWorkspace() : app(app::RuntimeOptions{1, 2}) {
    register_commands(app.commands());
    app.states().put(workspace.shared());
    app.states().put(access);
    // The folder must exist before fs::canonical can resolve it, and the grant is given for the
    // resolved path.
    fs::create_directories(picked);
    access->grant_folder(fs::canonical(picked));
    storage::grant_workspace_scope(app, workspace.storage());
  }
  // Shuts the application down while the workspace and the other members still exist.
  ~ReceiptWorkspace() { app.shutdown(); }

  app::Reply call(std::string name, const std::string& args) {
    return app::invoke_command(app, std::move(name), args);
  }

  // The arguments of save_receipt for a receipt.
  static std::string save_args(const records::Receipt& receipt, bool archive, std::string_view extra = "") {
    std::string args =
        "{\"receipt\":" + records::write_json(receipt) + ",\"archive\":" + (archive ? "true" : "false");
    // The extra text is pasted in as raw JSON members without a leading comma: "x":1 ends the
    // object with ,"x":1}.
    if (!extra.empty()) args += "," + std::string(extra);
    return args + "}";
  }

  // A failed reply or unreadable JSON marks the test as failed but still returns an empty receipt,
  // so the test runs on.
  records::Receipt saved(const app::Reply& reply) {
    EXPECT_TRUE(reply.ok()) << reply.text();
    auto read = records::read_json<records::Receipt>(reply.text());
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
    return read.value_or(records::Receipt{});
  }

  storage::ConnectionGuard connection_guard() {
    return workspace.storage().lock_workspace_connection().value();
  }

  // The query must give a row with an integer in its first column. A failed read returns -1, which
  // no real count can equal.
  std::int64_t count(const std::string& sql) {
    // Declared before the statement, so the statement is destroyed while the connection is still
    // held.
    auto guard = connection_guard();
    auto statement = guard.connection().prepare(sql).value();
    EXPECT_TRUE(statement.step().value_or(false));
    return statement.integer(0).value_or(-1);
  }

  // Empty when the column is NULL; an id without a row fails the test as well.
  std::optional<std::string> stored_filed_path(const std::string& id) {
    auto guard = connection_guard();
    auto statement = guard.connection().prepare("SELECT filed_path FROM receipts WHERE id = ?1").value();
    EXPECT_TRUE(statement.bind_all({id}));
    EXPECT_TRUE(statement.step().value_or(false));
    return statement.optional_text(0).value_or(std::nullopt);
  }

  testing::TempWorkspace workspace;
  app::Application app;
  std::shared_ptr<app::FileAccess> access = std::make_shared<app::FileAccess>();
  fs::path picked = workspace.home() / "Picked";
};

// A workspace whose connection the test holds, to write receipt rows directly.
class RowsFixture : public ::testing::Test {
 protected:
  testing::TempWorkspace workspace;
  storage::ConnectionGuard guard = workspace.storage().lock_workspace_connection().value();
  // Refers into the guard, so it has to be declared after it.
  database::Connection& db = guard.connection();

  // A failed write ends only this helper; the calling test goes on, marked as failed.
  void write(const records::Receipt& r, std::optional<std::string> hash = {}) {
    auto written = write_receipt_row(db, r, hash);
    ASSERT_TRUE(written) << written.error();
  }
};

}  // namespace testing_support
}  // namespace moraven::receipts

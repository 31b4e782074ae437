/*
 * Gives the trash tests a temporary workspace whose receipt rows and files they write directly. A
 * test fills a row struct, writes the files it should point at, inserts the row and, after the
 * code under test has run, reads the stored paths back. Each SQL helper takes its own connection
 * guard and gives it up on return, so no lock outlives a call.
 */
#pragma once
// A workspace for the trash tests: receipt rows written as stored, files in
// the workspace, and the connection.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "database/uuid.hpp"
#include "storage/files.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/events.hpp"

namespace moraven::trash::test {

namespace fs = std::filesystem;

// An RFC 3339 time as an instant.
inline SystemTime at(std::string_view text) {
  return SystemTime(std::chrono::milliseconds(vault::parse_rfc3339_millis(text).value()));
}

// One row of `receipts` with the columns the trash reads.
struct StoredReceipt {
  // Drawn anew for each default-built row. A copied row keeps the id of its source, so a test that
  // inserts both gives the copy a new one.
  std::string id = database::new_uuid_v4();
  std::string vendor = "Muster GmbH";
  std::string invoice_date = "2025-05-06";
  std::string invoice_number = "RE-1";
  std::string status = "Zu prüfen";
  double gross = 119;
  std::optional<std::string> deleted_at;
  std::optional<std::string> original_path;
  std::optional<std::string> filed_path;
  std::optional<std::string> content_hash;
  std::optional<std::string> invoice_json;
  std::optional<std::string> mime_type;
  std::optional<std::string> extracted_text;
};

class TrashWorkspace {
 public:
  storage::ConnectionGuard connection() { return workspace.storage().lock_connection_for_swap(); }

  void run(const std::string& sql, const database::SqlValues& values = {}) {
    auto guard = connection();
    auto done = guard.connection().run(sql, values);
    // A failed statement ends only this helper; the test itself records the failure and runs on.
    ASSERT_TRUE(done) << done.error();
  }

  void insert(const StoredReceipt& r) {
    auto text = [](const std::optional<std::string>& v) { return v ? database::SqlValue(*v) : database::SqlValue(); };
    // The creation time is a literal, so from there on each placeholder is one behind its column:
    // deleted_at is the eighth column but takes ?7.
    run("INSERT INTO receipts(id, vendor, invoice_date, invoice_number, status, gross_amount, created_at, deleted_at, "
        "original_path, filed_path, content_hash, invoice_json, mime_type, extracted_text) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, '2025-05-06T09:00:00+00:00', ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
        {r.id, r.vendor, r.invoice_date, r.invoice_number, r.status, r.gross, text(r.deleted_at),
         text(r.original_path), text(r.filed_path), text(r.content_hash), text(r.invoice_json), text(r.mime_type),
         text(r.extracted_text)});
  }

  // A file below the workspace folder.
  std::string file(const std::string& relative, const std::string& bytes) {
    fs::path path = workspace.root() / relative;
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(storage::write_file_atomically(path, bytes));
    return path.string();
  }
  // A received original: "originals/sync/<hash>.<extension>".
  std::string synced(const std::string& hash, const std::string& extension = "pdf") {
    // The hash is only a label here, not the digest of the bytes: synced("ab") writes "document
    // ab" to originals/sync/ab.pdf.
    return file("originals/sync/" + hash + "." + extension, "document " + hash);
  }

  struct Paths {
    std::optional<std::string> original_path, filed_path;
  };
  Paths paths_of(const std::string& id) {
    auto guard = connection();
    auto statement = guard.connection().prepare("SELECT original_path, filed_path FROM receipts WHERE id = ?1").value();
    EXPECT_TRUE(statement.bind_all({id}));
    EXPECT_TRUE(statement.step().value_or(false));
    // A column that cannot be read comes back empty, just like a NULL.
    return {statement.optional_text(0).value_or(std::nullopt), statement.optional_text(1).value_or(std::nullopt)};
  }

  testing::TempWorkspace workspace;
};

}  // namespace moraven::trash::test

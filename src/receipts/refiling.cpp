/*
 * Goes through all receipts with a filed path, moves each live one's document and stores its new
 * path, collecting the moves needed to undo this.
 */
#include "receipts/refiling.hpp"

#include "receipts/filing.hpp"
#include "receipts/rows.hpp"

namespace moraven::receipts {

namespace {

Status refile_each(database::Connection& connection, const FilingSettings& filing, const std::vector<std::string>& ids,
                   std::vector<database::FileMove>& moves) {
  for (const auto& id : ids) {
    auto receipt = TRY(fetch_live_receipt(connection, id));
    // The query also finds receipts in the trash; they are skipped here and keep their copy where
    // it is.
    if (!receipt) continue;
    auto move = refile_receipt_document(connection, *receipt, filing);
    if (!move) continue;
    // Recorded before the UPDATE, so if that fails, this document is moved back too.
    moves.push_back(std::move(*move));
    TRY(connection.run("UPDATE receipts SET filed_path = ?1 WHERE id = ?2", {*receipt->filedPath, id}));
  }
  return {};
}

}  // namespace

Result<std::vector<database::FileMove>> refile_receipt_documents(database::Connection& connection,
                                                                 const workspace::WorkspaceSettings& settings) {
  auto ids = TRY(database::query_rows(connection, "SELECT id FROM receipts WHERE COALESCE(filed_path, '') <> ''"));
  const FilingSettings filing{settings.storageRoot, settings.hierarchy};
  std::vector<database::FileMove> moves;
  // A failure part-way moves the documents moved so far back, last first.
  TRY(database::rows_or_error_text(refile_each(connection, filing, ids, moves), moves));
  return moves;
}

}  // namespace moraven::receipts

#pragma once
// The scan of one Microsoft 365 account in an import run: which folders are
// read (the chosen ones, or the whole mailbox without junk, sent items,
// drafts, deleted items and the outbox), each read through its delta query
// page by page from where the last run stopped, the messages worth opening
// handed to the message reader, and a message that keeps failing given up
// after three runs. The scan stores nothing; it answers where each folder
// stands. Blocking: runs on the blocking pool.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "mail_accounts/account_store.hpp"
#include "mail_graph/graph_client.hpp"
#include "mail_import/scan_result.hpp"

namespace moraven::mail_import {

// The folders of the whole mailbox as a run worked them out.
struct GraphFolderList {
  std::vector<std::string> folders;
  std::chrono::system_clock::time_point workedOutAt;
  friend bool operator==(const GraphFolderList&, const GraphFolderList&) = default;
};

struct GraphScan {
  std::map<std::string, std::string> deltaLinks;  // folder id -> where its reading goes on
  std::optional<GraphFolderList> keep;            // the folder list for the next run, if any
};

// The first delta page of a folder: messages received from `since` on.
[[nodiscard]] Result<std::string> build_graph_message_query(const mail_graph::GraphClient& client,
                                                            const std::string& folder,
                                                            std::chrono::system_clock::time_point since);

[[nodiscard]] Result<GraphScan> list_graph_messages(const std::optional<GraphFolderList>& kept,
                                                    mail_graph::GraphClient& client,
                                                    const std::vector<std::string>& own_addresses,
                                                    const mail_accounts::StoredIncoming& incoming, bool manual,
                                                    MailScanResult& result);

// The folder lists kept in memory between runs, by the sign-in's credential id.
[[nodiscard]] std::optional<GraphFolderList> kept_graph_folder_list(const std::string& credential_id);
// Puts the list, or removes the entry when there is none.
void keep_graph_folder_list(const std::string& credential_id, std::optional<GraphFolderList> list);

}  // namespace moraven::mail_import

#pragma once
// One Microsoft 365 message opened in an import run: its file attachments
// and the documents inside attached mails taken as documents, its mail-log
// entry and reply signal; a message without a usable attachment is read
// whole as its source. Blocking: runs on the blocking pool.

#include <string>
#include <vector>

#include "core/result.hpp"
#include "mail_graph/graph_client.hpp"
#include "mail_import/scan_result.hpp"

namespace moraven::mail_import {

// What an opened message leaves behind.
enum class MessageFetch {
  done,     // finished: passed over from now on
  notDone,  // the run's limits were reached inside it: a later run reads it again
};

// What the scan knows of the account: its own addresses and the keys
// handled in earlier runs.
struct GraphImportSettings {
  const std::vector<std::string>& ownAddresses;
  const std::vector<std::string>& knownIds;
  [[nodiscard]] bool known(const std::string& key) const;
};

// "Name <address>" of the message's sender, or the part that is there.
[[nodiscard]] std::optional<std::string> graph_sender_text(const mail_graph::GraphMessage& message);

// A failure is the message's error text; the client's retry hint tells
// whether it may pass. Documents added before a failure stay in `result`.
[[nodiscard]] Result<MessageFetch> fetch_graph_attachments(mail_graph::GraphClient& client,
                                                           const mail_graph::GraphMessage& message,
                                                           const GraphImportSettings& settings,
                                                           MailScanResult& result);

}  // namespace moraven::mail_import

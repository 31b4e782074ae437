#pragma once
// The ELSTER mailbox: fetching the new income-tax and trade-tax notices,
// downloading their PDFs, keeping each PDF in the workspace, listing the
// notices as pending, and confirming to the mailbox what was kept.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elster/envelope.hpp"
#include "storage/storage.hpp"
#include "tax_events/pending_notices.hpp"

namespace moraven::elster_filing {

struct MailboxNotice {
  std::string id;
  std::vector<std::string> files;
  std::optional<std::string> created;
  std::optional<std::int32_t> year;
  std::string tax;
  friend bool operator==(const MailboxNotice&, const MailboxNotice&) = default;
};

elster::DeclarationData build_mailbox_request(const elster::Sender& sender, const elster::TransferSettings& settings);
elster::DeclarationData build_mailbox_confirmation(const std::vector<std::string>& ids, const elster::Sender& sender,
                                                   const elster::TransferSettings& settings);
[[nodiscard]] Result<std::vector<MailboxNotice>> parse_notices(std::string_view answer);

// The whole fetch; answers the pending list afterwards.
[[nodiscard]] Result<std::vector<tax_events::FetchedNotice>> fetch_notices(storage::Storage& storage,
                                                                           const std::optional<std::string>& pin);

}  // namespace moraven::elster_filing

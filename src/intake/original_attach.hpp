#pragma once
// An original for a receipt typed in by hand. Once attached an original is
// never replaced; the one exception writes exactly the same file (the same
// content hash) back when it is missing on this device.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "storage/storage.hpp"

namespace moraven::intake {

struct AttachRequest {
  std::string receiptId;
  std::optional<std::string> expectedEventId;
  std::string fileName;
  std::string mimeType;
};

// Under the caller's workspace read guard and connection lock.
[[nodiscard]] Result<records::Receipt> replace_receipt_original(database::Connection& connection,
                                                                const std::filesystem::path& root,
                                                                const AttachRequest& request,
                                                                std::string_view bytes);

// Takes the locks, counts one change, and inlines the invoice logo of the
// receipt it answers with.
[[nodiscard]] Result<records::Receipt> attach_receipt_original_in_workspace(storage::Storage& storage,
                                                                            const AttachRequest& request,
                                                                            std::string_view bytes);

}  // namespace moraven::intake

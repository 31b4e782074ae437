#pragma once
// The "document-share" plug-in: documents of a receipt staged as files in a
// folder of their own below the local data folder's "mail-drafts", for the
// user to attach to a mail by hand. There is no system share sheet on this
// platform.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/json.hpp"

namespace moraven::document_share {

struct ShareAttachment {
  std::string fileName;
  std::string mimeType;
  std::vector<std::uint8_t> bytes;
};

struct ShareRequest {
  std::optional<std::string> receiptId;
  std::optional<std::string> recipient;
  std::string subject;
  std::string body;
  std::vector<ShareAttachment> attachments;
};

struct ShareError {
  enum class Kind : std::uint8_t { NotAvailable, InvalidFileName, Io };
  Kind kind;
  std::string error;  // the file-system error of Io
};

template <class T>
using ShareResult = std::expected<T, ShareError>;

// The plug-in's state; its local data folder is found through the environment.
class DocumentShare {
 public:
  // The program's local data folder: $XDG_DATA_HOME (or ~/.local/share) with
  // the application identifier.
  [[nodiscard]] std::optional<std::filesystem::path> local_data_folder() const;
  // Always NotAvailable here.
  [[nodiscard]] ShareResult<bool> share_with_system(const ShareRequest& request) const;
};

inline constexpr std::string_view kPluginName = "document-share";

// A bare file name that is safe on every system the files may travel to: no
// folder part, no drive or stream suffix (":"), no reserved device name, not
// "." or "..", valid UTF-8 without control characters.
[[nodiscard]] bool is_bare_file_name(std::string_view name);

using Clock = std::chrono::system_clock;
// Deletes the entries untouched for 24 hours (staging folders with their
// content, files, links as links); never follows links and never fails.
void purge_old_drafts(const std::filesystem::path& drafts, Clock::time_point now = Clock::now());
[[nodiscard]] ShareResult<std::vector<std::filesystem::path>> prepare_attachments(
    const std::filesystem::path& data_folder, const std::vector<ShareAttachment>& attachments);
[[nodiscard]] std::string share_error_text(const ShareError& error);

// The set-up step of the plug-in at start: old drafts go.
void set_up_document_share(const DocumentShare& share);

}  // namespace moraven::document_share

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<document_share::ShareAttachment> = record("ShareAttachment", Strict,
    always("fileName", &document_share::ShareAttachment::fileName),
    always("mimeType", &document_share::ShareAttachment::mimeType),
    always("bytes", &document_share::ShareAttachment::bytes));
template <>
inline constexpr auto json_form<document_share::ShareRequest> = record("ShareRequest", Strict,
    optional("receiptId", &document_share::ShareRequest::receiptId),
    optional("recipient", &document_share::ShareRequest::recipient),
    always("subject", &document_share::ShareRequest::subject),
    always("body", &document_share::ShareRequest::body),
    always("attachments", &document_share::ShareRequest::attachments));
// clang-format on
}  // namespace moraven::records

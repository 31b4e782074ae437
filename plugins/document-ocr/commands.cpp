// Granted files, the scanner and native recognition (neither exists on this
// platform).

#include <cstdint>

#include "app/command_registry.hpp"
#include "app/payload.hpp"
#include "document-ocr/ocr.hpp"
#include "i18n/translate.hpp"
#include "storage/granted_paths.hpp"
#include "storage/storage.hpp"

namespace moraven::document_ocr {

// Each handler returns failures as replies: TRY leaves early when an argument or state is missing,
// so the later steps can rely on both.
void register_commands(app::CommandRegistry& registry) {
  registry.blocking("read_granted_file", [](app::Call& call) -> app::Reply {
    auto path = TRY(call.arg<std::string>("path"));
    auto max_bytes = TRY(call.arg<std::uint64_t>("maxBytes"));
    auto storage = TRY(call.state<storage::Storage>("storage"));
    // The profile built from maxBytes carries the accepted file kinds as well as the size limit,
    // so both are settled in this one call.
    auto bytes = TRY(storage::read_picked_file(call.app(), *storage, path, storage::receipt_file_profile(max_bytes)));
    return app::Reply::bytes(std::move(bytes));
  });
  registry.task("scan_document", [](app::Call call) -> asio::awaitable<app::Reply> {
    // The page limit is read only so that a malformed call gets its argument error; a valid one,
    // such as 3, still ends in the scanner message.
    auto limit = call.arg<std::uint32_t>("pageLimit");
    if (!limit) co_return app::Reply::failure(limit.error());
    co_return app::Reply::failure(i18n::translate("core-receipts.scannerUnavailable"));
  });
  registry.task("document_scanner_capability",
                [](app::Call) -> asio::awaitable<app::Reply> { co_return app::Reply::value(false); });
  registry.blocking("recognize_image_native", [](app::Call& call) -> app::Reply {
    auto payload = TRY(app::ipc_payload_bytes(call.input()));
    auto parts = app::payload_parts(payload.bytes());
    if (!parts) return app::Reply::failure(app::ipc_incomplete_text());
    // The size is tested before the engine's state is fetched. A file part of exactly
    // kNativeImageLimit bytes goes on, one byte more is refused.
    if (parts->file.size() > kNativeImageLimit)
      return app::Reply::failure(i18n::translate("core-storage.ocrImageTooLarge"));
    auto ocr = TRY(call.state<DocumentOcr>("documentOcr"));
    // The view copies nothing, so the parts must stay alive until recognize returns.
    std::string_view image(reinterpret_cast<const char*>(parts->file.data()), parts->file.size());
    return app::Reply::from(ocr->recognize(image));
  });
}

}  // namespace moraven::document_ocr

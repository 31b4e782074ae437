// The sharing commands: the system's share sheet (not on this platform) and
// staging documents as files for a mail draft.

#include "app/command_registry.hpp"
#include "document-share/share.hpp"
#include "i18n/translate.hpp"

namespace moraven::document_share {

void register_commands(app::CommandRegistry& registry) {
  registry.blocking("share_documents", [](app::Call& call) -> app::Reply {
    // Parsed only to reject a malformed request; the value is dropped because the share call does
    // not look at it. Attachment names are not checked on this path.
    TRY(call.arg<ShareRequest>("request"));
    auto share = TRY(call.state<DocumentShare>("documentShare"));
    auto shared = share->share_with_system(ShareRequest{});
    if (!shared) return app::Reply::failure(share_error_text(shared.error()));
    return app::Reply::value(*shared);
  });
  registry.blocking("stage_documents", [](app::Call& call) -> app::Reply {
    auto request = TRY(call.arg<ShareRequest>("request"));
    auto share = TRY(call.state<DocumentShare>("documentShare"));
    auto folder = share->local_data_folder();
    // There is no folder when XDG_DATA_HOME gives no absolute path and no home folder is found.
    if (!folder) return app::Reply::failure(i18n::translate("core-storage.mailFolderUnavailable"));
    auto paths = prepare_attachments(*folder, request.attachments);
    if (!paths) return app::Reply::failure(share_error_text(paths.error()));
    std::vector<std::string> texts;
    // The reply holds one path per attachment in the order of the request, so two attachments with
    // the same name yield the same path twice.
    for (const auto& path : *paths) texts.push_back(path.string());
    return app::Reply::value(texts);
  });
}

}  // namespace moraven::document_share

// Feeds arbitrary bytes as the Microsoft Graph answers of a mail import (a
// delta page of messages, a page of attachments, one attachment with its
// contents, a message's headers) and as a message source read whole. Nothing
// may crash; a source gives at most the mail itself as one document, under
// the key it was given.

#include <cstdlib>

#include "app/payload_bytes.hpp"
#include "fuzz/fuzz_support.hpp"
#include "mail_graph/graph_records.hpp"
#include "mail_import/graph_message.hpp"
#include "records/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  const std::string_view text = fuzz::text_of(data, size);
  if (auto page = records::read_json<mail_graph::GraphPage<mail_graph::GraphMessage>>(text))
    for (const auto& message : page->value) (void)mail_import::graph_sender_text(message);
  (void)records::read_json<mail_graph::GraphPage<mail_graph::GraphAttachment>>(text);
  (void)records::read_json<mail_graph::GraphHeaders>(text);
  if (auto attachment = records::read_json<mail_graph::GraphAttachment>(text); attachment && attachment->contentBytes)
    (void)app::decode_base64_strict(*attachment->contentBytes);

  mail_import::MailScanResult result;
  mail_import::add_raw_message(result, text, "microsoft:m", "microsoft:m/raw", {"anna@example.com"});
  if (result.documents.size() > 1) std::abort();
  if (!result.documents.empty() && result.documents[0].sourceId != "microsoft:m/raw") std::abort();
  std::uint64_t ignored = 0;
  (void)mail_import::documents_of_attached_message(text, {"anna@example.com"}, ignored);
  return 0;
}

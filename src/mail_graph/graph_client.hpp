#pragma once
// The Microsoft Graph reads of the mail accounts: the one GET every read
// goes through (the Prefer header, the retry hint, statuses, the size limit,
// the record read) and the folder walk of an account. Blocking: run it on
// the blocking pool.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "i18n/translate.hpp"
#include "mail_graph/graph_records.hpp"
#include "mail_graph/mail_token.hpp"
#include "platform/http/http.hpp"
#include "records/mail.hpp"

namespace moraven::mail_graph {

// The most bytes of one answer: a 50 MiB attachment in Base64 and 1 MiB of JSON around it.
inline constexpr std::uint64_t kGraphAnswerLimit = 70'953'644;

struct GraphClient {
  std::string base;
  std::shared_ptr<MailTokenState> token;
  // After a failed request: whether the failure was of the passing kind.
  bool retry_hint = false;
};

[[nodiscard]] GraphClient new_graph_client(std::shared_ptr<MailTokenState> token);

// "core-mail.apiError" with the provider and the status.
[[nodiscard]] std::string graph_api_error(std::string_view provider, long status);

// A path identifier form-encoded: letters, digits and "*-._" stay, a space is "+".
[[nodiscard]] std::string graph_path_segment(std::string_view id);

struct GraphNotFound {};
struct GraphStatus {
  long status;
};
struct GraphError {
  std::string text;
};

template <class T>
using GraphRead = std::variant<T, GraphNotFound, GraphStatus, GraphError>;

// The answer of a GET of `path` (below the base, or an absolute link Graph
// gave, which must lie below it too): its body within the limit, not found,
// the one extra status the caller handles, or an error text.
[[nodiscard]] GraphRead<std::string> graph_get_body(GraphClient& client, const std::string& path,
                                                    std::optional<std::string> preference = std::nullopt,
                                                    std::optional<long> extra_status = std::nullopt);

// A raw read (a mail source): the answer of a status from 200 to 299 with
// its body read within `limit`, for the caller to judge; the other
// outcomes as above.
[[nodiscard]] GraphRead<platform::http::Answer> graph_get_raw(GraphClient& client, const std::string& path,
                                                              std::uint64_t limit,
                                                              std::optional<std::string> accept = std::nullopt);

template <class T>
[[nodiscard]] GraphRead<T> graph_get(GraphClient& client, const std::string& path,
                                     std::optional<std::string> preference = std::nullopt,
                                     std::optional<long> extra_status = std::nullopt) {
  auto body = graph_get_body(client, path, std::move(preference), extra_status);
  if (auto* text = std::get_if<0>(&body)) {
    auto record = records::read_json<T>(*text);
    if (!record) return GraphError{i18n::translate("core-mail.apiAnswerInvalid", {{"provider", "Microsoft Graph"}})};
    return std::move(*record);
  }
  if (std::holds_alternative<GraphNotFound>(body)) return GraphNotFound{};
  if (auto* status = std::get_if<GraphStatus>(&body)) return *status;
  return std::get<GraphError>(body);
}

// At most 250 folders of a paged listing; not found is an error here.
[[nodiscard]] Result<std::vector<GraphFolder>> list_graph_folders(GraphClient& client, const std::string& first_page);

// The inbox first ("inbox"), then the other folders that are not hidden,
// breadth first, below a parent as "Parent / Child"; at most 251.
[[nodiscard]] Result<std::vector<records::MailFolder>> walk_graph_folders(GraphClient& client,
                                                                          const std::set<std::string>& excluded);

// A usable token state for the stored sign-in (renewed first when due).
[[nodiscard]] Result<std::shared_ptr<MailTokenState>> open_mail_token(const std::string& credential_id,
                                                                      const platform::http::Client& client);

}  // namespace moraven::mail_graph

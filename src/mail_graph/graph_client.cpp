/*
 * Fetches answers from Microsoft Graph and walks the folders of an account. Parsed reads pass
 * through graph_get and graph_get_body down to graph_send, while graph_get_raw enters at
 * graph_send directly. Outcomes stay a variant until required() turns them into a plain error text
 * for the folder functions, which stop at the first failure and drop what they had gathered. The
 * GraphClient, passed by reference, carries the token state and the retry hint from one read to
 * the next.
 */
#include "mail_graph/graph_client.hpp"

#include <deque>

#include "diagnostics/paging.hpp"
#include "mail_graph/mail_services.hpp"

namespace moraven::mail_graph {

namespace http = platform::http;

namespace {

constexpr std::string_view kGraph = "Microsoft Graph";
// The callers add the question mark. childFolderCount must stay selected: when missing it reads as
// 0, and the walk would then open no subfolder.
constexpr std::string_view kFolderQuery = "includeHiddenFolders=false&$top=100&$select=id,displayName,childFolderCount";

GraphError invalid_answer() { return {i18n::translate("core-mail.apiAnswerInvalid", {{"provider", kGraph}})}; }

// Takes the value by index, so it works whatever T is. A Result has no place for not found or an
// extra status, so both become the text of a refused request, with 404 or their own number in it.
template <class T>
Result<T> required(GraphRead<T>&& read) {
  if (auto* value = std::get_if<0>(&read)) return std::move(*value);
  if (std::holds_alternative<GraphNotFound>(read)) return fail(graph_api_error(kGraph, 404));
  if (auto* status = std::get_if<GraphStatus>(&read)) return fail(graph_api_error(kGraph, status->status));
  return fail(std::get<GraphError>(read).text);
}

}  // namespace

// The client keeps its own base, so services set later do not change the paths of a client already
// made.
GraphClient new_graph_client(std::shared_ptr<MailTokenState> token) {
  return GraphClient{mail_services().graph_base, std::move(token), false};
}

std::string graph_api_error(std::string_view provider, long status) {
  return i18n::translate("core-mail.apiError", {{"provider", provider}, {"status", status}});
}

std::string graph_path_segment(std::string_view id) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, as a byte above 127 could otherwise give a negative index into hex. The two halves
  // of a byte pick the digits: '=' is 0x3D, so 3 and 13 give "%3D".
  for (const unsigned char c : id) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

namespace {

// The one GET of every read: the token only to the Graph address, the
// statuses sorted, the retry hint set for the failures that may pass.
GraphRead<http::Answer> graph_send(GraphClient& client, const std::string& path, std::optional<std::string> preference,
                                   std::optional<long> extra_status, std::uint64_t limit,
                                   std::optional<std::string> accept) {
  // A link Graph handed out is taken as it is, but only when it points back
  // to Graph: the bearer token goes nowhere else.
  const std::string address = path.starts_with("/") ? client.base + path : path;
  // Holds for paths put below the base too, and comes before any request is built. To the caller
  // the refusal looks like an answer that cannot be read.
  if (!is_graph_address(address)) return invalid_answer();
  // Asks for ids that stay the same when an item moves to another folder. A caller's preference
  // goes in front, in the same header, parted by a comma.
  std::string prefer = "IdType=\"ImmutableId\"";
  if (preference) prefer = *preference + ", " + prefer;
  auto request = http::RepeatableRequest::get(address).header("Prefer", prefer).limit(limit);
  if (accept) request.header("Accept", *accept);
  auto answer = graph_request_with_retry(request, *client.token, i18n::translate("core-mail.graphUnreachable"));
  if (!answer) {
    client.retry_hint = true;
    return GraphError{answer.error()};
  }
  const long status = answer->status;
  // Comes before the extra status, so a caller that names 404 there still gets GraphNotFound.
  if (status == 404) return GraphNotFound{};
  if (extra_status && status == *extra_status) return GraphStatus{status};
  if (status < 200 || status > 299) {
    // Assigned for passing and lasting failures alike, so a 403 after an earlier 503 sets the hint
    // back to false.
    client.retry_hint = status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
    return GraphError{graph_api_error(kGraph, status)};
  }
  return std::move(*answer);
}

}  // namespace

GraphRead<std::string> graph_get_body(GraphClient& client, const std::string& path,
                                      std::optional<std::string> preference, std::optional<long> extra_status) {
  auto read = graph_send(client, path, std::move(preference), extra_status, kGraphAnswerLimit, std::nullopt);
  auto* answer = std::get_if<0>(&read);
  // The two variants differ in their first type, so the other outcomes have to be handed over one
  // by one.
  if (!answer) {
    if (std::holds_alternative<GraphNotFound>(read)) return GraphNotFound{};
    if (auto* status = std::get_if<GraphStatus>(&read)) return *status;
    return std::get<GraphError>(read);
  }
  auto body = http::read_body_limited(std::move(*answer), kGraphAnswerLimit);
  if (!body) {
    if (body.error().kind == http::BodyReadError::Kind::TooLarge)
      return GraphError{i18n::translate("core-mail.apiAnswerTooLarge", {{"provider", kGraph}})};
    return invalid_answer();
  }
  return std::move(*body);
}

GraphRead<http::Answer> graph_get_raw(GraphClient& client, const std::string& path, std::uint64_t limit,
                                      std::optional<std::string> accept) {
  return graph_send(client, path, std::nullopt, std::nullopt, limit, std::move(accept));
}

Result<std::vector<GraphFolder>> list_graph_folders(GraphClient& client, const std::string& first_page) {
  // Lives for the whole listing, so the guard judges every next link against the same state.
  diagnostics::PagingState pages{std::string(kMicrosoftProvider), {}};
  std::vector<GraphFolder> folders;
  std::string address = first_page;
  for (;;) {
    auto page = TRY(required(graph_get<GraphPage<GraphFolder>>(client, address)));
    for (auto& folder : page.value) folders.push_back(std::move(folder));
    // Two pages of 100 go on; a third makes 300 and is cut to 250. The next link is then not
    // looked at, so a longer listing ends without an error.
    if (folders.size() >= 250) {
      folders.resize(250);
      return folders;
    }
    if (!page.nextLink) return folders;
    TRY(diagnostics::guard_next_page(pages, *page.nextLink));
    address = *page.nextLink;
  }
}

Result<std::vector<records::MailFolder>> walk_graph_folders(GraphClient& client, const std::set<std::string>& excluded) {
  const auto inbox = TRY(required(
      graph_get<GraphFolder>(client, "/me/mailFolders/inbox?$select=id,displayName,childFolderCount")));
  // The inbox goes in under the fixed id "inbox", even when its real id is excluded; the real id
  // only serves to recognise it in the listing below.
  std::vector<records::MailFolder> choices = {{"inbox", inbox.name()}};
  std::deque<std::pair<std::string, std::string>> queue;
  for (const auto& folder : TRY(list_graph_folders(client, "/me/mailFolders?" + std::string(kFolderQuery)))) {
    // Leaving before the queue drops the whole subtree of an excluded folder. The inbox is not
    // listed twice but is still queued, so that its children are found.
    if (excluded.contains(folder.id)) continue;
    if (folder.id != inbox.id) choices.push_back({folder.id, folder.name()});
    if (folder.childFolderCount != 0) queue.emplace_back(folder.id, folder.name());
  }
  // Saves further requests once 250 choices are there. The first level alone can reach 251: the
  // inbox and 250 others, when the cut listing did not hold the inbox.
  while (!queue.empty() && choices.size() <= 249) {
    // A copy, not a reference: pop_front destroys the element, and both strings are needed after
    // it.
    const auto [id, parent] = queue.front();
    queue.pop_front();
    const auto children = TRY(list_graph_folders(
        client, "/me/mailFolders/" + graph_path_segment(id) + "/childFolders?" + std::string(kFolderQuery)));
    for (const auto& child : children) {
      if (choices.size() >= 250) break;
      if (excluded.contains(child.id)) continue;
      // The full path is queued, not the bare name, so deeper levels grow to "A / B / C".
      const std::string path = parent + " / " + child.name();
      choices.push_back({child.id, path});
      if (child.childFolderCount != 0) queue.emplace_back(child.id, path);
    }
  }
  return choices;
}

Result<std::shared_ptr<MailTokenState>> open_mail_token(const std::string& credential_id, const http::Client& client) {
  const auto stored = TRY(read_mail_token(credential_id));
  // A credential with nothing stored gets its own text, apart from a token that could not be read.
  if (!stored) return fail(mail_provider_disconnected());
  return mail_access_token(*stored, client, credential_id);
}

}  // namespace moraven::mail_graph

// The WebDAV folder as the sync reads it: its entity tag (PROPFIND, depth 0)
// and its objects (PROPFIND, depth 1), read strictly: anything that does not
// look exactly like a flat folder of vault objects refuses the listing.

#include <charconv>
#include <sstream>
#include <unordered_set>

#include "cloud/naming.hpp"
#include "cloud/webdav.hpp"
#include "database/sqlite.hpp"
#include "i18n/translate.hpp"
#include "xml/limits.hpp"

namespace moraven::cloud {

namespace http = platform::http;

namespace {

constexpr std::string_view kDav = "DAV:";
constexpr std::string_view kEtagBody = R"(<d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop></d:propfind>)";
constexpr std::string_view kListingBody =
    R"(<d:propfind xmlns:d="DAV:"><d:prop><d:getcontentlength/><d:getetag/><d:resourcetype/></d:prop></d:propfind>)";
constexpr std::uint64_t kEtagLimit = 65536;
// The depth-1 answer grows with the number of objects in the folder, while the etag answer
// describes the folder alone, hence the far larger limit.
constexpr std::uint64_t kListingLimit = 512'000'000;

std::string invalid() { return i18n::translate("core-storage.webdavListingInvalid"); }

// Compares the namespace URI, not the prefix, so a server may write "D:response" or "d:response"
// as long as the prefix is bound to "DAV:".
bool is_dav(const xml::XmlElement& element, std::string_view name) {
  return element.namespaceUri == kDav && element.localName == name;
}

const xml::XmlElement* dav_child(const xml::XmlElement& element, std::string_view name) {
  for (const auto* child : element.child_elements())
    if (is_dav(*child, name)) return child;
  return nullptr;
}

// Joins the element's own text nodes; text inside nested elements is left out.
std::string text_of(const xml::XmlElement& element) {
  std::string out;
  for (const auto& node : element.children)
    if (const auto* text = node.text()) out += *text;
  return out;
}

// Checks the encoding before the parser sees the bytes. Bad UTF-8 and XML the parser refuses end
// in the same message.
Result<xml::XmlDocument> parse_answer(std::string_view body) {
  if (!database::is_valid_utf8(body)) return fail(invalid());
  auto document = xml::parse_limited_xml(body);
  if (!document) return fail(invalid());
  return std::move(*document);
}

Result<std::string> propfind(const WebdavTarget& target, std::string_view depth, std::string_view body,
                             std::uint64_t limit) {
  auto answer = TRY(webdav_request(target, http::Method::propfind, "",
                                   {{"Depth", std::string(depth)}, {"Content-Type", "application/xml"}},
                                   std::string(body), limit));
  // A PROPFIND succeeds with 207 Multi-Status; a plain 200, as from an ordinary web page, is
  // reported as an error too.
  if (answer.status != 207) return fail(webdav_status_hint(answer.status));
  auto text = http::read_body_limited(std::move(answer), limit);
  if (!text) return fail(i18n::translate("core-storage.webdavListingTooLarge"));
  return std::move(*text);
}

std::string without_trailing_slashes(std::string text) {
  while (text.ends_with('/')) text.pop_back();
  return text;
}

std::optional<std::uint64_t> content_length(std::string_view text) {
  // from_chars takes no plus sign, so one is removed first: "+5" gives 5, while "++5" is refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters such as "12a". from_chars itself fails on " 12", on
  // "-1" for an unsigned value, and on numbers beyond 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool holds_collection(const xml::XmlElement& element) {
  // The collection marker sits inside resourcetype, not directly under prop, so looking at direct
  // children would miss it.
  for (const auto* inner : xml::elements_in_order(element))
    if (is_dav(*inner, "collection")) return true;
  return false;
}

}  // namespace

Result<std::optional<std::string>> webdav_etag(const WebdavTarget& target) {
  const auto body = TRY(propfind(target, "0", kEtagBody, kEtagLimit));
  const auto document = TRY(parse_answer(body));
  for (const auto* element : xml::elements_in_order(document.root)) {
    if (!is_dav(*element, "getetag")) continue;
    std::string tag = text_of(*element);
    // The first getetag decides. A blank one counts as no tag rather than an error; otherwise the
    // text is returned untrimmed, quotes included.
    if (tag.find_first_not_of(" \t\r\n") == std::string::npos) return std::optional<std::string>{};
    return std::optional<std::string>(std::move(tag));
  }
  return std::optional<std::string>{};
}

Result<std::vector<CloudObject>> webdav_listing(const WebdavTarget& target) {
  const auto body = TRY(propfind(target, "1", kListingBody, kListingLimit));
  return parse_webdav_multistatus(target, body);
}

Result<std::vector<CloudObject>> parse_webdav_multistatus(const WebdavTarget& target, std::string_view body) {
  const auto document = TRY(parse_answer(body));
  if (!is_dav(document.root, "multistatus")) return fail(invalid());
  const auto folder = http::parse_url(target.folder_url);
  if (!folder) return fail(invalid());
  const auto folder_path = http::percent_decoded(folder->path);
  if (!folder_path) return fail(invalid());
  std::vector<CloudObject> objects;
  std::unordered_set<std::string> seen;
  for (const auto* response : document.root.child_elements()) {
    if (!is_dav(*response, "response")) continue;
    const auto* href = dav_child(*response, "href");
    if (href == nullptr) return fail(invalid());
    const std::string href_text = text_of(*href);
    if (href_text.empty()) return fail(invalid());
    const auto url = http::resolve_url(target.folder_url, href_text);
    // An href may be relative or absolute; after resolving, it must have the folder's scheme, host
    // and port and carry no query, fragment or login.
    if (!url || url->scheme != folder->scheme || url->host != folder->host || url->port != folder->port ||
        url->query || url->fragment || url->user || url->password)
      return fail(invalid());
    const auto path = http::percent_decoded(url->path);
    if (!path) return fail(invalid());
    // Depth 1 lists the folder itself as well, with or without its final slash: "/dav/Tresor" and
    // "/dav/Tresor/" both match here.
    if (without_trailing_slashes(*path) == without_trailing_slashes(*folder_path)) continue;
    // The folder path ends in "/", so "/Tresor2/x" does not pass as part of "/Tresor/". What
    // follows the prefix is the object's name.
    if (!path->starts_with(*folder_path)) return fail(invalid());
    const std::string name = path->substr(folder_path->size());
    // A false answer skips the entry, such as a leftover temporary upload; an error, such as for a
    // foreign file, ends the whole listing with its own message.
    if (!TRY(listed_vault_path(CloudProvider::webdav, name))) continue;
    // Names are compared after percent-decoding, so two spellings of one href count as a
    // duplicate.
    if (!seen.insert(name).second) return fail(invalid());
    const xml::XmlElement* prop = nullptr;
    for (const auto* propstat : response->child_elements()) {
      if (!is_dav(*propstat, "propstat")) continue;
      const auto* status = dav_child(*propstat, "status");
      const auto* found = dav_child(*propstat, "prop");
      if (status == nullptr || found == nullptr) continue;
      // The status line reads like "HTTP/1.1 200 OK", so the second word is the code. A server
      // puts properties it lacks into a separate propstat, often with 404; those blocks are passed
      // over and the first 200 block is used.
      std::istringstream words(text_of(*status));
      std::string protocol, code;
      words >> protocol >> code;
      if (code != "200") continue;
      prop = found;
      break;
    }
    if (prop == nullptr || holds_collection(*prop)) return fail(invalid());
    const auto* length = dav_child(*prop, "getcontentlength");
    const auto* etag = dav_child(*prop, "getetag");
    if (length == nullptr || etag == nullptr) return fail(invalid());
    const auto size = content_length(text_of(*length));
    const std::string tag = text_of(*etag);
    if (!size || tag.empty()) return fail(invalid());
    objects.push_back({name, name, tag, std::nullopt, *size});
  }
  // Counts the accepted objects, so the folder itself and skipped entries do not use up the
  // allowance.
  TRY(check_cloud_entry_count(objects.size()));
  return objects;
}

}  // namespace moraven::cloud

/*
 * Pairs plain structs with record_form overloads that tie JSON keys to their members; graph_get
 * reads an answer through the form of the type it is asked for. A key marked always must be there,
 * an optional one may be missing or null, and a defaulted one may be missing but not null. Forms
 * nest, so one bad item deep in a page refuses the page. A new member needs an entry in its form
 * too: without one its key is skipped like an unknown one and the member silently keeps its
 * default.
 */
#pragma once
// The answers of Microsoft Graph that the mail accounts read: pages of
// folders, messages and attachments, one folder, a message's headers, an
// attachment with its bytes, and the signed-in profile. A named key given
// twice or of the wrong type refuses the whole answer; other keys are skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.hpp"
#include "records/json_value.hpp"

namespace moraven::mail_graph {

// One folder of a listing, also used for the inbox read on its own. The walk asks for the children
// of a folder only when childFolderCount is not 0.
struct GraphFolder {
  std::string id;
  std::optional<std::string> displayName;  // null and missing read as empty
  std::uint64_t childFolderCount = 0;
  [[nodiscard]] std::string name() const { return displayName.value_or(""); }
};

// Both parts may be missing, so an empty object is a valid address; whoever uses it has to handle
// an address that is not there.
struct GraphAddress {
  std::optional<std::string> name;
  std::optional<std::string> address;
};

// Mirrors the nesting of the JSON, where the address sits one level down under "emailAddress".
struct GraphSender {
  GraphAddress emailAddress;
};

// Only the id is required, so an entry that reports a removed message and carries little else
// still reads.
struct GraphMessage {
  std::string id;
  std::optional<std::string> internetMessageId;
  // May be missing, but when present it needs its emailAddress: "from":{} refuses the message and
  // with it the whole page.
  std::optional<GraphSender> from;
  // An empty list and a missing key look the same afterwards; null is refused.
  std::vector<GraphSender> toRecipients;
  std::vector<GraphSender> ccRecipients;
  // False also stands for a missing key, so it does not prove that the server said so.
  bool isRead = false;
  bool hasAttachments = false;
  std::optional<records::Value> removed;  // "@removed": only its presence counts
};

struct GraphHeader {
  std::string name;
  std::string value;
};

// The date stays the text that was sent; nothing here checks that it is a time.
struct GraphHeaders {
  std::optional<std::string> subject;
  std::optional<std::string> receivedDateTime;
  std::vector<GraphHeader> internetMessageHeaders;
};

struct GraphAttachment {
  std::string id;
  std::optional<std::string> name;         // null and missing read as empty
  std::optional<std::string> contentType;  // null and missing read as empty
  // Takes whole numbers from 0 up, written as plain digits: -1, 1.5 and 1e3 each refuse the
  // attachment.
  std::uint64_t size = 0;
  bool isInline = false;
  // Unlike the name, this is no optional: a missing key gives an empty string, but null refuses
  // the record.
  std::string odataType;  // "@odata.type"
  // Still Base64 text, a third longer than the bytes it stands for, and empty when the answer did
  // not carry the content.
  std::optional<std::string> contentBytes;
};

// Either key may be missing or null, so a profile can read well and still name no address.
struct GraphProfile {
  std::optional<std::string> mail;
  std::optional<std::string> userPrincipalName;
};

// One page of any listing. A nextLink means that more pages follow; in a change listing, the
// deltaLink on the last page is the start for asking about later changes.
template <class Item>
struct GraphPage {
  std::vector<Item> value;
  std::optional<std::string> nextLink;   // "@odata.nextLink"
  std::optional<std::string> deltaLink;  // "@odata.deltaLink"
};

// For {"id":"f"} the name reads as empty and the count as 0; without an id the folder is refused.
constexpr auto record_form(records::FormOf<GraphFolder>) {
  return records::record("GraphFolder", records::Lenient, records::always("id", &GraphFolder::id),
                         records::optional("displayName", &GraphFolder::displayName),
                         records::defaulted("childFolderCount", &GraphFolder::childFolderCount));
}
constexpr auto record_form(records::FormOf<GraphAddress>) {
  return records::record("GraphAddress", records::Lenient, records::optional("name", &GraphAddress::name),
                         records::optional("address", &GraphAddress::address));
}
constexpr auto record_form(records::FormOf<GraphSender>) {
  return records::record("GraphSender", records::Lenient, records::always("emailAddress", &GraphSender::emailAddress));
}
// The JSON key and the member may differ, as with "@removed", which could not be a C++ name. Keys
// are matched with their capitals, so "Id" does not count as "id".
constexpr auto record_form(records::FormOf<GraphMessage>) {
  return records::record("GraphMessage", records::Lenient, records::always("id", &GraphMessage::id),
                         records::optional("internetMessageId", &GraphMessage::internetMessageId),
                         records::optional("from", &GraphMessage::from),
                         records::defaulted("toRecipients", &GraphMessage::toRecipients),
                         records::defaulted("ccRecipients", &GraphMessage::ccRecipients),
                         records::defaulted("isRead", &GraphMessage::isRead),
                         records::defaulted("hasAttachments", &GraphMessage::hasAttachments),
                         records::optional("@removed", &GraphMessage::removed));
}
constexpr auto record_form(records::FormOf<GraphHeader>) {
  return records::record("GraphHeader", records::Lenient, records::always("name", &GraphHeader::name),
                         records::always("value", &GraphHeader::value));
}
constexpr auto record_form(records::FormOf<GraphHeaders>) {
  return records::record("GraphHeaders", records::Lenient, records::optional("subject", &GraphHeaders::subject),
                         records::optional("receivedDateTime", &GraphHeaders::receivedDateTime),
                         records::defaulted("internetMessageHeaders", &GraphHeaders::internetMessageHeaders));
}
constexpr auto record_form(records::FormOf<GraphAttachment>) {
  return records::record("GraphAttachment", records::Lenient, records::always("id", &GraphAttachment::id),
                         records::optional("name", &GraphAttachment::name),
                         records::optional("contentType", &GraphAttachment::contentType),
                         records::defaulted("size", &GraphAttachment::size),
                         records::defaulted("isInline", &GraphAttachment::isInline),
                         records::defaulted("@odata.type", &GraphAttachment::odataType),
                         records::optional("contentBytes", &GraphAttachment::contentBytes));
}
constexpr auto record_form(records::FormOf<GraphProfile>) {
  return records::record("GraphProfile", records::Lenient, records::optional("mail", &GraphProfile::mail),
                         records::optional("userPrincipalName", &GraphProfile::userPrincipalName));
}
// A template like the struct, so a page of any item with a form of its own can be read. "value" is
// required: an answer without it is refused and not taken for an empty list.
template <class Item>
constexpr auto record_form(records::FormOf<GraphPage<Item>>) {
  return records::record("GraphPage", records::Lenient, records::always("value", &GraphPage<Item>::value),
                         records::optional("@odata.nextLink", &GraphPage<Item>::nextLink),
                         records::optional("@odata.deltaLink", &GraphPage<Item>::deltaLink));
}

}  // namespace moraven::mail_graph

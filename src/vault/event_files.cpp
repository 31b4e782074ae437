/*
 * Produces the text of an event file, with a member order fixed by the kind of event.
 * event_file_text picks the layout, object_text writes the named members in order and the others
 * after them, and members with a record type go through that type's own writer. A value that the
 * typed writer would not reproduce exactly is written with sorted keys instead, so the choice of
 * layout does not lose content.
 */
#include "vault/event_files.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "records/filing.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"
#include "records/variants.hpp"
#include "tax_events/tax_event.hpp"
#include "workspace/settings.hpp"

namespace moraven::vault {

namespace {

using records::Value;
using Writer = std::string (*)(const Value&);

// The fallback for everything without a layout of its own, and a plain function so that its
// address fits Writer.
std::string sorted(const Value& value) { return records::write_value_sorted(value); }

// The text `write` gives the record, when reading and writing it keeps the content.
template <class T, std::string (*write)(const T&)>
std::string through_writer(const Value& value) {
  auto record = records::read_value<T>(value);
  if (!record) return sorted(value);
  std::string text = write(*record);
  // Reading into a record can drop members the type does not know or change a value. The text is
  // therefore parsed again and used only if it equals the input; otherwise the sorted form keeps
  // everything.
  Value again;
  std::string error;
  if (!records::parse_json_to(text, again, error) || !(again == value)) return sorted(value);
  return text;
}

// Gives write_json a single function address per record type, which through_writer needs as a
// template argument.
template <class T>
std::string record_json(const T& record) {
  return records::write_json(record);
}

template <class T>
std::string through_record(const Value& value) {
  return through_writer<T, &record_json<T>>(value);
}

// The writer defaults to sorted, so a layout entry for a plain member needs only its key.
struct Part {
  std::string_view key;
  Writer writer = &sorted;
};

// The members in the given order, each by its writer; members the list does
// not name follow in byte order.
std::string object_text(const Value& object, std::initializer_list<Part> parts) {
  if (!object.is_object()) return sorted(object);
  std::string out = "{";
  auto add = [&](std::string_view key, const std::string& text) {
    // The opening brace is the first character, so a longer text means a member is already there
    // and needs a comma after it.
    if (out.size() > 1) out += ',';
    out += records::write_value(Value(std::string(key)));
    out += ':';
    out += text;
  };
  // A named member the object lacks is skipped, not written as null.
  for (const Part& part : parts)
    if (const Value* member = object.find(part.key)) add(part.key, part.writer(*member));
  std::vector<const records::Member*> rest;
  for (const auto& member : object.as_object()) {
    bool named = false;
    for (const Part& part : parts) named = named || part.key == member.key;
    if (!named) rest.push_back(&member);
  }
  // With only eventId named, an object holding zeta, alpha and eventId comes out as eventId,
  // alpha, zeta. Unknown members thus have a stable place, whatever their order in the input.
  std::sort(rest.begin(), rest.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
  for (const auto* member : rest) add(member->key, sorted(member->value));
  return out + "}";
}

std::string receipt_payload_text(const Value& payload) {
  return object_text(payload, {{"receipt", &through_record<records::Receipt>}, {"contentHash"}});
}

}  // namespace

std::string event_file_text(EventKind kind, const Value& event) {
  switch (kind) {
    case EventKind::receipt:
      return object_text(event, {{"formatVersion"},
                                 {"eventId"},
                                 {"receiptId"},
                                 {"revision"},
                                 {"parentEventIds"},
                                 {"occurredAt"},
                                 {"deviceId"},
                                 {"person"},
                                 {"kind"},
                                 {"payload", &receipt_payload_text},
                                 {"deletion", &through_record<records::InvoiceDeletion>}});
    case EventKind::workspace:
      return object_text(event, {{"formatVersion"},
                                 {"eventId"},
                                 {"revision"},
                                 {"occurredAt"},
                                 {"deviceId"},
                                 {"person"},
                                 {"changed"},
                                 {"payload", &through_record<workspace::WorkspaceState>}});
    // The payload has no typed writer here, so its members come out in sorted order.
    case EventKind::master:
      return object_text(event, {{"formatVersion"},
                                 {"eventId"},
                                 {"entityType"},
                                 {"entityId"},
                                 {"revision"},
                                 {"occurredAt"},
                                 {"deviceId"},
                                 {"person"},
                                 {"kind"},
                                 {"payload"}});
    case EventKind::payment:
      // For this kind and the next two the whole event is the record, so the member order comes
      // from the record's writer and not from a list here.
      return through_record<records::PaymentEvent>(event);
    case EventKind::filing:
      return through_record<records::Filing>(event);
    case EventKind::tax:
      return through_writer<tax_events::TaxEvent, &tax_events::write_tax_event_json>(event);
    case EventKind::bank:
      // The bank record belongs to the bank module, which builds on the vault.
      return sorted(event);
  }
  // Reached only for a kind value outside the cases above; the event is still written in full.
  return sorted(event);
}

}  // namespace moraven::vault

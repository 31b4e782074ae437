#pragma once
// The one form of an event file: compact JSON with the members in the order
// of the event's record, its payload written by the payload's own record
// (a master payload in byte order of its keys). Every device writes the same
// bytes for the same event.

#include <string>

#include "records/json_value.hpp"
#include "vault/events.hpp"

namespace moraven::vault {

// A part whose record would not give back the same content (a field this
// program does not know) keeps its content, written in byte order of its keys.
std::string event_file_text(EventKind kind, const records::Value& event);

}  // namespace moraven::vault

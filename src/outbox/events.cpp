/*
 * Stores sync events in one table per kind and turns them back into the JSON objects they came
 * from. A local change passes the size check in append_local_event and then store_event, which
 * first looks up the id with load_event: no row means an insert, an equal copy is skipped, and a
 * different one fails with checksums of both. The kKinds table drives all of this by giving each
 * kind its folder, table, messages, format component and limit. Around it stand helpers for times,
 * for ids shortened for display and for the count of waiting events.
 */
#include "outbox/events.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "storage/files.hpp"

namespace moraven::outbox {

namespace {

using records::Value;
using formats::FormatComponent;

constexpr std::uint64_t kMiB = 1024 * 1024;

// The rows must stand in the order of the EventKind enumerators, because kind_info uses the enum
// value as an unchecked index. A row out of place would send events to another kind's table.
// Workspace events may be twice as large as the others.
constexpr std::array<KindInfo, 7> kKinds = {{
    {"events", "sync_events", "core-storage.divergentReceiptEvent", "core-storage.vaultReceiptEventInvalid",
     FormatComponent::receiptEvents, kMiB},
    {"workspace", "workspace_events", "core-storage.divergentWorkspaceEvent",
     "core-storage.vaultWorkspaceEventInvalid", FormatComponent::workspaceEvents, 2 * kMiB},
    {"master", "master_events", "core-storage.divergentMasterEvent", "core-storage.vaultMasterEventInvalid",
     FormatComponent::masterEvents, kMiB},
    {"payments", "payment_events", "core-storage.divergentPaymentEvent", "core-storage.vaultPaymentEventInvalid",
     FormatComponent::paymentEvents, kMiB},
    {"filings", "filing_events", "core-storage.divergentFilingEvent", "core-storage.vaultFilingEventInvalid",
     FormatComponent::filingEvents, kMiB},
    {"bank", "bank_events", "core-storage.divergentBankEvent", "core-storage.vaultBankEventInvalid",
     FormatComponent::bankEvents, kMiB},
    {"tax", "tax_events", "core-storage.divergentTaxEvent", "core-storage.vaultTaxEventInvalid",
     FormatComponent::taxEvents, kMiB},
}};

// The one serialiser behind the JSON columns, the event text, the size check and the checksums.
// Because the keys are sorted, the order in which members were added does not affect any of them.
std::string compact(const Value& value) {
  std::string out;
  out.reserve(128);
  records::append_value_sorted(out, value);
  return out;
}

Result<Value> parse_text(std::string_view text) {
  Value out;
  std::string error;
  if (!records::parse_json_to(text, out, error)) return fail(std::move(error));
  return out;
}

// A missing member and one that is not a string both become SQL NULL, which load_event turns back
// into a member left out.
database::SqlValue optional_text(const Value* v) {
  if (v == nullptr || !v->is_string()) return std::monostate{};
  return v->as_string();
}

// Unlike optional_text, this gives an empty string when the member is missing or of another type,
// so the column never receives NULL from here.
database::SqlValue text_member(const Value& event, std::string_view key) {
  const Value* v = event.find(key);
  if (v != nullptr && v->is_string()) return v->as_string();
  return std::string();
}

// A missing member, or one that is not an unsigned integer, is stored as 0.
database::SqlValue integer_member(const Value& event, std::string_view key) {
  const Value* v = event.find(key);
  if (v != nullptr && v->kind() == Value::Kind::unsigned_integer) {
    // Above the signed range the database cannot hold the revision.
    if (v->as_unsigned() > static_cast<std::uint64_t>(INT64_MAX)) return std::string("out of range");
    return static_cast<std::int64_t>(v->as_unsigned());
  }
  return std::int64_t{0};
}

// A JSON null counts as absent. The flag must match how load_event reads the column: true where it
// tests for NULL, as with a receipt's payload and deletion, false where it parses the text
// unconditionally, since "[]" is valid JSON and NULL is not.
database::SqlValue member_json(const Value& event, std::string_view key, bool null_when_absent) {
  const Value* v = event.find(key);
  if (v == nullptr || v->is_null()) {
    if (null_when_absent) return std::monostate{};
    return std::string("[]");
  }
  return compact(*v);
}

// The stored and the new copy compared after both were lifted to today's format.
Result<Value> normalised(const Event& event, Value value) {
  // The value is a copy, so lifting it for the comparison leaves the event that store_event
  // inserts as it arrived.
  if (!value.is_object()) return value;
  // A missing or unsuitable formatVersion is passed on as version 0, and accept_event_format
  // decides what to do with it.
  std::uint64_t version = 0;
  if (const Value* v = value.find("formatVersion"); v != nullptr && v->kind() == Value::Kind::unsigned_integer)
    version = v->as_unsigned();
  TRY(formats::accept_event_format(kind_info(event.kind).component, version, value));
  // A receipt event's payload, deletion group and person written as null are
  // the same as left out.
  if (event.kind == EventKind::receipt) {
    // Needed because a null payload is stored as SQL NULL and load_event then omits the member;
    // without this step the same event would differ from its own row. Only top-level members are
    // dropped, so a null inside the payload still counts in the comparison.
    records::Object kept;
    for (const auto& member : value.as_object())
      if (!member.value.is_null()) kept.push_back(member.key, member.value);
    value = Value(std::move(kept));
  }
  return value;
}

// Separates three outcomes: an error, no row (an empty optional) and a built value. The statement
// lives only as long as this call, so build must return a value that does not point into it. Only
// the first row is read; the queries here select by event id.
Result<std::optional<Value>> single_row(database::Connection& connection, std::string_view sql,
                                        std::string_view event_id,
                                        const std::function<Result<Value>(database::Statement&)>& build) {
  auto statement = TRY(connection.prepare(sql));
  TRY(statement.bind_all({std::string(event_id)}));
  if (!TRY(statement.step())) return std::optional<Value>();
  return std::optional<Value>(TRY(build(statement)));
}

// Text in the column that does not parse makes the whole load fail instead of yielding a partial
// event.
Result<Value> column_json(database::Statement& statement, int column) {
  auto text = TRY(statement.text(column));
  return parse_text(text);
}

}  // namespace

const KindInfo& kind_info(EventKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// The name must match exactly, including case and without a trailing slash; anything else gives
// nothing.
std::optional<EventKind> kind_of_folder(std::string_view folder) {
  for (EventKind kind : kEventKinds)
    if (kind_info(kind).folder == folder) return kind;
  return std::nullopt;
}

std::string event_text(const Value& event) { return compact(event); }

std::string utc_now_text() {
  using namespace std::chrono;
  auto now = time_point_cast<milliseconds>(system_clock::now());
  // Rounding down to the day gives the calendar date, and what remains since midnight gives the
  // clock time.
  auto days = floor<std::chrono::days>(now);
  year_month_day date{days};
  hh_mm_ss time{now - days};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 time.hours().count(), time.minutes().count(), time.seconds().count());
  // A whole second gets no fraction, while 7 ms are padded to ".007"; unpadded, ".7" would read
  // back as 700 ms.
  if (auto ms = time.subseconds().count(); ms != 0) text += fmt::format(".{:03}", ms);
  return text + "+00:00";
}

// Checks the fixed positions first, then moves through the optional fraction and the required
// zone. 1970-01-01T01:00:00.5+01:00 gives day 0, 3600 s less the offset of 3600 s, and so 500.
std::optional<std::int64_t> parse_rfc3339_millis(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM); "t" and " " also separate.
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    // Checks its own bounds, so the zone code may ask for digits beyond the end and gets nothing.
    if (at + n > text.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  // The shortest valid form is 19 characters and a Z. The length is tested first because the
  // indexes after it rely on it.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2),
       s = digits(17, 2);
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*mo)),
                                   std::chrono::day(static_cast<unsigned>(*d))};
  // Refuses days the month does not have, such as 30 February.
  if (!date.ok()) return std::nullopt;
  std::size_t at = 19;
  std::int64_t millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t start = at;
    int scale = 100;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // The scale runs 100, 10, 1 and then 0, so digits after the third are read but add nothing:
      // ".1239" gives 123.
      millis += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    // A point must be followed by at least one digit.
    if (at == start) return std::nullopt;
  }
  std::int64_t offset_minutes = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om || at + 3 >= text.size() || text[at + 3] != ':') return std::nullopt;
    // The sign comes from the character and applies to hours and minutes together, so "-00:30" is
    // -30 even though its hour is zero.
    offset_minutes = (*oh * 60 + *om) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Text left over after the zone makes the whole time invalid.
  if (at != text.size()) return std::nullopt;
  std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // Local time is UTC plus the offset, so the offset is subtracted: 12:00 at +05:30 is 06:30 UTC.
  std::int64_t seconds = days * 86400 + *h * 3600 + *mi * 60 + *s - offset_minutes * 60;
  return seconds * 1000 + millis;
}

std::string short_id(std::string_view text) {
  // Counted in characters, not bytes.
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In UTF-8 the bytes after a character's first have the form 10xxxxxx and are not counted. The
    // cut falls where the ninth character begins, so no character is split and a text of up to
    // eight characters comes back whole, without the ellipsis.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == 8) return std::string(text.substr(0, i)) + "\u2026";
      ++count;
    }
  }
  return std::string(text);
}

// Shortens only the file name and keeps the folder and extension, so "events/123e4567-e89b.json"
// becomes "events/123e4567….json".
std::string short_vault_path(std::string_view path) {
  std::string_view folder;
  std::string_view name = path;
  bool has_folder = false;
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) {
    folder = path.substr(0, slash);
    name = path.substr(slash + 1);
    has_folder = true;
  }
  std::string short_name;
  auto dot = name.rfind('.');
  // A name without a dot, or with one only at its end, has no extension and is shortened as a
  // whole.
  if (dot != std::string_view::npos && dot + 1 < name.size())
    short_name = short_id(name.substr(0, dot)) + "." + std::string(name.substr(dot + 1));
  else
    short_name = short_id(name);
  // For a path whose only slash is the first character the folder is empty, and the slash is left
  // out.
  if (has_folder && !folder.empty()) return std::string(folder) + "/" + short_name;
  return short_name;
}

// Accepts only lower-case hexadecimal digits, with dashes at the four fixed places, so an id has a
// single accepted spelling. The version and variant digits are not examined.
bool is_canonical_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::string divergent_event_error(std::string_view subject, std::string_view device_version,
                                  std::string_view vault_version) {
  // The first 12 of the 64 hexadecimal digits are enough to tell the two versions apart in a
  // message.
  return i18n::translate("core-storage.syncStoppedDivergent",
                         {{"subject", subject},
                          {"device", storage::sha256_hex(device_version).substr(0, 12)},
                          {"vault", storage::sha256_hex(vault_version).substr(0, 12)}});
}

// Measures the same text that event_text produces, in bytes. A change exactly at the limit still
// fits.
Status ensure_change_fits_sync(const Event& event) {
  std::uint64_t size = event_text(event.value).size();
  std::uint64_t limit = kind_info(event.kind).size_limit;
  if (size <= limit) return {};
  // The size is rounded up to whole KiB, so a change one byte over 1 MiB is reported as 1025
  // against 1024, not as equal to the limit.
  return fail(i18n::translate("core-storage.changeTooLargeToSync",
                              {{"size", (size + 1023) / 1024}, {"limit", limit / 1024}}));
}

// Receipt, workspace and master events are put together from separate columns; the other kinds
// keep the whole object in payload_json. For the first three, a member without a column is lost on
// loading, so a new one has to be added to the SELECT, to the rebuilding and to the INSERT in
// store_event.
Result<std::optional<Value>> load_event(database::Connection& connection, EventKind kind, std::string_view event_id) {
  switch (kind) {
    case EventKind::receipt:
      return single_row(
          connection,
          "SELECT event_id, receipt_id, revision, occurred_at, device_id, kind, payload_json, format_version, "
          "parent_event_ids_json, deletion_json, person FROM sync_events WHERE event_id = ?1",
          event_id, [](database::Statement& s) -> Result<Value> {
            // The column numbers follow the SELECT list, counted from 0, and have to move with it.
            records::Object o;
            o.set("eventId", TRY(s.text(0)));
            o.set("receiptId", TRY(s.text(1)));
            o.set("revision", TRY(s.non_negative(2)));
            o.set("occurredAt", TRY(s.text(3)));
            o.set("deviceId", TRY(s.text(4)));
            o.set("kind", TRY(s.text(5)));
            // A NULL column leaves the member out instead of writing null, here and for deletion
            // and person.
            if (!s.column_is_null(6)) o.set("payload", TRY(column_json(s, 6)));
            o.set("formatVersion", TRY(s.non_negative(7)));
            o.set("parentEventIds", TRY(column_json(s, 8)));
            if (!s.column_is_null(9)) o.set("deletion", TRY(column_json(s, 9)));
            if (auto person = TRY(s.optional_text(10))) o.set("person", *person);
            return Value(std::move(o));
          });
    case EventKind::workspace:
      return single_row(connection,
                        "SELECT event_id, revision, occurred_at, device_id, payload_json, format_version, "
                        "changed_json, person FROM workspace_events WHERE event_id = ?1",
                        event_id, [](database::Statement& s) -> Result<Value> {
                          records::Object o;
                          o.set("eventId", TRY(s.text(0)));
                          o.set("revision", TRY(s.non_negative(1)));
                          o.set("occurredAt", TRY(s.text(2)));
                          o.set("deviceId", TRY(s.text(3)));
                          o.set("payload", TRY(column_json(s, 4)));
                          o.set("formatVersion", TRY(s.non_negative(5)));
                          Value changed = TRY(column_json(s, 6));
                          // store_event writes "[]" when the event has no "changed", so an empty
                          // list is left out again to give back the same object.
                          if (changed.is_array() && !changed.as_array().empty()) o.set("changed", std::move(changed));
                          if (auto person = TRY(s.optional_text(7))) o.set("person", *person);
                          return Value(std::move(o));
                        });
    case EventKind::master:
      return single_row(connection,
                        "SELECT event_id, entity_type, entity_id, revision, occurred_at, device_id, kind, "
                        "payload_json, format_version, person FROM master_events WHERE event_id = ?1",
                        event_id, [](database::Statement& s) -> Result<Value> {
                          records::Object o;
                          o.set("eventId", TRY(s.text(0)));
                          o.set("entityType", TRY(s.text(1)));
                          o.set("entityId", TRY(s.text(2)));
                          o.set("revision", TRY(s.non_negative(3)));
                          o.set("occurredAt", TRY(s.text(4)));
                          o.set("deviceId", TRY(s.text(5)));
                          o.set("kind", TRY(s.text(6)));
                          o.set("payload", TRY(column_json(s, 7)));
                          o.set("formatVersion", TRY(s.non_negative(8)));
                          if (auto person = TRY(s.optional_text(9))) o.set("person", *person);
                          return Value(std::move(o));
                        });
    case EventKind::payment:
    case EventKind::filing:
    case EventKind::bank:
    case EventKind::tax: {
      // A table name cannot be a bound parameter. It comes from kKinds, while the id is still
      // bound.
      std::string sql = fmt::format("SELECT payload_json FROM {} WHERE event_id = ?1", kind_info(kind).table);
      auto found = TRY(single_row(connection, sql, event_id,
                                  [](database::Statement& s) -> Result<Value> { return column_json(s, 0); }));
      if (found) return found;
      return std::optional<Value>();
    }
  }
  return std::optional<Value>();
}

Result<bool> store_event(database::Connection& connection, const Event& event,
                         const std::optional<std::string>& exported_at) {
  // The lookup comes before the insert because an id already present has to be compared, not just
  // rejected. If the copies agree, the stored row stays as it is, and an exported_at passed in
  // with the duplicate is not written.
  auto stored = TRY(load_event(connection, event.kind, event.id));
  if (stored) {
    Value old_value = TRY(normalised(event, std::move(*stored)));
    Value new_value = TRY(normalised(event, event.value));
    if (old_value == new_value) return false;
    std::string subject = i18n::translate(kind_info(event.kind).divergent_key, {{"id", short_id(event.id)}});
    // The checksums are taken from the lifted, sorted texts, so they can differ from a checksum of
    // the vault file itself.
    return fail(divergent_event_error(subject, compact(old_value), compact(new_value)));
  }
  const Value& e = event.value;
  // Without a time, exported_at stays empty, which marks the event as waiting to be published.
  database::SqlValue exported = exported_at ? database::SqlValue(*exported_at) : database::SqlValue();
  // The row is keyed by event.id, not by the eventId in the value. The two must agree: for
  // receipt, workspace and master events load_event returns the key as eventId, and a later
  // comparison would otherwise see a difference.
  switch (event.kind) {
    case EventKind::receipt:
      TRY(connection.run("INSERT INTO sync_events(event_id, receipt_id, revision, occurred_at, device_id, kind, "
                         "payload_json, exported_at, format_version, parent_event_ids_json, deletion_json, person) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                         {event.id, text_member(e, "receiptId"), integer_member(e, "revision"),
                          text_member(e, "occurredAt"), text_member(e, "deviceId"), text_member(e, "kind"),
                          member_json(e, "payload", true), exported, integer_member(e, "formatVersion"),
                          member_json(e, "parentEventIds", false), member_json(e, "deletion", true),
                          optional_text(e.find("person"))}));
      return true;
    case EventKind::workspace:
      TRY(connection.run("INSERT INTO workspace_events(event_id, revision, occurred_at, device_id, payload_json, "
                         "exported_at, format_version, changed_json, person) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                         {event.id, integer_member(e, "revision"), text_member(e, "occurredAt"),
                          text_member(e, "deviceId"), member_json(e, "payload", false), exported,
                          integer_member(e, "formatVersion"), member_json(e, "changed", false),
                          optional_text(e.find("person"))}));
      return true;
    case EventKind::master:
      TRY(connection.run("INSERT INTO master_events(event_id, entity_type, entity_id, revision, occurred_at, "
                         "device_id, kind, payload_json, exported_at, format_version, person) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                         {event.id, text_member(e, "entityType"), text_member(e, "entityId"),
                          integer_member(e, "revision"), text_member(e, "occurredAt"), text_member(e, "deviceId"),
                          text_member(e, "kind"), member_json(e, "payload", false), exported,
                          integer_member(e, "formatVersion"), optional_text(e.find("person"))}));
      return true;
    case EventKind::bank: {
      // Both stay empty when the event has no "change" object. They only describe the row;
      // load_event reads the full event from payload_json.
      std::string change_kind;
      std::string subject;
      if (const Value* change = e.find("change"); change != nullptr && change->is_object()) {
        if (const Value* k = change->find("kind"); k != nullptr && k->is_string()) change_kind = k->as_string();
        // An empty inner key means that the member itself is the text; otherwise the text is
        // looked up one level down.
        auto text_at = [&](std::string_view key, std::string_view inner) -> std::string {
          const Value* v = change->find(key);
          if (v != nullptr && !inner.empty()) v = v->find(inner);
          return v != nullptr && v->is_string() ? v->as_string() : std::string();
        };
        // What a row is about depends on the change: {"kind": "account", "account": {"id": "a1"}}
        // gives the subject "a1". Any kind not named here falls to lineId, and to an empty subject
        // if that is missing.
        if (change_kind == "account") subject = text_at("account", "id");
        else if (change_kind == "lines") subject = text_at("accountId", "");
        else if (change_kind == "rule") subject = text_at("rule", "id");
        else subject = text_at("lineId", "");
      }
      TRY(connection.run("INSERT INTO bank_events(event_id, revision, kind, subject, payload_json, exported_at) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                         {event.id, integer_member(e, "revision"), change_kind, subject, compact(e), exported}));
      return true;
    }
    case EventKind::payment:
    case EventKind::filing:
    case EventKind::tax: {
      // These tables hold no members in columns of their own, so the whole event goes into
      // payload_json.
      std::string sql = fmt::format("INSERT INTO {}(event_id, payload_json, exported_at) VALUES(?1, ?2, ?3)",
                                    kind_info(event.kind).table);
      TRY(connection.run(sql, {event.id, compact(e), exported}));
      return true;
    }
  }
  return false;
}

Status append_local_event(database::Connection& connection, const Event& event) {
  // Checked before anything is written, so a change that is too large leaves no row. store_event
  // does not check the size itself, and its other callers get no limit from it.
  TRY(ensure_change_fits_sync(event));
  // Whether a row was inserted is ignored: storing the same event again succeeds, while a
  // different one under the same id fails.
  TRY(store_event(connection, event, std::nullopt));
  return {};
}

Result<std::int64_t> count_pending_events(database::Connection& connection) {
  // The tables' triggers keep the count of each.
  auto statement = TRY(connection.prepare("SELECT COALESCE(SUM(pending), 0) FROM pending_events"));
  if (!TRY(statement.step())) return std::int64_t{0};
  return statement.integer(0);
}

}  // namespace moraven::outbox

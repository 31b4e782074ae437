/*
 * Rebuilds from the workspace events which value an accounting profile field had from which year
 * on, and derives the current value and the per-year deviations from that.
 * `accounting_profile_field_history` is the core: it reads the events in revision order, drops a
 * setup event that no longer counts, and folds the rest into an ascending list of years. The other
 * functions call it with a field and a fallback, then look years up through `value_on_date` or an
 * equivalent backward search. Nothing is cached, so each call reads the table again, and one
 * unreadable counted event fails the whole result.
 */
#include "vault/timelines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>

#include "records/json_value.hpp"
#include "vault/events.hpp"
#include "vault/workspace_events.hpp"
#include "workspace/settings.hpp"

namespace moraven::vault {

using records::Value;

namespace {

// One event as selected. `changed` is still raw JSON text, `value` already has the fallback filled
// in, and `from_year` is empty when the payload has no such member.
struct Row {
  std::uint64_t revision = 0;
  std::string id, occurred_at, device_id, changed, value;
  std::optional<std::int64_t> from_year;
};

// Rounds down to whole seconds before converting, because integer division rounds toward zero:
// -1500 ms gives -1, and the negative remainder makes it -2. The year is that of the machine's
// time zone, so an event late on 31 December in UTC can belong to the next year.
int local_year_of(std::int64_t millis) {
  std::time_t seconds = static_cast<std::time_t>(millis / 1000 - (millis % 1000 < 0 ? 1 : 0));
  std::tm local{};
  localtime_r(&seconds, &local);
  return local.tm_year + 1900;
}

int current_year(const Clock& clock) { return static_cast<int>(clock.today().year()); }

// The size test has to come first, since `std::equal` with three iterators would otherwise read
// past the end of `of`. An empty path is a prefix of everything.
bool is_prefix(const std::vector<std::string>& path, const std::vector<std::string>& of) {
  return path.size() <= of.size() && std::equal(path.begin(), path.end(), of.begin());
}

enum class RowEffect { value_change, from_change, none };

// Decides what an event means for one field. No paths at all means the event stands for the whole
// settings, so its value counts. A path naming the field or a parent of it is a value change and
// wins at once; a path to the `From` member is only remembered, because a later path may still
// name the value itself.
RowEffect effect_of(const std::vector<std::vector<std::string>>& paths, std::string_view field) {
  if (paths.empty()) return RowEffect::value_change;
  std::vector<std::string> value_path{"accountingProfile", std::string(field)};
  std::vector<std::string> from_path{"accountingProfile", std::string(field) + "From"};
  bool from = false;
  for (const auto& path : paths) {
    // Longer paths point inside another member, such as `accountingProfile`, `years`, `2026`, and
    // cannot be a prefix of the two-key paths.
    if (path.size() > 2) continue;
    if (is_prefix(path, value_path)) return RowEffect::value_change;
    if (is_prefix(path, from_path)) from = true;
  }
  return from ? RowEffect::from_change : RowEffect::none;
}

Result<std::vector<std::vector<std::string>>> read_paths(const std::string& text) {
  Value value;
  std::string error;
  if (!records::parse_json_to(text, value, error)) return fail(std::move(error));
  std::vector<std::vector<std::string>> paths;
  // JSON null reads like an empty list, which `effect_of` then treats as a change of the whole
  // settings.
  if (value.is_null()) return paths;
  if (!value.is_array()) return fail(std::string("invalid type: expected a sequence of paths"));
  for (const Value& path : value.as_array()) {
    if (!path.is_array()) return fail(std::string("invalid type: expected a sequence of keys"));
    std::vector<std::string> keys;
    for (const Value& key : path.as_array()) {
      if (!key.is_string()) return fail(std::string("invalid type: expected a string"));
      keys.push_back(key.as_string());
    }
    paths.push_back(std::move(keys));
  }
  return paths;
}

// The rows that count: every change, and the setup event while it holds.
std::vector<const Row*> counted_rows(const std::vector<Row>& rows) {
  // The stamps are built in the order of `rows`, so the index that comes back can be compared with
  // `i` below. The returned pointers refer into `rows`, which must outlive them and must not grow.
  std::vector<WorkspaceEventStamp> stamps;
  for (const auto& row : rows) stamps.push_back({row.id, row.revision, row.occurred_at, row.device_id});
  auto setup = counted_setup_event(stamps);
  std::vector<const Row*> counted;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].revision > 0 || setup == i) counted.push_back(&rows[i]);
  return counted;
}

// The name is formatted into the SQL text as part of a JSON path and cannot be bound like the
// fallback, so only ASCII letters are let through.
bool is_field_name(std::string_view field) {
  return !field.empty() && std::all_of(field.begin(), field.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

}  // namespace

Result<Timeline> accounting_profile_field_history(database::Connection& connection, std::string_view field,
                                                  std::string_view fallback) {
  if (!is_field_name(field)) return fail(fmt::format("unknown profile field `{}`", field));
  // A payload without the field yields the bound fallback through COALESCE, while a missing `From`
  // member stays null. The order by revision decides which of two changes in one year is applied
  // last.
  std::string sql = fmt::format(
      "SELECT revision, event_id, occurred_at, device_id, changed_json, "
      "COALESCE(json_extract(payload_json, '$.accountingProfile.{0}'), ?1), "
      "json_extract(payload_json, '$.accountingProfile.{0}From') "
      "FROM workspace_events ORDER BY revision, event_id",
      field);
  std::vector<Row> rows;
  {
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind(1, std::string(fallback)));
    while (TRY(statement.step())) {
      Row row;
      row.revision = TRY(statement.non_negative(0));
      row.id = TRY(statement.text(1));
      row.occurred_at = TRY(statement.text(2));
      row.device_id = TRY(statement.text(3));
      row.changed = TRY(statement.text(4));
      row.value = TRY(statement.text(5));
      row.from_year = TRY(statement.optional_integer(6));
      rows.push_back(std::move(row));
    }
  }
  struct Read {
    int year;
    std::vector<std::vector<std::string>> paths;
    const Row* row;
  };
  // All counted rows are parsed before any is applied, because the starting year below needs the
  // earliest of them. A bad timestamp, path list or `From` year therefore fails the history even
  // if that event never touched this field.
  std::vector<Read> read;
  for (const Row* row : counted_rows(rows)) {
    auto millis = parse_rfc3339_millis(row->occurred_at);
    if (!millis) return fail(fmt::format("invalid timestamp `{}`", row->occurred_at));
    if (row->from_year && (*row->from_year < std::numeric_limits<std::int32_t>::min() ||
                           *row->from_year > std::numeric_limits<std::int32_t>::max()))
      return fail(fmt::format("integer {} out of range for i32", *row->from_year));
    read.push_back(Read{local_year_of(*millis), TRY(read_paths(row->changed)), row});
  }
  Timeline timeline;
  if (read.empty()) return timeline;
  // Rows are ordered by revision, not by time, so the earliest year has to be searched for. Events
  // that leave this field alone count here too.
  int first = std::min_element(read.begin(), read.end(), [](const Read& a, const Read& b) {
                return a.year < b.year;
              })->year;
  // The fallback holds from the first known year on, until a change dated in that same year
  // replaces it.
  timeline.push_back(DatedValue{std::to_string(first), std::string(fallback)});
  for (const Read& r : read) {
    std::string value;
    switch (effect_of(r.paths, field)) {
      case RowEffect::value_change:
        value = r.row->value;
        break;
      case RowEffect::from_change:
        // The payload value is not used here: only the starting year was changed, so the value of
        // the last entry is carried to the new year.
        value = timeline.empty() ? r.row->value : timeline.back().value;
        break;
      case RowEffect::none:
        continue;
    }
    std::int64_t year = r.year;
    // A change can be dated forward but not before its own event: an event of 2025 with a `From`
    // of 2027 starts in 2027, one with 2023 starts in 2025.
    if (r.row->from_year) year = std::max<std::int64_t>(year, *r.row->from_year);
    std::string from = std::to_string(year);
    // Removing this year and everything after it keeps the list ascending without duplicates. With
    // entries 2023 and 2027, a change for 2025 drops 2027 and is appended after 2023.
    std::erase_if(timeline, [&](const DatedValue& entry) { return entry.from >= from; });
    timeline.push_back(DatedValue{std::move(from), std::move(value)});
  }
  return timeline;
}

// Searches from the end, so the first hit is the latest entry not after the key. Text order makes
// full dates work: `2025` sorts before `2025-01-01`, while `2024-12-31` still finds an entry of
// 2023 or 2024. A key before the first entry gives no value.
std::optional<std::string> value_on_date(const Timeline& timeline, std::string_view key) {
  for (auto it = timeline.rbegin(); it != timeline.rend(); ++it)
    if (std::string_view(it->from) <= key) return it->value;
  return std::nullopt;
}

Result<FieldTimeline> tax_model_timeline(database::Connection& connection, std::string_view current_tax_model,
                                         const Clock& clock) {
  FieldTimeline result;
  result.timeline = TRY(accounting_profile_field_history(connection, "taxModel",
                                                         workspace::default_accounting_profile().taxModel));
  // The caller's value is used only if no entry reaches back to the current year, as with an empty
  // timeline.
  result.current = value_on_date(result.timeline, std::to_string(current_year(clock)))
                       .value_or(std::string(current_tax_model));
  return result;
}

Result<FieldTimeline> vat_period_timeline(database::Connection& connection,
                                          const std::optional<std::string>& current_vat_period, const Clock& clock) {
  FieldTimeline result;
  result.timeline = TRY(accounting_profile_field_history(connection, "vatPeriod", "monthly"));
  result.current = value_on_date(result.timeline, std::to_string(current_year(clock)))
                       .value_or(current_vat_period.value_or("monthly"));
  return result;
}

Result<std::string> tax_model_on(database::Connection& connection, std::string_view key,
                                 std::string_view current_tax_model, const Clock& clock) {
  auto timeline = TRY(tax_model_timeline(connection, current_tax_model, clock));
  // A key before the first entry gets the current value, not the default.
  return value_on_date(timeline.timeline, key).value_or(timeline.current);
}

Result<ProfileTimelines> accounting_profile_timelines(database::Connection& connection,
                                                      const records::AccountingProfile& profile, const Clock& clock) {
  std::string year = std::to_string(current_year(clock));
  ProfileTimelines result;
  auto bases = TRY(accounting_profile_field_history(connection, "vatBasis", "received"));
  auto basis_now = value_on_date(bases, year);
  if (!basis_now) basis_now = profile.vatBasis;
  result.tax_models = TRY(accounting_profile_field_history(connection, "taxModel",
                                                           workspace::default_accounting_profile().taxModel));
  result.current_tax_model = value_on_date(result.tax_models, year).value_or(profile.taxModel);
  result.agreed_now = basis_now == "agreed";
  for (const auto& entry : bases) result.vat_bases.emplace_back(entry.from, entry.value == "agreed");
  result.founding_year = profile.foundingYear;
  for (const auto& [key, value] : profile.vatExtensions) {
    std::string_view digits = key;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // Checked before parsing so that `+-1` is skipped: once the plus is removed below,
    // `from_chars` would accept the rest.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::int32_t parsed = 0;
    std::string_view text = key;
    // `from_chars` takes a leading minus but no plus. A number beyond 32 bits, such as
    // `99999999999`, is reported as an error and skipped.
    if (text.front() == '+') text.remove_prefix(1);
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size()) continue;
    result.vat_extensions.emplace_back(parsed, value);
  }
  // Different keys can give the same year, such as `2024` and `+2024`; the stable sort keeps those
  // in the order they were read.
  std::stable_sort(result.vat_extensions.begin(), result.vat_extensions.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return result;
}

namespace {

// Asks `value_of` for eleven years, for 2026 those from 2016 to 2026, and keeps those that differ
// from `current`. The current year is included and is listed as well if the events disagree with
// the given value.
template <typename Value_of>
YearStatus year_status(const Clock& clock, std::string_view current, Value_of value_of) {
  YearStatus status;
  int now = current_year(clock);
  for (int year = now - 10; year <= now; ++year) {
    std::string key = std::to_string(year);
    std::string value = value_of(key);
    if (value != current) status.emplace(std::move(key), std::move(value));
  }
  return status;
}

}  // namespace

Result<YearStatus> tax_model_status(database::Connection& connection, std::string_view current_tax_model,
                                    const Clock& clock) {
  auto timeline = TRY(tax_model_timeline(connection, current_tax_model, clock));
  return year_status(clock, current_tax_model, [&](const std::string& key) {
    return value_on_date(timeline.timeline, key).value_or(timeline.current);
  });
}

Result<YearStatus> vat_period_status(database::Connection& connection,
                                     const std::optional<std::string>& current_vat_period, const Clock& clock) {
  auto timeline = TRY(vat_period_timeline(connection, current_vat_period, clock));
  return year_status(clock, current_vat_period.value_or("monthly"), [&](const std::string& key) {
    return value_on_date(timeline.timeline, key).value_or(timeline.current);
  });
}

Result<YearStatus> profile_timeline_status(database::Connection& connection, const records::AccountingProfile& profile,
                                           const Clock& clock) {
  auto timelines = TRY(accounting_profile_timelines(connection, profile, clock));
  // Reduced to the same two words the lookup below returns, so that any other stored text compares
  // as `received`.
  std::string_view stored = profile.vatBasis == "agreed" ? "agreed" : "received";
  return year_status(clock, stored, [&](const std::string& key) {
    std::string_view year = key.size() == 4 ? std::string_view(key) : std::string_view(key).substr(0, 4);
    // Years before the first dated basis take today's basis.
    bool agreed = timelines.agreed_now;
    for (auto it = timelines.vat_bases.rbegin(); it != timelines.vat_bases.rend(); ++it)
      if (std::string_view(it->first) <= year) {
        agreed = it->second;
        break;
      }
    return std::string(agreed ? "agreed" : "received");
  });
}

tax::VatBasisSettings vat_basis_settings(const ProfileTimelines& timelines) {
  tax::VatBasisSettings basis{timelines.agreed_now ? "agreed" : "", {}};
  for (const auto& [year, agreed] : timelines.vat_bases) basis.changes.emplace_back(year, agreed ? "agreed" : "");
  return basis;
}

}  // namespace moraven::vault

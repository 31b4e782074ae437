/*
 * Counts and deletes rows in the workspace database and derives keys and dates from optional
 * inputs. The database functions hand the first failure on through TRY, while the value helpers
 * turn an absent or unusable input into false or nullopt, so their results can be chained without
 * checks in between.
 */
#include "receipts/helpers.hpp"

#include <fmt/format.h>

#include "tax/profile_settings.hpp"

namespace moraven::receipts {

namespace {

bool is_char_boundary(std::string_view text, std::size_t at) {
  if (at == 0 || at >= text.size()) return at <= text.size();
  // UTF-8 continuation bytes look like 10xxxxxx and give 0x80 under this mask. In a two-byte
  // character C3 A4, a cut before A4 is therefore refused.
  return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

Result<std::int64_t> count_listed_bank_lines(database::Connection& connection, std::string_view ids_json) {
  // Each stored row is tested once against the list, so an id listed twice counts once and an
  // unknown id adds nothing.
  auto statement = TRY(connection.prepare(
      "SELECT COUNT(*) FROM bank_lines WHERE same_as IS NULL AND id IN (SELECT value FROM json_each(?1))"));
  TRY(statement.bind_all({std::string(ids_json)}));
  TRY(statement.step());
  return statement.integer(0);
}

Status forget_cloud_object(storage::Storage& storage, std::string_view provider, std::string_view remote_id) {
  auto workspace = TRY(storage.read_workspace());
  auto guard = TRY(storage.lock_workspace_connection());
  TRY(guard.connection().run("DELETE FROM cloud_objects WHERE provider = ?1 AND remote_id = ?2",
                             {std::string(provider), std::string(remote_id)}));
  return {};
}

bool company_car_ends_in_month(const std::optional<tax::Period>& fiscal_year,
                               const std::map<std::string, records::YearInputs>& years,
                               std::string_view date) {
  if (!fiscal_year) return false;
  const auto inputs = years.find(tax::period_key(*fiscal_year));
  if (inputs == years.end() || !inputs->second.companyCar) return false;
  // The length is tested first, because substr throws when its start lies past the end.
  if (date.size() < 7 || !is_char_boundary(date, 5) || !is_char_boundary(date, 7)) return false;
  // Month 3 becomes "03" and matches "2024-03-31". The year within the date is not compared.
  return date.substr(5, 2) == fmt::format("{:02}", inputs->second.companyCar->toMonth);
}

std::optional<tax::Date> day_before(const std::optional<tax::Date>& date) {
  if (!date) return std::nullopt;
  return tax::add_days(*date, -1);
}

std::optional<std::string> format_optional(const std::optional<tax::Date>& date) {
  if (!date) return std::nullopt;
  return tax::format_iso_date(*date);
}

bool same_text_pair(const std::pair<std::string, std::string>& a,
                    const std::pair<std::string, std::string>& b) {
  return a.first == b.first && a.second == b.second;
}

std::optional<std::string> fiscal_year_key_of(const std::optional<tax::Period>& period,
                                              const records::AccountingProfile& profile) {
  if (!period) return std::nullopt;
  const auto year = tax::fiscal_year_of_period(*period, tax::fiscal_settings_of(profile));
  if (!year) return std::nullopt;
  return tax::period_key(*year);
}

std::optional<tax::Period> month_period_of_date(const std::optional<std::string>& date) {
  // Seven characters hold "2025-03"; whatever follows them is ignored.
  if (!date || date->size() < 7 || !is_char_boundary(*date, 7)) return std::nullopt;
  auto period = tax::parse_period_key(std::string_view(*date).substr(0, 7));
  if (!period) return std::nullopt;
  return *period;
}

}  // namespace moraven::receipts

/*
 * Reads the two things a mail header tells about a reply: which of our own messages it refers to,
 * and when it was sent. The functions are independent of each other, but the years parse_mail_date
 * lets through are those utc_seconds_text can write with four digits.
 */
#include <fmt/format.h>
#include <gmime/gmime.h>

#include "mail_message/mailbox.hpp"
#include "mail_message/mime_message.hpp"
#include "mail_signals/signals.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::mail_signals {

std::vector<std::string> own_message_tokens(std::string_view header) {
  std::vector<std::string> tokens;
  std::string_view rest = header;
  std::size_t start = 0, at = 0;
  const auto piece_ends = [&](std::size_t end) {
    if (auto token = mail_message::own_message_id_token(rest.substr(start, end - start)))
      tokens.push_back(std::move(*token));
  };
  while (at < rest.size()) {
    const std::size_t space = tax::white_space_length(rest.substr(at));
    if (space > 0 || rest[at] == '>') {
      piece_ends(at);
      at += space > 0 ? space : 1;
      start = at;
    } else {
      ++at;
    }
  }
  piece_ends(rest.size());
  return tokens;
}

std::optional<std::chrono::sys_seconds> parse_mail_date(std::string_view text) {
  const std::string trimmed(tax::trim_white_space(text));
  if (trimmed.empty()) return std::nullopt;
  mail_message::ensure_gmime();
  GDateTime* date = g_mime_utils_header_decode_date(trimmed.c_str());
  if (date == nullptr) return std::nullopt;
  const gint64 seconds = g_date_time_to_unix(date);
  g_date_time_unref(date);
  const std::chrono::sys_seconds time{std::chrono::seconds(seconds)};
  const std::chrono::year year = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(time)).year();
  // The year is taken in UTC, where an offset can move it: 9999-12-31 23:30 at -0100 is already in
  // the year 10000.
  if (year < std::chrono::year(1) || year > std::chrono::year(9999)) return std::nullopt;
  return time;
}

std::string utc_seconds_text(std::chrono::sys_seconds time) {
  // floor keeps the clock positive before 1970 too: -1 second becomes 1969-12-31T23:59:59Z, and
  // 90061 becomes 1970-01-02T01:01:01Z.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(time - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count());
}

}  // namespace moraven::mail_signals

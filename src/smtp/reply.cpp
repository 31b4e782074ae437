/*
 * Turns the raw bytes of a server into replies, and an EHLO reply into the extensions it offers.
 * The reader keeps no state between calls: it starts again at the first byte each time, so the
 * caller appends new bytes and calls again while the answer is incomplete. After a complete reply
 * the caller must drop the consumed bytes itself.
 */
#include "smtp/reply.hpp"

namespace moraven::smtp {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is cleared before the next word.
      word.clear();
    } else {
      word += ascii_upper(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

ReplyRead read_reply(std::string_view received) {
  ReplyRead read;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = received.find('\n', at);
    if (end == std::string_view::npos) {
      // Without this test a server that never ends its line would stay incomplete for good.
      const bool too_long = received.size() - at > kMaxReplyLineBytes || received.size() > kMaxReplyBytes;
      read.state = too_long ? ReplyState::malformed : ReplyState::incomplete;
      return read;
    }
    std::string_view line = received.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > kMaxReplyLineBytes || end + 1 > kMaxReplyBytes) return {ReplyState::malformed, {}, 0};
    // The length is tested first, so the three digits can be read. Codes such as 150 or 650 are
    // refused.
    if (line.size() < 3 || !is_digit(line[0]) || !is_digit(line[1]) || !is_digit(line[2]) || line[0] < '2' ||
        line[0] > '5')
      return {ReplyState::malformed, {}, 0};
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (!read.reply.lines.empty() && code != read.reply.code) return {ReplyState::malformed, {}, 0};
    read.reply.code = code;
    // A bare "250" has no separator and counts as the last line.
    const char separator = line.size() > 3 ? line[3] : ' ';
    if (separator != ' ' && separator != '-') return {ReplyState::malformed, {}, 0};
    read.reply.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
    at = end + 1;
    if (separator == ' ') {
      read.state = ReplyState::complete;
      read.consumed = at;
      return read;
    }
  }
}

Extensions extensions_of(const SmtpReply& ehlo) {
  Extensions extensions;
  for (std::size_t i = 1; i < ehlo.lines.size(); ++i) {
    const auto words = words_of(ehlo.lines[i]);
    if (words.empty()) continue;
    if (words[0] == "STARTTLS") extensions.startTls = true;
    if (words[0] == "AUTH" || words[0].starts_with("AUTH=")) {
      // "AUTH=LOGIN" gives "LOGIN" from position 5; plain "AUTH" and an empty "AUTH=" add nothing
      // here.
      if (words[0].size() > 5) extensions.authMechanisms.insert(words[0].substr(5));
      for (std::size_t w = 1; w < words.size(); ++w) extensions.authMechanisms.insert(words[w]);
    }
  }
  return extensions;
}

}  // namespace moraven::smtp

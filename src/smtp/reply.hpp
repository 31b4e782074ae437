#pragma once
// What an SMTP server answers: replies of one or more lines with a
// three-digit code, and the extensions its EHLO reply announces. Read from
// the bytes received so far, so the client can wait for the rest.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace moraven::smtp {

// A reply is refused beyond these sizes, so a server cannot make the client
// collect without end.
inline constexpr std::size_t kMaxReplyLineBytes = 4096;
inline constexpr std::size_t kMaxReplyBytes = 65'536;

struct SmtpReply {
  int code = 0;                    // 200 to 599
  std::vector<std::string> lines;  // the texts after the code, without line ends
  friend bool operator==(const SmtpReply&, const SmtpReply&) = default;
};

enum class ReplyState { incomplete, complete, malformed };

struct ReplyRead {
  ReplyState state = ReplyState::incomplete;
  SmtpReply reply;         // when complete
  std::size_t consumed = 0;  // bytes of the input the complete reply took
};

// Reads the first reply at the start of `received`. Lines end with CR LF (a
// bare LF is taken too); every line has the same code, "-" after it on all
// lines but the last.
[[nodiscard]] ReplyRead read_reply(std::string_view received);

struct Extensions {
  bool startTls = false;
  std::set<std::string> authMechanisms;  // upper case
};

// The extensions of an EHLO reply (its first line is the greeting).
[[nodiscard]] Extensions extensions_of(const SmtpReply& ehlo);

}  // namespace moraven::smtp

/*
 * Checks the reply reader on whole, unfinished and broken input, and the extensions read from its
 * result. The inputs are literal server bytes, so line ends and byte counts can be compared
 * exactly.
 */
#include "smtp/reply.hpp"

#include <gtest/gtest.h>

namespace moraven::smtp {
namespace {

TEST(SmtpReply, OneAndManyLineRepliesAreReadWithTheBytesTheyTook) {
  const auto one = read_reply("220 mail.test ESMTP\r\n250 next");
  ASSERT_EQ(one.state, ReplyState::complete);
  EXPECT_EQ(one.reply, (SmtpReply{220, {"mail.test ESMTP"}}));
  // The first line has 19 characters plus CR LF; "250 next" behind it is left for the next read.
  EXPECT_EQ(one.consumed, 21u);
  const auto many = read_reply("250-mail.test\r\n250-STARTTLS\r\n250 AUTH LOGIN PLAIN\r\n");
  ASSERT_EQ(many.state, ReplyState::complete);
  EXPECT_EQ(many.reply.lines, (std::vector<std::string>{"mail.test", "STARTTLS", "AUTH LOGIN PLAIN"}));
  // Covers a bare LF and a code without separator, which still yields one empty text.
  EXPECT_EQ(read_reply("250\n").reply, (SmtpReply{250, {""}}));
}

TEST(SmtpReply, UnfinishedRepliesWaitAndBrokenOnesAreMalformed) {
  EXPECT_EQ(read_reply("").state, ReplyState::incomplete);
  EXPECT_EQ(read_reply("250-first\r\n250 la").state, ReplyState::incomplete);
  for (std::string_view broken : {"25 x\r\n", "abc x\r\n", "250-a\r\n251 b\r\n", "250+x\r\n", "650 x\r\n", "150 x\r\n"})
    EXPECT_EQ(read_reply(broken).state, ReplyState::malformed) << broken;
  // No line end arrives, but 4097 bytes already exceed the line limit, so waiting is pointless.
  EXPECT_EQ(read_reply(std::string(kMaxReplyLineBytes + 1, '2')).state, ReplyState::malformed);
  // Every line is short and announces another one, so only the limit on the whole reply can stop
  // it.
  std::string endless;
  while (endless.size() <= kMaxReplyBytes) endless += "250-more\r\n";
  EXPECT_EQ(read_reply(endless).state, ReplyState::malformed);
}

TEST(SmtpReply, TheEhloReplyAnnouncesStartTlsAndTheSignInMechanisms) {
  const auto ehlo = read_reply("250-mail.test\r\n250-starttls\r\n250-AUTH=LOGIN\r\n250 AUTH plain CRAM-MD5\r\n").reply;
  const auto extensions = extensions_of(ehlo);
  EXPECT_TRUE(extensions.startTls);
  EXPECT_EQ(extensions.authMechanisms, (std::set<std::string>{"CRAM-MD5", "LOGIN", "PLAIN"}));
  // The first line is the greeting, so a keyword in it announces nothing.
  EXPECT_FALSE(extensions_of(read_reply("250-STARTTLS is the greeting\r\n250 SIZE 1000\r\n").reply).startTls);
}

}  // namespace
}  // namespace moraven::smtp

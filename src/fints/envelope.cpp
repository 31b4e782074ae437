/*
 * Builds one request from the inside out: first the signed part with the orders, then the
 * encryption head and the HNVSD field around it, and last the header that states the total length.
 * Each part is turned into Latin-1 before its size is taken, since the lengths count the bytes
 * sent. One time stamp and one random reference are drawn per call, and nothing is kept between
 * calls.
 */
#include "fints/envelope.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <openssl/rand.h>

#include <array>
#include <random>

#include "fints/codec.hpp"
#include "fints/latin1.hpp"

namespace moraven::fints {

namespace {

// A fresh number from 1000000 to 9999999 out of 128 random bits.
std::uint64_t control_reference() {
  std::array<unsigned char, 16> bits{};
  if (RAND_bytes(bits.data(), static_cast<int>(bits.size())) != 1) {
    // Second source of randomness for when OpenSSL can't deliver; it overwrites all sixteen bytes.
    std::random_device device;
    for (auto& b : bits) b = static_cast<unsigned char>(device());
  }
  // Needs 128 bits: in a 64-bit value the shifts would push out the first eight bytes.
  unsigned __int128 value = 0;
  for (auto b : bits) value = (value << 8) | b;
  // The remainder runs from 0 to 8999999, so the sum always has seven digits: 12345678 leaves
  // 3345678 and gives 4345678.
  return static_cast<std::uint64_t>(value % 9000000) + 1000000;
}

}  // namespace

std::string build_fints_message(const EnvelopeIdentity& identity, const std::vector<FintsRequestSegment>& segments,
                                const std::optional<std::string>& tan, std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  const auto date = fmt::format("{:%Y%m%d}", seconds);
  const auto time = fmt::format("{:%H%M%S}", seconds);
  const auto reference = control_reference();
  const std::string profile = identity.security_function == "999" ? "PIN:1" : "PIN:2";
  // Values are escaped as text and become ISO 8859-1 with the rest of the part they stand in.
  const auto bank_code = escape_fints_value(identity.bank_code);
  const auto user = escape_fints_value(identity.user);
  const auto system_id = escape_fints_value(identity.system_id);
  const auto pin = escape_fints_value(identity.pin);
  const auto dialog_id = escape_fints_value(identity.dialog_id);

  std::string signed_part = fmt::format("HNSHK:2:4+{}+{}+{}+1+1+1::{}+1+1:{}:{}+1:999:1+6:10:16+280:{}:{}:S:0:0'",
                                        profile, identity.security_function, reference, system_id, date, time,
                                        bank_code, user);
  // HNHBK is 1 and HNSHK is 2, so orders start at 3. With two orders they get 3 and 4, HNSHA gets
  // 5 and HNHBS 6; the fixed 998 and 999 stay outside this count.
  std::uint32_t number = 3;
  for (const auto& segment : segments) {
    signed_part += fmt::format("{}:{}:{}", segment.name, number++, segment.version);
    if (!segment.body.empty()) signed_part += "+" + segment.body;
    signed_part += "'";
  }
  signed_part += fmt::format("HNSHA:{}:2+{}++{}", number, reference, pin);
  // The TAN is a second component in the PIN's element, hence the colon.
  if (tan) signed_part += ":" + escape_fints_value(*tan);
  signed_part += "'";
  const auto signed_bytes = utf8_to_latin1(signed_part);

  std::string body = utf8_to_latin1(fmt::format("HNVSK:998:3+{}+998+1+1::{}+1:{}:{}+2:2:13:@8@", profile, system_id,
                                                date, time));
  // The eight raw bytes that the "@8@" just written announces.
  body.append(8, '\0');
  body += utf8_to_latin1(fmt::format(":5:1+280:{}:{}:V:0:0+0'", bank_code, user));
  body += fmt::format("HNVSD:999:1+@{}@", signed_bytes.size());
  body += signed_bytes;
  // The leading quote ends HNVSD. The counter still holds HNSHA's number, so HNHBS takes the one
  // after it.
  body += fmt::format("'HNHBS:{}:1+{}'", number + 1, identity.message_number);

  const auto header = [&](std::size_t length) {
    return utf8_to_latin1(
        fmt::format("HNHBK:1:3+{:012}+300+{}+{}'", length, dialog_id, identity.message_number));
  };
  // The length is padded to twelve digits, so a header with 0 is as long as the final one. With
  // dialog id "0" and message number 1 it has 31 bytes, and a body of 400 gives 000000000431.
  const auto total = header(0).size() + body.size();
  return header(total) + body;
}

}  // namespace moraven::fints

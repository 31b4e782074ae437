/*
 * Makes UUID text from sixteen bytes and checks the shape of UUID text. Random and name-based ids
 * differ in where the bytes come from; both then overwrite the version and variant bits and pass
 * through one formatter. The checks look at length, hyphens and hex digits, not at the version or
 * variant.
 */
#include "database/uuid.hpp"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

namespace moraven::database {

namespace {

std::string uuid_text(const std::uint8_t* bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits and 4
    // hyphens fill the 36 reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  }
  // Puts the version into the upper four bits: 0xAB becomes 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // Sets the top two bits to binary 10, so 0xFF becomes 0xBF and this group starts with 8, 9, a or
  // b.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return uuid_text(bytes.data());
}

std::string cancellation_receipt_id(std::string_view invoice_id) {
  // The URL namespace of RFC 9562.
  static constexpr std::array<unsigned char, 16> kNamespace = {
      0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  // The prefix is hashed too: another prefix or namespace would change the id of each invoice's
  // cancellation.
  return name_based_uuid(kNamespace, std::string("moraven:invoice-cancellation:") + std::string(invoice_id));
}

std::string name_based_uuid(const std::array<unsigned char, 16>& name_space, std::string_view text) {
  std::string name(reinterpret_cast<const char*>(name_space.data()), name_space.size());
  name += text;
  // SHA-1 yields 20 bytes; the last four are left out of the id.
  std::array<std::uint8_t, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest.data());
  digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);
  digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
  return uuid_text(digest.data());
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

bool parses_as_uuid(std::string_view text) {
  if (text.size() == 45 && text.substr(0, 9) == "urn:uuid:") return is_uuid_text(text.substr(9));
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return is_uuid_text(text.substr(1, 36));
  if (text.size() == 32)
    return std::all_of(text.begin(), text.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
  return is_uuid_text(text);
}

}  // namespace moraven::database

#pragma once
// ZIP archives held in memory (libzip): reading the entries of an archive's
// bytes, and building a new archive whose bytes are handed back when it is
// finished. The accounting package's parts and its password wrapper are made
// this way; nothing touches the disk.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

struct zip;

namespace moraven::exports {

// libzip's own text for an archive that does not hold together.
std::string zip_inconsistent_text();

// What the package code reads of one entry of an archive.
struct ZipEntryInfo {
  std::string name;
  std::uint64_t compressedSize = 0;
  std::uint32_t crc = 0;
  bool stored = false;  // kept without compression
};

// An archive opened over bytes the caller keeps alive.
class ZipBytesReader {
 public:
  [[nodiscard]] static Result<ZipBytesReader> open(std::string_view bytes);
  // The entries in the order of the central directory.
  [[nodiscard]] const std::vector<ZipEntryInfo>& entries() const { return entries_; }
  [[nodiscard]] zip* archive() const { return archive_.get(); }

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  std::unique_ptr<zip, Closer> archive_;
  std::vector<ZipEntryInfo> entries_;
};

// A new archive in memory. Every entry is dated 1980-01-01 00:00:00.
class ZipBytesWriter {
 public:
  [[nodiscard]] static Result<ZipBytesWriter> create();
  ZipBytesWriter(ZipBytesWriter&&) noexcept;
  ZipBytesWriter& operator=(ZipBytesWriter&&) noexcept;
  ~ZipBytesWriter();

  // The entry `index` of `from` with its compressed data, CRC, sizes and
  // name unchanged: nothing is decompressed or compressed again.
  [[nodiscard]] Status copy_raw(const ZipBytesReader& from, std::uint64_t index);
  // The bytes kept without compression, encrypted with WinZip AES-256 under
  // the password when one is given. The bytes must live until `finish`.
  [[nodiscard]] Status add_stored(const std::string& name, std::string_view bytes, const std::string* password);
  // Writes the central directory and answers the archive's bytes.
  [[nodiscard]] Result<std::string> finish();

 private:
  ZipBytesWriter() = default;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace moraven::exports

/*
 * Creates a uniquely named folder that its TempFolder object owns and deletes on destruction.
 * Uniqueness rests on mkdir, which refuses an existing name, and not on the random tag alone.
 */
#include "storage/temp_folder.hpp"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>

#include "database/uuid.hpp"
#include "storage/files.hpp"

namespace moraven::storage {

namespace fs = std::filesystem;

namespace {

// Six random characters from A-Z, a-z and 0-9.
std::string random_tag() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 6> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // If the generator fails, the character codes of a UUID's first six characters serve as the
    // bytes.
    const std::string uuid = database::new_uuid_v4();
    std::copy_n(uuid.begin(), bytes.size(), bytes.begin());
  }
  std::string tag;
  // The remainder maps any byte into the 62 characters: 255 % 62 is 7, which gives "H".
  for (unsigned char b : bytes) tag += kAlphabet[b % kAlphabet.size()];
  return tag;
}

std::string io_text(int error_number) {
  return describe_io_error(std::error_code(error_number, std::generic_category()));
}

}  // namespace

Result<TempFolder> TempFolder::create() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return fail(describe_io_error(error));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path folder = base / (".backup-" + random_tag());
    // Mode 0700 admits only the owner, from the moment the folder exists.
    if (::mkdir(folder.c_str(), 0700) == 0) return TempFolder(folder);
    // A taken name leads to a new tag, up to 100 tries; any other error ends at once.
    if (errno != EEXIST) return fail(io_text(errno));
  }
  return fail(io_text(EEXIST));
}

TempFolder::~TempFolder() {
  // A moved-from object has an empty path, so the folder is removed once, by its last owner.
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace moraven::storage

// Builds a vault folder from the input and scans it as the directory vault
// does. The input is a list of files separated by a line "--file--"; a file
// is "<folder>/<name>" (or a root name), a line break and its bytes. Names
// that would leave the folder are not written. Nothing may crash; what the
// scan lists lies inside the vault folder.

#include <cstdlib>
#include <system_error>

#include "fuzz/fuzz_support.hpp"
#include "vault/folder_operations.hpp"
#include "vault/reading.hpp"

namespace {

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name.size() < 200;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  namespace fs = std::filesystem;
  const fs::path folder = fuzz::scratch() / "Moraven-Vault";
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (!vault::create_vault_folder(folder)) std::abort();
  for (std::string_view part : fuzz::parts_of(fuzz::text_of(data, size), "\n--file--\n", 64)) {
    const auto line_end = part.find('\n');
    std::string_view name = part.substr(0, line_end);
    const std::string_view bytes = line_end == std::string_view::npos ? std::string_view() : part.substr(line_end + 1);
    fs::path target = folder;
    if (auto slash = name.find('/'); slash != std::string_view::npos) {
      if (!plain_name(name.substr(0, slash))) continue;
      target /= std::string(name.substr(0, slash));
      fs::create_directories(target, ignored);
      name.remove_prefix(slash + 1);
    }
    if (!plain_name(name)) continue;
    (void)fuzz::write_scratch_file(fs::relative(target / std::string(name), fuzz::scratch().path()).string(), bytes);
  }
  auto listing = vault::read_vault_directory(folder);
  if (!listing) {
    if (listing.error().empty()) std::abort();
    return 0;
  }
  const std::string inside = folder.string() + "/";
  for (const auto& entry : listing->entries)
    if (!entry.file.string().starts_with(inside)) std::abort();
  auto scanned = vault::scan_vault_folder(folder);
  if (!scanned) {
    if (scanned.error().empty()) std::abort();
    return 0;
  }
  auto verified = vault::verify_vault_entries(std::move(*scanned));
  if (!verified && verified.error().empty()) std::abort();
  return 0;
}

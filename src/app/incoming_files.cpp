#include "app/incoming_files.hpp"

#include <algorithm>
#include <utility>

namespace moraven::app {

void IncomingFiles::queue(std::span<const std::string> paths) {
  std::lock_guard lock(mutex_);
  for (const auto& path : paths)
    if (std::find(paths_.begin(), paths_.end(), path) == paths_.end()) paths_.push_back(path);
}

std::vector<std::string> IncomingFiles::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(paths_, {});
}

void queue_incoming_files(IncomingFiles& queue, std::span<const std::string> paths) { queue.queue(paths); }

std::vector<std::string> take_queued_paths(IncomingFiles& queue) { return queue.take(); }

}  // namespace moraven::app

#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/file_access.hpp"

namespace moraven::app {

namespace {

constexpr std::string_view accepted_extensions[] = {"pdf",  "xml", "png", "jpg",  "jpeg",
                                                    "webp", "eml", "zip", "heic", "heif"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t cp;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The local path of a "file:" address: no host or "localhost" names this
// machine; an address naming another host has no local path here.
std::optional<std::filesystem::path> path_of_file_address(std::string_view address) {
  std::string_view rest = address.substr(5);  // after "file:"
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;
    rest = rest.substr(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  auto end = rest.find_first_of("?#");
  rest = rest.substr(0, end);
  std::string decoded;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%') {
      if (rest.size() - i < 3) return std::nullopt;
      int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      decoded += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      decoded += rest[i];
    }
  }
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(decoded);
}

}  // namespace

bool accepted_incoming_file(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (ext.size() < 2) return false;
  ext.erase(0, 1);
  for (char& c : ext) c = ascii_lower(c);
  for (auto accepted : accepted_extensions)
    if (ext == accepted) return true;
  return false;
}

std::vector<std::string> collect_incoming_paths(FileAccess* access, std::span<const std::string> arguments,
                                                const std::filesystem::path& working_folder) {
  std::vector<std::string> found;
  if (access == nullptr) return found;
  for (const auto& argument : arguments) {
    if (!valid_utf8(argument)) continue;
    if (argument.starts_with('-')) continue;
    std::filesystem::path path;
    if (argument.starts_with("file:")) {
      auto local = path_of_file_address(argument);
      if (!local) continue;
      path = std::move(*local);
    } else {
      path = std::filesystem::path(argument);
      if (!path.is_absolute()) path = working_folder / path;
    }
    std::string text = path.string();
    if (!valid_utf8(text) || !accepted_incoming_file(path)) continue;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) continue;
    access->grant_file(path);
    found.push_back(std::move(text));
  }
  return found;
}

}  // namespace moraven::app

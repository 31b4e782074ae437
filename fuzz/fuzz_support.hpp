#pragma once
// Small pieces the fuzz targets share: the input as text, the input cut into
// parts, scratch folders and one workspace per fuzzer process.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every occurrence of `separator` (a seed joins its parts the same way).
inline std::vector<std::string_view> parts_of(std::string_view text, std::string_view separator,
                                              std::size_t at_most) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < at_most) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
  parts.push_back(text);
  return parts;
}

// A temporary folder for the whole run of the fuzzer, removed at its end.
inline const testing::TempDir& scratch() {
  static testing::TempDir dir;
  return dir;
}

inline std::filesystem::path write_scratch_file(std::string_view name, std::string_view bytes) {
  const auto path = scratch() / std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// An open workspace, made anew every `lifetime` calls so that what the inputs
// import does not pile up over a long run.
class ReusedWorkspace {
 public:
  explicit ReusedWorkspace(int lifetime) : lifetime_(lifetime) {}
  testing::TempWorkspace& next() {
    if (!workspace_ || ++uses_ >= lifetime_) {
      workspace_.reset();
      workspace_ = std::make_unique<testing::TempWorkspace>();
      uses_ = 0;
    }
    return *workspace_;
  }

 private:
  int lifetime_;
  int uses_ = 0;
  std::unique_ptr<testing::TempWorkspace> workspace_;
};

}  // namespace moraven::fuzz

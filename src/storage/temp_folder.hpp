#pragma once
// A private folder in the system's temporary folder (".backup-" and six
// random letters or digits) that removes itself with everything in it.

#include <filesystem>

#include "core/result.hpp"

namespace moraven::storage {

class TempFolder {
 public:
  [[nodiscard]] static Result<TempFolder> create();
  TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempFolder& operator=(TempFolder&&) = delete;
  TempFolder(const TempFolder&) = delete;
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace moraven::storage

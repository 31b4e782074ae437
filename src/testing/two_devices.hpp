#pragma once
// Header-only, like the temporary workspace it builds on.
//
// Two devices of one user: two temporary homes, each with its own open
// workspace, and one folder between them that stands for the folder another
// tool synchronises. `deliver` copies files from one folder to another, all
// of them or only those a filter picks, as a synchronising tool would
// deliver them late or piece by piece.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::testing {

class TwoDevices {
 public:
  TempWorkspace& a() { return a_; }
  TempWorkspace& b() { return b_; }
  const std::filesystem::path& shared() const { return shared_.path(); }
  std::filesystem::path folder(const std::string& name) const { return shared_.path() / name; }

 private:
  TempWorkspace a_;
  TempWorkspace b_;
  TempDir shared_;
};

// Copies the files below `from` that `pick` accepts (by their path relative
// to `from`) into `to`, keeping their relative paths; answers what it copied.
inline std::vector<std::string> deliver(const std::filesystem::path& from, const std::filesystem::path& to,
                                        const std::function<bool(const std::string&)>& pick = {}) {
  std::vector<std::string> copied;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    std::string relative = std::filesystem::relative(entry.path(), from).generic_string();
    if (pick && !pick(relative)) continue;
    auto target = to / relative;
    std::filesystem::create_directories(target.parent_path());
    if (std::filesystem::exists(target)) continue;
    std::filesystem::copy_file(entry.path(), target);
    copied.push_back(relative);
  }
  return copied;
}

}  // namespace moraven::testing

#pragma once
// Header-only, for tests: the program's data folder pointed at a temporary
// folder, so that the library's work folder (and the stand-in's journal and
// scenario in it) belong to the test.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/temp_dir.hpp"

namespace moraven::eric {

class EricTestFolder {
 public:
  EricTestFolder() { ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1); }
  ~EricTestFolder() { ::unsetenv("XDG_DATA_HOME"); }

  // The library's work folder (created by the first operation).
  std::filesystem::path work() const { return dir_.path() / "moraven" / "elster"; }
  const std::filesystem::path& path() const { return dir_.path(); }

  // Steers the stand-in: one key=value line per setting.
  void scenario(const std::string& lines) const {
    std::filesystem::create_directories(work());
    std::ofstream(work() / "ericapi-scenario.txt", std::ios::trunc) << lines;
  }
  std::string read(const std::string& name) const {
    std::ifstream file(work() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  std::string journal() const { return read("ericapi-journal.txt"); }
  std::string otto_journal() const { return read("otto-journal.txt"); }
  // An object the download library hands out under its identifier.
  void otto_object(const std::string& id, const std::string& bytes) const {
    std::filesystem::create_directories(work() / "otto-objects");
    std::ofstream(work() / "otto-objects" / id, std::ios::binary | std::ios::trunc) << bytes;
  }
  void otto_scenario(const std::string& lines) const {
    std::filesystem::create_directories(work());
    std::ofstream(work() / "otto-scenario.txt", std::ios::trunc) << lines;
  }
  std::string last_data() const { return read("ericapi-last-data.xml"); }

 private:
  testing::TempDir dir_;
};

}  // namespace moraven::eric

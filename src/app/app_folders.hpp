#pragma once
// The folders start-up works out once; registered as a shared state so that
// later steps and commands find them in one place.

#include <filesystem>

namespace moraven::app {

inline constexpr const char* application_identifier = "de.moraven.organizer";

struct AppFolders {
  std::filesystem::path originals;          // "Originale" in the local data folder
  std::filesystem::path home;               // the user's home folder
  std::filesystem::path documents;          // the Documents folder (home/"Documents" when none is named)
  std::filesystem::path default_workspace;  // documents/"Moraven"
  std::filesystem::path home_candidate;     // home/"Moraven"
  std::filesystem::path config;             // the configuration folder
  std::filesystem::path diagnostics;        // config/"diagnostics"
};

}  // namespace moraven::app

#pragma once
// One run of the built moraven-invoke in a home folder of its own, as a user
// of the program would start it: the exit status, the reply line and the
// last line of the error stream (a refusal).

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/shell.hpp"

namespace moraven::testing {

struct InvokeRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::filesystem::path invoke_binary() {
  return std::filesystem::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-invoke";
}

inline InvokeRun run_invoke(const std::filesystem::path& home, const std::string& name, const std::string& json) {
  const std::filesystem::path out = home / "out";
  const std::filesystem::path err = home / "err";
  const std::string command =
      "cd " + shell_quoted(home.string()) +
      " && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME=" + shell_quoted(home.string()) + " " +
      shell_quoted(invoke_binary().string()) + " " + shell_quoted(name) + " " + shell_quoted(json) + " >" +
      shell_quoted(out.string()) + " 2>" + shell_quoted(err.string()) + " </dev/null";
  InvokeRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream reply(out);
  std::getline(reply, run.out);
  std::ifstream refusal(err);
  for (std::string line; std::getline(refusal, line);) run.err = line;
  return run;
}

}  // namespace moraven::testing

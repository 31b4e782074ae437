/*
 * Forks a child that writes its output to two files in its home, waits for it to end or kills it
 * at the deadline, and returns both outputs as strings. Because files take the output instead of
 * pipes, the child cannot block on a full pipe while the parent only waits. The parent reads them
 * once the child is reaped, then removes them.
 */
#include "crash_trials/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace moraven::crash_trials {

namespace fs = std::filesystem;

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const fs::path& home, const fs::path& out,
                             const fs::path& err, const Environment& environment) {
  if (chdir(home.c_str()) != 0) _exit(127);
  const int in_fd = open("/dev/null", O_RDONLY);
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Ends with 127, as a failed execv does, so the caller cannot tell the two apart.
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(127);
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
  // Set last, so an entry here can replace HOME or bring back an XDG folder.
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

}  // namespace

ChildRun run_child(const std::vector<std::string>& argv, const fs::path& home,
                   std::optional<std::chrono::microseconds> kill_after, const Environment& environment) {
  const fs::path out = home / ".child-out";
  const fs::path err = home / ".child-err";
  ChildRun run;
  const pid_t pid = fork();
  // Without a child the defaults stay: not killed and status -1, which does not count as answered.
  if (pid < 0) return run;
  if (pid == 0) exec_child(argv, home, out, err, environment);
  int raw = 0;
  if (kill_after) {
    const auto deadline = std::chrono::steady_clock::now() + *kill_after;
    while (waitpid(pid, &raw, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        // A child that ended just before this stays a zombie, so `raw` still brings its own exit
        // status.
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  } else {
    waitpid(pid, &raw, 0);
  }
  run.killed = WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = file_text(out);
  run.err = file_text(err);
  std::error_code ignored;
  fs::remove(out, ignored);
  fs::remove(err, ignored);
  return run;
}

}  // namespace moraven::crash_trials

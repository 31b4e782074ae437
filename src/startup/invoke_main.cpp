// moraven-invoke: runs the program's set-up without a window and calls one
// command through the dispatcher, the same path the window takes.
//
//   moraven-invoke [--grant PATH]... [--save-as PATH] [--raw FILE] [--cloud-trust FILE] NAME [JSON]
//
// The JSON answer goes to standard output (a binary answer as its bytes,
// without a line break); a failure's text goes to standard
// error with exit status 1. Events the backend sends and the messages of a
// progress channel (an `onProgress` argument given as null) go to standard
// error, one line each. With --cloud-trust the cloud connections also trust
// the certificate authority in FILE, such as a test's own WebDAV server on
// this machine.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/file_access.hpp"
#include "cloud/services.hpp"
#include "diagnostics/startup.hpp"
#include "startup/setup.hpp"

namespace {

constexpr std::string_view usage =
    "usage: moraven-invoke [--grant PATH]... [--save-as PATH] [--raw FILE] [--cloud-trust FILE] NAME [JSON]\n"
    "  NAME            the command to call\n"
    "  JSON            its argument object (default {})\n"
    "  --grant PATH    a file the user picked in a file dialog (repeatable)\n"
    "  --save-as PATH  the answer of a save dialog\n"
    "  --raw FILE      send the file's bytes as the raw request body instead of JSON\n"
    "  --cloud-trust FILE  trust the certificate authority in FILE for cloud connections\n";

struct Options {
  std::vector<std::filesystem::path> granted;
  std::optional<std::filesystem::path> save_as;
  std::optional<std::filesystem::path> raw;
  std::optional<std::filesystem::path> cloud_trust;
  std::string name;
  std::optional<std::string> json;
};

int usage_error(std::string_view what) {
  std::fprintf(stderr, "moraven-invoke: %.*s\n%.*s", static_cast<int>(what.size()), what.data(),
               static_cast<int>(usage.size()), usage.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace moraven;
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view option) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)option;
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(std::string(usage).c_str(), stdout);
      return 0;
    } else if (arg == "--grant") {
      const char* path = value(arg);
      if (path == nullptr) return usage_error("--grant needs a path");
      options.granted.emplace_back(std::filesystem::absolute(path));
    } else if (arg == "--save-as") {
      const char* path = value(arg);
      if (path == nullptr) return usage_error("--save-as needs a path");
      options.save_as = std::filesystem::absolute(path);
    } else if (arg == "--raw") {
      const char* path = value(arg);
      if (path == nullptr) return usage_error("--raw needs a file");
      options.raw = path;
    } else if (arg == "--cloud-trust") {
      const char* path = value(arg);
      if (path == nullptr) return usage_error("--cloud-trust needs a file");
      if (!std::filesystem::is_regular_file(path)) return usage_error("cannot read the --cloud-trust file");
      options.cloud_trust = std::filesystem::absolute(path);
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.empty()) return usage_error("no command named");
  if (positional.size() > 2) return usage_error("too many arguments");
  options.name = positional[0];
  if (positional.size() == 2) options.json = positional[1];
  if (options.raw && options.json) return usage_error("--raw and JSON arguments exclude each other");

  app::RequestBody body = app::JsonBody{options.json.value_or("{}")};
  if (options.raw) {
    std::ifstream in(*options.raw, std::ios::binary);
    if (!in) return usage_error("cannot read the --raw file");
    body = app::RawBody{std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})};
  }

  // Before the set-up, which builds the cloud connections' client.
  if (options.cloud_trust) {
    cloud::CloudServices services = cloud::cloud_services();
    services.trust_anchor = options.cloud_trust;
    cloud::use_cloud_services(std::move(services));
  }
  auto application = startup::build_application();
  startup::attach_standard_error_io(*application);
  auto access = application->states().get<app::FileAccess>();
  access->set_picked_files(options.granted);
  access->set_save_target(options.save_as);

  auto launch = startup::capture_launch(1, argv);
  if (auto set_up = startup::setup_application(*application, launch); !set_up) {
    std::fprintf(stderr, "moraven-invoke: start-up failed: %s\n", set_up.error().c_str());
    return startup::fatal_exit_code;
  }

  app::Reply reply = app::invoke_command(*application, options.name, std::move(body));
  application->shutdown();
  // A normal end: the next start finds no open session to report.
  diagnostics::finish_session(*application);
  if (!reply.ok()) {
    std::fprintf(stderr, "%s\n", reply.text().c_str());
    return 1;
  }
  // A binary answer goes out as its bytes, a JSON one as a line.
  if (reply.binary()) {
    std::fwrite(reply.text().data(), 1, reply.text().size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::fprintf(stdout, "%s\n", reply.text().c_str());
  return 0;
}

#pragma once
// What the page may do, decided outside the page: where the window may
// navigate, which shell plug-in commands the page may call, which addresses
// the opener accepts and which paths the file-system commands may touch.

#include <filesystem>
#include <string>
#include <string_view>

namespace moraven::platform::shell {

// The page's own origin: the embedded assets are served on this scheme and host.
inline constexpr std::string_view asset_scheme = "app";
inline constexpr std::string_view asset_host = "localhost";
inline constexpr std::string_view asset_origin = "app://localhost";
inline constexpr std::string_view start_address = "app://localhost/index.html";
// Command calls arrive on this scheme ("ipc://localhost/<command>").
inline constexpr std::string_view command_scheme = "ipc";
// The program's own address scheme, activated from the desktop.
inline constexpr std::string_view deep_link_scheme = "moraven";

enum class NavigationClass { internal, external, refused };
NavigationClass classify_navigation(std::string_view address);

// Who made a web view. Only the program makes the hidden views that render
// documents; a label the page chose never earns their freedom.
enum class ViewMaker { program, page };
struct ViewIdentity {
  std::string label;
  ViewMaker maker = ViewMaker::page;
};

enum class NavigationVerdict { allow, open_externally, refuse };
NavigationVerdict guard_navigation(const ViewIdentity& view, std::string_view address);

// The one permission grant: plug-in commands ("plugin:dialog|open") the
// window "main" may call from a page of the embedded assets.
bool plugin_command_granted(std::string_view window_label, bool page_is_embedded, std::string_view command);

// The opener's scope: "http://*", "https://*", "mailto:*" and "tel:*". The
// same kinds of link leave the window when the page opens them in a new one.
bool opener_url_allowed(std::string_view url);

// A click on a link that would open a new window (its target is a new one,
// or Ctrl or Shift is held): with the primary button and an address in the
// opener's scope, the system's program opens it instead of the web view.
struct LinkClick {
  bool new_window = false;
  unsigned button = 0;  // 1 is the primary button, 0 no mouse
  bool ctrl_or_shift = false;
};
bool link_opens_in_system_program(std::string_view address, LinkClick click);

// Paths the file-system commands never reach, even inside granted folders:
// the workspace database and its companions, ".backup-*" entries and
// everything under a folder named "Sicherungen".
bool fs_path_denied(const std::filesystem::path& path);

// The policy sent with every HTML page; `script_hashes` ("'sha256-...'"
// separated by spaces) join script-src.
inline constexpr std::string_view content_security_policy_base =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; img-src 'self' blob:; object-src 'self' blob: "
    "data:; "
    "frame-src blob:; worker-src 'self' blob:; style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: "
    "http://ipc.localhost";
std::string content_security_policy(std::string_view script_hashes);

}  // namespace moraven::platform::shell

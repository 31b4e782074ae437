/*
 * Decides from text alone what the page and its views may do, without touching the disk or the
 * toolkit. Addresses are split into lower-case scheme, host and rest, classified, and then turned
 * into a verdict that also depends on who made the view. Plug-in calls are looked up in a fixed
 * table, paths are compared part by part, and the security policy is completed with the script
 * hashes. What matches no rule for navigation, plug-in calls or the opener is refused.
 */
#include "platform/shell/policy.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <vector>

namespace moraven::platform::shell {

namespace {

struct Address {
  std::string scheme;  // lower case
  std::string host;    // lower case, without user and port
  std::string rest;    // what follows the scheme (and the authority, when there is one)
  bool has_authority = false;
};

// Taking each character as unsigned char matters: std::tolower is undefined for negative values,
// which bytes above 127 can be.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Splits an address and returns false when it has no valid scheme, as with "index.html", ":x" or
// "1a:b". Nothing is percent-decoded.
bool parse_address(std::string_view text, Address& out) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  out.scheme = lower(scheme);
  auto rest = text.substr(colon + 1);
  if (rest.starts_with("//")) {
    out.has_authority = true;
    rest.remove_prefix(2);
    auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // A bracketed IPv6 host contains colons itself, so it is not cut at the first one and keeps
    // its brackets and port.
    if (!authority.starts_with('[')) {
      if (auto port = authority.find(':'); port != std::string_view::npos)
        authority = authority.substr(0, port);
    }
    out.host = lower(authority);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  out.rest = std::string(rest);
  return true;
}

// Query and fragment are cut off first, so "about:srcdoc#a" still counts while "about:srcdocs"
// does not.
bool is_srcdoc(const Address& address) {
  if (address.has_authority) return false;
  auto path = std::string_view(address.rest);
  path = path.substr(0, path.find_first_of("?#"));
  return path == "srcdoc";
}

}  // namespace

NavigationClass classify_navigation(std::string_view text) {
  Address address;
  if (!parse_address(text, address)) return NavigationClass::refused;
  if (address.scheme == asset_scheme && address.has_authority && address.host == asset_host)
    return NavigationClass::internal;
  // The shell serves its assets on a scheme of its own and never over http,
  // so no http or https host counts as the interface's own.
  if (address.scheme == "about" && is_srcdoc(address)) return NavigationClass::internal;
  if (address.scheme == "https" && address.has_authority && !address.host.empty())
    return NavigationClass::external;
  if (address.scheme == "mailto") return NavigationClass::external;
  return NavigationClass::refused;
}

// A render view made by the program is let through before its address is even classified. Every
// other view, including one the page labelled "render-7", gets the verdict that follows from the
// address class.
NavigationVerdict guard_navigation(const ViewIdentity& view, std::string_view address) {
  switch (view.maker) {
    case ViewMaker::program:
      if (view.label.size() > 6 && view.label.starts_with("render-")) return NavigationVerdict::allow;
      break;
    case ViewMaker::page:
      break;
  }
  switch (classify_navigation(address)) {
    case NavigationClass::internal:
      return NavigationVerdict::allow;
    case NavigationClass::external:
      return NavigationVerdict::open_externally;
    case NavigationClass::refused:
      return NavigationVerdict::refuse;
  }
  return NavigationVerdict::refuse;
}

namespace {

struct Grant {
  std::string_view plugin;
  std::initializer_list<std::string_view> commands;
};

// The lookup stops at the first entry of a plug-in, so all commands of one plug-in must stand in a
// single entry. A name listed here only passes the gate; the window's dispatcher still decides how
// it is answered.
const Grant grants[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "shell_version"}},
    {"deep-link", {"get_current"}},
    {"dialog", {"open"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"read_dir", "watch"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
      "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "request_permission", "show"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
      "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "set_webview_zoom", "webview_position",
      "webview_size"}},
    {"window",
     {"activity_name",
      "available_monitors",
      "current_monitor",
      "cursor_position",
      "destroy",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "scene_identifier",
      "theme",
      "title"}},
};

}  // namespace

// Takes "plugin:dialog|open" apart by dropping the seven characters of "plugin:" and splitting at
// the first bar into "dialog" and "open". Both are compared exactly, case included.
bool plugin_command_granted(std::string_view window_label, bool page_is_embedded, std::string_view command) {
  if (window_label != "main" || !page_is_embedded) return false;
  if (!command.starts_with("plugin:")) return false;
  command.remove_prefix(7);
  auto bar = command.find('|');
  if (bar == std::string_view::npos) return false;
  auto plugin = command.substr(0, bar);
  auto name = command.substr(bar + 1);
  for (const auto& grant : grants) {
    if (grant.plugin != plugin) continue;
    return std::find(grant.commands.begin(), grant.commands.end(), name) != grant.commands.end();
  }
  return false;
}

bool opener_url_allowed(std::string_view url) {
  for (std::string_view kind : {"http://", "https://", "mailto:", "tel:"})
    if (url.starts_with(kind)) return true;
  return false;
}

bool link_opens_in_system_program(std::string_view address, LinkClick click) {
  return click.button == 1 && (click.new_window || click.ctrl_or_shift) && opener_url_allowed(address);
}

bool fs_path_denied(const std::filesystem::path& path) {
  // Normalizing resolves ".." by text only: "/a/Sicherungen/../b" becomes "/a/b" and is not
  // denied. Links are not followed, so callers who care about them pass a canonical path.
  auto normal = path.lexically_normal();
  std::vector<std::string> parts;
  for (const auto& part : normal) {
    auto text = part.string();
    // A trailing slash yields an empty last part; dropping it keeps the real name last for the
    // database check below.
    if (!text.empty() && text != "/") parts.push_back(std::move(text));
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& name = parts[i];
    if (name.starts_with(".backup-")) return true;
    if (name == "Sicherungen") return true;  // the folder itself lists the backups
  }
  if (parts.empty()) return false;
  const auto& last = parts.back();
  // Only the last part is compared, so "moraven.sqlite3-wal" is denied but "moraven.sqlite3.txt"
  // is not.
  return last == "moraven.sqlite3" || last.starts_with("moraven.sqlite3-");
}

std::string content_security_policy(std::string_view script_hashes) {
  std::string policy(content_security_policy_base);
  if (script_hashes.empty()) return policy;
  const std::string_view marker = "'wasm-unsafe-eval'";
  auto at = policy.find(marker);
  // The hashes go right behind the marker with a space between, which keeps them inside
  // script-src. The base policy has to keep containing the marker, since its position is used as
  // found.
  policy.insert(at + marker.size(), " " + std::string(script_hashes));
  return policy;
}

}  // namespace moraven::platform::shell

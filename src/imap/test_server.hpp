/*
 * Runs a throwaway mail server for the lifetime of one object and lets a test fill and inspect its
 * mailboxes. The constructor writes a Python script into a temporary directory, has certificates
 * made there and starts the script, which writes dovecot's configuration, tries the port and
 * prints its number. The other methods run doveadm on that same configuration, so they reach the
 * mail without going through an IMAP client. Construction reports no error, so running() has to be
 * checked first.
 */
#pragma once
// For tests: Debian's dovecot as an IMAP server on 127.0.0.1 with implicit
// TLS on a certificate made for the test, its own configuration and a
// password file with the user "anna" (password "geheim"), Maildir folders
// INBOX, "Sent" (marked \Sent) and "Archiv/2026" below a container that
// cannot be selected. Mails are put in with dovecot's own delivery.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/local_https.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::imap::testing {

// The string is raw, so backslashes reach Python unchanged, and format() turns the doubled braces
// of the configuration into single ones. Started as root, the mail belongs to uid 65534; otherwise
// dovecot's internal users become the current user, as it cannot switch to others. If dovecot
// exits before it takes a connection, the script prints 0 instead of the port. The second user,
// bert, has a quote and a backslash in the password, which a quoted IMAP string must escape.
inline constexpr std::string_view kDovecotScript = R"PY(
import os, pwd, signal, socket, subprocess, sys, time
folder = sys.argv[1]
# Nothing of the server reaches the test's output, which the test runner
# waits on to close; and the server goes with the test that started it.
os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
test = os.getppid()
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
if os.geteuid() == 0:
    uid = gid = 65534
    users = ""
else:
    uid, gid = os.getuid(), os.getgid()
    me = pwd.getpwuid(uid).pw_name
    users = "default_internal_user = %s\ndefault_login_user = %s\ndefault_internal_group = %s\n" % (me, me, me)
home = os.path.join(folder, "home")
os.makedirs(home, exist_ok=True)
os.chown(home, uid, gid)
for name in ["run", "state"]:
    os.makedirs(os.path.join(folder, name), exist_ok=True)
with open(os.path.join(folder, "passwd"), "w") as f:
    f.write("anna:{PLAIN}geheim\nbert:{PLAIN}ge\"h\\eim\n")
os.chmod(folder, 0o755)
os.chmod(os.path.join(folder, "passwd"), 0o644)
config = """base_dir = {d}/run
state_dir = {d}/state
log_path = {d}/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <{d}/server.pem
ssl_key = <{d}/server.key
disable_plaintext_auth = no
auth_mechanisms = plain
first_valid_uid = 1
{users}passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {d}/passwd
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={d}/home/%u
}}
mail_location = maildir:~/Maildir:LAYOUT=fs
namespace inbox {{
  inbox = yes
  separator = /
  mailbox Sent {{
    special_use = \\Sent
    auto = create
  }}
  mailbox Archiv/2026 {{
    auto = create
  }}
}}
service imap-login {{
  chroot =
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    port = {port}
    ssl = yes
  }}
}}
service anvil {{
  chroot =
}}
""".format(d=folder, users=users, uid=uid, gid=gid, port=port)
with open(os.path.join(folder, "dovecot.conf"), "w") as f:
    f.write(config)
server = subprocess.Popen(["dovecot", "-F", "-c", os.path.join(folder, "dovecot.conf")],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def stop(*_):
    server.terminate()
    try:
        server.wait(10)
    except subprocess.TimeoutExpired:
        server.kill()
    sys.exit(0)
signal.signal(signal.SIGTERM, stop)
deadline = time.time() + 20
while time.time() < deadline:
    try:
        socket.create_connection(("127.0.0.1", port), 0.5).close()
        break
    except OSError:
        if server.poll() is not None:
            os.write(1, b"0\n")
            sys.exit(1)
        time.sleep(0.05)
os.write(1, b"%d\n" % port)
# At most ten minutes, and no longer than the test.
deadline = time.time() + 600
while time.time() < deadline and os.getppid() == test:
    time.sleep(0.5)
stop()
)PY";

class DovecotServer {
 public:
  DovecotServer() {
    const auto& d = dir_.path();
    // The temporary stream closes at the end of the statement, so the script is completely written
    // before Python is started on it.
    std::ofstream(d / "server.py") << kDovecotScript;
    // Without certificates nothing is started, because the configuration names server.pem and
    // server.key in this directory.
    if (!moraven::testing::make_test_certificates(d)) return;
    server_ = moraven::testing::start_python_server({(d / "server.py").string(), d.string()});
  }
  ~DovecotServer() { moraven::testing::stop_server(server_); }
  // A copy would stop the same process a second time; deleting these also rules out moves.
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  [[nodiscard]] bool running() const { return server_.port > 0; }
  [[nodiscard]] std::uint16_t port() const { return static_cast<std::uint16_t>(server_.port); }
  [[nodiscard]] std::filesystem::path ca() const { return dir_.path() / "ca.pem"; }

  // Delivers the mail into the folder through dovecot; true when it is there.
  bool deliver(const std::string& mail, const std::string& folder = "INBOX") {
    // The counter rises first, so the files are mail-1.eml, mail-2.eml and so on, and no delivery
    // overwrites an earlier one. Binary mode keeps the line endings as given.
    const auto file = dir_.path() / ("mail-" + std::to_string(++delivered_) + ".eml");
    std::ofstream(file, std::ios::binary) << mail;
    // The shell line puts the folder name in single quotes, so the name must not contain one.
    return moraven::testing::run_command(doveadm() + " save -u anna -m '" + folder + "' < '" + file.string() + "'") == 0;
  }
  // A folder of that name (UTF-8; dovecot lists it in modified UTF-7).
  bool create_folder(const std::string& name) {
    return moraven::testing::run_command(doveadm() + " mailbox create -u anna '" + name + "'") == 0;
  }
  // The whole text of every mail in the folder, one after the other.
  std::string folder_text(const std::string& folder) {
    // Each call reuses this file. The shell empties it before doveadm runs, so a failed fetch does
    // not return the text of the call before.
    const auto out = dir_.path() / "fetched.txt";
    (void)moraven::testing::run_command(doveadm() + " fetch -u anna text mailbox '" + folder + "' all > '" +
                                        out.string() + "'");
    std::ifstream in(out, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The flags of every mail in the folder.
  std::string folder_flags(const std::string& folder) {
    const auto out = dir_.path() / "flags.txt";
    (void)moraven::testing::run_command(doveadm() + " fetch -u anna flags mailbox '" + folder + "' all > '" +
                                        out.string() + "'");
    std::ifstream in(out);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // Ends without a space, so callers begin their arguments with one. The configuration it names
  // exists only once the script has written it.
  std::string doveadm() const { return "doveadm -c '" + (dir_.path() / "dovecot.conf").string() + "'"; }

  // Declared before server_ and therefore destroyed after it; the directory outlives the process
  // that works in it.
  moraven::testing::TempDir dir_;
  moraven::testing::ServerProcess server_;
  int delivered_ = 0;
};

}  // namespace moraven::imap::testing

/*
 * Runs a scriptable mail server as a separate Python process and lets a test inspect what it
 * received. Both sides share one temporary folder: the constructor puts the script, its answers
 * and the certificates there, and the server leaves its mails and sign-in log there for the
 * reading methods. A test should check running() before using port(), because the constructor does
 * not report a failed start.
 */
#pragma once
// For tests: an SMTP server on 127.0.0.1 (Debian's aiosmtpd) with implicit
// TLS, STARTTLS or neither, on a certificate made for the test. It signs in
// the user "anna" with the password "geheim", keeps every mail it takes in
// its spool ("N.eml" and "N.envelope"), writes the sign-in mechanisms used to
// "auth.log", and follows a script: for a verb (EHLO, AUTH, MAIL, RCPT, DATA,
// NOOP, QUIT, or END for the reply to the message data) an answer line to
// give instead, "stall" to never answer, or "drop" to close the connection.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/local_https.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::smtp::testing {

// Reads its answers and certificate once at the start, so both must be in the folder before it
// runs. Port 0 lets the system pick a free port, which is then written as one line to standard
// output. A mail's number is the count of ".eml" files so far, starting at 0, and the envelope is
// written first, so an existing "N.eml" has its envelope beside it. With "stall" or "drop" for END
// no mail is kept; with another answer it is kept even if that answer is a refusal. In STARTTLS
// mode sign-in is possible only after the upgrade.
inline constexpr std::string_view kServerScript = R"PY(
import asyncio, json, os, ssl, sys
# Debian's aiosmtpd, also for a python3 of another installation.
sys.path.append("/usr/lib/python3/dist-packages")
from aiosmtpd.smtp import SMTP, AuthResult

mode, folder, login_only = sys.argv[1], sys.argv[2], sys.argv[3] == "login-only"
script = json.load(open(os.path.join(folder, "script.json")))
spool = os.path.join(folder, "spool")
os.makedirs(spool, exist_ok=True)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))

async def act(server, verb):
    action = script.get(verb)
    if action is None:
        return False
    if action == "stall":
        await asyncio.sleep(3600)
    elif action == "drop":
        server.transport.abort()
    else:
        await server.push(action)
    return True

class Scripted(SMTP):
    pass

def scripted(verb):
    original = getattr(SMTP, "smtp_" + verb)
    async def method(self, arg):
        if await act(self, verb):
            return
        return await original(self, arg)
    return method

for verb in ["EHLO", "AUTH", "MAIL", "RCPT", "DATA", "NOOP", "QUIT", "STARTTLS"]:
    setattr(Scripted, "smtp_" + verb, scripted(verb))

class Handler:
    async def handle_DATA(self, server, session, envelope):
        action = script.get("END")
        if action == "stall":
            await asyncio.sleep(3600)
        if action == "drop":
            server.transport.abort()
            return "250 dropped"
        n = len([f for f in os.listdir(spool) if f.endswith(".eml")])
        with open(os.path.join(spool, "%d.envelope" % n), "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos}, f)
        with open(os.path.join(spool, "%d.eml" % n), "wb") as f:
            f.write(envelope.original_content)
        return action or "250 OK queued"

def authenticator(server, session, envelope, mechanism, data):
    with open(os.path.join(folder, "auth.log"), "a") as f:
        f.write(mechanism + "\n")
    return AuthResult(success=data.login == b"anna" and data.password == b"geheim")

def factory():
    return Scripted(Handler(), hostname="mail.test", authenticator=authenticator,
                    tls_context=context if mode == "start-tls" else None,
                    require_starttls=mode == "start-tls", auth_require_tls=mode == "start-tls",
                    auth_exclude_mechanism=["PLAIN"] if login_only else None)

loop = asyncio.new_event_loop()
server = loop.run_until_complete(loop.create_server(
    factory, "127.0.0.1", 0, ssl=context if mode == "tls" else None))
os.write(1, b"%d\n" % server.sockets[0].getsockname()[1])
loop.run_forever()
)PY";

// The order matters: the constructor uses the value as an index into the mode words.
enum class ServerMode { tls, startTls, plain };

class SmtpTestServer {
 public:
  // The files are written through temporary streams, which close at the end of their statement, so
  // the server finds them complete. If the certificates cannot be made, no server is started.
  explicit SmtpTestServer(ServerMode mode, const std::map<std::string, std::string>& script = {},
                          bool login_only = false) {
    const auto& d = dir_.path();
    std::ofstream(d / "server.py") << kServerScript;
    std::string json = "{";
    // The text is longer than "{" from the second entry on, so commas stand only between entries.
    // A script of MAIL with "550 no" becomes {"MAIL":"550 no"}.
    for (const auto& [verb, action] : script) json += (json.size() > 1 ? "," : "") + quoted(verb) + ":" + quoted(action);
    std::ofstream(d / "script.json") << json << "}";
    if (!moraven::testing::make_test_certificates(d)) return;
    // These words must match the ones the Python script compares its first argument with.
    const char* names[] = {"tls", "start-tls", "plain"};
    server_ = moraven::testing::start_python_server(
        {(d / "server.py").string(), names[static_cast<int>(mode)], d.string(), login_only ? "login-only" : "both"});
  }
  // The process is stopped here, before the members and with them its folder go away.
  ~SmtpTestServer() { moraven::testing::stop_server(server_); }
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  [[nodiscard]] bool running() const { return server_.port > 0; }
  [[nodiscard]] std::uint16_t port() const { return static_cast<std::uint16_t>(server_.port); }
  [[nodiscard]] std::filesystem::path ca() const { return dir_.path() / "ca.pem"; }

  // The mails the server took, in order.
  [[nodiscard]] std::vector<std::string> spooled() const {
    std::vector<std::string> mails;
    // Counts up from 0 like the server does and ends at the first missing number.
    for (int n = 0;; ++n) {
      const auto file = dir_.path() / "spool" / (std::to_string(n) + ".eml");
      if (!std::filesystem::exists(file)) return mails;
      mails.push_back(read(file));
    }
  }
  // The sender and recipients as JSON text; n is the position of the mail in spooled().
  [[nodiscard]] std::string envelope(int n) const {
    return read(dir_.path() / "spool" / (std::to_string(n) + ".envelope"));
  }
  // One mechanism per line, failed sign-ins included, as the server logs before it judges the
  // password. Empty if none was tried.
  [[nodiscard]] std::string auth_log() const { return read(dir_.path() / "auth.log"); }

 private:
  // Escapes only quotes and backslashes, so script texts must hold no control characters, which
  // the JSON loader refuses.
  static std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  // Binary mode keeps CR LF as received. A file that does not exist gives an empty string.
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // Declared before the process so that it exists first and is destroyed last.
  moraven::testing::TempDir dir_;
  moraven::testing::ServerProcess server_;
};

}  // namespace moraven::smtp::testing

/*
 * Runs a Python server as a separate process and talks to it through files in a temporary folder.
 * answer() writes a pair of files for each prefix, and the script reads that folder afresh for
 * each request, so a changed answer applies without a restart. The script appends each request to
 * a log, which seen() reads back in order. The port is chosen by the system at the start, so tests
 * have to take the address from base().
 */
#pragma once
// Header-only. A small HTTPS server on 127.0.0.1 for tests of code that
// talks to outside services, with a certificate authority made by openssl
// at test time. Answers are scripted per path (the longest matching prefix
// of the request's path and query) and can be changed between requests;
// every request is written down (method, path and query, body).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/local_https.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::master_data::test {

// Owns the server process and its folder: a constructed object has a running server, and the
// destructor stops it. A failed start throws instead.
class HttpsStub {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "text/plain";
    // False: no Content-Length, the body ends with the connection.
    bool announce_length = true;
    // A Location header (for redirects).
    std::string location;
  };
  struct Seen {
    std::string method, target, body;
  };

  // `names`: host names the certificate also covers (under "localhost",
  // which resolves to the loopback address without any DNS).
  explicit HttpsStub(const std::vector<std::string>& names = {}) {
    const auto& d = dir_.path();
    std::ofstream(d / "server.py") << script();
    if (!testing::make_test_certificates(d, names)) throw std::runtime_error("openssl failed");
    // Must exist before the first request, because the script lists this folder each time and
    // answer() does not create it.
    std::filesystem::create_directories(d / "answers");
    // The order is fixed by the script, which takes certificate, key and folder as its first three
    // arguments.
    server_ = testing::start_python_server(
        {(d / "server.py").string(), (d / "server.pem").string(), (d / "server.key").string(), d.string()});
    if (server_.port == 0) throw std::runtime_error("the local HTTPS server did not start");
  }
  ~HttpsStub() { testing::stop_server(server_); }
  // A copy would stop the same process a second time.
  HttpsStub(const HttpsStub&) = delete;
  HttpsStub& operator=(const HttpsStub&) = delete;

  // Ends without a slash, so paths appended to it have to begin with one.
  std::string base() const { return "https://127.0.0.1:" + std::to_string(server_.port); }
  int port() const { return server_.port; }
  std::filesystem::path ca() const { return dir_.path() / "ca.pem"; }

  // Answers requests whose path and query begin with `prefix`.
  void answer(const std::string& prefix, const Answer& a) {
    // A prefix holds characters such as "/" that cannot stand in a file name, so its hex form is
    // used. Scripting the same prefix again overwrites the same two files.
    const auto file = dir_.path() / "answers" / hex(prefix);
    // Written before the .head file, since the script looks for .head names; a new prefix is thus
    // not found until its body is there.
    std::ofstream(file.string() + ".body", std::ios::binary) << a.body;
    // Five lines in the order in which the script unpacks them, so no field may contain a line
    // break.
    std::ofstream(file.string() + ".head") << a.status << "\n"
                                           << a.content_type << "\n"
                                           << (a.announce_length ? 1 : 0) << "\n"
                                           << prefix << "\n"
                                           << a.location << "\n";
  }

  // Each entry is method, target and body size on lines of their own, then the body and a line
  // break. The body is read by its size, because it may contain line breaks itself.
  std::vector<Seen> seen() const {
    std::vector<Seen> out;
    std::ifstream log(dir_.path() / "seen.log", std::ios::binary);
    std::string method, target, size;
    while (std::getline(log, method) && std::getline(log, target) && std::getline(log, size)) {
      std::string body(static_cast<std::size_t>(std::stoul(size)), '\0');
      log.read(body.data(), static_cast<std::streamsize>(body.size()));
      // Skips the line break after the body; otherwise it would be read as an empty method of the
      // next entry.
      log.ignore(1);
      out.push_back({method, target, body});
    }
    return out;
  }

 private:
  static std::string hex(const std::string& text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that bytes above 127 give valid indexes: "/" becomes "2f".
    for (unsigned char c : text) {
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
    // An empty prefix needs a file name too. It matches each path but is the shortest match, so it
    // answers whatever no other prefix covers.
    return out.empty() ? "root" : out;
  }
  // Without a matching prefix the script answers 404 with the body "missing". Requests run on
  // several threads, so a lock keeps their log entries from mixing. The port goes to standard
  // output once the socket is bound, which is how the C++ side learns it.
  static const char* script() {
    return R"PY(
import http.server, os, ssl, sys, threading
folder = sys.argv[3]
lock = threading.Lock()
def answers():
    found = []
    d = os.path.join(folder, "answers")
    for name in os.listdir(d):
        if name.endswith(".head"):
            with open(os.path.join(d, name)) as f:
                status, ctype, announce, prefix, location = f.read().split("\n")[:5]
            found.append((prefix, int(status), ctype, announce == "1", os.path.join(d, name[:-5] + ".body"), location))
    return found
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        length = int(self.headers.get("Content-Length") or 0)
        sent = self.rfile.read(length) if length else b""
        with lock:
            with open(os.path.join(folder, "seen.log"), "ab") as log:
                log.write(self.command.encode() + b"\n" + self.path.encode() + b"\n" + str(len(sent)).encode() + b"\n" + sent + b"\n")
        best = None
        for a in answers():
            if self.path.startswith(a[0]) and (best is None or len(a[0]) > len(best[0])):
                best = a
        location = ""
        if best is None:
            body, status, ctype, announce = b"missing", 404, "text/plain", True
        else:
            with open(best[4], "rb") as f:
                body = f.read()
            status, ctype, announce, location = best[1], best[2], best[3], best[5]
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        if location:
            self.send_header("Location", location)
        if announce:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)
    do_POST = do_HEAD = do_GET
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
os.write(1, b"%d\n" % server.server_address[1])
server.serve_forever()
)PY";
  }

  // Declared before the process, so the folder is there when the server starts and is removed only
  // after the destructor has stopped it.
  testing::TempDir dir_;
  testing::ServerProcess server_;
};

}  // namespace moraven::master_data::test

/*
 * Runs a throwaway HTTPS server for tests as a Python child process, using certificates made by
 * the openssl tool. The constructor writes the script, makes the certificates and starts the
 * child, which reports the port it got through a pipe. After that the test and the server talk
 * only through files in one temporary folder: the test writes content and replies, the server
 * writes posted bodies and hit counts. The destructor ends the child before the folder goes away.
 */
#include "testing/local_https.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace moraven::testing {
namespace {

namespace fs = std::filesystem;

// Takes the certificate, the key and the root folder as its arguments, in that order. Requests run
// in threads of their own, so the lock keeps two of them from reading the same count and losing a
// hit. inside() drops the query and gives None for a path that leaves its subfolder or names the
// subfolder itself. Content-Length is sent with each answer because HTTP/1.1 connections stay open
// and the client must know where a body ends. Binding to port 0 lets the system pick a free port.
constexpr std::string_view script = R"PY(
import http.server, os, ssl, sys, threading
root = sys.argv[3]
lock = threading.Lock()
def inside(sub, path):
    p = os.path.normpath(os.path.join(root, sub, path.split("?", 1)[0].lstrip("/")))
    return p if p.startswith(os.path.join(root, sub) + os.sep) else None
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def answer(self, code, body=b""):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
    def do_GET(self):
        path = self.path.split("?", 1)[0]
        with lock:
            counter = inside("hits", path)
            if counter:
                os.makedirs(os.path.dirname(counter), exist_ok=True)
                n = int(open(counter).read()) if os.path.exists(counter) else 0
                open(counter, "w").write(str(n + 1))
        if path.startswith("/status/"):
            self.answer(int(path[8:]), b"status")
            return
        p = inside("content", path)
        if p and os.path.isfile(p):
            self.answer(200, open(p, "rb").read())
        else:
            self.answer(404, b"missing")
    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = self.path.split("?", 1)[0]
        p = inside("posted", path)
        if p:
            os.makedirs(os.path.dirname(p), exist_ok=True)
            open(p, "wb").write(body)
        r = inside("replies", path)
        code, reply = 200, b""
        if r and os.path.isfile(r):
            reply = open(r, "rb").read()
            if reply.startswith(b"status: "):
                first, _, reply = reply.partition(b"\n")
                code = int(first[8:])
        self.answer(code, reply)
    do_PUT = do_POST
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
# One write, so the test never reads half of the line.
os.write(1, b"%d\n" % server.server_address[1])
server.serve_forever()
)PY";

// A file that does not exist reads as an empty string; posted() and hits() rely on this for paths
// the server has not seen.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces an existing file. The stream is a temporary that closes at the end of the statement, so
// the bytes are written out before a request can ask for them.
void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Joining a path with an absolute one would drop the folder on the left, so "/a/b" must become
// "a/b" before it is appended.
std::string relative(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(path);
}

}  // namespace

// Hands back the raw result of std::system, which make_test_certificates only compares with zero.
int run_command(const std::string& command) { return std::system(command.c_str()); }

bool make_test_certificates(const fs::path& folder, const std::vector<std::string>& host_names) {
  std::string san = "subjectAltName=IP:127.0.0.1";
  for (const auto& name : host_names) san += ",DNS:" + name;
  write_file(folder / "san.cnf", san + "\n");
  // Each command gets a new shell, so each has to change into the folder again.
  const std::string in = "cd '" + folder.string() + "' && ";
  return run_command(in +
                     "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
                     "-out ca.pem -days 1 -subj /CN=MoravenTestCA -addext basicConstraints=critical,CA:TRUE "
                     "-addext keyUsage=critical,keyCertSign >/dev/null 2>&1") == 0 &&
         run_command(in +
                     "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
                     "-out server.csr -subj /CN=127.0.0.1 >/dev/null 2>&1") == 0 &&
         run_command(in +
                     "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
                     "-days 1 -extfile san.cnf >/dev/null 2>&1") == 0;
}

ServerProcess start_python_server(const std::vector<std::string>& arguments) {
  ServerProcess server;
  int out[2];
  if (pipe(out) != 0) return server;
  // If the fork fails, pid stays -1 and the read below meets the end of the pipe at once, which
  // leaves port 0.
  server.pid = fork();
  if (server.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("python3"));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp("python3", argv.data());
    // Reached only when python3 could not be started. _exit skips the exit handlers and stream
    // buffers the child copied from the test process.
    _exit(127);
  }
  // While the parent holds the write end, a child that dies without printing a port would leave
  // the read below waiting forever.
  close(out[1]);
  // The server writes its port in one write; read up to the line's end.
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  server.port = line.empty() ? 0 : std::atoi(line.c_str());
  return server;
}

// The check on pid matters because kill with 0 or -1 signals whole sets of processes. Waiting
// reaps the child, and the reset makes a second call do nothing.
void stop_server(ServerProcess& server) {
  if (server.pid > 0) {
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
  }
  server = ServerProcess{};
}

// When the certificates fail, no server is started and running() stays false, so a test can check
// that before it uses base().
LocalHttps::LocalHttps() {
  const fs::path& d = dir_.path();
  fs::create_directories(d / "content");
  write_file(d / "server.py", script);
  if (!make_test_certificates(d)) return;
  server_ = start_python_server(
      {(d / "server.py").string(), (d / "server.pem").string(), (d / "server.key").string(), d.string()});
}

// The body runs before the members are destroyed, so the server has ended by the time dir_ removes
// its folder.
LocalHttps::~LocalHttps() { stop_server(server_); }

std::string LocalHttps::base() const { return "https://127.0.0.1:" + std::to_string(server_.port); }

void LocalHttps::serve(std::string_view path, std::string_view bytes) const {
  write_file(dir_.path() / "content" / relative(path), bytes);
}

// A reply of "status: 503", a line break and "busy" is answered with code 503 and the body "busy";
// without such a first line the code is 200.
void LocalHttps::reply(std::string_view path, std::string_view bytes) const {
  write_file(dir_.path() / "replies" / relative(path), bytes);
}

std::string LocalHttps::posted(std::string_view path) const {
  return read_file(dir_.path() / "posted" / relative(path));
}

// The server counts a GET before it answers, so paths that end in 404 count too. Queries are
// dropped: a request for "/a?x=1" counts for "/a".
int LocalHttps::hits(std::string_view path) const {
  auto text = read_file(dir_.path() / "hits" / relative(path));
  return text.empty() ? 0 : std::atoi(text.c_str());
}

}  // namespace moraven::testing

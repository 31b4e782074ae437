/*
 * Runs a small HTTP server on the loopback address that lets a browser load the embedded interface
 * and call the application's commands. start binds the port, builds the bridge and then launches
 * the accept thread, which gives each accepted connection a worker thread of its own. A worker
 * parses the headers, checks host, token and origin, reads the body, and then answers with an
 * asset, a command result or a long-lived event stream. Deliveries from the bridge go through
 * broadcast to the registered streams. The lists of sockets and threads are shared under one
 * mutex, and stop uses them to unblock and join everything before the state is destroyed.
 */
#include "devhost/server.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/file_access.hpp"
#include "app/messages.hpp"
#include "devhost/dialog_folder.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/bridge.hpp"
#include "records/json.hpp"
#include "records/json_value.hpp"

namespace moraven::devhost {

namespace shell = platform::shell;
using asio::ip::tcp;

namespace {

// Limits what is buffered while looking for the blank line after the headers. If the buffer fills
// up first, read_request reports 413.
constexpr std::size_t max_header_bytes = 64 * 1024;

// One parsed request. read_request fills everything but the rest of the body, so body may be
// shorter or longer than content_length until read_body has run.
struct Request {
  std::string method;
  std::string target;                          // path and query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // what has arrived of it so far, until read_body
  std::size_t content_length = 0;
};

std::string lower(std::string text) {
  // The detour through unsigned char is needed because std::tolower is undefined for negative char
  // values, which bytes above 127 become where char is signed.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // A carriage return is dropped at the end only; blanks and tabs go at both ends.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return std::string(text);
}

// Answers the decoded value of the first pair whose key matches, or nothing. For "/?token=ab" the
// query is "token=ab", eq is 5 and the value is "ab". A key without an equals sign is passed over,
// while "token=" yields an empty value. Keys are compared as they stand, without decoding.
std::optional<std::string> query_value(std::string_view target, std::string_view key) {
  auto mark = target.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  auto query = target.substr(mark + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    // When no ampersand is left, amp is npos and substr takes the whole rest, so the last pair
    // needs no special case.
    auto pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == key && eq != std::string_view::npos)
      return shell::percent_decode_path(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// Looks a cookie up in the header's semicolon-separated list. With "a=1; moraven_token=ff" the
// first pass takes "a=1", and the second takes the rest, whose leading blank trim removes before
// the names are compared. The value is returned without percent-decoding.
std::optional<std::string> cookie_value(const std::string& cookies, std::string_view key) {
  std::string_view rest = cookies;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    auto pair = trim(rest.substr(0, semi));
    auto eq = pair.find('=');
    if (eq != std::string::npos && std::string_view(pair).substr(0, eq) == key) return pair.substr(eq + 1);
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

// Compares in a time that does not depend on where the first difference lies. The sizes must be
// compared first, since CRYPTO_memcmp reads a.size() bytes from both sides.
bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string status_text(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    default:
      return "Error";
  }
}

// Sends one complete response. It announces that the connection closes, which fits the one request
// per connection that serve handles. Header names and values are inserted as given, so callers
// must not pass line breaks in them. A write error is dropped, because there is nobody left to
// tell.
void write_response(tcp::socket& socket, int status, std::string_view type, std::string_view body,
                    const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  std::string head = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n"
      "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n",
      status, status_text(status), type, body.size());
  for (const auto& [name, value] : headers) head += fmt::format("{}: {}\r\n", name, value);
  head += "\r\n";
  std::error_code error;
  // Both buffers go out in one gathered write, so the body need not be copied behind the head.
  asio::write(socket,
              std::array<asio::const_buffer, 2>{asio::buffer(head), asio::buffer(body.data(), body.size())},
              error);
}

// Reads and parses the request up to the blank line. When it returns nothing, failure holds the
// status to answer with, or 0 when the connection itself failed and no answer is sent.
std::optional<Request> read_request(tcp::socket& socket, int& failure) {
  asio::streambuf buffer(max_header_bytes + 1);
  std::error_code error;
  // header_end counts the bytes up to and including the blank line. The buffer may already hold
  // more than that, namely the start of the body.
  std::size_t header_end = asio::read_until(socket, buffer, "\r\n\r\n", error);
  if (error) {
    // not_found means that the buffer reached its limit without the blank line turning up.
    failure = error == asio::error::not_found ? 413 : 0;
    return std::nullopt;
  }
  std::string data(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
  std::string head = data.substr(0, header_end);
  Request request;
  std::size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  auto space1 = first.find(' ');
  // For "GET /x HTTP/1.1" the blanks are at 3 and 6, so the method is "GET" and the target is the
  // two characters from position 4, "/x".
  auto space2 = first.find(' ', space1 + 1);
  if (space1 == std::string::npos || space2 == std::string::npos) {
    failure = 400;
    return std::nullopt;
  }
  request.method = first.substr(0, space1);
  request.target = first.substr(space1 + 1, space2 - space1 - 1);
  std::size_t at = line_end + 2;
  while (at < head.size()) {
    auto end = head.find("\r\n", at);
    // The blank line shows as a line end right at the current position and ends the loop. Lines
    // without a colon are skipped, and a repeated header name keeps its last value.
    if (end == std::string::npos || end == at) break;
    auto line = std::string_view(head).substr(at, end - at);
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
      request.headers[lower(std::string(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    at = end + 2;
  }
  std::size_t length = 0;
  if (auto found = request.headers.find("content-length"); found != request.headers.end()) {
    try {
      // stoull throws both for text that does not start with a number and for one too large for
      // its type; either way the answer is 400. Without a Content-Length header the length stays
      // 0.
      length = std::stoull(found->second);
    } catch (...) {
      failure = 400;
      return std::nullopt;
    }
  }
  // The announced length is checked before read_body allocates a buffer of that size.
  if (length > shell::max_request_body) {
    failure = 413;
    return std::nullopt;
  }
  // The body is read only once the request has shown the token.
  request.body = data.substr(header_end);
  request.content_length = length;
  return request;
}

// Completes the body to exactly content_length bytes. With a length of 10 and 4 bytes already
// here, it reads the other 6 to offset 4. Bytes beyond the announced length are cut off. False
// means that the connection ended or failed before the body was complete.
bool read_body(tcp::socket& socket, Request& request) {
  std::size_t have = request.body.size();
  if (have >= request.content_length) {
    request.body.resize(request.content_length);
    return true;
  }
  request.body.resize(request.content_length);
  std::error_code error;
  asio::read(socket, asio::buffer(request.body.data() + have, request.content_length - have), error);
  return !error;
}

// Makes 48 hexadecimal digits from 24 random bytes. An empty result means that the generator
// failed, and start must then refuse to run.
std::string random_token() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  std::string token;
  for (unsigned char byte : bytes) token += fmt::format("{:02x}", byte);
  return token;
}

}  // namespace

// The state shared by the accept thread, the workers and the owner. app, token, port, bridge and
// dialogs are set before the accept thread starts and are only read by the threads afterwards, so
// they need no lock.
struct DevHost::Impl {
  app::Application* app = nullptr;
  // Serves only as the context the sockets are made from. The threads use blocking calls, and
  // nothing here runs it. It is declared before the acceptor, which is built from it.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::string token;
  std::uint16_t port = 0;
  std::unique_ptr<shell::CommandBridge> bridge;
  std::shared_ptr<DialogFolder> dialogs;
  std::thread accept_thread;

  // Guards the three lists below and stopped. Hold it briefly: workers need it to finish, so
  // joining them under it would deadlock.
  std::mutex mutex;
  std::list<std::thread> workers;
  // Every connection being served, so that stop can shut it down and wake a worker blocked in a
  // read.
  std::list<std::shared_ptr<tcp::socket>> open_sockets;
  // The connections that broadcast writes to. Each is also in open_sockets while its worker runs.
  std::list<std::shared_ptr<tcp::socket>> event_streams;
  bool stopped = false;

  // The open dialog's answer: the file saved last, granted to the page as a
  // picked file under its canonical path, which is what the file code checks.
  std::string open_answer() {
    const auto chosen = dialogs->open();
    // A dialog without a choice is answered with JSON null, not with an error.
    if (!chosen) return "null";
    if (auto access = app->states().get<app::FileAccess>()) {
      std::error_code error;
      const auto canonical = std::filesystem::canonical(*chosen, error);
      if (!error) access->grant_file(canonical);
      access->set_picked_files({*chosen});
    }
    return records::write_json(chosen->string());
  }

  // Deliveries are written to every event stream at once, in the order they
  // are made, before the call that made them is answered.
  std::mutex stream_mutex;
  void broadcast(const std::string& delivery) {
    // In the server-sent events format the empty line ends the event, so the page handles the
    // message as soon as it arrives.
    std::string message = "data: " + delivery + "\n\n";
    // Where both locks are needed, stream_mutex is taken before mutex, here and in the "/events"
    // branch. Reversing the order in one place could deadlock.
    std::lock_guard lock(stream_mutex);
    std::list<std::shared_ptr<tcp::socket>> streams;
    {
      std::lock_guard guard(mutex);
      // Writes go to a copy of the list so that a slow browser does not hold up mutex. The copied
      // shared pointers keep the sockets alive meanwhile.
      streams = event_streams;
    }
    for (auto& stream : streams) {
      std::error_code error;
      asio::write(*stream, asio::buffer(message), error);
      if (error) {
        std::lock_guard guard(mutex);
        // A stream that cannot be written is dropped, and the others still get the message.
        event_streams.remove(stream);
      }
    }
  }

  // Looks in the header, then the query, then the cookie, and the first one present decides. A
  // request with a wrong header is therefore refused even if its cookie holds the right token.
  bool authorised(const Request& request) const {
    if (auto header = request.headers.find("x-moraven-token"); header != request.headers.end())
      return same_secret(header->second, token);
    if (auto query = query_value(request.target, "token")) return same_secret(*query, token);
    if (auto cookies = request.headers.find("cookie"); cookies != request.headers.end()) {
      if (auto cookie = cookie_value(cookies->second, "moraven_token")) return same_secret(*cookie, token);
    }
    return false;
  }

  bool own_host(const Request& request) const {
    auto host = request.headers.find("host");
    return host != request.headers.end() && host->second == fmt::format("127.0.0.1:{}", port);
  }

  // Handles one connection from reading to answering, on its worker's thread. The order matters:
  // host, token and origin are checked on the headers alone, and the body is read only afterwards.
  // The caller shuts the socket down on return, so the branches simply return.
  void serve(std::shared_ptr<tcp::socket> socket) {
    int failure = 400;
    auto request = read_request(*socket, failure);
    if (!request) {
      // The page reads a defective call's answer like any failed command.
      if (failure == 413) {
        std::string text;
        records::append_value(text, records::Value(app::ipc_incomplete_text()));
        write_response(*socket, failure, "application/json", text);
      } else if (failure != 0) {
        write_response(*socket, failure, "text/plain", status_text(failure));
      }
      return;
    }
    // Pages of other origins, and names other than our own address, get nothing.
    if (!own_host(*request) || !authorised(*request)) {
      write_response(*socket, 403, "text/plain", "Forbidden");
      return;
    }
    // Browsers omit Origin on many plain page loads, so a missing one is accepted. One that is
    // present must be this host's own.
    if (auto origin = request->headers.find("origin");
        origin != request->headers.end() && origin->second != fmt::format("http://127.0.0.1:{}", port)) {
      write_response(*socket, 403, "text/plain", "Forbidden");
      return;
    }
    if (!read_body(*socket, *request)) return;
    std::string_view path = request->target;
    // Cuts off the query, which may carry the token. path is a view into request->target, so the
    // request must outlive it.
    path = path.substr(0, path.find('?'));

    if (path == "/events") {
      if (request->method != "GET") return write_response(*socket, 405, "text/plain", "Method Not Allowed");
      std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: "
          "keep-alive\r\n\r\n"
          ": moraven\n\n";
      std::error_code error;
      {
        // stream_mutex is held across writing the head and joining the list. Otherwise a delivery
        // could reach the socket before the response head, or mix with it.
        std::lock_guard lock(stream_mutex);
        asio::write(*socket, asio::buffer(head), error);
        if (error) return;
        std::lock_guard guard(mutex);
        event_streams.push_back(socket);
      }
      // The stream stays open until the browser leaves or the host stops.
      char ignored[256];
      // What the browser sends is thrown away. The read is there to block until the peer closes or
      // stop shuts the socket down, both of which end the loop.
      while (!socket->read_some(asio::buffer(ignored), error) && !error) {
      }
      std::lock_guard guard(mutex);
      event_streams.remove(socket);
      return;
    }

    if (path.starts_with("/ipc/")) {
      if (request->method != "POST") return write_response(*socket, 405, "text/plain", "Method Not Allowed");
      // The name follows the five characters of "/ipc/" and arrives percent-encoded:
      // "plugin%3Adialog%7Copen" becomes "plugin:dialog|open".
      std::string command = shell::percent_decode_path(path.substr(5));
      if (command == "plugin:dialog|open" && dialogs) return write_response(*socket, 200, "application/json", open_answer());
      // A page in a browser was not opened through a link of ours.
      if (command == "plugin:deep-link|get_current") return write_response(*socket, 200, "application/json", "[]");
      // Comes after the two plugin commands answered above. Without a dialog folder, the open
      // dialog ends up here as well.
      if (command.starts_with("plugin:")) {
        return write_response(*socket, 400, "application/json",
                              fmt::format("\"{} is not available in the developer host\"", command));
      }
      app::RequestBody body = app::JsonBody{request->body};
      auto type = request->headers.find("content-type");
      if (type != request->headers.end() && type->second.starts_with("application/octet-stream"))
        body = app::RawBody{std::vector<std::uint8_t>(request->body.begin(), request->body.end())};
      // The callback refers to these three locals, so this function must not return before the
      // bridge has answered.
      std::mutex done_mutex;
      std::condition_variable done;
      std::optional<shell::CallAnswer> answer;
      bridge->call(std::move(command), std::move(body), [&](shell::CallAnswer result) {
        std::lock_guard lock(done_mutex);
        answer = std::move(result);
        // Notifying under the lock keeps the waiting thread from returning, and so destroying the
        // condition variable, before this call is finished.
        done.notify_one();
      });
      std::unique_lock lock(done_mutex);
      // The predicate also covers an answer that arrived before the wait began.
      done.wait(lock, [&] { return answer.has_value(); });
      return write_response(*socket, answer->status, answer->content_type, answer->body);
    }

    if (request->method != "GET" && request->method != "HEAD")
      return write_response(*socket, 405, "text/plain", "Method Not Allowed");
    auto served = shell::serve_asset(path);
    if (!served) return write_response(*socket, 404, "text/plain", "Not Found");
    auto headers = served->headers;
    // The page's own requests for its files carry the token as a cookie.
    headers.emplace_back("Set-Cookie",
                         fmt::format("moraven_token={}; Path=/; HttpOnly; SameSite=Strict", token));
    write_response(
        *socket, 200, served->mime_type,
        std::string_view(reinterpret_cast<const char*>(served->bytes.data()), served->bytes.size()), headers);
  }

  // Accepts until stop sets the flag. Checking the flag and adding the socket happen under one
  // lock, so a connection is either seen by stop's shutdown pass or never served.
  void accept_loop() {
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(io);
      std::error_code error;
      acceptor.accept(*socket, error);
      std::lock_guard lock(mutex);
      if (stopped) return;
      if (error) continue;
      open_sockets.push_back(socket);
      workers.emplace_back([this, socket] {
        serve(socket);
        std::error_code ignored;
        socket->shutdown(tcp::socket::shutdown_both, ignored);
        // The worker needs the mutex that accept_loop holds while adding it, so it cannot remove
        // its socket before the loop has finished recording the connection.
        std::lock_guard guard(mutex);
        open_sockets.remove(socket);
      });
    }
  }
};

DevHost::DevHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DevHost::~DevHost() { stop(); }

// Sets everything up in dependency order and starts the accept thread last, because its workers
// use the token, the port and the bridge at once. A failed step returns an error before any thread
// exists.
Result<std::unique_ptr<DevHost>> DevHost::start(app::Application& app, DevHostOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->app = &app;
  impl->token = random_token();
  if (impl->token.empty()) return fail("no random token could be made");
  std::error_code error;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port);
  impl->acceptor.open(endpoint.protocol(), error);
  // Each step runs only if the one before succeeded, so error keeps the first failure for the
  // message below.
  if (!error) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) impl->acceptor.bind(endpoint, error);
  if (!error) impl->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return fail(fmt::format("cannot listen on 127.0.0.1:{}: {}", options.port, error.message()));
  // Asks the socket, because with options.port 0 the system chose the number.
  impl->port = impl->acceptor.local_endpoint().port();
  // The callbacks keep a plain pointer to the Impl. Moving the unique_ptr into the DevHost leaves
  // the object where it is, so the pointer stays valid.
  Impl* raw = impl.get();
  impl->bridge =
      std::make_unique<shell::CommandBridge>(app, [raw](std::string delivery) { raw->broadcast(delivery); });
  if (options.dialog_folder) {
    // Shared with the save callback below, which holds its own reference and so does not depend on
    // the host's lifetime.
    impl->dialogs = std::make_shared<DialogFolder>(*options.dialog_folder);
    if (auto access = app.states().get<app::FileAccess>())
      access->set_save_dialog([dialogs = impl->dialogs](const std::string& name) { return dialogs->save(name); });
  }
  impl->accept_thread = std::thread([raw] { raw->accept_loop(); });
  return std::unique_ptr<DevHost>(new DevHost(std::move(impl)));
}

std::uint16_t DevHost::port() const { return impl_->port; }
const std::string& DevHost::token() const { return impl_->token; }
std::string DevHost::start_address() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", impl_->port, impl_->token);
}

// Shuts down in a fixed order: set the flag and wake the workers, wake and join the accept thread,
// then join the workers. The destructor calls it too, and a call after the first returns at the
// flag. A worker waiting for a command's answer is joined only once that answer has come.
void DevHost::stop() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
    for (auto& socket : impl_->open_sockets) {
      std::error_code ignored;
      socket->shutdown(tcp::socket::shutdown_both, ignored);
    }
  }
  std::error_code ignored;
  // Wakes the blocking accept.
  impl_->acceptor.cancel(ignored);
  {
    // A connection to the own port makes accept return, and the loop then sees stopped and ends.
    // Errors are ignored, as the listener may already be awake.
    tcp::socket wake(impl_->io);
    wake.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), impl_->port), ignored);
  }
  if (impl_->accept_thread.joinable()) impl_->accept_thread.join();
  // Closed only after the join, so the accept thread never uses a closed acceptor.
  impl_->acceptor.close(ignored);
  std::list<std::thread> workers;
  {
    std::lock_guard lock(impl_->mutex);
    // The threads are taken out under the lock and joined without it, since each one locks the
    // mutex on its way out. No new ones can appear, because the accept thread has ended.
    workers.swap(impl_->workers);
  }
  for (auto& worker : workers) worker.join();
  // The application keeps no pointer to the bridge once the host is gone.
  impl_->app->set_event_sink({});
  impl_->app->set_channel_factory({});
}

}  // namespace moraven::devhost

/*
 * Turns the callback interface of c-ares into blocking lookups. A lookup starts one query, drives
 * the channel's sockets with `select` until the callback has run or the limit has passed, and
 * copies the parsed reply into plain records. A resolver owns one channel, passes it on when moved
 * and destroys it at the end. A lookup that runs out of time cancels everything pending on its
 * channel, so one resolver must not serve two lookups at once.
 */
#include "mail_discovery/dns.hpp"

#include <ares.h>
#include <arpa/nameser.h>
#include <sys/select.h>

#include <mutex>
#include <utility>

namespace moraven::mail_discovery {

namespace {

// Resolvers may be opened on several threads, and the global set-up of c-ares must not run twice
// at the same time.
void initialise_library() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

// The status starts as a failure, so only a callback that reports success can make a result.
struct Answer {
  bool done = false;
  int status = ARES_ENOTFOUND;
  std::vector<unsigned char> bytes;
};

// The buffer belongs to c-ares and is valid only during the call, hence the copy. The callback
// runs inside `ares_query`, `ares_process` or `ares_cancel` on the calling thread, so no lock is
// needed.
void on_answer(void* arg, int status, int, unsigned char* buffer, int length) {
  auto* answer = static_cast<Answer*>(arg);
  answer->done = true;
  answer->status = status;
  if (status == ARES_SUCCESS && buffer != nullptr && length > 0) answer->bytes.assign(buffer, buffer + length);
}

// Runs one query to its end or to the limit; the raw answer on success.
std::optional<std::vector<unsigned char>> query(ares_channel channel, const std::string& name, int type,
                                                std::chrono::milliseconds limit) {
  Answer answer;
  // The callback may already run in here, for instance on a name that cannot be sent; the loop is
  // then skipped.
  ares_query(channel, name.c_str(), ns_c_in, type, &on_answer, &answer);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!answer.done) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // c-ares holds the address of the local `answer`, so it has to let go of the query before
      // this function returns.
      ares_cancel(channel);  // calls back with ARES_ECANCELLED
      break;
    }
    fd_set readers, writers;
    FD_ZERO(&readers);
    FD_ZERO(&writers);
    const int count = ares_fds(channel, &readers, &writers);
    // 1,500,000 microseconds left become 1 second and 500,000 microseconds.
    timeval most{static_cast<time_t>(left.count() / 1'000'000), static_cast<suseconds_t>(left.count() % 1'000'000)};
    timeval wait{};
    // Gives the shorter of the remaining time and c-ares's own next timeout, so `select` wakes up
    // in time for a retry as well as for the limit.
    timeval* chosen = ares_timeout(channel, &most, &wait);
    select(count, &readers, &writers, nullptr, chosen);
    // Needed even when no socket is ready: this is where c-ares notices an expired try and sends
    // the next one.
    ares_process(channel, &readers, &writers);
  }
  if (!answer.done || answer.status != ARES_SUCCESS) return std::nullopt;
  return std::move(answer.bytes);
}

}  // namespace

std::optional<DnsResolver> DnsResolver::open(const std::optional<std::string>& servers) {
  initialise_library();
  ares_channel channel = nullptr;
  ares_options options{};
  options.timeout = 2000;  // per try, in milliseconds
  options.tries = 2;
  // The mask names the fields that count; what it leaves out keeps coming from the system's
  // configuration.
  if (ares_init_options(&channel, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS) return std::nullopt;
  if (servers && ares_set_servers_ports_csv(channel, servers->c_str()) != ARES_SUCCESS) {
    // No `DnsResolver` owns the channel yet, so it is released by hand.
    ares_destroy(channel);
    return std::nullopt;
  }
  return DnsResolver(channel);
}

// The source is left with null, so that its destructor does not destroy the channel a second time.
DnsResolver::DnsResolver(DnsResolver&& other) noexcept : channel_(std::exchange(other.channel_, nullptr)) {}

DnsResolver::~DnsResolver() {
  if (channel_ != nullptr) ares_destroy(static_cast<ares_channel>(channel_));
}

std::optional<std::vector<SrvRecord>> DnsResolver::srv(const std::string& name, std::chrono::milliseconds limit) {
  const auto bytes = query(static_cast<ares_channel>(channel_), name, ns_t_srv, limit);
  if (!bytes) return std::nullopt;
  ares_srv_reply* reply = nullptr;
  if (ares_parse_srv_reply(bytes->data(), static_cast<int>(bytes->size()), &reply) != ARES_SUCCESS) return std::nullopt;
  std::vector<SrvRecord> records;
  for (auto* r = reply; r != nullptr; r = r->next) records.push_back({r->priority, r->weight, r->port, r->host});
  // The list belongs to c-ares; its host names have been copied into the records by now. The
  // records keep the order of the reply, and choosing by priority is left to the caller.
  ares_free_data(reply);
  return records;
}

std::optional<std::vector<MxRecord>> DnsResolver::mx(const std::string& name, std::chrono::milliseconds limit) {
  const auto bytes = query(static_cast<ares_channel>(channel_), name, ns_t_mx, limit);
  if (!bytes) return std::nullopt;
  ares_mx_reply* reply = nullptr;
  if (ares_parse_mx_reply(bytes->data(), static_cast<int>(bytes->size()), &reply) != ARES_SUCCESS) return std::nullopt;
  std::vector<MxRecord> records;
  for (auto* r = reply; r != nullptr; r = r->next) records.push_back({r->priority, r->host});
  ares_free_data(reply);
  return records;
}

}  // namespace moraven::mail_discovery

#pragma once
// SRV and MX lookups through c-ares, each within its own time limit. The
// resolver reads the system's configuration unless a test names its own
// server (a DNS server of the test on a loopback port).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moraven::mail_discovery {

struct SrvRecord {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  std::string target;
};

struct MxRecord {
  std::uint16_t preference = 0;
  std::string exchange;
};

class DnsResolver {
 public:
  // Built from the system's configuration, or with the given servers
  // ("127.0.0.1:5353"); none when c-ares cannot be set up.
  [[nodiscard]] static std::optional<DnsResolver> open(const std::optional<std::string>& servers);
  DnsResolver(DnsResolver&&) noexcept;
  DnsResolver& operator=(DnsResolver&&) = delete;
  ~DnsResolver();

  // The records of the name, none on a failure or once the limit has passed.
  [[nodiscard]] std::optional<std::vector<SrvRecord>> srv(const std::string& name, std::chrono::milliseconds limit);
  [[nodiscard]] std::optional<std::vector<MxRecord>> mx(const std::string& name, std::chrono::milliseconds limit);

 private:
  explicit DnsResolver(void* channel) : channel_(channel) {}
  void* channel_;
};

}  // namespace moraven::mail_discovery

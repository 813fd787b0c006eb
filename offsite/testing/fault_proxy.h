// A TCP proxy on loopback between a client and the test store that spoils
// what the store says, on purpose: each connection carries one request
// (answered with "Connection: close"), each answer is read whole from the
// store and changed as the fault says, for as many matching requests as
// asked; the rest pass as they are.
#pragma once

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync.h"

namespace offsite::testing {

enum class Fault {
  kNone,
  kRepeatedToken,       // object listings: truncated, the same next token every page
  kEndlessTokens,       // object listings: truncated, a new token every page
  kAlternatingMarkers,  // upload listings: truncated, the markers A, B, A, B, ...
  kHugeBody,            // object listings and reads: a 200 of 64 MiB
  kNotAListing,         // object listings: a 200 with a web page
  kStall,               // every answer: one byte a second, 20 at most, then closed
  kSkewedDate,          // every request refused, with a Date 20 minutes behind
  kFailedPuts,          // whole objects sent: 500
  kDeniedParts,         // parts sent: 403 AccessDenied
};

class FaultProxy {
 public:
  // storeUrl: "http://127.0.0.1:port".
  explicit FaultProxy(const std::string& storeUrl);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  // "http://127.0.0.1:port" of the proxy; empty when it could not listen.
  std::string Url() const;
  // From now on, the next `times` requests the fault applies to are spoilt.
  void SetFault(Fault fault, int times = 1 << 30);
  // From now on, every part sent with one of these numbers is denied (none
  // for an empty set).
  void DenyParts(std::set<int> partNumbers);
  // Requests spoilt so far, and requests seen.
  int Spoilt() const { return spoilt_; }
  int Requests() const { return requests_; }

  static constexpr long long kSkewSeconds = 1200;
  static constexpr std::size_t kHugeBytes = 64u << 20;

 private:
  struct Exchange;
  void Accept();
  void Serve(int client);
  bool Spoils(const Exchange& exchange) REQUIRES(mutex_);
  void Answer(int client, Exchange& exchange, Fault fault);

  int listener_ = -1;
  int port_ = 0;
  std::string storeHost_;
  int storePort_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> spoilt_{0};
  std::atomic<int> requests_{0};
  platform::Mutex mutex_;
  Fault fault_ GUARDED_BY(mutex_) = Fault::kNone;
  int left_ GUARDED_BY(mutex_) = 0;
  int pages_ GUARDED_BY(mutex_) = 0;
  std::set<int> partsDenied_ GUARDED_BY(mutex_);  // empty: every part
  std::vector<std::thread> connections_ GUARDED_BY(mutex_);
  std::thread acceptor_;
};

}  // namespace offsite::testing

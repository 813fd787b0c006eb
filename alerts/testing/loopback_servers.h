// Test support: the real servers the alerts talk to, started on loopback for
// one test: a mail server and a webhook receiver (Python scripts of this
// folder) and a mosquitto broker, with an MQTT subscriber to read it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "platform/testing/test_folder.h"

struct mosquitto;
struct mosquitto_message;

namespace alerts::testing {

// A program run for the test, killed with SIGTERM when the object goes.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts argv and, when it prints "listening PORT", returns the port.
  std::optional<std::uint16_t> StartAndReadPort(const std::vector<std::string>& argv);
  // Starts argv and waits until something accepts on port.
  bool StartAndWaitFor(const std::vector<std::string>& argv, std::uint16_t port);
  void Stop();

 private:
  bool Spawn(const std::vector<std::string>& argv, int* out);
  pid_t pid_ = -1;
};

// What of the servers is not installed ("mosquitto", "python3-aiosmtpd"),
// or empty.
std::string MissingServers();

// A port nothing listens on at the moment.
std::uint16_t FreePort();

// Files the receivers wrote, by name, once the count is reached.
std::map<std::string, std::string> WaitForFiles(const std::string& folder,
                                                const std::string& suffix, std::size_t count,
                                                int timeoutMs = 10000);

struct MailServer {
  // user empty: no login; certificate: a self-signed one made for it, with
  // STARTTLS required.
  bool Start(const std::string& user = "", const std::string& password = "", bool startTls = false);
  std::string Certificate() const { return folder.Sub("cert.pem"); }

  platform::testing::TestFolder folder;
  ServerProcess process;
  std::uint16_t port = 0;
};

struct WebhookReceiver {
  bool Start(const std::string& secret, int failFirst = 0);

  platform::testing::TestFolder folder;
  ServerProcess process;
  std::uint16_t port = 0;
};

struct MqttBroker {
  // With a user, anonymous clients are refused.
  bool Start(const std::string& user = "", const std::string& password = "");

  platform::testing::TestFolder folder;
  ServerProcess process;
  std::uint16_t port = 0;
};

struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retained = false;
};

// Subscribes to topic (wildcards allowed) and keeps what arrives.
class MqttSubscriber {
 public:
  MqttSubscriber() = default;
  ~MqttSubscriber();
  MqttSubscriber(const MqttSubscriber&) = delete;
  MqttSubscriber& operator=(const MqttSubscriber&) = delete;

  bool Start(std::uint16_t port, const std::string& topic, const std::string& user = "",
             const std::string& password = "");
  // Once count messages arrived, or what there is when the time ran out.
  std::vector<MqttMessage> WaitFor(std::size_t count, int timeoutMs = 10000);

 private:
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void OnSubscribe(mosquitto*, void* self, int, int, const int*);

  mosquitto* client_ = nullptr;
  platform::Mutex mutex_;
  platform::ConditionVariable arrived_;
  std::vector<MqttMessage> messages_ GUARDED_BY(mutex_);
  bool subscribed_ GUARDED_BY(mutex_) = false;
};

}  // namespace alerts::testing

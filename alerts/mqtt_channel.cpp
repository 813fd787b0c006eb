/*
 * Turns an alert into a list of MQTT publications and sends them over a connection made for that
 * one message. MqttPublications decides topics, payloads and retain flags without touching the
 * network. Deliver connects, waits for the broker's verdict, publishes the list and waits until
 * each message is acknowledged. The callbacks write into a Session on Deliver's stack, and since
 * they run inside mosquitto_loop on the same thread, it needs no lock.
 */
#include "alerts/mqtt_channel.h"

#include <mosquitto.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace alerts {

namespace {

constexpr const char* kHostLevel = "_host";

void InitMosquittoOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// What the callbacks report; they run inside mosquitto_loop on this thread.
struct Session {
  bool connected = false;
  // -1 means that the broker has not answered yet; its own codes start at 0.
  int connack = -1;
  std::set<int> unacknowledged;
};

void OnConnect(mosquitto*, void* data, int rc) {
  auto* session = static_cast<Session*>(data);
  session->connack = rc;
  session->connected = rc == 0;
}

// At QoS 1 this runs when the broker's acknowledgement has arrived, so an empty set means that it
// holds everything published.
void OnPublish(mosquitto*, void* data, int mid) {
  static_cast<Session*>(data)->unacknowledged.erase(mid);
}

std::string Level(const std::string& recorder) {
  return recorder.empty() ? std::string(kHostLevel) : TopicLevel(recorder);
}

// The texts are escaped, but the kind's name goes in as it is, so KindName must return nothing
// that JSON would need escaped.
std::string EventJson(const AlertEvent& e, std::int64_t time) {
  return "{\"kind\":\"" + std::string(KindName(e.kind)) + "\",\"recorder\":\"" +
         JsonEscape(e.recorder) + "\",\"problem\":" + (e.problem ? "true" : "false") +
         ",\"text\":\"" + JsonEscape(e.text) + "\",\"time\":" + std::to_string(time) + "}";
}

// rc lands in status and so shows in Describe. later stays false, which leaves kUnreachable as the
// one outcome here that is worth another try.
DeliveryResult Failed(DeliveryOutcome outcome, const std::string& step, int rc,
                      const std::string& message) {
  return {outcome, step, rc, message, false};
}

}  // namespace

// "a/b+c" becomes "a_b_c", so a name can neither open a further level nor act as a wildcard. An
// empty name becomes "_", so the level is not empty.
std::string TopicLevel(const std::string& name) {
  std::string level;
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    level += (c == '/' || c == '+' || c == '#' || u < 0x20 || u == 0x7f) ? '_' : c;
  }
  return level.empty() ? std::string("_") : level;
}

std::vector<MqttPublication> MqttPublications(const std::string& prefix,
                                              const AlertMessage& message) {
  std::vector<MqttPublication> out;
  if (message.type == AlertMessage::Type::kTest) {
    out.push_back({prefix + "/test", message.Json(), false});
    return out;
  }
  if (message.type == AlertMessage::Type::kSummary) {
    out.push_back({prefix + "/summary", message.Json(), false});
    return out;
  }
  // Collects each recorder once, however many events it has, so that it gets a single state
  // message after all the events.
  std::set<std::string> recorders;
  for (const AlertEvent& e : message.events) {
    out.push_back({prefix + "/events", EventJson(e, message.time), false});
    // A notice goes to the events topic only: it leaves no retained topic and does not touch the
    // recorder's state.
    if (IsNotice(e.kind)) continue;
    out.push_back({prefix + "/" + Level(e.recorder) + "/" + KindName(e.kind),
                   "{\"problem\":" + std::string(e.problem ? "true" : "false") + ",\"text\":\"" +
                       JsonEscape(e.text) + "\",\"time\":" + std::to_string(message.time) + "}",
                   true});
    recorders.insert(e.recorder);
  }
  for (const std::string& recorder : recorders) {
    // The state comes from message.open, not from the events: a recorder whose one problem has
    // just ended still reads "problem" while another is open.
    std::string open;
    for (const OpenCondition& c : message.open) {
      if (c.recorder == recorder)
        open += std::string(open.empty() ? "" : ",") + "\"" + KindName(c.kind) + "\"";
    }
    out.push_back({prefix + "/" + Level(recorder) + "/state",
                   "{\"state\":\"" + std::string(open.empty() ? "ok" : "problem") +
                       "\",\"open\":[" + open + "]}",
                   true});
  }
  return out;
}

MqttChannel::MqttChannel(MqttConfig config, std::string prefix, MqttTiming timing)
    : config_(std::move(config)), prefix_(std::move(prefix)), timing_(timing) {
  InitMosquittoOnce();
}

DeliveryResult MqttChannel::Deliver(const AlertMessage& message) {
  if (const std::string problem = MqttProblem(config_); !problem.empty())
    return DeliveryResult::NotConfigured(problem);
  std::string host;
  int port = 0;
  SplitServer(config_.server, config_.tls ? 8883 : 1883, &host, &port);

  static std::atomic<unsigned> count{0};
  // A broker drops the older of two clients with the same id. The process id and the counter keep
  // simultaneous deliveries apart.
  const std::string id = "recolta-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  Session session;
  // The client holds a pointer to session, which is declared first so that it is destroyed last.
  std::unique_ptr<mosquitto, void (*)(mosquitto*)> client(mosquitto_new(id.c_str(), true, &session),
                                                          mosquitto_destroy);
  if (!client) return Failed(DeliveryOutcome::kUnreachable, "connect", 0, "no MQTT client");
  mosquitto* m = client.get();
  mosquitto_connect_callback_set(m, OnConnect);
  mosquitto_publish_callback_set(m, OnPublish);
  if (!config_.user.empty())
    mosquitto_username_pw_set(m, config_.user.c_str(), config_.password.c_str());
  if (config_.tls) {
    // Has to happen before the connection is made. Without a CA file of its own the channel uses
    // the system's certificate folder.
    const int rc = mosquitto_tls_set(m, config_.caFile.empty() ? nullptr : config_.caFile.c_str(),
                                     config_.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr,
                                     nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS)
      return Failed(DeliveryOutcome::kSecure, "tls", rc, mosquitto_strerror(rc));
  }
  int rc = mosquitto_connect(m, host.c_str(), port, 30);
  if (rc != MOSQ_ERR_SUCCESS)
    return Failed(config_.tls && rc == MOSQ_ERR_TLS ? DeliveryOutcome::kSecure
                                                    : DeliveryOutcome::kUnreachable,
                  "connect", rc,
                  rc == MOSQ_ERR_ERRNO ? "the broker does not answer" : mosquitto_strerror(rc));
  // Starts after mosquitto_connect has returned, and is shared by the wait for the login and the
  // wait for the acknowledgements.
  const auto deadline = std::chrono::steady_clock::now() + timing_.wait;
  auto loopUntil = [&](auto done) {
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      const int r = mosquitto_loop(m, 100, 1);
      // A broker that refuses a login may answer and hang up in one pass. Asking done() again
      // keeps that answer instead of reporting a lost connection.
      if (r != MOSQ_ERR_SUCCESS && !done()) return false;
    }
    return true;
  };
  if (!loopUntil([&] { return session.connack >= 0; }))
    return Failed(DeliveryOutcome::kUnreachable, "connect", 0, "no answer from the broker");
  if (!session.connected) {
    // 4: bad user name or password; 5: not authorised.
    const bool refused = session.connack == 4 || session.connack == 5;
    return Failed(refused ? DeliveryOutcome::kLoginRefused : DeliveryOutcome::kRejected, "login",
                  session.connack, mosquitto_connack_string(session.connack));
  }
  for (const MqttPublication& p : MqttPublications(prefix_, message)) {
    int mid = 0;
    rc = mosquitto_publish(m, &mid, p.topic.c_str(), static_cast<int>(p.payload.size()),
                           p.payload.data(), 1, p.retain);
    if (rc != MOSQ_ERR_SUCCESS)
      return Failed(DeliveryOutcome::kRejected, "publish", rc, mosquitto_strerror(rc));
    // Adding the id after the publish loses nothing, since OnPublish can remove it only in a later
    // mosquitto_loop.
    session.unacknowledged.insert(mid);
  }
  const bool acknowledged = loopUntil([&] { return session.unacknowledged.empty(); });
  mosquitto_disconnect(m);
  // One more pass lets a disconnect that is still queued go out before the client is destroyed.
  mosquitto_loop(m, 100, 1);
  if (!acknowledged)
    return Failed(DeliveryOutcome::kUnreachable, "publish", 0,
                  "the broker did not acknowledge every message");
  return DeliveryResult::Delivered();
}

}  // namespace alerts

/*
 * Runs one simulated recorder: a listening socket, a thread that accepts connections and a session
 * for each of them. State holds all of it and is also the SessionHost through which sessions read
 * settings and report logins, bytes and playbacks; the Recorder methods work on it under its
 * locks. One lock covers starting and stopping, one the list of sessions, and one the settings and
 * playback counts. Setters change the live configuration, which the host getters copy out afresh
 * at each call.
 */
#include "simulators/recorder_sim/recorder.h"

#include <sodium.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>

#include "devices/protocol/auth.h"
#include "devices/protocol/socket.h"
#include "platform/sync.h"
#include "simulators/recorder_sim/session.h"

namespace recorder_sim {

namespace {

// Each session is a thread: connections beyond this are closed at once.
constexpr std::size_t kMaxSessions = 32;

}  // namespace

protocol::Verifier CheapVerifier(const std::string& user, const std::string& password) {
  // The salt from the name and password: a recorder made again in code with
  // them is the same recorder, with the same key.
  if (!protocol::InitCrypto()) std::abort();
  protocol::Salt salt;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, salt.size());
  for (const std::string* part : {&user, &password}) {
    // The length goes in before the bytes, so that "ab" with "c" and "a" with "bc" give different
    // salts.
    const std::uint64_t size = part->size();
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&size), sizeof size);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part->data()),
                              part->size());
  }
  crypto_generichash_final(&state, salt.data(), salt.size());
  // Argon2id's minimum cost cannot fail but for want of memory.
  auto v = protocol::MakeVerifier(user, password, protocol::TestCost(), salt);
  if (!v) std::abort();
  return *v;
}

// A configured secret wins. Otherwise it is derived from the verifier and the name, so the same
// configuration gives the same key after a restart, while two recorders that share a verifier but
// not a name get different keys. Changing either one therefore changes the key that clients have
// pinned.
protocol::RecorderSecret RecorderSecretOf(const RecorderConfig& config) {
  if (config.secret) return *config.secret;
  static constexpr std::string_view kLabel = "recorder-sim secret";
  crypto_generichash_state state;
  crypto_generichash_init(&state, config.verifier.w0.data(), config.verifier.w0.size(),
                          sizeof(protocol::RecorderSecret));
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kLabel.data()),
                            kLabel.size());
  crypto_generichash_update(&state, config.verifier.L.data(), config.verifier.L.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(config.name.data()),
                            config.name.size());
  protocol::RecorderSecret secret;
  crypto_generichash_final(&state, secret.data(), secret.size());
  return secret;
}

struct Recorder::State : SessionHost {
  // The identity is computed in the initialiser, while c is still whole; the body then moves c
  // away.
  explicit State(RecorderConfig c) : identity(RecorderSecretOf(c)) { config = std::move(c); }

  mutable platform::Mutex mutex;
  RecorderConfig config GUARDED_BY(mutex);
  bool online GUARDED_BY(mutex) = false;
  std::uint16_t boundPort GUARDED_BY(mutex) = 0;

  // The listener and the sessions change only under lifeMutex, which
  // serialises Start, Stop and SetOnline.
  platform::Mutex lifeMutex;
  protocol::Socket listener;
  std::thread acceptThread GUARDED_BY(lifeMutex);
  platform::Mutex sessionsMutex;
  std::vector<std::unique_ptr<Session>> sessions GUARDED_BY(sessionsMutex);

  // Atomic, so that sessions can count and callers can read without taking mutex.
  std::atomic<int> logins{0};
  std::atomic<std::uint64_t> dataBytes{0};
  int playbacks GUARDED_BY(mutex) = 0;
  int peakPlaybacks GUARDED_BY(mutex) = 0;
  int refusedPlaybacks GUARDED_BY(mutex) = 0;
  int startedPlaybacks GUARDED_BY(mutex) = 0;
  // Made once: name, verifier and secret do not change at run time.
  const protocol::RecorderIdentity identity;

  const protocol::RecorderIdentity& Identity() const override { return identity; }

  // Copies everything, channels and their files included; the narrower getters below spare callers
  // that copy.
  RecorderConfig ConfigSnapshot() const override {
    platform::LockGuard lock(mutex);
    return config;
  }
  Faults CurrentFaults() const override {
    platform::LockGuard lock(mutex);
    return config.faults;
  }
  std::uint64_t CurrentRate() const override {
    platform::LockGuard lock(mutex);
    return config.rateBytesPerSecond;
  }
  int CurrentRight() const override {
    platform::LockGuard lock(mutex);
    return config.right;
  }
  void CountLogin() override { ++logins; }
  void CountDataBytes(std::uint64_t n) override { dataBytes += n; }
  // The test and the count share one lock, so two sessions cannot both take the last place. With a
  // limit of 2, a third playback at the same time is refused; a limit of 0 or less means none.
  // Each true must be paired with one EndPlayback, or the place stays taken.
  bool BeginPlayback() override {
    platform::LockGuard lock(mutex);
    if (config.maxPlaybacks > 0 && playbacks >= config.maxPlaybacks) {
      ++refusedPlaybacks;
      return false;
    }
    // Incremented inside the comparison, so the peak includes the playback that begins here.
    peakPlaybacks = std::max(peakPlaybacks, ++playbacks);
    ++startedPlaybacks;
    return true;
  }
  void EndPlayback() override {
    platform::LockGuard lock(mutex);
    --playbacks;
  }

  void AcceptLoop() {
    for (;;) {
      const int fd = ::accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // An interrupted call, or a client that left before it was accepted, must not end the
        // loop.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the listener was shut down
      }
      protocol::Socket socket(fd);
      platform::LockGuard lock(sessionsMutex);
      // Comes before the count, so that finished sessions do not use up places. They stay in the
      // list until the next connection or CloseAll.
      ReapFinished();
      if (sessions.size() >= kMaxSessions) continue;
      auto session = std::make_unique<Session>(this, std::move(socket));
      session->Start();
      sessions.push_back(std::move(session));
    }
  }

  void ReapFinished() REQUIRES(sessionsMutex) {
    // erase returns the next element, so only the other branch advances.
    for (auto it = sessions.begin(); it != sessions.end();) {
      if ((*it)->Finished()) {
        (*it)->Join();
        it = sessions.erase(it);
      } else {
        ++it;
      }
    }
  }

  bool Listen() REQUIRES(lifeMutex) {
    std::string address;
    std::uint16_t port;
    {
      platform::LockGuard lock(mutex);
      address = config.address;
      // Once a port has been bound it is asked for again, so a recorder that goes offline and
      // returns keeps its port even when config.port is 0 and the system chose one.
      port = boundPort != 0 ? boundPort : config.port;
    }
    listener = protocol::ListenTcp(address, port);
    if (!listener.Valid()) return false;
    {
      platform::LockGuard lock(mutex);
      boundPort = protocol::LocalPort(listener);
      online = true;
    }
    // Started last, because AcceptLoop reads listener without a lock: it must be set before the
    // thread starts and closed only after the thread is joined.
    acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
  }

  void CloseAll() REQUIRES(lifeMutex) {
    {
      platform::LockGuard lock(mutex);
      online = false;
    }
    if (listener.Valid()) {
      // The shutdown makes the blocked accept4 fail, which ends the thread. Closing before the
      // join could let the loop use a descriptor number that already belongs to something else.
      listener.Shutdown();
      if (acceptThread.joinable()) acceptThread.join();
      listener.Close();
    }
    // The accept thread is gone, so no session can be added any more. The list is swapped out so
    // that sessionsMutex is not held during the joins.
    std::vector<std::unique_ptr<Session>> closing;
    {
      platform::LockGuard lock(sessionsMutex);
      closing.swap(sessions);
    }
    // All are told to stop before any is joined, so they wind down together and not one after
    // another.
    for (auto& s : closing) s->Shutdown();
    for (auto& s : closing) s->Join();
  }
};

Recorder::Recorder(RecorderConfig config) : state_(std::make_shared<State>(std::move(config))) {}

protocol::RecorderKey Recorder::Key() const {
  return state_->identity.Key();
}

// The accept loop and the sessions use State through plain pointers, so they must have ended
// before it is freed.
Recorder::~Recorder() {
  Stop();
}

bool Recorder::Start() {
  if (!protocol::InitCrypto()) return false;
  platform::LockGuard life(state_->lifeMutex);
  // Already listening counts as success; a second Listen would replace the listener under the
  // running accept thread.
  if (state_->listener.Valid()) return true;
  return state_->Listen();
}

void Recorder::Stop() {
  platform::LockGuard life(state_->lifeMutex);
  state_->CloseAll();
}

// The configured port until the first successful Listen, then the one really bound, also while
// offline.
std::uint16_t Recorder::Port() const {
  platform::LockGuard lock(state_->mutex);
  return state_->boundPort != 0 ? state_->boundPort : state_->config.port;
}

// Going offline ends the running sessions too, exactly as Stop does. The configuration and counts
// are kept, and a later true can fail if the port cannot be opened again.
bool Recorder::SetOnline(bool online) {
  platform::LockGuard life(state_->lifeMutex);
  if (!online) {
    state_->CloseAll();
    return true;
  }
  if (state_->listener.Valid()) return true;
  return state_->Listen();
}

bool Recorder::Online() const {
  platform::LockGuard lock(state_->mutex);
  return state_->online;
}

void Recorder::SetFaults(const Faults& faults) {
  platform::LockGuard lock(state_->mutex);
  state_->config.faults = faults;
}

Faults Recorder::GetFaults() const {
  return state_->CurrentFaults();
}

void Recorder::SetRight(int right) {
  platform::LockGuard lock(state_->mutex);
  state_->config.right = right;
}

void Recorder::SetRate(std::uint64_t bytesPerSecond) {
  platform::LockGuard lock(state_->mutex);
  state_->config.rateBytesPerSecond = bytesPerSecond;
}

// Lowering the limit stops no running playback; new ones are refused until the count falls below
// it.
void Recorder::SetMaxPlaybacks(int playbacks) {
  platform::LockGuard lock(state_->mutex);
  state_->config.maxPlaybacks = playbacks;
}

void Recorder::SetChannelName(int channel, const std::string& name) {
  platform::LockGuard lock(state_->mutex);
  // A channel outside 0..63 is ignored without notice.
  if (channel < 0 || channel >= 64) return;
  auto& channels = state_->config.channels;
  // Fills the gap with default channels: naming channel 5 of a recorder that has two makes six, of
  // which 2..4 are default ones.
  if (channels.size() <= static_cast<std::size_t>(channel)) channels.resize(channel + 1);
  channels[channel].name = name;
}

void Recorder::AddRecordFile(int channel, const RecordFile& file) {
  platform::LockGuard lock(state_->mutex);
  if (channel < 0 || channel >= 64) return;
  auto& channels = state_->config.channels;
  if (channels.size() <= static_cast<std::size_t>(channel)) channels.resize(channel + 1);
  // Files stay in the order they were added; nothing sorts them by time.
  channels[channel].files.push_back(file);
}

RecorderConfig Recorder::Config() const {
  return state_->ConfigSnapshot();
}

int Recorder::ActiveConnections() const {
  platform::LockGuard lock(state_->sessionsMutex);
  int n = 0;
  // Finished sessions can still be in the list, so its size alone would count too many.
  for (const auto& s : state_->sessions) n += s->Finished() ? 0 : 1;
  return n;
}

// Like the other totals, this runs over the life of the object: Stop and SetOnline do not reset
// it.
int Recorder::SuccessfulLogins() const {
  return state_->logins;
}

std::uint64_t Recorder::DataBytesSent() const {
  return state_->dataBytes;
}

int Recorder::ActivePlaybacks() const {
  platform::LockGuard lock(state_->mutex);
  return state_->playbacks;
}

int Recorder::PeakPlaybacks() const {
  platform::LockGuard lock(state_->mutex);
  return state_->peakPlaybacks;
}

int Recorder::RefusedPlaybacks() const {
  platform::LockGuard lock(state_->mutex);
  return state_->refusedPlaybacks;
}

int Recorder::StartedPlaybacks() const {
  platform::LockGuard lock(state_->mutex);
  return state_->startedPlaybacks;
}

}  // namespace recorder_sim

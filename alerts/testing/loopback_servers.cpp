/*
 * Runs real SMTP, webhook and MQTT servers as child processes on the loopback interface and lets a
 * test wait for what they receive. Each server's Start builds a command line for ServerProcess,
 * which forks it and then learns that it is ready in one of two ways: the child prints its port,
 * or the port was picked beforehand and is probed until it accepts. WaitForFiles polls a folder
 * for results, while MqttSubscriber collects messages on mosquitto's thread and hands them to the
 * test under mutex_.
 */
#include "alerts/testing/loopback_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace alerts::testing {

namespace {

const std::string kPython = "/usr/bin/python3";

std::string Script(const char* name) {
  return std::string(RECOLTA_SOURCE_DIR) + "/alerts/testing/" + name;
}

// Only the TCP handshake counts; the connection is closed at once without a byte sent.
bool Accepts(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

// Starts argv[0] with its standard output on a pipe. On success the caller owns the read end in
// *out and must close it. execv does not search PATH, so argv[0] has to be a path.
bool ServerProcess::Spawn(const std::vector<std::string>& argv, int* out) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    // A test that dies takes its servers with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Both pipe ends close on exec, but the copy made by dup2 does not, so the new program keeps
    // only its standard output.
    dup2(pipeFds[1], STDOUT_FILENO);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv failed. _exit skips the exit handlers and buffered output that the
    // child inherited from the test.
    _exit(127);
  }
  // While the parent held a write end, reading would never report the end of the output, even
  // after the child had died.
  close(pipeFds[1]);
  if (pid_ < 0) {
    close(pipeFds[0]);
    return false;
  }
  *out = pipeFds[0];
  return true;
}

// For servers that choose their own port and print "listening <port>". Without a result the child
// may still be running, and pid_ stays set for Stop.
std::optional<std::uint16_t> ServerProcess::StartAndReadPort(const std::vector<std::string>& argv) {
  int out = -1;
  if (!Spawn(argv, &out)) return std::nullopt;
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::optional<std::uint16_t> port;
  while (!port && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out, POLLIN, 0};
    // A timeout or an interrupted poll only leads back to the check of the deadline.
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t n = read(out, chunk, sizeof chunk);
    // The child has closed its output, most likely by exiting, so no port will come.
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    unsigned value = 0;
    // The newline shows that the number is complete: after "listening 54" the loop reads on, and
    // "321\n" then makes it 54321.
    if (text.find('\n') != std::string::npos &&
        std::sscanf(text.c_str(), "listening %u", &value) == 1)
      port = static_cast<std::uint16_t>(value);
  }
  close(out);
  return port;
}

// For servers that do not report a port: the caller names it, and the output is given up at once.
bool ServerProcess::StartAndWaitFor(const std::vector<std::string>& argv, std::uint16_t port) {
  int out = -1;
  if (!Spawn(argv, &out)) return false;
  close(out);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void ServerProcess::Stop() {
  // Also guards kill, for which 0 and -1 mean a whole group of processes instead of one child.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Waits until the child is gone and reaps it, so no zombie is left and its port and files are no
  // longer in use.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// Each missing package is added with a leading space; an empty result means that the tests can
// run.
std::string MissingServers() {
  std::string missing;
  if (access("/usr/sbin/mosquitto", X_OK) != 0) missing += " mosquitto";
  if (std::system((kPython + " -c 'import aiosmtpd' >/dev/null 2>&1").c_str()) != 0)
    missing += " python3-aiosmtpd";
  return missing;
}

// Port 0 in the address lets the kernel choose, and getsockname tells what it chose. The socket is
// closed before returning so that the server can bind the port; 0 reports failure.
std::uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

// Returns early once count files match, otherwise whatever is there at the timeout, so the caller
// must check the size. Every pass starts afresh and reads all matching files again.
std::map<std::string, std::string> WaitForFiles(const std::string& folder,
                                                const std::string& suffix, std::size_t count,
                                                int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::map<std::string, std::string> files;
  for (;;) {
    files.clear();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // Without the length check the subtraction would wrap for names shorter than the suffix.
      if (name.size() < suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    if (files.size() >= count || std::chrono::steady_clock::now() > deadline) return files;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool MailServer::Start(const std::string& user, const std::string& password, bool startTls) {
  std::vector<std::string> argv = {kPython, Script("smtp_receiver.py"), folder.Path()};
  if (!user.empty()) argv.insert(argv.end(), {"--user", user, "--password", password});
  if (startTls) {
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
        "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
        folder.Sub("key.pem") + " -out " + Certificate() + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    argv.insert(argv.end(), {"--starttls", Certificate(), folder.Sub("key.pem")});
  }
  const auto p = process.StartAndReadPort(argv);
  // port is 0 whenever the server did not come up.
  port = p.value_or(0);
  return p.has_value();
}

bool WebhookReceiver::Start(const std::string& secret, int failFirst) {
  const auto p = process.StartAndReadPort({kPython, Script("webhook_receiver.py"), folder.Path(),
                                           secret, "--fail-first", std::to_string(failFirst)});
  port = p.value_or(0);
  return p.has_value();
}

bool MqttBroker::Start(const std::string& user, const std::string& password) {
  // The port has to be known before the broker starts, because it goes into the configuration
  // file.
  port = FreePort();
  std::string config = "listener " + std::to_string(port) + " 127.0.0.1\nlog_dest none\n";
  if (user.empty()) {
    config += "allow_anonymous true\n";
  } else {
    const std::string passwords = folder.Sub("passwords");
    const std::string command =
        "mosquitto_passwd -b -c " + passwords + " " + user + " " + password + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    // As root the broker would read the file as its own user, which the
    // test's folder keeps out.
    const passwd* self = getpwuid(getuid());
    if (self) config += std::string("user ") + self->pw_name + "\n";
    config += "allow_anonymous false\npassword_file " + passwords + "\n";
  }
  folder.Write("mosquitto.conf", config);
  return process.StartAndWaitFor({"/usr/sbin/mosquitto", "-c", folder.Sub("mosquitto.conf")}, port);
}

// The order matters: loop_stop joins the network thread, after which no callback can reach this
// object, and only then may the client be destroyed.
MqttSubscriber::~MqttSubscriber() {
  if (!client_) return;
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, true);
  mosquitto_destroy(client_);
}

// Runs on mosquitto's thread. The library frees the message after the callback, so topic and
// payload are copied. The lock is released before the notification, so a woken waiter does not run
// into it.
void MqttSubscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* s = static_cast<MqttSubscriber*>(self);
  {
    platform::LockGuard lock(s->mutex_);
    s->messages_.push_back({message->topic,
                            std::string(static_cast<const char*>(message->payload),
                                        static_cast<std::size_t>(message->payloadlen)),
                            message->retain});
  }
  s->arrived_.NotifyAll();
}

void MqttSubscriber::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
  auto* s = static_cast<MqttSubscriber*>(self);
  {
    platform::LockGuard lock(s->mutex_);
    s->subscribed_ = true;
  }
  s->arrived_.NotifyAll();
}

bool MqttSubscriber::Start(std::uint16_t port, const std::string& topic, const std::string& user,
                           const std::string& password) {
  mosquitto_lib_init();
  client_ = mosquitto_new(nullptr, true, this);
  if (!client_) return false;
  mosquitto_message_callback_set(client_, OnMessage);
  mosquitto_subscribe_callback_set(client_, OnSubscribe);
  if (!user.empty()) mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
  if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return false;
  if (mosquitto_subscribe(client_, nullptr, topic.c_str(), 1) != MOSQ_ERR_SUCCESS) return false;
  if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) return false;
  // Waits for the broker to confirm the subscription, so that whatever is published after Start
  // returned true reaches this subscriber.
  platform::UniqueLock lock(mutex_);
  return arrived_.WaitFor(lock, std::chrono::seconds(10),
                          [this]() REQUIRES(mutex_) { return subscribed_; });
}

// Gives a copy of everything received so far: more than count if more has come, fewer after a
// timeout. Nothing is removed, so count is the total since Start, not the number of new messages.
std::vector<MqttMessage> MqttSubscriber::WaitFor(std::size_t count, int timeoutMs) {
  platform::UniqueLock lock(mutex_);
  arrived_.WaitFor(lock, std::chrono::milliseconds(timeoutMs),
                   [&]() REQUIRES(mutex_) { return messages_.size() >= count; });
  return messages_;
}

}  // namespace alerts::testing

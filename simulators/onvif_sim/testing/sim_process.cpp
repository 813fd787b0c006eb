/*
 * Runs the simulator as a child process for tests and speaks to it over its control socket and
 * HTTP. Start writes the configuration, launches the program and learns the ports from its
 * standard output; Stop ends and reaps the process, then gives up the folder. Control and PostSoap
 * use no state of a SimProcess, so the caller passes the socket path or the port.
 */
#include "simulators/onvif_sim/testing/sim_process.h"

#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "devices/protocol/socket.h"
#include "platform/utc_text.h"
#include "simulators/onvif_sim/utc_time.h"
#include "simulators/onvif_sim/ws_security.h"

namespace onvif_sim::testing {

// Harmless after an explicit Stop, which leaves no process to signal.
SimProcess::~SimProcess() {
  Stop();
}

bool SimProcess::Start(const std::string& configText) {
  folder_.emplace();
  if (folder_->Path().empty()) {
    folder_.reset();
    return false;
  }
  std::string text = configText;
  for (std::size_t at; (at = text.find("@FOLDER@")) != std::string::npos;) {
    text.replace(at, 8, folder_->Path());
  }
  const std::string configPath = folder_->Sub("sim.ini");
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the child starts.
  std::ofstream(configPath) << text;
  std::size_t sections = 0;
  // Each section header at the start of a line stands for one listening line to wait for. The
  // search needs a preceding newline, so a header at the very start is counted separately:
  // "[a]\nx=1\n[b]" gives 1 + 1 = 2.
  for (std::size_t at = 0; (at = text.find("\n[", at)) != std::string::npos; ++at) ++sections;
  if (!text.empty() && text[0] == '[') ++sections;

  int out[2];
  if (pipe(out) != 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    // A test that dies takes its simulator with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const std::string program = std::string(RECOLTA_PROGRAM_FOLDER) + "/onvif-sim";
    execl(program.c_str(), program.c_str(), "--config", configPath.c_str(), nullptr);
    // Reached only when execl fails. The parent then sees the end of the pipe and Start returns
    // false without waiting out the deadline.
    _exit(127);
  }
  close(out[1]);
  std::string lines;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ports_.size() < sections && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    // Short waits let the loop look at the deadline even when the program prints nothing.
    if (poll(&p, 1, 200) <= 0) continue;
    char chunk[512];
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    // A read may end in the middle of a line; the remainder stays here until its newline arrives.
    lines.append(chunk, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = lines.find('\n')) != std::string::npos) {
      const std::string line = lines.substr(0, end);
      lines.erase(0, end + 1);
      unsigned port = 0, rtsp = 0;
      const auto on = line.rfind(" listening on ");
      if (on != std::string::npos &&
          std::sscanf(line.c_str() + line.rfind(':'), ":%u rtsp %u", &port, &rtsp) == 2) {
        ports_.push_back(static_cast<std::uint16_t>(port));
        rtspPorts_.push_back(static_cast<std::uint16_t>(rtsp));
      }
    }
  }
  close(out[0]);
  // On a timeout the child may still be running; it stays owned by this object until Stop or the
  // destructor.
  return ports_.size() == sections && sections > 0;
}

int SimProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  // Blocks until the process has ended, with no time limit, so the folder is not given up while
  // the program may still use it.
  waitpid(pid_, &status, 0);
  pid_ = -1;
  folder_.reset();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SimProcess::Control(const std::string& path, const std::string& command) {
  protocol::Socket s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, which the copy below includes.
  if (path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (connect(s.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  const std::string line = command + "\n";
  if (!protocol::SendAll(s.Fd(), line.data(), line.size())) return {};
  // Read byte by byte up to the newline. If the connection ends earlier, what has arrived so far
  // is returned.
  std::string reply;
  char c;
  while (protocol::ReceiveSome(s.Fd(), &c, 1) == 1 && c != '\n') reply += c;
  return reply;
}

SoapResponse PostSoap(std::uint16_t port, const std::string& path, const std::string& bodyXml,
                      const std::string& user, const std::string& password,
                      std::int64_t createdShift) {
  std::string header;
  if (!user.empty()) {
    unsigned char nonce[16];
    RAND_bytes(nonce, sizeof nonce);
    // The digest is computed over the raw nonce, while the header carries it in Base64. The
    // created text must likewise be the same string in both places, or the digest would not match.
    const std::string raw(reinterpret_cast<const char*>(nonce), sizeof nonce);
    // A shift of -600 makes the token look ten minutes old.
    const std::string created = platform::UtcDateTimeText(Now() + createdShift);
    header =
        "<s:Header><wsse:Security "
        "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
        "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-utility-1.0.xsd\"><wsse:UsernameToken><wsse:Username>" +
        user +
        "</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
        PasswordDigest(raw, created, password) + "</wsse:Password><wsse:Nonce>" +
        EncodeBase64(raw) + "</wsse:Nonce><wsu:Created>" + created +
        "</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header>";
  }
  const std::string body =
      "<?xml version=\"1.0\"?><s:Envelope "
      "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">" +
      header + "<s:Body>" + bodyXml + "</s:Body></s:Envelope>";
  auto s = protocol::ConnectTcp("127.0.0.1", port, 5000);
  if (!s.Valid()) return {};
  const std::string request = "POST " + path +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                              "Connection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  if (!protocol::SendAll(s.Fd(), request.data(), request.size())) return {};
  std::string reply;
  char chunk[8192];
  long n;
  // The request asks for Connection: close, so the end of the reply is the end of the connection
  // and no length is parsed.
  while ((n = protocol::ReceiveSome(s.Fd(), chunk, sizeof chunk)) > 0) {
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  SoapResponse r;
  // A reply that does not begin with an HTTP/1.1 status line counts as no answer, with status 0.
  if (std::sscanf(reply.c_str(), "HTTP/1.1 %d", &r.status) != 1) return {};
  const auto split = reply.find("\r\n\r\n");
  if (split != std::string::npos) r.body = reply.substr(split + 4);
  return r;
}

}  // namespace onvif_sim::testing

/*
 * Turns text commands arriving on a Unix stream socket into calls on a running Device and answers
 * each line with one reply line. Start binds the path and launches a thread in AcceptLoop, which
 * passes a connection to Serve; Serve cuts the bytes into lines for ApplyControlCommand, which
 * needs no socket itself. The thread reaches the State through a raw pointer, so the destructor
 * calls Stop, which joins the thread, before the State goes.
 */
#include "simulators/onvif_sim/control.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "devices/protocol/socket.h"

namespace onvif_sim {

namespace {

// Reads a fault time, with "off" clearing it. The whole text must be a number from 0 to 1e9, so
// "2.5" passes and "2.5s" does not; the test written as !(v >= 0) also turns away NaN. On failure
// out keeps its old value.
bool Seconds(const std::string& text, std::optional<double>& out) {
  if (text == "off") {
    out.reset();
    return true;
  }
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !(v >= 0) || v > 1e9) return false;
  out = v;
  return true;
}

}  // namespace

std::string ApplyControlCommand(Device& device, const std::string& line) {
  std::istringstream in(line);
  std::string command, argument, extra;
  in >> command >> argument >> extra;
  if (!extra.empty()) return "error: one argument at most";
  if (command == "stats" && argument.empty()) {
    return "authenticated " + std::to_string(device.AuthenticatedRequests()) + " replays " +
           std::to_string(device.ReplaysStarted()) + " dropped " +
           std::to_string(device.ReplaysDropped());
  }
  if (command == "online") {
    if (argument != "0" && argument != "1") return "error: online 0|1";
    return device.SetOnline(argument == "1") ? "ok" : "error: cannot listen again";
  }
  // The faults are copied, one field is changed and the set is written back whole, so a command
  // leaves the other faults as they were.
  auto faults = device.GetFaults();
  if (command == "refuse_login") {
    if (argument != "0" && argument != "1") return "error: refuse_login 0|1";
    faults.refuseLogin = argument == "1";
  } else if (command == "drop_after") {
    if (!Seconds(argument, faults.dropAfterSeconds)) return "error: drop_after SECONDS|off";
  } else if (command == "stall_after") {
    if (!Seconds(argument, faults.stallAfterSeconds)) return "error: stall_after SECONDS|off";
  } else if (command == "clock_offset") {
    std::int64_t offset;
    // from_chars takes a minus sign but no plus: "-3600" puts the clock an hour back, while
    // "+3600" is an error, as is a number beyond 64 bits.
    auto [p, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), offset);
    if (argument.empty() || ec != std::errc() || p != argument.data() + argument.size()) {
      return "error: clock_offset SECONDS";
    }
    device.SetClockOffset(offset);
    return "ok";
  } else {
    return "error: unknown command";
  }
  device.SetFaults(faults);
  return "ok";
}

struct ControlServer::State {
  Device& device;
  std::string path;
  protocol::Socket listener;
  std::thread thread;

  void Serve(int fd) {
    std::string buffer;
    char chunk[512];
    for (;;) {
      const long n = protocol::ReceiveSome(fd, chunk, sizeof chunk);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t end;
      // One read may bring several commands or a piece of one; the piece stays in the buffer until
      // its newline arrives.
      while ((end = buffer.find('\n')) != std::string::npos) {
        const std::string reply = ApplyControlCommand(device, buffer.substr(0, end)) + "\n";
        buffer.erase(0, end + 1);
        if (!protocol::SendAll(fd, reply.data(), reply.size())) return;
      }
      // What is left here has no newline, so this limits how long an unfinished line may grow
      // before the connection is given up.
      if (buffer.size() > 4096) return;
    }
  }

  // One client at a time: commands are short and rare.
  void AcceptLoop() {
    for (;;) {
      const int fd = accept(listener.Fd(), nullptr, nullptr);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;
      }
      protocol::Socket client(fd);
      Serve(fd);
    }
  }
};

ControlServer::ControlServer(Device& device, std::string path)
    : state_(std::make_unique<State>(State{device, std::move(path), {}, {}})) {}

ControlServer::~ControlServer() {
  Stop();
}

bool ControlServer::Start() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The length must stay below the size of sun_path because the copy below includes the
  // terminating zero.
  if (state_->path.empty() || state_->path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, state_->path.c_str(), state_->path.size() + 1);
  protocol::Socket s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.Valid()) return false;
  // bind fails when the path already exists, even if no process listens there any more.
  unlink(state_->path.c_str());
  if (bind(s.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(s.Fd(), 4) != 0) {
    return false;
  }
  // The listener must be in place before the thread starts, since AcceptLoop reads it at once.
  // Start may only run while no thread does: assigning over a joinable std::thread ends the
  // program.
  state_->listener = std::move(s);
  state_->thread = std::thread([s = state_.get()] { s->AcceptLoop(); });
  return true;
}

void ControlServer::Stop() {
  // Without a running thread there is nothing to undo, so a second Stop, or one after a failed
  // Start, leaves the path alone.
  if (!state_->thread.joinable()) return;
  state_->listener.Shutdown();
  state_->thread.join();
  // Closed only after the join, so the thread cannot call accept on a descriptor number that has
  // been given to something else.
  state_->listener.Close();
  unlink(state_->path.c_str());
}

}  // namespace onvif_sim

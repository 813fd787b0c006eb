#include "ctl/recorder_check.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devices/linkwell/linkwell_api.h"
#include "platform/library.h"
#include "platform/printable_text.h"

namespace ctl {

namespace {

// Why the address cannot be reached, or empty.
std::string Reach(const std::string& host, std::uint16_t port, int timeoutMs) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    return "the name " + host + " is not known (" + gai_strerror(rc) +
           "): is the address in Host.ini right?";
  std::string why = "no address of " + host + " to try";
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    int error = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
          error = ETIMEDOUT;
        } else {
          socklen_t length = sizeof error;
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        }
      }
    }
    close(fd);
    if (error == 0) {
      freeaddrinfo(found);
      return {};
    }
    why = error == ECONNREFUSED ? "nothing listens on port " + service
          : error == ETIMEDOUT  ? "no answer from " + host
                                : "cannot connect to " + host;
    if (error == ECONNREFUSED)
      why += " of " + host + ": is the port right, and the recorder's service on?";
    else if (error == ETIMEDOUT)
      why += " within " + std::to_string(timeoutMs / 1000) +
             " s: is the address right, is the recorder on and on this network?";
    else
      why += std::string(": ") + std::strerror(error);
  }
  freeaddrinfo(found);
  return why;
}

std::string LoginAdvice(int code) {
  switch (code) {
    case LINKWELL_LOGIN_REFUSED:
      return "check the user and password in Host.ini";
    case LINKWELL_LOGIN_UNREACHABLE:
      return "the recorder cannot be reached";
    case LINKWELL_LOGIN_TIMED_OUT:
      return "something answers on the port, but not as a recorder: is the port or the device "
             "type wrong?";
    case LINKWELL_LOGIN_CLOSED:
      return "is the device type (DeviceType in Host.ini) right for this recorder?";
    case LINKWELL_LOGIN_WRONG_RECORDER:
      return "another recorder answers than the first time; if it was replaced, remove its line "
             "from RecorderKeys.ini";
    case LINKWELL_LOGIN_COST_REFUSED:
      return "the recorder asks for more work than this host allows (Linkwell.ini [Login])";
  }
  return "";
}

// The device library's functions that a check needs.
struct Library {
  platform::HMODULE module = nullptr;
  PFN_Linkwell_Init init = nullptr;
  PFN_Linkwell_DeInit deInit = nullptr;
  PFN_Linkwell_InitDeviceType initType = nullptr;
  PFN_Linkwell_AddDevice add = nullptr;
  PFN_Linkwell_Login login = nullptr;
  PFN_Linkwell_Logout logout = nullptr;
  PFN_Linkwell_GetLastError lastError = nullptr;
  PFN_Linkwell_FindRecFile find = nullptr;

  ~Library() {
    if (module) platform::FreeLibrary(module);
  }
  bool Load(const std::string& path) {
    module = platform::LoadLibrary(path);
    if (!module) return false;
    auto bind = [this](auto* pointer, const char* name) {
      *pointer = reinterpret_cast<std::remove_pointer_t<decltype(pointer)>>(
          platform::GetProcAddress(module, name));
      return *pointer != nullptr;
    };
    return bind(&init, "Linkwell_Init") && bind(&deInit, "Linkwell_DeInit") &&
           bind(&initType, "Linkwell_InitDeviceType") && bind(&add, "Linkwell_AddDevice") &&
           bind(&login, "Linkwell_Login") && bind(&logout, "Linkwell_Logout") &&
           bind(&lastError, "Linkwell_GetLastError") && bind(&find, "Linkwell_FindRecFile");
  }
};

template <std::size_t N>
void Copy(char (&field)[N], const std::string& text) {
  std::strncpy(field, text.c_str(), N - 1);
  field[N - 1] = '\0';
}

}  // namespace

void EntryEndpoint(const RecorderEntry& entry, std::string* host, std::uint16_t* port) {
  std::string address = entry.address;
  std::uint16_t fallback = entry.port;
  for (const auto& [scheme, defaultPort] : {std::pair{"https://", 443}, std::pair{"http://", 80}}) {
    if (address.rfind(scheme, 0) == 0) {
      address = address.substr(std::strlen(scheme));
      if (fallback == 0) fallback = static_cast<std::uint16_t>(defaultPort);
    }
  }
  if (const auto slash = address.find('/'); slash != std::string::npos) address.resize(slash);
  if (const auto colon = address.rfind(':');
      colon != std::string::npos && address.find(':') == colon) {
    fallback = static_cast<std::uint16_t>(std::atoi(address.c_str() + colon + 1));
    address.resize(colon);
  }
  *host = address;
  *port = fallback;
}

int CheckRecorder(const RecorderEntry& entry, const std::string& library,
                  platform::CalendarTime now, std::ostream& out, const CheckTiming& timing) {
  auto p = [](const std::string& text) { return platform::PrintableText(text); };
  std::string host;
  std::uint16_t port = 0;
  EntryEndpoint(entry, &host, &port);
  out << "recorder " << p(entry.name) << " at " << p(host) << ":" << port << ", device type "
      << entry.deviceType << "\n";

  if (const std::string why = Reach(host, port, timing.reachMs); !why.empty()) {
    out << "reach: failed: " << p(why) << "\n";
    return 1;
  }
  out << "reach: ok\n";

  Library lw;
  if (!lw.Load(library)) {
    out << "log in: failed: the device library " << p(platform::LibraryHostPath(library))
        << " cannot be loaded\n";
    return 1;
  }
  lw.init();
  lw.initType(entry.deviceType);
  DeviceAddRecord record{};
  Copy(record.szName, entry.name);
  Copy(record.szAddress, entry.address);
  Copy(record.szUser, entry.user);
  Copy(record.szPassword, entry.password);
  record.wPort = entry.port;
  record.wDeviceType = entry.deviceType;
  const long id = lw.add(record);
  LinkwellDeviceInfo info{};
  if (id < 0 || lw.login(id, &info) != 1) {
    char text[128] = "";
    const int code = id < 0 ? -1 : lw.lastError(id, text, sizeof text);
    const std::string advice = LoginAdvice(code);
    out << "log in: failed: " << (text[0] ? p(text) : std::string("the library gives no reason"))
        << (advice.empty() ? "" : "; " + advice) << "\n";
    lw.deInit();
    return 1;
  }
  out << "log in: ok\n";

  const int channels = std::min<int>(info.wChannelCount, LINKWELL_MAX_CHANNELS);
  if (channels <= 0) {
    out << "channels: failed: the recorder reports no channels\n";
    lw.logout(id);
    lw.deInit();
    return 1;
  }
  out << "channels: " << channels << "\n";
  for (int c = 0; c < channels; ++c) {
    const std::string name(info.szChannelName[c],
                           strnlen(info.szChannelName[c], LINKWELL_CHANNEL_NAME_SIZE));
    out << "  " << c + 1 << " " << (name.empty() ? "(no name)" : p(name)) << "\n";
  }

  platform::SYSTEMTIME from =
      platform::TimeToSystemTime(now - platform::CalendarTime{24} * 60 * 60);
  from.wHour = from.wMinute = from.wSecond = from.wMilliseconds = 0;
  platform::SYSTEMTIME to = from;
  to.wHour = 23;
  to.wMinute = to.wSecond = 59;
  char day[32];  // room for any WORD values
  std::snprintf(day, sizeof day, "%04u-%02u-%02u", static_cast<unsigned>(from.wYear),
                static_cast<unsigned>(from.wMonth), static_cast<unsigned>(from.wDay));
  int failed = 0, total = 0;
  for (int c = 0; c < channels; ++c) {
    int count = 0;
    if (lw.find(id, c, LINKWELL_ALL_RECORD_TYPES, from, to, &count) < 0) {
      out << "search " << day << ": failed on channel " << c + 1
          << ": the recorder did not answer the search\n";
      ++failed;
      break;
    }
    total += count;
    out << "search " << day << ": channel " << c + 1 << ": " << count << " recording"
        << (count == 1 ? "" : "s") << "\n";
  }
  if (!failed)
    out << "search " << day << ": ok, " << total << " recording" << (total == 1 ? "" : "s")
        << (total == 0 ? " (nothing to back up that day: is the recorder recording?)" : "") << "\n";
  lw.logout(id);
  lw.deInit();
  return failed ? 1 : 0;
}

}  // namespace ctl

/*
 * Owns a listening socket, an acceptor thread and a thread per connection. The constructor already
 * listens, so the port is known before Start begins accepting. The acceptor and Stop share the
 * lists of clients and threads under mutex_.
 */
#include "devices/onvif/testing/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace onvif::testing {

LoopbackListener::LoopbackListener() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Loopback only: listen without a bound address would take every interface.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    listen(listener_, 16);
  }
  socklen_t size = sizeof address;
  // The bind left the port at zero, so the system chose one; it is read back here.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  Stop();
  close(listener_);
}

void LoopbackListener::Start(std::function<void(int fd)> serve) {
  serve_ = std::move(serve);
  acceptor_ = std::thread([this] { Accept(); });
}

void LoopbackListener::Stop() {
  // The first call does the work; a later one, such as the destructor's, returns at once.
  if (stopping_.exchange(true)) return;
  shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  {
    platform::LockGuard lock(mutex_);
    // Shutdown wakes threads blocked in reads. Closing waits until after the joins, so no number
    // is reused under a running thread.
    for (int fd : clients_) shutdown(fd, SHUT_RDWR);
  }
  // The acceptor is gone: nothing adds to the lists any more.
  std::vector<std::thread> threads;
  std::vector<int> clients;
  {
    platform::LockGuard lock(mutex_);
    threads.swap(threads_);
    clients.swap(clients_);
  }
  for (auto& t : threads) t.join();
  for (int fd : clients) close(fd);
}

void LoopbackListener::Accept() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // The timeout lets the loop notice stopping_ within about 100 ms.
    if (poll(&p, 1, 100) <= 0) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    platform::LockGuard lock(mutex_);
    clients_.push_back(fd);
    threads_.emplace_back([this, fd] { serve_(fd); });
  }
}

}  // namespace onvif::testing

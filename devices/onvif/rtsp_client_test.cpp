#include "devices/onvif/rtsp_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "devices/protocol/socket.h"

namespace onvif {
namespace {

std::atomic<int> signalsTaken{0};

void CountSignal(int) {
  signalsTaken.fetch_add(1);
}

// A handler without SA_RESTART, so that a blocked poll returns EINTR.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &old_);
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &old_, nullptr); }

 private:
  struct sigaction old_ {};
};

// A connect that a signal interrupts while the recorder has not yet taken the
// connection goes on waiting. The listener's queue is full, so the kernel
// drops the first SYN and takes the connection only on the retransmission,
// after the queue has been emptied.
TEST(RtspClient, ConnectOutlastsSignals) {
  protocol::Socket listener = protocol::ListenTcp("127.0.0.1", 0);
  ASSERT_TRUE(listener.Valid());
  ASSERT_EQ(::listen(listener.Fd(), 0), 0);
  const std::uint16_t port = protocol::LocalPort(listener);
  std::vector<protocol::Socket> queued;
  for (int i = 0; i < 8; ++i) {
    protocol::Socket s = protocol::ConnectTcp("127.0.0.1", port, 100);
    if (!s.Valid()) break;
    queued.push_back(std::move(s));
  }

  InterruptingSignal handler;
  RtspClient client("", "");
  RtspUrl url;
  url.host = "127.0.0.1";
  url.port = port;
  std::atomic<bool> done{false};
  bool connected = false;
  std::thread connecting([&] {
    connected = client.Connect(url, 20000);
    done = true;
  });
  const int before = signalsTaken.load();
  for (int i = 0; i < 50 && !done; ++i) {
    pthread_kill(connecting.native_handle(), SIGUSR1);
    usleep(2000);
  }
  EXPECT_GT(signalsTaken.load(), before);
  EXPECT_EQ(::fcntl(listener.Fd(), F_SETFL, O_NONBLOCK), 0);
  while (protocol::Socket(::accept4(listener.Fd(), nullptr, nullptr, 0)).Valid()) {
  }
  connecting.join();
  EXPECT_TRUE(connected);
}

}  // namespace
}  // namespace onvif

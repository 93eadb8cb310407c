#include "framework/runtime.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <latch>

namespace brelvix::framework {
namespace {

// A call whose answer nobody reads.
Invoke call() {
  return Invoke::make("task", Json::object(), [](bool, Json) {});
}

// A loopback server that accepts connections and never answers.
struct SilentServer {
  int fd = -1;
  std::uint16_t port = 0;
  SilentServer() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 128), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd); }
};

// Sends a request and waits for a reply that the server never sends; ends when
// `stop` is shut down.
void stalled_request(std::uint16_t port, std::vector<int>& sockets, std::mutex& mutex) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    {
      std::lock_guard lock(mutex);
      sockets.push_back(s);
    }
    const char request[] = "GET /api/v2/config/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(s, request, sizeof request - 1, 0);
    char buffer[64];
    (void)::recv(s, buffer, sizeof buffer, 0);  // blocks until shut down
  }
}

TEST(Runtime, StalledRequestsHoldUpNoOtherTask) {
  SilentServer server;
  std::mutex mutex;
  std::vector<int> sockets;
  constexpr int kStalled = 64;  // more than any fixed pool here would have
  std::latch started(kStalled);
  for (int i = 0; i < kStalled; ++i) {
    runtime::spawn(call(), [&] {
      started.count_down();
      stalled_request(server.port, sockets, mutex);
    });
  }
  started.wait();

  std::promise<void> done;
  runtime::spawn(call(), [&done] { done.set_value(); });
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_GE(runtime::stats().workers, static_cast<std::size_t>(kStalled + 1));

  // Let the stalled tasks go.
  std::lock_guard lock(mutex);
  for (int s : sockets) ::shutdown(s, SHUT_RDWR);
}

TEST(Runtime, TwoTasksRunAtTheSameTime) {
  // Each task waits for the other: this finishes only when both run at once.
  std::latch both(2);
  std::promise<void> a, b;
  runtime::spawn(call(), [&] {
    both.arrive_and_wait();
    a.set_value();
  });
  runtime::spawn(call(), [&] {
    both.arrive_and_wait();
    b.set_value();
  });
  EXPECT_EQ(a.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(b.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(Runtime, IdleWorkersAreReused) {
  for (int i = 0; i < 3; ++i) {
    std::promise<void> done;
    runtime::spawn(call(), [&done] { done.set_value(); });
    done.get_future().wait();
  }
  // Give the last worker time to go back to waiting.
  for (int i = 0; i < 100 && runtime::stats().idle == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::size_t before = runtime::stats().workers;
  std::promise<void> done;
  runtime::spawn(call(), [&done] { done.set_value(); });
  done.get_future().wait();
  EXPECT_EQ(runtime::stats().workers, before);
}

}  // namespace
}  // namespace brelvix::framework

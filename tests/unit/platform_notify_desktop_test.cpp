// A desktop notification with no bus, or with a bus that never answers: the call gives
// up, within its deadline, and says nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/notify/desktop_notify.h"

namespace {

class DesktopNotify : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/quarbo-notify.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
    unsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    if (listener_ >= 0) close(listener_);
    unlink((dir_ + "/bus").c_str());
    rmdir(dir_.c_str());
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  std::string dir_;
  int listener_ = -1;
};

TEST_F(DesktopNotify, NoBusNoNotification) {
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_ + "/bus").c_str(), 1);
  EXPECT_FALSE(platform::SendDesktopNotification("Friends join at 203.0.113.1", "", 300));
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_FALSE(platform::SendDesktopNotification("Friends join at 203.0.113.1", "", 300));
}

TEST_F(DesktopNotify, ABusThatNeverAnswersIsGivenUpAtTheDeadline) {
  // A socket that takes the connection (the kernel's backlog) and never says a word.
  listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener_, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string path = dir_ + "/bus";
  ASSERT_LT(path.size(), sizeof a.sun_path);
  path.copy(a.sun_path, path.size());
  ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener_, 4), 0);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::SendDesktopNotification("Friends join at 203.0.113.1", "", 300));
  // A bound, not a speed: a call left to sd-bus's own waits would take 25 s or never end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace

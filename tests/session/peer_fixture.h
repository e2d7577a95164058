// A test of session peers on loopback: the peers it starts end with it, and when it failed,
// what each of them printed is shown.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dplay/dplay.h"
#include "tests/session/peer_process.h"

namespace sessiontest {

// A peer on loopback that finds its host by address: its ports and the application whose
// sessions it sees.
inline std::vector<std::string> loopbackArgs(const std::string& ports, const std::string& app) {
  return {"--ports", ports, "--app", app, "--host-address", "127.0.0.1"};
}

// A line that begins with `head` and ends with `tail`.
inline auto framedLine(const std::string& head, const std::string& tail) {
  return [=](const std::string& l) {
    return l.rfind(head, 0) == 0 && l.size() > tail.size() &&
           l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
  };
}

// The lines a peer prints for game messages of stream `stream` from player `from` that
// arrived well formed.
inline auto streamLine(unsigned long from, unsigned stream) {
  return framedLine("recv " + std::to_string(from) + " ", " " + std::to_string(stream) + " ok");
}

class PeerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure())
      for (auto& p : peers_) p->dump();
  }
  // Starts a peer; the test fails when it does not say it is ready.
  Peer& addPeer(const std::string& name, std::vector<std::string> args) {
    peers_.push_back(std::make_unique<Peer>(name, std::move(args)));
    EXPECT_NE(peers_.back()->waitPrefix("ready", 10000), "") << name << " did not start";
    return *peers_.back();
  }
  // Hosts or joins the named session and creates the player; returns its id.
  DPID enter(Peer& p, const std::string& session, bool host, const std::string& player) {
    EXPECT_EQ(p.run((host ? "host " : "join ") + session), host ? "ok host" : "ok join")
        << p.name();
    const std::string c = p.run("create " + player);
    EXPECT_EQ(c.rfind("ok create ", 0), 0u) << p.name() << ": " << c;
    return answerNumber(c);
  }
  std::vector<std::unique_ptr<Peer>> peers_;
};

}  // namespace sessiontest

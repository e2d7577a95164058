// What a session object keeps for coming back after a drop (resume.cpp): at a member, its
// secret, the keys others gave it and where it last saw each machine; at every machine,
// the machines gone that may come back; at the host, the challenges and tokens out.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/wire/resume_format.h"

namespace dplay {

struct ResumeState {
  // Member: this machine lost its links and asks to be let back in. Host: this host lost
  // every member and asks whether they went on under another host.
  enum class Role { None, Member, Host };
  // A machine gone from the session that may come back for a while: its players.
  struct Departed {
    struct Entry {
      DPID id;
      std::string name;
      uint32_t request;
    };
    std::vector<Entry> players;
    bool wasHost = false;  // never let back in: the game cannot be told it hosts no more
    uint64_t until = 0;
  };
  struct Challenge {
    DPID node;
    ENetAddress to;
    uint64_t value, until;
  };
  struct Grant {
    DPID node;
    uint32_t address, token;
    uint64_t until;
  };

  // The secret never leaves the object but to the host that gave it, and is never
  // written anywhere.
  ResumeKey secret{};
  bool hasSecret = false;
  std::map<DPID, ENetAddress> knownAt;  // where each machine was when its link went
  std::map<DPID, ResumeKey> keys;       // other machines' keys for this one
  std::map<DPID, Departed> departed;
  Role role = Role::None;
  uint64_t until = 0, nextAt = 0, dialUntil = 0;
  uint64_t nonce[2] = {};
  bool dialing = false;
  uint64_t answered = 0;  // the challenge this machine answered last, and to whom
  ENetAddress answeredTo{};
  std::vector<Challenge> challenges;  // at the host
  std::vector<Grant> grants;          // at the host
  DPID joiningBack = 0;               // at the host: the joiner being let in comes back
};

}  // namespace dplay

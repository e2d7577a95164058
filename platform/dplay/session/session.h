// The session object of the UDP/IP provider: a full mesh of ENet links, one per other
// machine, with the host as name server. The wire format is laid out in wire/format.h.
//
// Threads: the game calls Receive, Send and the player data from its main thread and
// EnumSessions, Open and CreatePlayer from its wizard thread. Every call takes the
// object's lock; a service thread owns the ENet host's event loop and takes the same lock
// for each pass, offering it to the game's waiting calls (Receive, Send, the player data)
// after every few events, so that a flood of datagrams delays a call by one such slice at
// most. Callbacks into the caller run without the lock held.
//
// Who is who:
// - Every machine in a session has a node id, every player a player id; the host hands
//   out both, counting up, never twice in one session, never 0, 0xFFFFFFFF or one in use.
//   Other machines' counters are taken only from the host (or by a new host from the
//   members during a takeover), and only by bounded steps.
// - A machine may have kMaxPlayersPerMachine players, the session kMaxPlayers, whatever
//   maximum it was hosted with.
// - The host answers enumeration, keeps the player table, lets one joiner in at a time
//   and tells every member of each new player; a player is ready for its owner once
//   every other machine has acknowledged it. Joiners take turns by address, and one that
//   does not say "joined" soon while another waits is let go. Machines not yet members
//   hold a few of ENet's peer slots at most, from each address and in all; when all are
//   held, a verified newcomer takes the slot of one from a source holding more of them,
//   or of one not yet in line, or is refused.
// - A joiner dials the host with the cookie of a fresh enumeration answer, receives the
//   member list and player table, then dials every member with a one-time join token
//   made for that joiner and that member. Only IPv4 unicast member addresses are dialled
//   (nat/member_dial.h), no more than the session's cap allows.
// - Behind home routers (nat/punch.h): the joiner reports its LAN address, the host passes it
//   on with the address it sees the joiner at, and each member sends a few punches to the
//   joiner while it dials, so that both routers let the other's datagrams in (only to
//   an address a joiner would dial: memberTarget in nat/member_dial.h). A member dialled
//   at its LAN address that does not answer within 1.5 s is dialled where the host sees
//   it as well, and the first link up is kept: a false LAN address, from a member or a
//   router, costs the join that long, and never the pair.
// - Relayed pairs (relay.cpp): a member the joiner cannot reach when the dial times out
//   does not fail the join. The joiner names it to the host before "joined"; the host
//   gives the two a key for their pair, and they talk through a third member that both
//   have live links with, in sealed messages, until a direct link of their own opens.
//   Machines take each other's LAN address only when of one home network (nat/home.h),
//   and a joiner dials a member again where its punches come from (another port of the
//   address it dials).
// - A machine is dropped when nothing has come in from it for kSilenceMs, when it says
//   goodbye or closes the link, or when the host removes it. Every datagram that arrives
//   on a link counts; a link that has carried nothing to the other machine for
//   kPingIntervalMs sends it a keep-alive (an ENet ping), so a link in play, which
//   carries a sync a second, sends almost none. A link the other end closes is not a
//   broken one and is not reported. A member that reports a broken link to another makes
//   the host ask that other for a sign of life over its own link; it is removed only
//   when none comes. Two live members that cannot reach each other both stay, without
//   seeing each other: the host cannot tell which of them broke the link.
// - When the host is gone the survivors take the machine with the lowest player id
//   (host_rule.h). Only that machine gets DPSYS_HOST; the others send it their id
//   counters and it sends them its player table, which they adopt.
// - A session hosted without DPSESSION_MIGRATEHOST ends with its host: the others get
//   DPSYS_SESSIONLOST. Keep-alive is always on.
// - A host that loses every link at once, when it had two or more other machines, just
//   after it stood still (a service pass late by 1.5 s) or its socket would not send,
//   was the one cut off: the others have gone on with a new host. It raises
//   DPSYS_SESSIONLOST and no longer answers enumeration. Without such evidence of its
//   own, members falling silent or hanging up together are the ones gone and the host
//   keeps its session; so does the host of two machines whose only member falls silent.
// - More than 4096 messages waiting to go to one machine make a broken link.
// - A member that loses every link by silence (links silent for half kSilenceMs go with
//   one silent for all of it, so that a machine cut off never takes itself for the host)
//   sees the others' players destroyed, raises no notice, and for 60 s asks the machines
//   it knew to let it back in; it proves its secret by challenge and answer, and the
//   host lets it in under its own node id and gives back its players' ids, the only ids
//   handed out twice, and only to that machine (resume.cpp). A host is never let back in
//   as a member (the game cannot be told it hosts no more): one that lost every member
//   by silence asks the same machines, and loses the session when one names another host.
// - DPSYS_SESSIONLOST is raised once, when this machine's last link to the other
//   members breaks (time-out, not a goodbye) and it does not get back in within 60 s,
//   when its last link is reset, or when the host removes it or closes its link; a
//   machine the host removed never takes the host's place. The remote players are
//   destroyed first; afterwards Send fails and nothing is answered, while the local
//   players, their data and the waiting messages stay.
//
// What a hostile machine can and cannot do: threat_model.md beside this file.
#pragma once

#include <enet/enet.h>
#include <enet/time.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/wire/gate.h"
#include "platform/dplay/nat/member_dial.h"
#include "platform/dplay/nat/portmap.h"
#include "platform/dplay/nat/punch.h"
#include "platform/dplay/session/pair.h"
#include "platform/dplay/settings.h"
#include "platform/dplay/session/unguaranteed.h"
#include "platform/dplay/wire/simulator.h"
#include "platform/dplay/wire/format.h"
#include "platform/dplay/session/resume_state.h"

namespace dplay {

constexpr uint32_t kSilenceMs = 3000;
// A little over the game's sync period, so that a playing link needs no keep-alive.
constexpr uint32_t kPingIntervalMs = 1100;
constexpr size_t kMaxMachines = 64;
// Machines not yet members, from every address, at most (admit.cpp).
constexpr size_t kMaxPending = 16;
constexpr DWORD kDefaultEnumMs = 1000;
constexpr uint64_t kCookieBucketMs = 20000;
// Players of one machine (the game makes one) and of the whole session, even when the
// session was hosted with no maximum.
constexpr size_t kMaxPlayersPerMachine = 4;
constexpr size_t kMaxPlayers = kMaxMachines * kMaxPlayersPerMachine;

class Session final : public IDirectPlay, public IDirectPlay2A {
 public:
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  HRESULT QueryInterface(REFIID riid, void** out) override;
  DWORD AddRef() override;
  DWORD Release() override;

  HRESULT Close() override;
  HRESULT CreatePlayer(DPID* id, DPNAME* name, HANDLE event, void* data, DWORD dataSize,
                       DWORD flags) override;
  HRESULT DestroyPlayer(DPID id) override;
  HRESULT EnumPlayers(GUID* session, LPDPENUMPLAYERSCALLBACK2 callback, void* context,
                      DWORD flags) override;
  HRESULT EnumSessions(DPSESSIONDESC2* desc, DWORD timeout, LPDPENUMSESSIONSCALLBACK2 callback,
                       void* context, DWORD flags) override;
  HRESULT GetPlayerCaps(DPID id, DPCAPS* caps, DWORD flags) override;
  HRESULT GetPlayerData(DPID id, void* data, DWORD* size, DWORD flags) override;
  HRESULT GetSessionDesc(void* data, DWORD* size) override;
  HRESULT Open(DPSESSIONDESC2* desc, DWORD flags) override;
  HRESULT Receive(DPID* from, DPID* to, DWORD flags, void* data, DWORD* size) override;
  HRESULT Send(DPID from, DPID to, DWORD flags, void* data, DWORD size) override;
  HRESULT SetPlayerData(DPID id, void* data, DWORD size, DWORD flags) override;

  void traffic(platform::DirectPlayTraffic* out);
  WORD port();
  std::string routes();

  // Called by ENet for every datagram the socket receives (service thread, lock held).
  int intercept();

 private:
  ~Session() override;

  enum class Phase { Idle, Joining, Open, Lost };

  struct Player {
    DPID owner = 0;
    std::string name;
    uint32_t request = 0;  // the owner's request number
    bool local = false;
    bool ready = false;  // local players: every machine knows it
    bool gone = false;   // left the session; erased once its notice is received
    std::vector<uint8_t> data;
  };
  struct Link {
    DPID node = 0;        // 0 until known
    bool dialed = false;  // this machine called
    bool connected = false;
    bool awaitingJoin = false;  // at the host: a joiner's link before its join request
    bool queued = false;        // at the host: its join request waits its turn
    uint64_t pendingSince = 0;  // at the host: when it came, then when it got in line
    bool refused = false;
    uint32_t connectedAt = 0;  // ENet time
    uint32_t heardAt = 0;      // ENet time of the last datagram from it, 0 before one
    uint64_t deadline = 0;
    Endpoint lan, mapped; uint32_t home = 0;  // at the host: a joiner's LAN address, router
                                              // mapping and home, as it reported them
    size_t outgoing = 0;        // messages handed to ENet for it, as last counted
    bool overflowed = false;    // more than that waited: a broken link
    bool closedByPeer = false;  // the other end sent ENet's disconnect
    DPID resumes = 0;           // at the host: a machine let back in, dialling again
    UnguaranteedLink ug;  // its unguaranteed messages (bundles.cpp)
  };
  struct Inbound {
    enum Kind { Game, Created, Destroyed, Lost, Host } kind = Game;
    DPID from = 0, to = 0;
    std::vector<uint8_t> data;
    DPID player = 0;
    std::string name;
    DWORD current = 0;
    size_t cost = 0;  // what it counts against the byte cap
    DPID node = 0;    // the machine it came from, for its share; 0 for this machine's own
  };
  struct Waiting {
    size_t messages = 0, bytes = 0;
  };
  struct Found {
    GUID instance{}, application{};
    ENetAddress address{};
    uint32_t flags = 0, maxPlayers = 0, current = 0, cookie = 0;
    std::string name;
  };
  struct EnumCollector {
    GUID application{};
    std::vector<Found> fresh;
  };
  struct PlayersCollector {
    ENetAddress from{};
    GUID instance{};
    bool answered = false;
    uint16_t total = 0, first = 0;
    std::vector<OobDatagram::Entry> entries;
  };
  struct Create {
    std::string name;
    DPID player = 0;
    bool ready = false;
    bool failed = false;
  };
  struct PendingAdd {
    DPID owner = 0;
    uint32_t request = 0;
    std::set<DPID> waiting;
    uint64_t deadline = 0;
  };
  struct CreateAsk {
    DPID owner;
    uint32_t request;
    std::string name;
  };
  struct Expected {
    DPID node;
    uint32_t token;
    uint64_t deadline;
  };
  struct JoinAttempt {
    enum Stage { Connecting, Requesting, Receiving, Dialing, Done, Failed } stage = Connecting;
    ENetPeer* hostPeer = nullptr;
    uint16_t members = 0, players = 0, membersGot = 0, playersGot = 0;
    struct Member {
      DPID node;
      ENetAddress address;
      ENetPeer* peer;
      bool connected;
      uint32_t token;  // made by the host for this member and this joiner
      bool unreached;  // the dial failed: the host pairs the two for a relay
      // Where the host sees it, when that is not `address`: dialled as well when
      // `address` (its LAN address, behind the same router) does not answer soon.
      ENetAddress fallback{};
      ENetPeer* fallbackPeer = nullptr;
      bool fallbackDialled = false;
      uint64_t dialledAt = 0;
      bool redialed = false;  // moved to where its punches came from
    };
    std::vector<Member> dial;
    HRESULT error = DPERR_NOCONNECTION;
  };

  // socket.cpp: the ENet host, the service thread and the gate.
  bool ensureSocketLocked();
  void serviceLoop();
  void pumpLocked(std::unique_lock<std::mutex>& lock);
  void flushLocked();
  std::unique_lock<std::mutex> callerLock();
  void letCallersInLocked(std::unique_lock<std::mutex>& lock);
  int screenLocked(const uint8_t* data, size_t size, const ENetAddress& from);
  bool linkDatagramLocked(const uint8_t* data, size_t size, const ENetAddress& from) const;
  bool followLinkLocked(const uint8_t* data, size_t size, const ENetAddress& from);
  bool rememberKeyLocked(uint32_t connectId, uint32_t connectData, const ENetAddress& at,
                         const ENetPeer* own);
  ENetPeer* dialLocked(const ENetAddress& to, uint32_t connectData);
  ENetPeer* dialNodeLocked(const ENetAddress& to, DPID node, uint32_t connectData,
                           uint64_t deadline);
  void sweepKeysLocked(uint64_t now);
  void expireHalfOpenLocked(uint64_t now);
  uint32_t cookieFor(const ENetAddress& a, uint64_t bucket) const;
  bool cookieValid(uint32_t cookie, const ENetAddress& a) const;
  void sendRawLocked(const ENetAddress& to, const std::vector<uint8_t>& bytes);
  void configurePeer(ENetPeer* peer);
  static SessionPorts sessionPorts();  // the ports the settings give session sockets

  // admit.cpp: who may take a peer slot without being a member yet.
  bool connectAllowedLocked(uint32_t data, const ENetAddress& from);
  bool makePendingRoomLocked(const ENetAddress& from);

  // enum.cpp: datagrams outside links, enumeration, player lists of sessions.
  void handleOobLocked(const uint8_t* data, size_t size, const ENetAddress& from);
  bool answerAllowedLocked(const ENetAddress& from, uint64_t nonce, uint64_t now);
  static std::vector<ENetAddress> enumTargets();
  uint64_t shownNonceLocked(uint64_t nonce, const ENetAddress& to) const;
  void sweepEnumLocked(const std::vector<ENetAddress>& targets, EnumCollector* collector,
                       uint64_t nonce, std::vector<uint64_t>* nonces);
  void forgetNoncesLocked(const std::vector<uint64_t>& nonces);
  bool refreshCookieLocked(std::unique_lock<std::mutex>& lock, const Found& cached,
                           const std::vector<ENetAddress>& targets, Found* out);
  const Found* findSessionLocked(const GUID& instance) const;
  HRESULT enumSessionPlayers(const GUID& instance, LPDPENUMPLAYERSCALLBACK2 callback,
                             void* context);

  // mesh.cpp: link events, each message kind to its handler, sending, timers.
  void handleEventLocked(const ENetEvent& ev);
  void handleMessageLocked(ENetPeer* peer, Link& link, const LinkMessage& m, uint8_t channel);
  void onConnectedLocked(ENetPeer* peer, uint32_t data);
  void onLinkDownLocked(ENetPeer* peer, uint32_t data, bool byEnet = false);
  bool fromHostLocked(const Link& link) const;
  void timersLocked();
  void keepAliveLocked(ENetPeer* peer, Link& link);
  void sendLocked(ENetPeer* peer, const std::vector<uint8_t>& bytes);
  void sendToNodeLocked(DPID node, const std::vector<uint8_t>& bytes);
  void sendToAllLocked(const std::vector<uint8_t>& bytes, DPID except = 0);
  void dropPeerLocked(ENetPeer* peer, uint32_t reason);
  bool outgoingRoomLocked(ENetPeer* peer);

  // bundles.cpp: unguaranteed game messages, their copies and the reports.
  void sendUnguaranteedLocked(ENetPeer* peer, DPID from, DPID to, const uint8_t* data,
                              size_t size);
  void sendBundleLocked(ENetPeer* peer, Link& l, uint64_t now);
  void onBundleLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void releaseHeldLocked(Link& link);
  void bundleTimersLocked(uint64_t now);
  int serviceWaitLocked(uint64_t now) const;

  // join.cpp: joining, at the joiner and at the host.
  void onJoinAcceptLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onJoinRefusedLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onMemberLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onPlayerLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void joinReceivedTableLocked();
  void joinMemberConnectedLocked();
  void joinTimersLocked(uint64_t now);
  void joinDialLostLocked(ENetPeer* peer);
  void joinFailLocked(HRESULT error);
  void hostJoinRequestLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onJoinedLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void refuseJoinLocked(ENetPeer* peer, Link& link, uint8_t reason);
  void hostServeJoinsLocked();
  void hostJoinTimersLocked(uint64_t now);
  void onUnreachedLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  std::pair<uint64_t, uint64_t> lastTurnLocked(const ENetPeer* peer) const;
  DPID allocNodeLocked();
  uint32_t selfHomeLocked();
  void punchedFromLocked(DPID node, const ENetAddress& from);

  // relay.cpp: pairs of members that cannot reach each other, talking through a third.
  void onPairKeyLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onRelayThisLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onRelayedLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  bool pairSendLocked(DPID node, const std::vector<uint8_t>& message, bool guaranteed);
  void sealedSendLocked(DPID node, RelayPair& p, uint8_t stream, uint32_t seq,
                        const std::vector<uint8_t>& body);
  void probeLocked(DPID node, RelayPair& p, uint8_t flags);
  void pairOpenedLocked(DPID node, const uint8_t* body, size_t size, uint8_t stream);
  void resendLocked(DPID node, RelayPair& p);
  DPID chooseRelayLocked(DPID other, RelayPair& p, uint64_t now, uint32_t* sum);
  void pairTimersLocked(uint64_t now);
  void pairLinkUsedLocked(uint32_t token, ENetPeer* peer, Link l);
  bool pairTokenLocked(uint32_t token) const;
  void replyLocked(ENetPeer* peer, const Link& link, const std::vector<uint8_t>& bytes);
  void sendChannelLocked(ENetPeer* peer, const std::vector<uint8_t>& bytes, uint8_t channel);

  void routeLinesLocked(uint64_t now);  // routes.cpp: how each member is reached

  // punch.cpp: opening this machine's router to newcomers.
  void startPunchLocked(DPID node, const Endpoint& to);
  void punchTimersLocked(uint64_t now);
  Endpoint reportedLocked(DPID node) const;
  Endpoint mappedLocked(DPID node) const;

  // members.cpp: machines announced, removed, reported or no longer linked.
  // Clean: it left. Broken: silent or overflowed here. Removed: by the host. Closed: the
  // other end closed the link without leaving.
  enum class Loss { Clean, Broken, Removed, Closed };
  void nodeLostLocked(DPID node, Loss how);
  void onNewMemberLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onMemberGoneLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onLinkLostLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onAreYouThereLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onHereIAmLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  bool cutOffLocked(uint64_t now);
  void expectedTimersLocked(uint64_t now);
  void complaintTimersLocked(uint64_t now);
  void sessionLostLocked();
  void dropRemotePlayersLocked();

  // resume.cpp: a machine that lost its links finding its way back, and the host letting
  // it in; a host cut off asking whether the others went on without it.
  using Resume = ResumeState::Role;
  void handleResumeLocked(const uint8_t* data, size_t size, const ENetAddress& from);
  void askedToResumeLocked(DPID node, uint64_t nonce, const ENetAddress& from);
  void onResumeAnswerLocked(const ResumeDatagram& d, const ENetAddress& from);
  void onResumeSecretLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onResumeKeyLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onResumeAskedLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void startResumeLocked(Resume role);
  bool resumableLocked() const;
  bool letBackLocked(DPID node) const;
  void resumeTimersLocked(uint64_t now);
  void resumeDialFailedLocked();
  void departLocked(DPID node, Loss how);
  void hostRestorePlayersLocked(DPID node);
  void sendResumeKeyLocked(ENetPeer* peer, DPID node);
  bool grantedLocked(uint32_t token, uint32_t address, bool take, DPID* node = nullptr);

  // players.cpp: game messages, players and the notices of them.
  void onGameLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void deliverGameLocked(const Link& link, DPID from, DPID to, const uint8_t* data, size_t size);
  void onCreatePlayerLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onPlayerAddedLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onPlayerKnownLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onPlayerReadyLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onPlayerRemovedLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void hostAllocateLocked(DPID owner, uint32_t request, const std::string& name);
  void hostAnnounceLocked(DPID id, DPID owner, uint32_t request);
  void hostPlayerKnownLocked(DPID player, DPID node);
  void markReadyLocked(DPID player);
  void playerTimersLocked(uint64_t now);
  void addPlayerLocked(DPID id, DPID owner, const std::string& name, uint32_t request, bool notify);
  void markGoneLocked(DPID id);
  void queueNoticeLocked(Inbound::Kind kind, DPID player = 0);
  void pushInboundLocked(Inbound&& in);
  void takeInboundLocked(std::deque<Inbound>::iterator it);
  size_t activePlayersLocked() const;
  DPID allocPlayerLocked();
  void erasePlayerLocked(DPID id);
  void countGoneLocked(const Player& p);
  bool playerRoomLocked(DPID owner) const;

  // takeover.cpp: a new host, the members' hellos and the table.
  void becomeHostLocked();
  void hostChangedLocked();
  void hostSendTableLocked(DPID node);
  void hostFinishTakeoverLocked();
  void onHelloHostLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onTableBeginLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void tableEntryLocked(const Link& link, const LinkMessage& m);
  void onTableEndLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void onTableAppliedLocked(ENetPeer* peer, Link& link, const LinkMessage& m);
  void takeoverTimersLocked(uint64_t now);
  void applyTableLocked();

  uint32_t randomToken();         // socket.cpp
  uint64_t randomNonce();         // socket.cpp
  void resetSessionLocked();      // api.cpp
  bool inSessionLocked() const;   // api.cpp
  void startPortMappingLocked();  // api.cpp
  Endpoint awaitMappingLocked(std::unique_lock<std::mutex>& lock);

  std::atomic<DWORD> refs_{1};
  std::mutex mutex_;
  std::condition_variable changed_;

  // The socket.
  ENetHost* host_ = nullptr;
  std::thread service_;
  bool stopping_ = false;
  std::atomic<int> callersWaiting_{0};  // game calls waiting for the lock
  uint8_t cookieKey_[16]{};
  RateLimiter connectLimiter_{20, 5, 1024};
  RateLimiter moveLimiter_{16, 8, 1024};  // datagrams of a link from a new address
  // Enumeration and player-list answers: budgets per asking address and per /24, and no
  // shared one, so that a flood (spoofed sources included) spends only its own sources'.
  RateLimiter answerLimiter_{60, 30, 1024};
  RateLimiter answerPrefixLimiter_{200, 100, 1024};
  // The same for askers that have shown they receive at their address: theirs alone.
  RateLimiter shownLimiter_{60, 30, 1024};
  Simulator simulator_;
  size_t ticksOutstanding_ = 0;
  uint64_t lastTickAt_ = 0;
  uint64_t sentBytes_ = 0, sentDatagrams_ = 0, receivedBytes_ = 0, receivedDatagrams_ = 0;
  uint64_t keepAlivesSent_ = 0, relayedMessages_ = 0, relayRefused_ = 0, pairRejected_ = 0;
  // Unguaranteed messages by their first byte: sent (once per link) and delivered here;
  // the copies sent again, and the messages to here that never arrived.
  uint64_t unguaranteedSent_[256]{}, unguaranteedDelivered_[256]{};
  uint64_t copiesSent_ = 0, unguaranteedMissed_ = 0;
  std::map<uint64_t, EnumCollector*> enumCollectors_;
  std::map<uint64_t, PlayersCollector*> playersCollectors_;
  std::vector<Found> sessions_;  // every session enumeration found, newest answer kept
  struct KeyHeld {
    uint32_t connectId, connectData;
    uint32_t host;  // the other end's address, as ENet keeps it
    uint16_t port;
    uint64_t since;
  };
  std::vector<KeyHeld> keys_;  // link keys this object has put in link_tag's table
  uint64_t keysSweptAt_ = 0;
  struct HalfOpen {
    uint32_t connectId;
    uint64_t since;
  };
  std::map<ENetPeer*, HalfOpen> halfOpen_;  // other machines' connections in ENet's handshake

  // The session.
  Phase phase_ = Phase::Idle;
  bool closing_ = false;
  bool isHost_ = false;
  bool lostRaised_ = false;
  bool hostAddressAsked_ = false;  // the provider's address prompt was shown for this object
  GUID application_{}, instance_{};
  std::string sessionName_;
  DWORD sessionFlags_ = 0, maxPlayers_ = 0;
  DPID selfNode_ = 0, hostNode_ = 0;
  DPID nextNode_ = 1, nextPlayer_ = 1;
  std::map<ENetPeer*, Link> links_;
  std::map<DPID, ENetPeer*> nodes_;  // linked machines other than this one
  std::map<DPID, Player> players_;
  size_t activePlayers_ = 0;               // players_ not gone
  std::map<DPID, uint32_t> ownerPlayers_;  // the same, by owner
  std::deque<Inbound> inbound_;
  size_t inboundBytes_ = 0;
  std::map<DPID, Waiting> inboundFrom_;  // what each other machine has waiting in inbound_
  // One receive pass takes only what was waiting when it began, so that a member sending
  // without pause cannot keep it going: a pass begins with the first Receive after one
  // that answered "no messages", and answers that once it has handed out passLeft_.
  bool passOpen_ = false;
  size_t passLeft_ = 0;
  std::map<uint32_t, Create> creates_;
  uint32_t nextRequest_ = 1;
  std::vector<Expected> expected_;
  JoinAttempt join_;

  // Host duties.
  DPID joiningNode_ = 0;
  uint64_t joiningSince_ = 0, joiningDeadline_ = 0;
  std::deque<ENetPeer*> joinQueue_;
  std::deque<std::pair<uint32_t, uint64_t>> turns_;  // (address, when) of the latest turns
  std::map<DPID, PendingAdd> pendingAdds_;
  std::deque<CreateAsk> deferredCreates_;
  bool takingOver_ = false;
  uint64_t takeoverDeadline_ = 0;
  std::set<DPID> helloWaiting_;
  bool tookOver_ = false;       // host by a host change, not by hosting the session
  std::set<DPID> helloServed_;  // members sent the table since this machine became host
  // Members that took this machine for host before it knew: their counters.
  std::map<DPID, std::pair<uint32_t, uint32_t>> earlyHellos_;
  std::deque<uint64_t> silentLosses_;  // at the host: when links went silent, recently
  uint64_t lastPumpAt_ = 0;            // the service thread's last pass
  uint64_t outboundFailedAt_ = 0;      // when this machine last could not send (or stood still)
  bool overflowLoss_ = false;          // the link being lost is one given up as overflowed
  struct Complaint {
    DPID reporter, lost;
    uint64_t due;
    bool answered;  // the machine reported lost gave a sign of life since
  };
  std::vector<Complaint> complaints_;  // at the host: links members reported broken

  // Behind routers: this machine's address as the host saw it when it joined, its own LAN
  // address and router mapping, those other machines reported, and the punches under way.
  uint32_t selfSeen_ = 0, selfHome_ = 0;  // the home network's id (nat/home.h), 0: not known
  Endpoint selfLan_, selfMapped_;
  std::map<DPID, Endpoint> reported_, mapped_;
  std::map<DPID, uint32_t> homes_;  // the other machines', as the host passed them on
  struct Punch {
    DPID node;
    Endpoint to;
    uint64_t next;
    int left;
  };
  std::vector<Punch> punches_;

  // Relaying: the pairs this machine is an end of and where to dial them; a relay's
  // budgets, per pair and in all; at the host, the pairs it made.
  std::map<DPID, RelayPair> pairs_;
  std::map<DPID, Endpoint> targets_;
  std::map<std::pair<DPID, DPID>, RelayBudget> relayBudgets_;
  RelayBudget relayBudget_;
  std::set<std::pair<DPID, DPID>> hostPairs_;
  std::map<DPID, RouteSaid> routes_;

  // The router's forwarding of this machine's port, while a session is open, and what the
  // router said first (set on the mapper's thread).
  PortMapper portMapper_;
  std::shared_ptr<MappingHeard> mappingHeard_;

  ResumeState rs_;  // resume.cpp
  RateLimiter resumeLimiter_{10, 4, 1024};
  RateLimiter answerResumeLimiter_{10, 4, 1024};

  // A table sent by a new host, being received.
  bool tableIncoming_ = false;
  uint16_t tableExpected_ = 0;
  std::vector<LinkMessage> tableEntries_;
};

uint64_t nowMs();

}  // namespace dplay

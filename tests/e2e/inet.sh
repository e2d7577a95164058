# A small internet on this box, for tests of play between home networks: an "internet"
# namespace with a bridge at 203.0.113.254/24 (a documentation range, reached only inside
# these namespaces) and a STUN responder on UDP 3478; home routers, each a namespace with
# its WAN side 203.0.113.k/24 on that bridge and its LAN side 192.168.k.1/24, masquerading
# with nftables, their LAN a bridge; and one home machine per router at 192.168.k.2. The
# home machines are lan.sh's machines, so lan_exec, lan_start_game and the game helpers
# work on them. Other LAN devices can join a home (inet_device).
# Homes listed in INET_CGN sit behind a carrier's NAT: the home router's WAN side is
# 100.64.k.2/24, and a carrier router between it and the bridge (203.0.113.k) gives each
# destination a new random port. INET_SECOND=K gives home K a second machine, 192.168.K.3,
# machine N+1.
# Source it after lib.sh and lan.sh; everything made here is removed on exit.
#
#   inet_check              exits 77 (skipped) unless root with nft, miniupnpd and python3
#   inet_setup N            makes the internet, routers 1..N and their home machines
#   inet_router K CMD...    runs CMD on router K
#   inet_public K           prints router K's public address
#   inet_upnp_start K [PORT [NATPMP]]  runs miniupnpd (UPnP IGD on HTTP port PORT, 0 any;
#                           and NAT-PMP unless NATPMP is "no") on router K's LAN side
#   inet_upnp_stop K        ends it
#   inet_device K N         another device in home K at 192.168.K.N (one a home)
#   inet_device_exec K CMD  runs CMD on it
#   inet_fake NS MODE ...   runs a python3 fake of a LAN device in namespace NS (below)
#   inet_symmetric K        router K gives each new destination a new random port
#   inet_between K J        packets router K forwarded to and from router J, "to from"
#   inet_mappings K         the port forwardings router K holds (nft rules with dnat)
#   inet_forwarded K        packets router K let in through a forwarding to its second
#                           machine (192.168.K.3)

INET_NS="${LAN_TAG}-in"
INET_ROUTERS=0
INET_DEVICES=()

inet_cleanup() {
  local k
  for k in "${INET_DEVICES[@]}"; do lan_remove_ns "${LAN_TAG}-d$k"; done
  for k in $(seq 1 "$INET_ROUTERS"); do
    lan_remove_ns "${LAN_TAG}-r$k"
    lan_remove_ns "${LAN_TAG}-c$k"
  done
  lan_remove_ns "$INET_NS"
}

inet_check() {
  local why=""
  [ "$(id -u)" -eq 0 ] || why="not root"
  for tool in nft miniupnpd python3 ip; do
    command -v "$tool" >/dev/null || why="${why:+$why, }no $tool"
  done
  if [ -n "$why" ]; then
    echo "SKIP: $why (it needs root; tools/install-deps.sh --tests installs the tools)"
    exit 77
  fi
}

inet_router() {
  local k=$1
  shift
  ip netns exec "${LAN_TAG}-r$k" "$@"
}

inet_public() { echo "203.0.113.$1"; }

# RFC 5389 binding answers with the address the request came from, so that miniupnpd
# takes a documentation-range address for a public one.
inet_stun_script() {
  cat <<'EOF'
import socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("203.0.113.254", 3478))
magic = 0x2112A442
while True:
    data, (host, port) = s.recvfrom(2048)
    if len(data) < 20:
        continue
    kind, length, cookie = struct.unpack("!HHI", data[:8])
    if kind != 0x0001 or cookie != magic:
        continue
    ip = struct.unpack("!I", socket.inet_aton(host))[0]
    xor = struct.pack("!BBHI", 0, 1, port ^ (magic >> 16), ip ^ magic)
    plain = struct.pack("!BBHI", 0, 1, port, ip)
    attrs = struct.pack("!HH", 0x0020, len(xor)) + xor + struct.pack("!HH", 0x0001, len(plain)) + plain
    s.sendto(struct.pack("!HHI", 0x0101, len(attrs), magic) + data[8:20] + attrs, (host, port))
EOF
}

# Home routers drop what nobody asked for on their WAN side (so that it leaves no
# connection tracking entry behind), forward what their LAN sends, and let in what
# miniupnpd forwards; router K counts what it forwards to and from each other router.
inet_rules() {
  local k=$1 n=$2 j counters=""
  for j in $(seq 1 "$n"); do
    [ "$j" = "$k" ] && continue
    counters+="    oifname \"wan\" ip daddr 203.0.113.$j counter comment \"to $j\"
    iifname \"wan\" ip saddr 203.0.113.$j counter comment \"from $j\"
"
  done
  cat <<EOF
table inet filter {
  chain input {
    type filter hook input priority 0; policy accept;
    iifname "wan" ct state new counter drop
  }
  chain forward {
    type filter hook forward priority 0; policy drop;
$counters    iifname "wan" ct status dnat ip daddr 192.168.$k.3 counter comment "forwarded to 3"
    ct state established,related counter accept
    iifname "lan" oifname "wan" counter accept
    jump miniupnpd
  }
  chain miniupnpd {
  }
}
table inet nat {
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    jump postrouting_miniupnpd
    oifname "wan" masquerade
  }
  chain prerouting_miniupnpd {
  }
  chain postrouting_miniupnpd {
  }
}
EOF
}

# A carrier router: lets out what its homes send, masquerading with a random port for each
# destination, and lets in only the answers.
inet_carrier_rules() {
  cat <<EOF
table inet filter {
  chain input {
    type filter hook input priority 0; policy accept;
    iifname "wan" ct state new counter drop
  }
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related counter accept
    iifname "home" oifname "wan" counter accept
  }
}
table inet nat {
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    oifname "wan" masquerade random
  }
}
EOF
}

inet_is_cgn() { [[ " ${INET_CGN:-} " == *" $1 "* ]]; }

inet_setup() {
  local n=$1 k
  [ -n "$LAN_TAG" ] && [[ "$LAN_TAG" != *- ]] || lan_fail "cannot read this shell's start time"
  lan_sweep
  trap 'lan_cleanup; inet_cleanup; e2e_cleanup' EXIT
  ip netns add "$INET_NS" || lan_fail "cannot create a network namespace"
  ip -n "$INET_NS" link set lo up
  ip -n "$INET_NS" link add br0 type bridge
  ip -n "$INET_NS" addr add 203.0.113.254/24 dev br0
  ip -n "$INET_NS" link set br0 up
  inet_stun_script >"$E2E_TMP/stun.py"
  ip netns exec "$INET_NS" python3 "$E2E_TMP/stun.py" &
  e2e_own $!
  for k in $(seq 1 "$n"); do
    local r="${LAN_TAG}-r$k" h="${LAN_TAG}-m$k"
    ip netns add "$r" || lan_fail "cannot create namespace $r"
    INET_ROUTERS=$k
    ip netns add "$h" || lan_fail "cannot create namespace $h"
    LAN_COUNT=$k
    ip -n "$r" link set lo up
    ip -n "$h" link set lo up
    # Made inside the namespaces, so that no name of this run appears outside them.
    if inet_is_cgn "$k"; then
      local c="${LAN_TAG}-c$k"
      ip netns add "$c" || lan_fail "cannot create namespace $c"
      ip -n "$c" link set lo up
      ip -n "$c" link add wan type veth peer name "b$k" netns "$INET_NS" ||
        lan_fail "cannot create a veth pair"
      ip -n "$c" addr add "203.0.113.$k/24" dev wan
      ip -n "$c" link set wan up
      ip -n "$c" link add home type veth peer name wan netns "$r" ||
        lan_fail "cannot create a veth pair"
      ip -n "$c" addr add "100.64.$k.1/24" dev home
      ip -n "$c" link set home up
      ip netns exec "$c" sysctl -qw net.ipv4.ip_forward=1
      inet_carrier_rules | ip netns exec "$c" nft -f - || lan_fail "carrier $k: nft rejects the rules"
      ip -n "$r" addr add "100.64.$k.2/24" dev wan
      ip -n "$r" link set wan up
      ip -n "$r" route add default via "100.64.$k.1"
    else
      ip -n "$r" link add wan type veth peer name "b$k" netns "$INET_NS" ||
        lan_fail "cannot create a veth pair"
      ip -n "$r" addr add "203.0.113.$k/24" dev wan
      ip -n "$r" link set wan up
    fi
    ip -n "$INET_NS" link set "b$k" master br0
    ip -n "$INET_NS" link set "b$k" up
    # The home LAN is a bridge that floods multicast to every device, as a home switch does.
    ip -n "$r" link add lan type bridge mcast_snooping 0 || lan_fail "cannot create a bridge"
    inet_router "$k" sh -c 'echo 0 >/proc/sys/net/bridge/bridge-nf-call-iptables' 2>/dev/null || true
    ip -n "$r" link add p2 type veth peer name eth0 netns "$h" ||
      lan_fail "cannot create a veth pair"
    ip -n "$r" link set p2 master lan
    ip -n "$r" link set p2 up
    ip -n "$r" addr add "192.168.$k.1/24" broadcast "192.168.$k.255" dev lan
    ip -n "$r" link set lan up
    ip -n "$h" addr add "192.168.$k.2/24" broadcast "192.168.$k.255" dev eth0
    ip -n "$h" link set eth0 up
    ip -n "$h" route add default via "192.168.$k.1"
    inet_router "$k" sysctl -qw net.ipv4.ip_forward=1
    inet_rules "$k" "$n" | inet_router "$k" nft -f - || lan_fail "router $k: nft rejects the rules"
  done
  if [ -n "${INET_SECOND:-}" ]; then
    local s="${LAN_TAG}-m$((n + 1))"
    k=$INET_SECOND
    ip netns add "$s" || lan_fail "cannot create namespace $s"
    LAN_COUNT=$((n + 1))
    ip -n "$s" link set lo up
    inet_router "$k" ip link add p3 type veth peer name eth0 netns "$s" ||
      lan_fail "cannot create a veth pair"
    inet_router "$k" ip link set p3 master lan
    inet_router "$k" ip link set p3 up
    ip -n "$s" addr add "192.168.$k.3/24" broadcast "192.168.$k.255" dev eth0
    ip -n "$s" link set eth0 up
    ip -n "$s" route add default via "192.168.$k.1"
  fi
}

inet_device() {
  local k=$1 n=$2 d="${LAN_TAG}-d$1"
  ip netns add "$d" || lan_fail "cannot create namespace $d"
  INET_DEVICES+=("$k")
  ip -n "$d" link set lo up
  ip -n "${LAN_TAG}-r$k" link add "p$n" type veth peer name eth0 netns "$d" ||
    lan_fail "cannot create a veth pair"
  ip -n "${LAN_TAG}-r$k" link set "p$n" master lan
  ip -n "${LAN_TAG}-r$k" link set "p$n" up
  ip -n "$d" addr add "192.168.$k.$n/24" broadcast "192.168.$k.255" dev eth0
  ip -n "$d" link set eth0 up
  ip -n "$d" route add default via "192.168.$k.1"
}

inet_device_exec() {
  local k=$1
  shift
  ip netns exec "${LAN_TAG}-d$k" "$@"
}

# Fakes of LAN devices, by MODE:
#   igd ADDR EXTERNAL LOG   a UPnP gateway at ADDR: answers SSDP discovery at once with its
#                           own description, claims EXTERNAL and grants every mapping;
#                           logs each search and each HTTP request line to LOG
#   dribble ADDR LOG        answers discovery; its HTTP answers one byte every 2 s; logs
#                           each search, and "open" and "closed" for each connection
#   spoof GATEWAY TO PORT FIRST LAST  forges NAT-PMP answers from GATEWAY:5351 to ports
#                           FIRST..LAST of TO, 50 times a second: public address
#                           198.51.100.77, PORT mapped to 4444
inet_fake_script() {
  cat <<'EOF'
import socket, struct, sys, threading, time
mode, args = sys.argv[1], sys.argv[2:]

def note(path, line):
    with open(path, "a") as f:
        f.write(line + "\n")

def ssdp(addr, log):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", 1900))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton("239.255.255.250") + socket.inet_aton(addr))
    while True:
        data, peer = s.recvfrom(2048)
        if data.startswith(b"M-SEARCH"):
            note(log, "search from %s" % peer[0])
            s.sendto(("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
                      "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                      "USN: uuid:fake::urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                      "LOCATION: http://%s:5000/desc.xml\r\n\r\n" % addr).encode(), peer)

DESC = ("<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
        "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><deviceList>"
        "<device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><deviceList>"
        "<device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
        "<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1"
        "</serviceType><controlURL>/ctl</controlURL></service></serviceList></device>"
        "</deviceList></device></deviceList></device></root>")

def tag(text, name):
    a = text.find("<%s>" % name)
    b = text.find("</%s>" % name)
    return text[a + len(name) + 2:b] if a >= 0 and b > a else ""

def igd(addr, external, log):
    client = {}
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((addr, 5000))
    srv.listen(8)
    while True:
        c, _ = srv.accept()
        data = b""
        while b"\r\n\r\n" not in data:
            got = c.recv(4096)
            if not got:
                break
            data += got
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        while len(body) < length:
            body += c.recv(4096)
        text = body.decode(errors="replace")
        note(log, head.split(b"\r\n")[0].decode())
        if head.startswith(b"GET"):
            out = DESC
        else:
            action = head.split(b"#")[1].split(b"\"")[0].decode() if b"#" in head else ""
            reply = ""
            if action == "GetExternalIPAddress":
                reply = "<NewExternalIPAddress>%s</NewExternalIPAddress>" % external
            elif action == "AddPortMapping":
                client[tag(text, "NewExternalPort")] = tag(text, "NewInternalClient")
            elif action == "GetSpecificPortMappingEntry":
                port = tag(text, "NewExternalPort")
                reply = ("<NewInternalPort>%s</NewInternalPort><NewInternalClient>%s"
                         "</NewInternalClient><NewLeaseDuration>3600</NewLeaseDuration>"
                         % (port, client.get(port, "")))
            out = ("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                   "<u:%sResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">%s"
                   "</u:%sResponse></s:Body></s:Envelope>" % (action, reply, action))
        c.sendall(("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n"
                   "Connection: close\r\n\r\n%s" % (len(out), out)).encode())
        c.close()

def dribble(addr, log):
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((addr, 5000))
    srv.listen(8)
    def one(c):
        note(log, "open")
        try:
            for b in b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + b"x" * 100000:
                c.send(bytes([b]))
                time.sleep(2)
        except OSError:
            pass
        note(log, "closed")
    while True:
        c, _ = srv.accept()
        threading.Thread(target=one, args=(c,), daemon=True).start()

def spoof(gateway, to, port, first, last):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_IP, 19, 1)  # IP_TRANSPARENT: send as the gateway
    s.bind((gateway, 5351))
    address = struct.pack("!BBHI", 0, 128, 0, 1000) + socket.inet_aton("198.51.100.77")
    mapping = struct.pack("!BBHIHHI", 0, 129, 0, 1000, int(port), 4444, 3600)
    while True:
        for p in range(int(first), int(last) + 1):
            try:
                s.sendto(address, (to, p))
                s.sendto(mapping, (to, p))
            except OSError:
                pass
        time.sleep(0.02)

if mode == "igd":
    threading.Thread(target=ssdp, args=(args[0], args[-1]), daemon=True).start()
    igd(*args)
elif mode == "dribble":
    threading.Thread(target=ssdp, args=(args[0], args[-1]), daemon=True).start()
    dribble(*args)
elif mode == "spoof":
    spoof(*args)
EOF
}

inet_fake() {
  local ns=$1
  shift
  [ -s "$E2E_TMP/fake.py" ] || inet_fake_script >"$E2E_TMP/fake.py"
  ip netns exec "$ns" python3 "$E2E_TMP/fake.py" "$@" &
  e2e_own $!
}

inet_upnp_start() {
  local k=$1 port=${2:-0} natpmp=${3:-yes} dir="$E2E_TMP/r$1"
  mkdir -p "$dir"
  rm -f "$dir/miniupnpd.log"
  cat >"$dir/miniupnpd.conf" <<EOF
ext_ifname=wan
listening_ip=lan
port=$port
enable_natpmp=$natpmp
enable_upnp=yes
secure_mode=yes
ext_perform_stun=yes
ext_stun_host=203.0.113.254
ext_stun_port=3478
upnp_table_name=filter
upnp_nat_table_name=nat
upnp_forward_chain=miniupnpd
upnp_nat_chain=prerouting_miniupnpd
upnp_nat_postrouting_chain=postrouting_miniupnpd
allow 1024-65535 192.168.$k.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
uuid=3a1c2e6b-7d41-4f0e-9b52-0c8d5e1f2a0$k
EOF
  inet_router "$k" miniupnpd -f "$dir/miniupnpd.conf" -d -P "$dir/miniupnpd.pid" \
    >"$dir/miniupnpd.log" 2>&1 &
  e2e_own $!
}

# miniupnpd removes its forwardings when it ends.
inet_upnp_stop() {
  local pidfile="$E2E_TMP/r$1/miniupnpd.pid" pid i
  [ -s "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null || true
  for i in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
}

inet_symmetric() {
  local h
  h=$(inet_router "$1" nft -a list chain inet nat postrouting | awk '/masquerade/ { print $NF }')
  inet_router "$1" nft replace rule inet nat postrouting handle "$h" oifname "wan" masquerade random
}

inet_between() {
  inet_router "$1" nft list chain inet filter forward | awk -v j="$2" '
    $0 ~ "comment \"to " j "\"" { for (i = 1; i <= NF; i++) if ($i == "packets") to = $(i + 1) }
    $0 ~ "comment \"from " j "\"" { for (i = 1; i <= NF; i++) if ($i == "packets") from = $(i + 1) }
    END { print to + 0, from + 0 }'
}

inet_mappings() { inet_router "$1" nft list chain inet nat prerouting_miniupnpd | grep dnat || true; }

inet_forwarded() {
  inet_router "$1" nft list chain inet filter forward | awk '
    /comment "forwarded to 3"/ { for (i = 1; i <= NF; i++) if ($i == "packets") p = $(i + 1) }
    END { print p + 0 }'
}

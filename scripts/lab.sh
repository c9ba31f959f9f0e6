#!/usr/bin/env bash
# Network namespace test lab: a scanner namespace NAME-scan with a bridge, and test hosts in
# namespaces NAME-h1, NAME-h2, ... each behind a veth pair on that bridge. No link, address or
# route is ever made in the calling namespace, so lab traffic cannot reach a real network.
#
#   scripts/lab.sh up NAME [--hosts N] [--sleepy N] [--arp-delay MS]
#                                       build the lab, from scratch (a partial lab is removed
#                                       first); N more hosts for benchmarks (0 to 1000);
#                                       N sleepy hosts (0 to 100) that answer ARP only MS
#                                       milliseconds late (default 300), as devices in power
#                                       save do
#   scripts/lab.sh down NAME             remove every namespace, link, process and file of it
#   scripts/lab.sh truth NAME            print the path of the lab's ground-truth file
#
# NAME: 1 to 6 lower-case letters or digits (it prefixes namespace names). Needs root; the
# sleepy hosts need python3.
# Run a program as the scanner:  ip netns exec NAME-scan PROGRAM ...  (this also puts
# /etc/netns/NAME-scan/hosts and resolv.conf in place, so name lookups stay in the lab).
#
# Lab network 10.213.0.0/20: the scanner is 10.213.0.1 on the bridge, host 1 (10.213.0.254)
# is its default gateway, and the hosts are spread over all sixteen /24s, including addresses
# ending in .0 and .255 that are ordinary hosts in a /20. Ground truth, one host a line,
# tab-separated: address, MAC, expected vendor (empty when no registry covers the MAC),
# expected name (empty when it has none), answers ping (0/1), is the gateway (0/1).
# The network facts (scanner address, mask, gateway, broadcast, ...) are key<TAB>value lines
# in network.tsv beside it; sleepy.tsv there lists the sleepy hosts (address, MAC, ARP delay
# in milliseconds). A sleepy host's kernel gives no ARP answers (arp_ignore=8); a user-space
# responder in its namespace (tests/support/arp_sleepy_responder.py) answers each request
# late. Every second sleepy host also ignores ping.
set -euo pipefail

readonly state_root=/run/ordalis-lab
readonly netns_etc=/etc/netns
readonly prefix=10.213
readonly scanner_address=$prefix.0.1
readonly prefix_length=20
readonly bridge=labbr
readonly bridge_mac=02:4c:41:42:00:01
readonly max_extra_hosts=1000
readonly max_sleepy_hosts=100
readonly responder=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/support/arp_sleepy_responder.py

# The base hosts: address, MAC, vendor that the manufacturer list gives for that MAC (first
# matching line, passing over "IEEE Registration Authority"), name, answers ping, gateway.
# Covered: several large blocks, one medium block (208593B, inside an IEEE Registration
# Authority block), one small block (70B3D5719), an unregistered prefix, MACs with zero bytes.
readonly base_hosts=(
    "$prefix.0.254|00:00:0C:07:AC:01|Cisco Systems, Inc|gateway.lab|1|1"
    "$prefix.0.10|DC:A6:32:10:20:30|Raspberry Pi Trading Ltd|pi.lab|1|0"
    "$prefix.1.20|00:11:32:AB:CD:EF|Synology Incorporated|nas.lab|1|0"
    "$prefix.2.30|00:1B:A9:00:44:55|Brother industries, LTD.|printer.lab|0|0"
    "$prefix.3.0|00:12:F0:9A:BC:DE|Intel Corporate|desk.lab|1|0"
    "$prefix.4.255|1C:ED:6F:01:02:03|AVM Audiovisuelles Marketing und Computersysteme GmbH|fritz.lab|1|0"
    "$prefix.6.66|08:3A:8D:F0:0F:00|Espressif Inc.|plug.lab|0|0"
    "$prefix.8.8|20:85:93:B1:23:45|IOG Products LLC|sensor.lab|1|0"
    "$prefix.10.77|70:B3:D5:71:9A:BC|2M Technology|meter.lab|1|0"
    "$prefix.12.34|0A:1B:2C:3D:4E:5F|||1|0"
    "$prefix.14.1|00:26:AB:11:22:33|Seiko Epson Corporation|epson.lab|0|0"
    "$prefix.15.254|9C:93:4E:44:55:66|Xerox Corporation|copier.lab|1|0"
)

die() {
    echo "lab.sh: $*" >&2
    exit 1
}

usage() {
    sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

check_name() {
    [[ $1 =~ ^[a-z0-9]{1,6}$ ]] || die "NAME must be 1 to 6 lower-case letters or digits: '$1'"
}

check_tools() {
    [ "$(id -u)" -eq 0 ] || die "needs root"
    command -v ip >/dev/null || die "the ip tool (iproute2) is missing"
}

# The lab's namespaces that exist now.
lab_namespaces() {
    ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^$1-(scan|h[0-9]+)\$" || true
}

# Ends the ARP responders of the lab: the processes in its host namespaces that run the
# responder (nothing else is started there).
stop_responders() {
    local name=$1 namespace pid
    for namespace in $(lab_namespaces "$1" | grep -- '-h[0-9]*$' || true); do
        for pid in $(ip netns pids "$namespace" 2>/dev/null || true); do
            if grep -qs "arp_sleepy_responder" "/proc/$pid/cmdline"; then
                kill -KILL "$pid" 2>/dev/null || true
            fi
        done
    done
}

down() {
    local name=$1
    local namespaces
    stop_responders "$name"
    namespaces=$(lab_namespaces "$name")
    if [ -n "$namespaces" ]; then
        # Deleting a namespace also deletes the veth pairs that end in it.
        sed 's/^/netns delete /' <<<"$namespaces" | ip -force -batch - 2>/dev/null || true
    fi
    # Names that a failed delete left behind (for example a mount still busy) go one by one.
    local left
    for left in $(lab_namespaces "$name"); do
        ip netns delete "$left" 2>/dev/null || true
    done
    rm -rf "${netns_etc:?}/$name-scan" "$state_root/$name"
    local folder
    for folder in "$netns_etc/$name"-h*; do
        if [ -d "$folder" ]; then
            rm -rf "$folder"
        fi
    done
    [ -z "$(lab_namespaces "$name")" ] || die "could not remove every namespace of $name"
}

# Prints the extra hosts in the base hosts' form. They take .100 and up of the /24s 1 to 14,
# which no base host uses.
extra_hosts() {
    local count=$1 i third fourth mac name ping
    for ((i = 0; i < count; i++)); do
        third=$((1 + i % 14))
        fourth=$((100 + i / 14))
        mac=$(printf 'DC:A6:32:EE:%02X:%02X' $((i / 256)) $((i % 256)))
        name=""
        if ((i % 2 == 0)); then
            name="bench-$i.lab"
        fi
        ping=1
        if ((i % 5 == 4)); then
            ping=0
        fi
        echo "$prefix.$third.$fourth|$mac|Raspberry Pi Trading Ltd|$name|$ping|0"
    done
}

# Prints the sleepy hosts in the base hosts' form: .200 and up of every /24, which no other
# host uses. Even ones have a name and ignore ping, odd ones have no name and answer it.
sleepy_hosts() {
    local count=$1 i third fourth mac name ping
    for ((i = 0; i < count; i++)); do
        third=$((i % 16))
        fourth=$((200 + i / 16))
        mac=$(printf '08:3A:8D:5E:%02X:%02X' $((i / 256)) $((i % 256)))
        name=""
        ping=1
        if ((i % 2 == 0)); then
            name="sleepy-$i.lab"
            ping=0
        fi
        echo "$prefix.$third.$fourth|$mac|Espressif Inc.|$name|$ping|0"
    done
}

# The system's python3 when there is one: a version manager's wrapper in PATH takes half a
# second to start each responder.
python_program() {
    if [ -x /usr/bin/python3 ]; then
        echo /usr/bin/python3
    else
        command -v python3
    fi
}

# A real-time scheduling prefix when the system grants it: a device answers on a processor of
# its own, and on a busy machine a responder that waits for its turn answers later than it
# should. It sleeps in select() nearly all the time (its kernel filter passes it only the
# requests for its own address).
realtime_prefix() {
    if command -v chrt >/dev/null && chrt --rr 10 true 2>/dev/null; then
        echo "chrt --rr 10"
    fi
}

# Starts the late ARP responder of host K (address, MAC) in its namespace, detached from the
# caller (own session, no inherited output); it creates its ready file once it listens.
start_responder() {
    local name=$1 k=$2 address=$3 mac=$4 delay=$5 state=$state_root/$1
    rm -f "$state/responder-h$k.ready"
    # shellcheck disable=SC2046 # the prefix is empty or words on purpose
    ip netns exec "$name-h$k" setsid $(realtime_prefix) "$(python_program)" "$responder" eth0 \
        "$address" "$mac" "$delay" "$state/responder-h$k.ready" \
        </dev/null >/dev/null 2>>"$state/responders.log" &
}

# Waits until the responders of hosts FIRST to LAST listen (bounded: 10 s).
wait_for_responders() {
    local name=$1 first=$2 last=$3 state=$state_root/$1 tries k missing
    for ((tries = 0; tries < 200; tries++)); do
        missing=""
        for ((k = first; k <= last; k++)); do
            [ -s "$state/responder-h$k.ready" ] || missing+=" $k"
        done
        [ -z "$missing" ] && return 0
        sleep 0.05
    done
    die "the ARP responders of hosts$missing of $name did not start: $(tail -n 5 "$state/responders.log" 2>/dev/null)"
}

up() {
    local name=$1 extra=$2 sleepy=$3 delay=$4
    local scan=$name-scan state=$state_root/$name
    down "$name"
    # A lab that fails half-way is removed again.
    trap 'down "$name" >/dev/null 2>&1 || true' EXIT
    mkdir -p "$state" "$netns_etc/$scan"

    local hosts=("${base_hosts[@]}")
    if ((extra > 0)); then
        mapfile -t -O ${#hosts[@]} hosts < <(extra_hosts "$extra")
    fi
    # The sleepy hosts come last: hosts first_sleepy and up.
    local first_sleepy=$((${#hosts[@]} + 1))
    if ((sleepy > 0)); then
        [ -n "$(python_program)" ] || die "the sleepy hosts need python3"
        [ -f "$responder" ] || die "the ARP responder is missing: $responder"
        mapfile -t -O ${#hosts[@]} hosts < <(sleepy_hosts "$sleepy")
    fi
    local count=${#hosts[@]} k address mac vendor host_name ping gateway_flag gateway=""

    {
        echo "netns add $scan"
        for ((k = 1; k <= count; k++)); do
            echo "netns add $name-h$k"
        done
    } | ip -batch - || die "cannot create the namespaces of $name"

    # The scanner side: the bridge, one veth end per host; the other end, with the host's
    # MAC, goes straight into the host's namespace as eth0.
    {
        echo "link set lo up"
        echo "link add $bridge address $bridge_mac type bridge"
        for ((k = 1; k <= count; k++)); do
            IFS='|' read -r address mac vendor host_name ping gateway_flag <<<"${hosts[k - 1]}"
            echo "link add h$k type veth peer name eth0 netns $name-h$k address $mac"
            echo "link set h$k master $bridge"
            echo "link set h$k up"
        done
        echo "addr add $scanner_address/$prefix_length brd + dev $bridge"
        echo "link set $bridge up"
    } | ip -n "$scan" -batch - || die "cannot build the scanner side of $name"

    for ((k = 1; k <= count; k++)); do
        IFS='|' read -r address mac vendor host_name ping gateway_flag <<<"${hosts[k - 1]}"
        if ((k >= first_sleepy)); then
            # The kernel gives no ARP answer for any of its addresses; the responder does.
            ip netns exec "$name-h$k" sysctl -qw net.ipv4.conf.eth0.arp_ignore=8 ||
                die "cannot switch off the kernel's ARP answers of host $k of $name"
        fi
        printf 'link set lo up\naddr add %s/%s brd + dev eth0\nlink set eth0 up\n' \
            "$address" "$prefix_length" | ip -n "$name-h$k" -batch - ||
            die "cannot set up host $k of $name"
        if [ "$ping" = 0 ]; then
            ip netns exec "$name-h$k" sysctl -qw net.ipv4.icmp_echo_ignore_all=1 ||
                die "cannot make host $k of $name ignore ping"
        fi
        if [ "$gateway_flag" = 1 ]; then
            gateway=$address
        fi
    done
    : >"$state/sleepy.tsv"
    for ((k = first_sleepy; k <= count; k++)); do
        IFS='|' read -r address mac vendor host_name ping gateway_flag <<<"${hosts[k - 1]}"
        start_responder "$name" "$k" "$address" "$mac" "$delay"
        printf '%s\t%s\t%s\n' "$address" "$mac" "$delay" >>"$state/sleepy.tsv"
    done
    wait_for_responders "$name" "$first_sleepy" "$count"
    ip -n "$scan" route add default via "$gateway" dev "$bridge" ||
        die "cannot set the default route of $scan"
    # Unprivileged ping sockets for every group, so that tests can take that path too.
    ip netns exec "$scan" sysctl -qw net.ipv4.ping_group_range="0 2147483647" ||
        die "cannot allow ping sockets in $scan"

    # Name lookups of the scanner: the hosts file, and a resolver nobody answers on.
    {
        printf '127.0.0.1\tlocalhost\n'
        for ((k = 1; k <= count; k++)); do
            IFS='|' read -r address mac vendor host_name ping gateway_flag <<<"${hosts[k - 1]}"
            [ -n "$host_name" ] && printf '%s\t%s\n' "$address" "$host_name"
        done
    } >"$netns_etc/$scan/hosts"
    printf 'nameserver 127.0.0.1\n' >"$netns_etc/$scan/resolv.conf"

    {
        printf '# address\tmac\tvendor\tname\tanswers_ping\tis_gateway\n'
        for ((k = 1; k <= count; k++)); do
            IFS='|' read -r address mac vendor host_name ping gateway_flag <<<"${hosts[k - 1]}"
            printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$address" "$mac" "$vendor" "$host_name" "$ping" \
                "$gateway_flag"
        done
    } >"$state/truth.tsv.new"
    {
        printf 'namespace\t%s\n' "$scan"
        printf 'interface\t%s\n' "$bridge"
        printf 'scanner\t%s\n' "$scanner_address"
        printf 'scanner_mac\t%s\n' "${bridge_mac^^}"
        printf 'mask\t255.255.240.0\n'
        printf 'network\t%s.0.0\n' "$prefix"
        printf 'broadcast\t%s.15.255\n' "$prefix"
        printf 'gateway\t%s\n' "$gateway"
        printf 'first_host\t%s.0.1\n' "$prefix"
        printf 'last_host\t%s.15.254\n' "$prefix"
    } >"$state/network.tsv"

    # Ready when every bridge port forwards (bounded: 10 s).
    local tries forwarding
    for ((tries = 0; tries < 100; tries++)); do
        forwarding=$(bridge -n "$scan" link show 2>/dev/null | grep -c 'state forwarding' || true)
        [ "$forwarding" -ge "$count" ] && break
        sleep 0.1
    done
    [ "$forwarding" -ge "$count" ] || die "the bridge of $name does not forward on every port"
    # The truth file appears last: its presence means the lab is complete.
    mv "$state/truth.tsv.new" "$state/truth.tsv"
    trap - EXIT
}

[ $# -ge 2 ] || usage
command=$1
name=$2
shift 2
check_name "$name"

case $command in
    up)
        extra=0
        sleepy=0
        delay=300
        while [ $# -gt 0 ]; do
            [ $# -ge 2 ] || usage
            case $1 in
                --hosts) extra=$2 ;;
                --sleepy) sleepy=$2 ;;
                --arp-delay) delay=$2 ;;
                *) usage ;;
            esac
            shift 2
        done
        [[ $extra =~ ^[0-9]+$ ]] && ((extra <= max_extra_hosts)) ||
            die "--hosts takes a number from 0 to $max_extra_hosts"
        [[ $sleepy =~ ^[0-9]+$ ]] && ((sleepy <= max_sleepy_hosts)) ||
            die "--sleepy takes a number from 0 to $max_sleepy_hosts"
        [[ $delay =~ ^[0-9]+$ ]] && ((delay <= 10000)) ||
            die "--arp-delay takes milliseconds from 0 to 10000"
        check_tools
        up "$name" "$extra" "$sleepy" "$delay"
        ;;
    down)
        [ $# -eq 0 ] || usage
        check_tools
        down "$name"
        ;;
    truth)
        [ $# -eq 0 ] || usage
        echo "$state_root/$name/truth.tsv"
        [ -f "$state_root/$name/truth.tsv" ]
        ;;
    *) usage ;;
esac

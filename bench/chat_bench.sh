#!/usr/bin/env bash
# Relay and idle-memory benchmarks of the chat against the same forwarding on
# Node's ws package, side by side in one run.
# The machine may be shared: the relay runs in alternating rounds and the
# medians are reported.
# Usage: bench/chat_bench.sh [BUILD_DIR] [SECONDS] [IDLE_CONNECTIONS] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
seconds=${2:-10}
idle=${3:-10000}
rounds=${4:-5}
bench=$build/bench/chat_bench
# Each side holds one descriptor per connection.
ulimit -n "$(ulimit -Hn)"

[[ -d $here/chat_peer/node_modules/ws ]] || (cd "$here/chat_peer" && npm install --silent --no-audit --no-fund)

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# Starts a server in the background; waits for its "ready PORT" line.
start() {
  local out; out=$(mktemp)
  "$@" >"$out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^ready' "$out" && break; sleep 0.1; done
  grep -q '^ready' "$out" || { cat "$out"; exit 1; }
  last_pid=$!
}

start "$bench" serve 18931;            ours_pid=$last_pid
start node "$here/chat_peer/server.js" 18932; peer_pid=$last_pid

results=$(mktemp)
for round in $(seq "$rounds"); do
  "$bench" relay 18931 "$seconds" selvod | tee -a "$results"
  "$bench" relay 18932 "$seconds" ws-node | tee -a "$results"
  # For scale: the WebSocket layer alone, forwarding frames unchanged; it keeps
  # the agents of one run only, so each round starts it afresh.
  start "$bench" serve-raw $((18940 + round)); raw_pid=$last_pid
  "$bench" relay $((18940 + round)) "$seconds" ws-layer | tee -a "$results"
  kill "$raw_pid"
done
# Each figure's median over the rounds, per server.
median() { awk -v l="$1" -v c="$2" '$1 == l { print $c }' "$results" | sort -g |
  awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for label in selvod ws-node ws-layer; do
  printf "%-8s median of %s rounds: %8.0f msg/s  p50 %7.1f us  p99 %7.1f us\n" "$label" \
    "$rounds" "$(median "$label" 3)" "$(median "$label" 6)" "$(median "$label" 9)"
done
rm -f "$results"

# Fresh servers for the memory figure, so the relay's dialogs are not counted.
cleanup; pids=()
start "$bench" serve 18933;            ours_pid=$last_pid
start node "$here/chat_peer/server.js" 18934; peer_pid=$last_pid
"$bench" idle 18933 "$idle" "$ours_pid" selvod
"$bench" idle 18934 "$idle" "$peer_pid" ws-node

#!/usr/bin/env bash
# Relay and idle-memory benchmarks of the chat against the same forwarding on
# Node's ws package, side by side in one run.
# Usage: bench/chat_bench.sh [BUILD_DIR] [SECONDS] [IDLE_CONNECTIONS] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
seconds=${2:-10}
idle=${3:-10000}
rounds=${4:-3}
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

start "$bench" serve 18931
start node "$here/chat_peer/server.js" 18932
# For scale: the WebSocket layer alone, forwarding frames unchanged.
start "$bench" serve-raw 18935

# The machine is shared: rounds alternate between the servers, and the median
# round of each is the figure.
results=$(mktemp)
for round in $(seq "$rounds"); do
  for target in "18931 selvod" "18932 ws-node" "18935 ws-layer"; do
    set -- $target
    "$bench" relay "$1" "$seconds" "$2" | tee -a "$results"
  done
done
echo "medians of $rounds rounds:"
for label in selvod ws-node ws-layer; do
  grep "^$label " "$results" | sort -k3 -n | awk -v n="$rounds" 'NR == int((n + 1) / 2)'
done

# Fresh servers for the memory figure, so the relay's dialogs are not counted.
cleanup; pids=()
start "$bench" serve 18933
ours_pid=$last_pid
start node "$here/chat_peer/server.js" 18934
peer_pid=$last_pid
"$bench" idle 18933 "$idle" "$ours_pid" selvod
"$bench" idle 18934 "$idle" "$peer_pid" ws-node

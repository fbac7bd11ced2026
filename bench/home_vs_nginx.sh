#!/usr/bin/env bash
# Requests per second for "/" (a 10 KiB home page) on our server and on nginx
# (one worker) serving the same bytes as a static file, side by side: wrk over
# loopback with 64 keep-alive connections.
#   bench/home_vs_nginx.sh [build-dir] [seconds per run] [rounds]
set -euo pipefail

build=${1:-build}
seconds=${2:-10}
rounds=${3:-3}
server_bin="$build/bench/home_server"
[[ -x "$server_bin" ]] || { echo "build $server_bin first (cmake --build $build)" >&2; exit 1; }

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || need+=(nginx)
if [[ ${#need[@]} -gt 0 ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}" >/dev/null 2>&1
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
chmod 755 "$work"  # nginx workers run as another user
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# 10 KiB of page, the same bytes for both servers.
mkdir -p "$work/www"
python3 - "$work/www/index.html" <<'PY'
import sys
line = "<p>明前龙井 清香回甘 selvod benchmark line</p>\n"
page = "<!DOCTYPE html>\n<html><body>\n"
while len((page + line).encode()) < 10240 - len("</body></html>\n"):
    page += line
page += "</body></html>\n"
data = page.encode()
data += b" " * (10240 - len(data))
open(sys.argv[1], "wb").write(data)
PY

ours=$(free_port)
theirs=$(free_port)
while [[ "$theirs" == "$ours" ]]; do theirs=$(free_port); done

cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 100000000;
  keepalive_timeout 3600s;
  default_type text/html;
  server {
    listen 127.0.0.1:$theirs;
    root $work/www;
    location / { index index.html; }
  }
}
CONF

"$server_bin" "$ours" "$work/www/index.html" &
pids+=($!)
"$nginx_bin" -c "$work/nginx.conf" -p "$work" &
pids+=($!)

for port in "$ours" "$theirs"; do
  for _ in $(seq 50); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.1
  done
done
size_ours=$(curl -s "http://127.0.0.1:$ours/" | wc -c)
size_theirs=$(curl -s "http://127.0.0.1:$theirs/index.html" | wc -c)
[[ "$size_ours" == 10240 && "$size_theirs" == 10240 ]] || { echo "a server does not serve the page" >&2; exit 1; }
echo "body bytes: selvod $size_ours, nginx $size_theirs"

rate() {  # url -> requests per second
  wrk -t 2 -c 64 -d "${seconds}s" "$1" | awk '/^Requests\/sec:/ {print $2}'
}
wrk -t 2 -c 64 -d 2s "http://127.0.0.1:$ours/" >/dev/null  # warm-up
wrk -t 2 -c 64 -d 2s "http://127.0.0.1:$theirs/index.html" >/dev/null
# Alternating rounds, so that a change in the machine's load hits both alike.
ours_rates=()
theirs_rates=()
for round in $(seq "$rounds"); do
  ours_rates+=("$(rate "http://127.0.0.1:$ours/")")
  theirs_rates+=("$(rate "http://127.0.0.1:$theirs/index.html")")
  printf 'round %d: selvod %s, nginx %s requests/s\n' "$round" "${ours_rates[-1]}" "${theirs_rates[-1]}"
done
python3 - "${ours_rates[*]}" "${theirs_rates[*]}" <<'PY'
import statistics, sys
ours = statistics.median(float(x) for x in sys.argv[1].split())
theirs = statistics.median(float(x) for x in sys.argv[2].split())
print("%-8s %14s" % ("server", "median req/s"))
print("%-8s %14.0f" % ("selvod", ours))
print("%-8s %14.0f" % ("nginx", theirs))
print("ratio selvod/nginx: %.2f" % (ours / theirs))
PY

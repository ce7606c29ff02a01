#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds ZAF and starts it.  Arguments are passed on to zaf.
# With no news server configured (NNTPSERVER, -nntpServer or the nntpServer resource) a private
# local INN server seeded with sample groups is started and zaf is pointed at it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target zaf

if [ -z "${DISPLAY:-}" ]; then
  echo "run: no X display (DISPLAY is unset); start zaf from an X session." >&2
  exit 1
fi

server_configured() {
  [ -n "${NNTPSERVER:-}" ] && return 0
  local a
  for a in "$@"; do [ "$a" = "-nntpServer" ] && return 0; done
  command -v appres >/dev/null 2>&1 && appres Zaf zaf 2>/dev/null | grep -q '^[^!]*nntpServer:' && return 0
  return 1
}

if server_configured "$@"; then
  exec build/src/zaf "$@"
fi
scripts/deps.sh sample
port=$(scripts/sample-server start)
echo "run: using the sample news server on 127.0.0.1:$port (scripts/sample-server stop ends it)"
exec build/src/zaf -nntpServer 127.0.0.1 -xrm "Zaf.nntpPort: $port" "$@"

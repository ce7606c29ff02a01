#!/usr/bin/env bash
# Installs what ZAF needs on Debian 12.  Usage: scripts/deps.sh build|sample|test
#   build   what configuring and building needs (the build tree's tests need GoogleTest)
#   sample  also Debian's INN and Python for the sample news server of scripts/run.sh
#   test    everything the test suite uses
set -euo pipefail

BUILD_PKGS="build-essential cmake pkg-config libx11-dev libxt-dev libxaw7-dev libxmu-dev libssl-dev libgtest-dev"
# inn2 itself comes through tests/inn/inn-install; the instance scripts are Bash and Python.
SAMPLE_PKGS="$BUILD_PKGS python3 xfonts-base"
# xfonts-base holds the fonts the application defaults name (a desktop X server has them; a bare
# Xvfb has only "fixed").  Xvfb, xdotool, xwd, x11-utils (xwininfo, xprop, xmessage) and ImageMagick drive and
# photograph the real window (xclip reads a selection back as UTF-8); inn2 is the real news server of the integration tests; clang's runtime gives libFuzzer; tin and slrn are the
# peer readers the .newsrc interoperation tests compare with; gdb's gcore writes the core files
# in which the tests look for passwords; nmh's refile (in /usr/bin/mh) files saved articles into
# real MH folders; xclip reads the window's text back as UTF-8.
TEST_PKGS="$BUILD_PKGS xfonts-base xvfb xauth xdotool xclip x11-apps x11-utils imagemagick clang libclang-rt-14-dev tin slrn tmux python3 procps iproute2 gdb openssl nmh"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing() {
  local p out=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || out="$out $p"
  done
  echo "$out"
}

apt_install() {
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@"
}

# A package whose set-up script failed is left unpacked; some of them (tin's, when the host name
# does not resolve) succeed once the packages set up after them have run, so the set-up is tried
# again before the package lists are refreshed.
install_pkgs() {
  local need
  need=$(missing "$@")
  [ -n "$need" ] || return 0
  echo "deps: installing$need"
  apt_install $need && return 0
  $SUDO env DEBIAN_FRONTEND=noninteractive dpkg --configure -a || true
  need=$(missing "$@")
  [ -n "$need" ] || return 0
  $SUDO apt-get update
  apt_install $need || { $SUDO env DEBIAN_FRONTEND=noninteractive dpkg --configure -a || true; }
  need=$(missing "$@")
  if [ -n "$need" ]; then
    echo "deps: could not install$need" >&2
    exit 1
  fi
}

case "${1:-build}" in
  build) install_pkgs $BUILD_PKGS ;;
  sample) install_pkgs $SAMPLE_PKGS; "$(dirname "$0")/../tests/inn/inn-install" ;;
  test) install_pkgs $TEST_PKGS; "$(dirname "$0")/../tests/inn/inn-install" ;;
  *) echo "usage: $0 build|sample|test" >&2; exit 2 ;;
esac

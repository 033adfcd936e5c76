#!/usr/bin/env bash
# Installs the terminal emulators the desktop bench measures beside ours (Debian packages): xterm, and
# lxterminal for a VTE-based one; x11-utils for xprop and xwininfo, which see their titles.
set -euo pipefail
missing=()
for tool in xterm:xterm lxterminal:lxterminal xprop:x11-utils xwininfo:x11-utils; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=
[ "$(id -u)" -eq 0 ] || sudo="sudo -n"
$sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null || {
  $sudo apt-get update >/dev/null && $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
}

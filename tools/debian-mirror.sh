#!/usr/bin/env bash
# Prints the Debian mirror this machine's apt takes its release's packages from, as its binary package entries
# name it (deb822 debian.sources, else the one-line sources.list; never the security archive).
set -euo pipefail
mirror=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/debian.sources | head -n 1 | cut -d' ' -f1)
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $0 !~ /security/ {
      for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
fi
[ -n "$mirror" ] || { echo "debian-mirror.sh: no Debian mirror in the machine's apt sources" >&2; exit 1; }
echo "$mirror"

#!/usr/bin/env bash
# debian-source.sh PACKAGE DEST: unpacks the sources of Debian's PACKAGE (this machine's release, with Debian's own
# patches) into DEST/<package>-<version>/ and prints that folder.
#
# Debian ships no mingw-w64 build of some libraries the Windows program needs, but it ships their sources.
# apt is given a private sources file and private lists and cache folders, so the machine's own package
# lists stay as they are; the Sources index is signed, and apt checks each downloaded file against it.
set -euo pipefail
package=$1
dest=$(mkdir -p "$2" && cd "$2" && pwd)
state="$dest/apt"
mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
# The machine's own Debian mirror and release.
mirror=$("$(dirname "$0")/../debian-mirror.sh")
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $codename main" >"$state/sources.list"
apt_private=(
  -o "Dir::Etc::sourcelist=$state/sources.list" -o Dir::Etc::sourceparts=-
  -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
  -o APT::Sandbox::User="$(id -un)" -qq
)
apt-get "${apt_private[@]}" update >&2
cd "$dest"
apt-get "${apt_private[@]}" source --download-only "$package" >&2
dsc=$(ls -t "${package}"_*.dsc | head -n 1)
version=$(sed -n 's/^Version: \(.*\)$/\1/p' "$dsc" | head -n 1)
upstream=${version#*:}
upstream=${upstream%-*}
folder="$dest/${package}-${upstream}"
rm -rf "$folder"
dpkg-source --no-check -x "$dsc" "$folder" >&2
echo "$folder"

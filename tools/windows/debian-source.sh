#!/usr/bin/env bash
# debian-source.sh PACKAGE DEST: unpacks the sources of Debian's PACKAGE (this machine's release, with Debian's own
# patches) into DEST/<package>-<version>/ and prints that folder; fails with the next step to take when they cannot
# be downloaded.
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
# shellcheck source=/dev/null # the machine's own release file, not one of ours
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $codename main" >"$state/sources.list"
apt_private=(
  -o "Dir::Etc::sourcelist=$state/sources.list" -o Dir::Etc::sourceparts=-
  -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
  -o APT::Sandbox::User="$(id -un)" -qq
)
# What to do when the archive does not give the sources: the caller says how to give them by hand.
cannot() {
  echo "debian-source.sh: could not $1 from $mirror ($codename, the release in /etc/os-release)." >&2
  echo "  Check that this machine reaches that mirror (the first URIs of its apt sources) and try again." >&2
  exit 1
}
apt-get "${apt_private[@]}" update >&2 || cannot "read the list of Debian's sources"
cd "$dest"
if ! apt-get "${apt_private[@]}" source --download-only "$package" >&2; then
  # apt keeps each file it downloaded and checked against the index. A mirror that lacks Debian's own parts (the
  # .dsc and the patches: this machine's had no brotli_1.1.0-2+deb13u1.dsc) may still have the upstream tarball the
  # index names; then that is unpacked, without Debian's patches, and the caller is told so.
  # shellcheck disable=SC2012 # the newest by time; Debian's file names have no spaces or newlines
  orig=$(ls -t "${package}"_*.orig.tar.* 2>/dev/null | head -n 1) || true
  [ -n "$orig" ] || cannot "download the sources of $package"
  upstream=${orig#"${package}_"}
  upstream=${upstream%.orig.tar.*}
  folder="$dest/${package}-${upstream}"
  echo "debian-source.sh: could not download Debian's parts of $package's sources from $mirror; unpacking" \
    "the upstream tarball the index names, $orig, without Debian's patches" >&2
  rm -rf "$folder" && mkdir -p "$folder"
  tar -xf "$orig" -C "$folder" --strip-components=1
  echo "$folder"
  exit 0
fi
# shellcheck disable=SC2012 # the newest by time; Debian's file names have no spaces or newlines
dsc=$(ls -t "${package}"_*.dsc | head -n 1)
version=$(sed -n 's/^Version: \(.*\)$/\1/p' "$dsc" | head -n 1)
upstream=${version#*:}
upstream=${upstream%-*}
folder="$dest/${package}-${upstream}"
rm -rf "$folder"
dpkg-source --no-check -x "$dsc" "$folder" >&2
echo "$folder"

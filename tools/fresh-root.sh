#!/usr/bin/env bash
# Times a README command as a newcomer meets it on a fresh Debian 12 or 13: a new root made with debootstrap, this
# checkout's committed tree copied into it, the command run there through chroot, its windows shown on an X
# server of this machine (Xvfb with openbox, as a desktop would have).
#   tools/fresh-root.sh run [12|13]    time `tools/dev run` to the program's window and its painted page, then
#                                      Alt+F4, then once more without a network
#   tools/fresh-root.sh test [12|13]   time `tools/dev test` to its end
#   tools/fresh-root.sh lint [12|13]   time `tools/dev lint` to its end (that release's clang-format and clang-tidy)
#   12 or 13                           the Debian release of the root (this machine's own when not given)
#   --keep                             leave the root in place afterwards (it is removed otherwise: a few GB)
#   tools/fresh-root.sh remove [12|13] remove a root left in place (every release's when not given)
#   KELVARA_FRESH_ROOT_CHECKOUT  where the checkout goes inside the root, an absolute path there (default: this
#                                folder's name in the root user's home of the new root)
#   KELVARA_WEBVIEW2_SDK_DIR     an unpacked Microsoft.Web.WebView2 package on this machine (such as a Windows build
#                                folder's nuget/microsoft.web.webview2/<version>): copied into the root and given to
#                                tools/dev there, as a machine without the .NET SDK gives it, so that the Windows
#                                program is built with its web view and its stand-in runtime's tests run
# As root. Prints what apt installed in the root and the times, with the load average; the whole output of
# the command goes to build/fresh-root-<release>.log and a picture of the painted window to
# build/fresh-root-<release>.png. Each release has a root of its own, build-fresh-root-<release>.
#
# Everything mounted into the root (/proc, /sys, /dev, /dev/pts, /dev/shm, /tmp/.X11-unix) lives in a private
# mount namespace of this script, so nothing of it shows outside or outlives the script, and the root is only
# removed once nothing is mounted under it: removing through a bind mount would delete this machine's own files.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD
case "${KELVARA_FRESH_ROOT_CHECKOUT:-/}" in /*) ;; *) echo "tools/fresh-root.sh: KELVARA_FRESH_ROOT_CHECKOUT must be an absolute path" >&2; exit 2 ;; esac

usage() { echo "usage: tools/fresh-root.sh run|test|lint [12|13] [--keep] | remove [12|13]" >&2; exit 2; }
command=${1:-}
keep=false
release=""
case "$command" in run|test|lint|remove) shift ;; *) usage ;; esac
for argument in "$@"; do
  case "$argument" in
    12|13) release=$argument ;;
    --keep) [ "$command" != remove ] || usage; keep=true ;;
    *) usage ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "tools/fresh-root.sh: run it as root (debootstrap, chroot and mounts)" >&2; exit 2; }
# This machine's release, for the root's when none is given and for its apt sources (below).
# shellcheck source=/dev/null # the machine's own release file, not one of ours
host_codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
if [ -z "$release" ] && [ "$command" = remove ]; then
  for release in 12 13; do "$checkout/tools/fresh-root.sh" remove "$release"; done
  exit 0
fi
# shellcheck source=/dev/null # the machine's own release file, not one of ours
[ -n "$release" ] || release=$(. /etc/os-release && echo "$VERSION_ID")
case "$release" in
  12) suite=bookworm ;;
  13) suite=trixie ;;
  *) echo "tools/fresh-root.sh: this machine is Debian ${release:-of no release}: name the root's, 12 or 13" >&2; exit 2 ;;
esac
root=$checkout/build-fresh-root-$release
log=$checkout/build/fresh-root-$release.log
picture=$checkout/build/fresh-root-$release.png

if [ -z "${KELVARA_FRESH_ROOT_NAMESPACE:-}" ]; then
  [ "$command" = remove ] || tools/dev install fresh
  keeping=(); [ "$keep" = false ] || keeping=(--keep)
  exec env KELVARA_FRESH_ROOT_NAMESPACE=1 unshare --mount --propagation private "$checkout/tools/fresh-root.sh" \
    "$command" "$release" "${keeping[@]}"
fi

say() { printf '%s\n' "$*" >&2; }
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }
# Each line of the timed command's output, after the time it arrived.
stamp() { local line; while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done; }
# stamped_after PATTERN: seconds from the start of the timed command to the last stamped line matching PATTERN.
stamped_after() {
  awk -v t0="$t0" -v pattern="$1" '$1 ~ /^[0-9]+\.[0-9]+$/ && substr($0, index($0, " ") + 1) ~ pattern { t = $1 }
    END { if (t) printf "%.0f", t - t0; else printf "?" }' "$log"
}
# The build's end is Ninja's last progress line ("[812/812] Linking CXX executable ..."): the presets' generator.
phases() {
  echo "packages until $(stamped_after '^(Setting up|Processing triggers) ') s," \
    "build until $(stamped_after '^\\[[0-9]+/[0-9]+\\] ') s"
}

# Mount points inside the root, in mounting order; unmounted in reverse.
mounted=()
mounts_under_root() { awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/self/mounts; }

# Processes whose root is the fresh root: started by this script through chroot, so ended by their ids.
stop_root_processes() {
  local pid signal
  for signal in TERM KILL; do
    for pid in /proc/[0-9]*; do
      pid=${pid#/proc/}
      if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then kill "-$signal" "$pid" 2>/dev/null || true; fi
    done
    sleep 1
  done
}

unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || { stop_root_processes; umount "${mounted[i]}"; }
  done
  mounted=()
}

remove_root() {
  [ -e "$root" ] || return 0
  if [ -n "$(mounts_under_root)" ]; then
    say "tools/fresh-root.sh: still mounted under $root, not removing it:"; mounts_under_root >&2
    return 1
  fi
  rm -rf --one-file-system -- "$root"
}

x_pids=()
work=""
finish() {
  local status=$?
  for pid in "${x_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  unmount_all || status=1
  if [ "$keep" = false ]; then remove_root || status=1; fi
  [ -n "$work" ] && rm -rf -- "$work"
  exit "$status"
}
trap finish EXIT

bind() {  # bind SOURCE: the host's SOURCE at the same place inside the root
  mkdir -p "$root$1"
  mount --bind "$1" "$root$1"
  mounted+=("$root$1")
}

# ---- A fresh Debian 12 or 13 root, from the archive this machine's apt uses. ----
remove_root
[ "$command" = remove ] && exit 0
mkdir -p "$checkout/build"
mirror=$(tools/debian-mirror.sh)
say "debootstrap $suite from $mirror into $root"
t=$(now)
debootstrap "$suite" "$root" "$mirror" >"$log" 2>&1 || { say "debootstrap failed, see $log"; exit 1; }
debootstrap_seconds=$(seconds "$t" "$(now)")
# The same sources as this machine (its release's suites, updates and security, named for the root's release),
# and its settings for reaching them.
rm -f "$root/etc/apt/sources.list"
for file in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list; do
  if [ -f "$file" ]; then sed "s/\b$host_codename\b/$suite/g" "$file" >"$root$file"; fi
done
apt-config dump | grep -E '^Acquire::Check-(Valid-Until|Date) ' >"$root/etc/apt/apt.conf.d/99host-archive" || true
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# And the certificates this machine trusts, for npm (node reads them from NODE_EXTRA_CA_CERTS): where the way out
# passes through a proxy of its own, a fresh root would otherwise refuse the registry's certificate.
if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
  cp -L /etc/ssl/certs/ca-certificates.crt "$root/etc/host-ca-certificates.crt"
fi
# shellcheck disable=SC2016 # ${Status} is dpkg-query's field, not the shell's
packages_before=$(chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed')

# A clone of the last commit (no build folders, no local changes; `tools/dev reproduce` clones it again), where a
# newcomer's clone in the root user's home would be: that home as the new root's own user list gives it.
root_home=$(awk -F: '$1 == "root" { print $6 }' "$root/etc/passwd")
inside=${KELVARA_FRESH_ROOT_CHECKOUT:-$root_home/$(basename "$checkout")}
# shellcheck disable=SC2174 # only the runtime folder itself is private; its parents are the root's as they are
mkdir -p "$root$inside" && mkdir -p -m 0700 "$root/run/user/0"
git clone -q --no-hardlinks "$checkout" "$root$inside"
git -C "$root$inside" checkout -q --detach "$(git -C "$checkout" rev-parse HEAD)"
sdk_inside=""
if [ -n "${KELVARA_WEBVIEW2_SDK_DIR:-}" ]; then
  [ -f "$KELVARA_WEBVIEW2_SDK_DIR/build/native/include/WebView2.h" ] ||
    { say "KELVARA_WEBVIEW2_SDK_DIR holds no build/native/include/WebView2.h: $KELVARA_WEBVIEW2_SDK_DIR"; exit 2; }
  sdk_inside=/opt/webview2-sdk
  mkdir -p "$root$sdk_inside" && cp -a "$KELVARA_WEBVIEW2_SDK_DIR/." "$root$sdk_inside/"
fi

mount -t proc proc "$root/proc"; mounted+=("$root/proc")
mount -t sysfs sysfs "$root/sys"; mounted+=("$root/sys")
bind /dev
bind /dev/pts
mount -t tmpfs -o mode=1777 shm "$root/dev/shm"; mounted+=("$root/dev/shm")
mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
bind /tmp/.X11-unix

# ---- The X server and window manager a desktop would have. ----
work=$(mktemp -d /tmp/kelvara-fresh-root-X.XXXXXX)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
x_pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(tr -d '[:space:]' <"$work/display")
[ "$display" != : ] || { say "Xvfb did not start"; exit 1; }
HOME=$work DISPLAY=$display openbox --sm-disable >/dev/null 2>&1 &
x_pids+=($!)
for _ in $(seq 100); do
  DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1
done

# start_in_root [PREFIX...]: starts `tools/dev $command` in the root (behind PREFIX, such as a network
# namespace), its output stamped into the log; sets child.
start_in_root() {
  # shellcheck disable=SC2016 # $1 and $2 are the inner shell's arguments
  "$@" chroot "$root" /usr/bin/env -i HOME="$root_home" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb DISPLAY="$display" XDG_RUNTIME_DIR=/run/user/0 \
    NODE_EXTRA_CA_CERTS=/etc/host-ca-certificates.crt ${sdk_inside:+KELVARA_WEBVIEW2_SDK_DIR=$sdk_inside} \
    /bin/bash -c 'cd "$1" && exec tools/dev "$2"' fresh-root "$inside" "$command" > >(stamp >>"$log") 2>&1 </dev/null &
  child=$!
}

# until_window: waits for the program's window and its painted page (the page's text and colours rather than
# an empty window), keeps a picture, closes the window with Alt+F4 as a user would; sets outcome (times from t0).
until_window() {
  local window="" colours=0 window_seconds paint_seconds status=0
  while kill -0 "$child" 2>/dev/null; do
    window=$(DISPLAY=$display xdotool search --onlyvisible --name '^kelvara-system$' 2>/dev/null | head -n1) || true
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || { wait "$child" || true; say "tools/dev run ended without a window, see $log"; exit 1; }
  window_seconds=$(seconds "$t0" "$(now)")
  for _ in $(seq 300); do
    colours=$(DISPLAY=$display import -window root png:- 2>/dev/null | convert - -format %k info: 2>/dev/null) || true
    [ "${colours:-0}" -ge 16 ] && break
    sleep 0.2
  done
  paint_seconds=$(seconds "$t0" "$(now)")
  DISPLAY=$display import -window root "$picture"
  DISPLAY=$display xdotool windowactivate --sync "$window" key alt+F4 || true
  for _ in $(seq 100); do kill -0 "$child" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$child" 2>/dev/null && { say "the program did not end on Alt+F4"; stop_root_processes; }
  wait "$child" || status=$?
  outcome="window after ${window_seconds} s, painted page after ${paint_seconds} s ($colours colours),"
  outcome+=" exit status $status after Alt+F4"
}

# ---- The timed command, holding the machine's benchmark lock so that no other measurement runs alongside. ----
exec {lock}>/tmp/kelvara-bench.lock
flock "$lock"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
say "tools/dev $command in the fresh root (load average $load_before)"
t0=$(now)
start_in_root
if [ "$command" = run ]; then
  until_window
  result=$outcome
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  first_phases=$(phases)
  # Once more with everything in place, and with no network at all (only a loopback of its own), as a
  # user starts it the next day.
  t0=$(now)
  start_in_root unshare --net sh -c 'ip link set lo up && exec "$@"' sh
  until_window
  second=$outcome
else
  status=0; wait "$child" || status=$?
  result="finished after $(seconds "$t0" "$(now)") s with exit status $status"
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  first_phases=$(phases)
fi
flock -u "$lock"

# shellcheck disable=SC2016 # ${Status} is dpkg-query's field, not the shell's
packages_after=$(chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed')
say ""
say "fresh root: debootstrap $suite (Debian $release) in ${debootstrap_seconds} s, $packages_before packages"
say "tools/dev $command: $result"
say "of which: $first_phases"
say "apt in the root: $((packages_after - packages_before)) packages installed"
grep -E '^[0-9.]+ (Need to get|After this operation|[0-9]+ upgraded)' "$log" | cut -d' ' -f2- | sed 's/^/  /' >&2 \
  || true
say "load average before $load_before, after $load_after; $(nproc) cores"
if [ "$command" = run ]; then say "tools/dev run again, without a network: $second"; fi
say "log: $log"
if [ "$command" = run ]; then say "picture: $picture"; fi

#!/usr/bin/env bash
# One Wine session for the Windows tests of a run: an X server of its own and a throwaway 64-bit prefix,
# made once and shared by every test through the session folder.
#   wine-session.sh start DIR           starts Xvfb, makes DIR/prefix (the prefix takes the screen's size
#                                       when it is made, so the X server comes first)
#   wine-session.sh run DIR PROGRAM...  runs a Windows program in the session
#   wine-session.sh end-programs DIR    ends every Windows program still running in the session
#   wine-session.sh stop DIR            ends the session's Wine processes and its X server, removes the prefix
# Every process is stopped by its own id, or through the prefix's own wineserver.
set -euo pipefail
command=$1
dir=$2
shift 2

session_env() {
  export WINEPREFIX="$dir/prefix" WINEARCH=win64 WINEDEBUG=-all
  # No prompts to install Wine's Mono or Gecko add-ons, and no menu entries, icons or file associations
  # written into this machine's own home folder by Wine's menu helper.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export DISPLAY=":$(cat "$dir/display")"
}

case "$command" in
  start)
    rm -rf "$dir"
    mkdir -p "$dir"
    # Its display number comes back through -displayfd; no output of its own may keep ctest's pipes open.
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/display" </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 1 300); do
      [ -s "$dir/display" ] && break
      kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
      sleep 0.1
    done
    [ -s "$dir/display" ] || { echo "Xvfb gave no display" >&2; exit 1; }
    session_env
    wineboot -i >"$dir/wineboot.log" 2>&1 </dev/null
    # A program that crashes ends with the debugger's backtrace on its stderr instead of waiting behind
    # Wine's crash dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >>"$dir/wineboot.log" 2>&1
    timeout 120 wineserver -w
    ;;
  run)
    session_env
    exec wine "$@"
    ;;
  end-programs)
    session_env
    wineserver -k 2>/dev/null || true
    ;;
  stop)
    if [ -s "$dir/display" ]; then
      session_env
      wineserver -k 2>/dev/null || true
    fi
    if [ -s "$dir/xvfb.pid" ]; then kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true; fi
    rm -rf "$dir/prefix"
    ;;
  *)
    echo "usage: wine-session.sh start|run|end-programs|stop DIR [PROGRAM ARGS...]" >&2
    exit 2
    ;;
esac

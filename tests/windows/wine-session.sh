#!/usr/bin/env bash
# One Wine session for the Windows tests of a run: an X server of its own, a throwaway 64-bit prefix and a
# wineserver that stays up until the session stops, made once and shared by every test through the session folder.
#   wine-session.sh start DIR           stops a session still running in DIR, starts Xvfb, makes DIR/prefix
#                                       (the prefix takes the screen's size when it is made, so the X server
#                                       comes first)
#   wine-session.sh run DIR PROGRAM...  runs a Windows program in the session
#   wine-session.sh end-programs DIR    ends every Windows program still running in the session, and starts
#                                       its wineserver again
#   wine-session.sh stop DIR            ends the session's Wine processes and its X server, removes the prefix
#                                       and the session's temporary folder
# Every process is stopped by its own id, or through the prefix's own wineserver.
set -euo pipefail
command=$1
dir=$2
shift 2

session_env() {
  export WINEPREFIX="$dir/prefix" WINEARCH=win64 WINEDEBUG=-all
  # The wineserver makes a folder for its socket in the temporary folder and leaves it there when it ends: in
  # the session's own, it goes with the session.
  export TMPDIR="$dir/tmp"
  # No prompts to install Wine's Mono or Gecko add-ons, and no menu entries, icons or file associations
  # written into this machine's own home folder by Wine's menu helper.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  DISPLAY=":$(cat "$dir/display")"
  export DISPLAY
}

# Debian's wineserver ends as soon as its last program has (-p0), and a wine command that started while it was
# closing its socket ended at once with status 1 and had run nothing ("recvmsg: Connection reset by peer"): a
# test that ran a program right after another had ended failed now and then. A persistent server has no such
# moment; it forks into the background by itself and goes with -k, which waits until it is gone.
# Wine's own processes (services, the desktop's explorer and the rest) take their stderr from the program that
# started them and now live as long as the server: started here, they hold no test's pipe open, and a test
# runner waiting for the end of a program's output does not wait for the session's. Asking for the desktop
# window starts them all.
keep_server() {
  wineserver -p </dev/null >/dev/null 2>&1
  wine rundll32 user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1
}

# Ends the session's Wine processes through its own wineserver, and its X server by its id.
stop_session() {
  if [ -s "$dir/display" ] && [ -d "$dir/prefix" ]; then
    (session_env; wineserver -k 2>/dev/null) || true
  fi
  # The id is the one it had: a stale file's id may belong to another process by now.
  local pid
  pid=$(cat "$dir/xvfb.pid" 2>/dev/null) || return 0
  if [ "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -d' ' -f1)" = Xvfb ]; then kill "$pid" || true; fi
}

case "$command" in
  start)
    # A session left running in the folder (a run that was killed, ctest --repeat) goes first: once its prefix
    # is gone, nothing could reach its wineserver and its programs any more.
    stop_session
    rm -rf "$dir"
    mkdir -p "$dir/tmp"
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
    keep_server
    ;;
  run)
    session_env
    exec wine "$@"
    ;;
  end-programs)
    session_env
    wineserver -k 2>/dev/null || true
    keep_server
    ;;
  stop)
    stop_session
    rm -rf "$dir/prefix" "$dir/tmp"
    ;;
  *)
    echo "usage: wine-session.sh start|run|end-programs|stop DIR [PROGRAM ARGS...]" >&2
    exit 2
    ;;
esac

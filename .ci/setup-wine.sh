#!/usr/bin/env bash
# Prepares this Debian 12 machine, headless and non-interactively, to
#   - cross-build 32-bit Windows binaries with MinGW-w64 (i686), and
#   - run them under 32-bit Wine with a working DirectSound that plays into
#     a sink that discards audio (no sound hardware, no X display needed).
#
# Idempotent: packages already installed are skipped, an initialised Wine
# prefix and a running sound server are reused. Re-runs take about a second.
#
# Usage:
#   bash .ci/setup-wine.sh           install, prepare, start the sound server
#                                    and a persistent wineserver
#   . "${KVO_WINE_HOME:-$HOME/.kvo-wine}/env.sh"    then run wine programs
#   bash .ci/setup-wine.sh --stop    stop this setup's wineserver and sound
#                                    server (call it when the tests are done,
#                                    e.g. from a trap, so nothing outlives CI)
#
# Settings (environment):
#   KVO_WINE_HOME   where the Wine prefix, sound configs and env.sh live
#                   (default $HOME/.kvo-wine)
#   KVO_WINE_AUDIO  pulse (default): a private PulseAudio daemon with a null
#                   sink, which consumes audio in real time, so DirectSound
#                   play cursors move at the true rate;
#                   alsa: ALSA's null PCM, no daemon, but it swallows audio as
#                   fast as Wine writes it, so play cursors run several times
#                   faster than real time.
set -euo pipefail

action=setup
case "${1:-}" in
    "") ;;
    --stop) action=stop ;;
    *) echo "usage: $0 [--stop]" >&2; exit 2 ;;
esac

t_start=$(date +%s.%N)
elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
log() { echo "[setup-wine] $*"; }

KVO_WINE_HOME=${KVO_WINE_HOME:-$HOME/.kvo-wine}
KVO_WINE_AUDIO=${KVO_WINE_AUDIO:-pulse}
case "$KVO_WINE_AUDIO" in
    pulse|alsa) ;;
    *) echo "KVO_WINE_AUDIO must be pulse or alsa" >&2; exit 2 ;;
esac
mkdir -p "$KVO_WINE_HOME"
KVO_WINE_HOME=$(cd "$KVO_WINE_HOME" && pwd)
WINEPREFIX=$KVO_WINE_HOME/prefix
PULSE_DIR=$KVO_WINE_HOME/pulse

# Runs pulseaudio/pactl with this setup's private state directories, so the
# user's own PulseAudio configuration, cookie and runtime dir are not used.
pulse_env() {
    HOME=$PULSE_DIR XDG_RUNTIME_DIR=$PULSE_DIR XDG_CONFIG_HOME=$PULSE_DIR/config \
        PULSE_SERVER=unix:$PULSE_DIR/native PULSE_COOKIE=$PULSE_DIR/cookie \
        PULSE_CLIENTCONFIG=$PULSE_DIR/client.conf "$@"
}
pulse_alive() {
    command -v pactl >/dev/null && [ -S "$PULSE_DIR/native" ] &&
        pulse_env timeout 5 pactl info >/dev/null 2>&1
}

if [ "$action" = stop ]; then
    if command -v wineserver >/dev/null && [ -d "$WINEPREFIX" ]; then
        WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
    fi
    if pulse_alive; then
        pulse_env pulseaudio --kill 2>/dev/null || true
    fi
    log "stopped"
    exit 0
fi

# Serialise concurrent runs (two jobs sharing one KVO_WINE_HOME). Every
# command that may leave a process running goes through nolock, so no
# daemon inherits the lock descriptor and blocks the next run forever.
exec 9>"$KVO_WINE_HOME/.lock"
flock 9
nolock() { "$@" 9>&-; }

# ---------------------------------------------------------------- packages
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
APT_OPTS=(-y -q --no-install-recommends
          -o DPkg::Lock::Timeout=300
          -o Dpkg::Options::=--force-unsafe-io
          -o Dpkg::Options::=--force-confdef
          -o Dpkg::Options::=--force-confold)

is_installed() {
    [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]
}

t0=$(date +%s.%N)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    log "adding i386 architecture"
    $SUDO dpkg --add-architecture i386
fi

# wine32 alone (no wine64): the prefix is 32-bit, which is all an i686
# program needs, and it halves the download. libwine:i386 brings
# libasound2:i386 and libpulse0:i386, the client sides of both sinks.
wanted=(g++-mingw-w64-i686 wine wine32:i386 libasound2:i386 cmake make)
if [ "$KVO_WINE_AUDIO" = pulse ]; then wanted+=(pulseaudio pulseaudio-utils); fi
missing=()
for p in "${wanted[@]}"; do
    is_installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    log "installing: ${missing[*]}"
    $SUDO apt-get update -q -o DPkg::Lock::Timeout=300 >/dev/null
    if ! $SUDO apt-get install "${APT_OPTS[@]}" "${missing[@]}" >"$KVO_WINE_HOME/apt.log" 2>&1; then
        # One retry covers a mirror that changed between update and install.
        $SUDO apt-get update -q -o DPkg::Lock::Timeout=300 >/dev/null
        $SUDO apt-get install "${APT_OPTS[@]}" "${missing[@]}" >"$KVO_WINE_HOME/apt.log" 2>&1 ||
            { tail -n 30 "$KVO_WINE_HOME/apt.log" >&2; exit 1; }
    fi
    log "install took $(elapsed "$t0") s"
else
    log "packages already present ($(elapsed "$t0") s)"
fi

# ---------------------------------------------------------------- ALSA
# A private, self-contained ALSA top-level config whose default PCM
# discards audio. Selected only through ALSA_CONFIG_PATH, which replaces
# alsa.conf: /etc/asound.conf, ~/.asoundrc and the conf.d snippets (such as
# the pulse hook of libasound2-plugins, which has no i386 build here and
# breaks config loading for 32-bit clients) are not read, and other
# programs are unaffected. "null" is built into libasound.
ALSA_CONF=$KVO_WINE_HOME/asound.conf
cat >"$ALSA_CONF.tmp" <<'EOF'
pcm.!default {
    type null
}
pcm.!null {
    type null
}
EOF
mv -f "$ALSA_CONF.tmp" "$ALSA_CONF"

# ---------------------------------------------------------------- env
{
    echo "# Environment for running Windows programs under Wine (.ci/setup-wine.sh)."
    echo "export WINEPREFIX='$WINEPREFIX'"
    echo "export WINEARCH=win32"
    echo "export WINEDEBUG=-all"
    # No Mono/Gecko installer prompts; no menu entries written under ~/.local.
    echo "export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'"
    echo "export ALSA_CONFIG_PATH='$ALSA_CONF'"
    if [ "$KVO_WINE_AUDIO" = pulse ]; then
        echo "export PULSE_SERVER='unix:$PULSE_DIR/native'"
        echo "export PULSE_COOKIE='$PULSE_DIR/cookie'"
        echo "export PULSE_CLIENTCONFIG='$PULSE_DIR/client.conf'"
    fi
} >"$KVO_WINE_HOME/env.sh.tmp"
mv -f "$KVO_WINE_HOME/env.sh.tmp" "$KVO_WINE_HOME/env.sh"
# shellcheck source=/dev/null
. "$KVO_WINE_HOME/env.sh"

# ---------------------------------------------------------------- pulse
if [ "$KVO_WINE_AUDIO" = pulse ]; then
    mkdir -p "$PULSE_DIR/config"
    chmod 700 "$PULSE_DIR"
    # Clients never start a daemon of their own if ours is not running.
    echo "autospawn = no" >"$PULSE_DIR/client.conf"
    cat >"$PULSE_DIR/daemon.pa" <<EOF
load-module module-null-sink sink_name=kvo_null rate=44100 channels=2
set-default-sink kvo_null
load-module module-native-protocol-unix socket=$PULSE_DIR/native auth-anonymous=1
EOF
    if pulse_alive; then
        log "reusing PulseAudio null sink at $PULSE_SERVER"
    else
        t0=$(date +%s.%N)
        rm -f "$PULSE_DIR/native"
        # Detached from this shell's stdio and session, so a caller that
        # waits for its pipes to close (CI) is not held open by the daemon.
        nolock pulse_env setsid pulseaudio -n -F "$PULSE_DIR/daemon.pa" \
            --daemonize=yes --exit-idle-time=-1 --realtime=no --high-priority=no \
            --use-pid-file=yes --log-target="file:$PULSE_DIR/daemon.log" \
            </dev/null >/dev/null 2>&1 || true
        for _ in $(seq 50); do pulse_alive && break; sleep 0.2; done
        if ! pulse_alive; then
            echo "[setup-wine] PulseAudio did not start; log:" >&2
            cat "$PULSE_DIR/daemon.log" >&2 || true
            exit 1
        fi
        log "started PulseAudio null sink at $PULSE_SERVER ($(elapsed "$t0") s)"
    fi
fi

# ---------------------------------------------------------------- prefix
wine_version=$(nolock wine --version)
marker=$WINEPREFIX/.kvo-ready
if [ -f "$marker" ] && [ -f "$WINEPREFIX/system.reg" ] \
   && [ "$(cat "$marker")" = "$wine_version" ]; then
    log "reusing Wine prefix $WINEPREFIX ($wine_version)"
else
    t0=$(date +%s.%N)
    # A server still running for this prefix (e.g. from before a Wine
    # upgrade) would make the "wineserver -w" below wait forever.
    wineserver -k 2>/dev/null || true
    timeout 10 wineserver -w 2>/dev/null || true
    if [ -f "$WINEPREFIX/system.reg" ]; then
        log "updating Wine prefix $WINEPREFIX to $wine_version"
        nolock wineboot -u >"$KVO_WINE_HOME/wineboot.log" 2>&1
    else
        log "creating Wine prefix $WINEPREFIX ($wine_version)"
        rm -rf "$WINEPREFIX"
        nolock wineboot -i >"$KVO_WINE_HOME/wineboot.log" 2>&1
    fi
    # Headless: the "null" graphics driver gives real (invisible) windows,
    # so GetDesktopWindow() and window-bound APIs work without X.
    nolock wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
    echo "$wine_version" >"$marker"
    log "wineboot took $(elapsed "$t0") s"
fi

# Audio driver for the chosen sink (winepulse or winealsa). The running
# session is restarted so the change reaches user.reg and every process.
if ! grep -q "^\"Audio\"=\"$KVO_WINE_AUDIO\"" "$WINEPREFIX/user.reg"; then
    wineserver -k 2>/dev/null || true
    timeout 10 wineserver -w 2>/dev/null || true
    nolock wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "$KVO_WINE_AUDIO" /f >/dev/null 2>&1
    wineserver -w
    log "Wine audio driver set to $KVO_WINE_AUDIO"
fi

# ---------------------------------------------------------------- server
# Keep one wineserver and the prefix's helper processes (services.exe,
# explorer.exe /desktop, ...) running. Otherwise each test program starts
# them afresh, they inherit its stdout, and a runner reading that pipe
# (CTest) waits for them to exit: ~3 s per test without a server, ~1 s per
# test that touches the desktop while explorer.exe closes it. A hidden
# notepad.exe (invisible under the null graphics driver) holds the desktop
# open. All of it ends at --stop (wineserver -k) or with the machine's
# session; the server alone would end after SERVER_IDLE s without programs.
SERVER_IDLE=3600
# Lists PIDs of processes whose command line starts with $1 and that
# belong to this prefix (by their WINEPREFIX environment variable).
prefix_procs() {
    local f d
    grep -slaF -- "$1" /proc/[0-9]*/cmdline 2>/dev/null | while read -r f; do
        d=${f%/cmdline}
        case "$( { tr '\0' ' ' <"$d/cmdline"; } 2>/dev/null)" in "$1"*) ;; *) continue ;; esac
        { tr '\0' '\n' <"$d/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
            echo "${d#/proc/}"
    done
    return 0
}
# True when this prefix's server is one started here with that idle time
# (the server's cwd is its per-prefix directory).
own_server_running() {
    local dev ino id l
    read -r dev ino < <(stat -c '%d %i' "$WINEPREFIX")
    id=$(printf 'server-%x-%x' "$dev" "$ino")
    while read -r l; do
        { tr '\0' ' ' <"${l%/cwd}/cmdline"; } 2>/dev/null | grep -q -- "-p$SERVER_IDLE " && return 0
    done < <(find /proc/[0-9]*/cwd -maxdepth 0 -lname "*/$id" 2>/dev/null)
    return 1
}
t0=$(date +%s.%N)
if own_server_running; then
    log "reusing running wineserver"
else
    # A transient server (from a wine program that just ended) would refuse
    # a second server; let it finish first.
    timeout 10 wineserver -w 2>/dev/null || true
    nolock setsid wineserver -p$SERVER_IDLE </dev/null >/dev/null 2>&1 || true
    for _ in $(seq 30); do own_server_running && break; sleep 0.1; done
    if own_server_running; then
        log "started wineserver"
    else
        # Another server still holds the prefix; tests still work, each
        # just pays the start-up cost.
        log "warning: another wineserver is running for this prefix; not replaced"
    fi
fi
nolock wine cmd /c exit </dev/null >/dev/null 2>&1
keeper='C:\windows\system32\notepad.exe'
if [ -z "$(prefix_procs "$keeper")" ]; then
    setsid wine "$keeper" </dev/null >/dev/null 2>&1 9>&- &
    for _ in $(seq 50); do [ -n "$(prefix_procs "$keeper")" ] && break; sleep 0.1; done
fi
log "wine session warm ($(elapsed "$t0") s)"

log "ready in $(elapsed "$t_start") s; before running wine:  . $KVO_WINE_HOME/env.sh"
sed -n 's/^export /  /p' "$KVO_WINE_HOME/env.sh"

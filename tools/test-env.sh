# Sourced by the test scripts. Gives them a scratch HOME (tests never touch the real user
# folders) and a private virtual display for the editor tests; both go away on exit.
#   start_test_environment FIRST LAST   tries displays FIRST..LAST (VELTRANE_DISPLAY picks one)
# Sets: scratch (a temporary directory the caller may use too), HOME, XDG_CONFIG_HOME, DISPLAY.

# Builds started from here keep using the user's compiler cache.
if [[ -z "${CCACHE_DIR:-}" ]] && command -v ccache > /dev/null; then
    CCACHE_DIR="$(ccache -k cache_dir)"
    export CCACHE_DIR
fi

scratch="$(mktemp -d)"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
mkdir -p "$HOME"

xvfb_pid=""
stop_test_environment() {
    if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap stop_test_environment EXIT

start_test_environment() {
    local candidates
    if [[ -n "${VELTRANE_DISPLAY:-}" ]]; then candidates="${VELTRANE_DISPLAY#:}"; else candidates="$(seq "$1" "$2")"; fi
    for display in $candidates; do
        if [[ ! -e "/tmp/.X11-unix/X$display" && ! -e "/tmp/.X$display-lock" ]]; then
            Xvfb ":$display" -screen 0 1920x1200x24 -nolisten tcp > "$scratch/xvfb.log" 2>&1 &
            xvfb_pid=$!
            for _ in $(seq 50); do
                [[ -e "/tmp/.X11-unix/X$display" ]] && break
                sleep 0.1
            done
            export DISPLAY=":$display"
            return 0
        fi
    done
    echo "no free X display for the editor tests" >&2
    return 1
}

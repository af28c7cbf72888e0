#!/usr/bin/env bash
# CheckDebugOption.sh VIRTUAL_PLAYER PELRIN WORK
# Starts the program on a virtual MTP and a virtual NJB player, with and without --debug, until it has
# connected and listed the tracks, and looks at what the libraries printed on standard error meanwhile.
set -euo pipefail
player_tool=$1 pelrin=$2 work=$3
rm -rf "$work"
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
export XDG_RUNTIME_DIR=$work/runtime HOME=$work QT_QPA_PLATFORM=offscreen TMPDIR=$work
unset LIBMTP_DEBUG LIBUSB_DEBUG USB_DEBUG
"$player_tool" create "$work/mtp" --mtp --tracks 2 >/dev/null
"$player_tool" create "$work/njb3" --njb3 --tracks 2 >/dev/null

failures=0
# run NAME PLAYER LIBMTP_DEBUG ARGS -- EXPECTED... -- REJECTED...
run() {
    local name=$1 player=$2 mtp_debug=$3
    shift 3
    local args=()
    while [ "$1" != -- ]; do args+=("$1"); shift; done
    shift
    local expected=()
    while [ "$1" != -- ]; do expected+=("$1"); shift; done
    shift
    local rejected=("$@")
    local log=$work/$name.log
    # A session of its own, so that the virtual player and the program under it stop together.
    if [ -n "$mtp_debug" ]; then
        LIBMTP_DEBUG=$mtp_debug setsid "$player_tool" run "$work/$player" -- "$pelrin" "${args[@]}" >"$log" 2>&1 &
    else
        setsid "$player_tool" run "$work/$player" -- "$pelrin" "${args[@]}" >"$log" 2>&1 &
    fi
    local session=$!
    # Connected and listed: the line the track listing logs when it ends, on either family.
    local waited=0
    until grep -qF "leaving [NJB tracks]" "$log" || [ $waited -ge 600 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -TERM -- "-$session" 2>/dev/null || true
    wait "$session" 2>/dev/null || true
    if ! grep -qF "leaving [NJB tracks]" "$log"; then
        echo "$name: the program did not list the player's tracks within a minute:"; cat "$log"
        failures=$((failures + 1))
        return
    fi
    for text in "${expected[@]}"; do
        if ! grep -qF -- "$text" "$log"; then
            echo "$name: no '$text' on standard error:"; cat "$log"
            failures=$((failures + 1))
        fi
    done
    for text in "${rejected[@]}"; do
        if grep -qF -- "$text" "$log"; then
            echo "$name: '$text' on standard error:"; cat "$log"
            failures=$((failures + 1))
        fi
    done
}

# libnjb's call tree shows its discovery on every player; on the NJB player it opens and talks to it.
run mtp_debug mtp "" --debug -- "==> NJB_Discover" "LIBMTP_Set_Debug: Setting debugging level to 7 " -- 
run njb3_debug njb3 "" --debug -- "==> NJB_Discover" "==> NJB_Open" -- 
run mtp_quiet mtp "" -- -- "==> NJB_" "Setting debugging level"
run njb3_quiet njb3 "" -- -- "==> NJB_" "Setting debugging level"
# Flags the user chose for libmtp are kept.
run mtp_user_flags mtp 1 --debug -- "LIBMTP_Set_Debug: Setting debugging level to 1 " "==> NJB_Discover" -- 
[ $failures -eq 0 ]

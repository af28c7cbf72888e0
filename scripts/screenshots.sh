#!/usr/bin/env bash
# Takes the pictures of Pelrin's window: it starts the program under Xvfb against a virtual MTP player made
# afresh from a fixed seed, with a home folder of its own, walks through the seven views, the drawer and the
# preferences window, and writes one PNG for each.
#
#   scripts/screenshots.sh [BUILD_DIR [OUT_DIR [DEMO_DIR]]]   (defaults: build, BUILD_DIR/screenshots,
#                                                               BUILD_DIR/screenshots-demo)
#
# Positions are in window pixels for the window's first-start size (1240 × 780) and the fonts that Debian's
# Qt packages bring; the views are reached by their tabs and the keyboard wherever the keyboard can do it.
set -euo pipefail

build=${1:-build}
out=${2:-$build/screenshots}
demo=${3:-$build/screenshots-demo}
player_tool=$build/testbed/pelrin-virtual-player
pelrin=$build/src/pelrin

for tool in Xvfb xdotool xwd convert compare ffmpeg; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
for file in "$player_tool" "$pelrin"; do
  [ -x "$file" ] || { echo "screenshots: $file is not built (make build)" >&2; exit 1; }
done

step() { printf 'screenshots: %s\n' "$*"; }
fail() {
  printf 'screenshots: FAILED: %s\n' "$*" >&2
  # What the window showed at the time, to see what went wrong.
  [ -n "${window:-}" ] && xwd -silent -id "$window" 2>/dev/null | convert xwd:- "$out/failed.png" 2>/dev/null &&
    echo "screenshots: the window at that moment: $out/failed.png" >&2
  [ -f "$demo/pelrin.log" ] && { echo "--- last lines of $demo/pelrin.log" >&2; tail -n 20 "$demo/pelrin.log" >&2; }
  exit 1
}

# wait_until SECONDS WHAT COMMAND...: polls COMMAND every tenth of a second.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "timed out after ${seconds}s waiting for $what"
    sleep 0.1
  done
}

# --- The demo: a player, a home folder and an empty configuration, the same on every run.
step "preparing $demo"
rm -rf "$demo"
mkdir -p "$demo/config" "$demo/cache" "$demo/runtime" "$demo/work" "$out"
rm -f "$out"/*.png
chmod 700 "$demo/runtime"
demo=$(cd "$demo" && pwd)
out=$(cd "$out" && pwd)
"$player_tool" create "$demo/mtp" --mtp --tracks 300 --files 40 --playlists 6 --albums --art --seed 1 >/dev/null

home=$demo/home/alex
album="$home/Music/Aurora Lane - Night Drive"
mkdir -p "$album" "$home/Documents" "$home/Pictures"
convert -size 400x400 -seed 7 plasma:'#1d3557-#e76f51' -blur 0x2 "$demo/work/cover.jpg"
n=0
for entry in "City Lights:523" "Harbour Fog:440" "Last Tram:392" "Neon Rain:587" "Slow Motorway:349"; do
  n=$((n + 1))
  title=${entry%%:*}
  ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=${entry##*:}:duration=$((30 + 7 * n))" \
    -i "$demo/work/cover.jpg" -map 0:a -map 1:v -c:a libmp3lame -b:a 128k -c:v copy -id3v2_version 3 \
    -metadata title="$title" -metadata artist="Aurora Lane" -metadata album="Night Drive" \
    -metadata genre="Electronic" -metadata date=2021 -metadata track="$n" \
    -metadata:s:v comment="Cover (front)" -bitexact "$album/0$n $title.mp3"
done
# The same song twice, as happens (once more from its single), and once more under a title spelt another
# way: the duplicates view then has something to find once the album is uploaded. A copy with the very same
# tags would be taken for a song already on the player and left behind by the upload.
ffmpeg -v error -nostdin -i "$album/01 City Lights.mp3" -map 0 -c copy -metadata album="City Lights" \
  -id3v2_version 3 -bitexact "$album/01 City Lights (1).mp3"
ffmpeg -v error -nostdin -i "$album/02 Harbour Fog.mp3" -map 0 -c copy -metadata title="Harbor Fog" -bitexact \
  "$album/02 Harbor Fog.mp3"
printf 'Tour dates\n' >"$home/Documents/tour dates.txt"
printf 'Set list\n' >"$home/Documents/set list.txt"
cp "$demo/work/cover.jpg" "$home/Pictures/night drive.jpg"

# --- The display and the program.
pids=()
# Each was started in a process group of its own: the player with Pelrin first, then the display.
cleanup() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Xvfb picks a free display itself and writes its number to the pipe.
exec {display_fd}<> <(:)
setsid Xvfb -displayfd "$display_fd" -screen 0 1400x900x24 -nolisten tcp -noreset \
  >"$demo/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 -u "$display_fd" number || fail "Xvfb did not start (see $demo/xvfb.log)"
exec {display_fd}<&-
export DISPLAY=:$number
step "display $DISPLAY"

HOME=$home XDG_CONFIG_HOME=$demo/config XDG_CACHE_HOME=$demo/cache XDG_RUNTIME_DIR=$demo/runtime \
  setsid "$player_tool" run "$demo/mtp" -- "$pelrin" >"$demo/pelrin.log" 2>&1 &
pids+=($!)
running() { kill -0 "${pids[1]}"; }

window=
find_window() { window=$(xdotool search --onlyvisible --name '^Pelrin$' | head -n 1) && [ -n "$window" ]; }
wait_until 30 "the main window" find_window
# The start-up connect ends with the track list of the music view, which is the first view on a first start.
wait_until 60 "the player's track list" grep -q 'leaving \[NJB tracks\]' "$demo/pelrin.log"

capture() { xwd -silent -id "$1" | convert xwd:- "$2"; }

# settle [WINDOW]: waits until two pictures a fifth of a second apart are the same but for a text cursor.
settle() {
  local id=${1:-$window} deadline=$((SECONDS + 30)) differ
  capture "$id" "$demo/work/a.png"
  while :; do
    sleep 0.2
    capture "$id" "$demo/work/b.png"
    differ=$(compare -metric AE "$demo/work/a.png" "$demo/work/b.png" null: 2>&1 || true)
    [ "${differ%%.*}" -le 40 ] 2>/dev/null && return 0
    [ $SECONDS -lt $deadline ] || fail "the window did not come to rest"
    mv "$demo/work/b.png" "$demo/work/a.png"
  done
}

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
key() { xdotool key --clearmodifiers "$@"; }

# view INDEX: clicks the view's tab. The chosen tab is drawn lighter than the others: a darker pixel below
# its caption means the click missed.
tab_x=(36 102 158 247 353 444 522)
view() {
  local x=${tab_x[$1]}
  click "$x" 32
  settle
  local shade
  shade=$(convert "$demo/work/b.png" -crop "1x1+$x+40" -format '%[fx:int(255*r)]' info:)
  [ "$shade" -ge 245 ] || fail "the tab of view $1 was not chosen (shade $shade at x $x)"
}

shot() {
  settle "${2:-$window}"
  running || fail "Pelrin ended before $1"
  cp "$demo/work/b.png" "$out/$1.png"
  step "wrote $out/$1.png"
}

# The album's seven files have all arrived on the player.
album_uploaded() { [ "$("$player_tool" show "$demo/mtp" | grep -c '| Aurora Lane |')" -ge 7 ]; }

# --- Music: the album folder on the right, its first song in the drawer with its cover.
view 1
# The browser opens at ~/Music, its last column listing the album's folder: into it, to its first song.
click 842 64      # the album's folder
settle
key Right         # its first song
settle
capture "$window" "$demo/work/drawer.png"
# The cover fills the drawer's picture box, which is light grey when empty.
shade=$(convert "$demo/work/drawer.png" -crop 100x100+1055+87 -colorspace Gray -format '%[fx:int(255*mean)]' info:)
[ "$shade" -le 220 ] || fail "the drawer does not show the song's cover (shade $shade)"
# The drawer is docked on the right edge; its share of the window is the drawer's default width.
convert "$demo/work/drawer.png" -gravity NorthEast -crop 276x745+0+0 +repage "$out/drawer.png"
step "wrote $out/drawer.png"

# Upload the whole album (the song and its copy included) with Copy to Player.
key shift+End
key ctrl+u
wait_until 120 "the uploads" album_uploaded
settle
# The player's side: the last uploaded track in the drawer, the album's songs on the right.
click 200 300
key ctrl+End      # to the last row (Ctrl moves without choosing)
key Home          # chooses it, back in the first column
shot music

# --- Playlists: the first playlist and its tracks, a track chosen on the left (this view leaves the drawer
# closed).
view 0
click 700 82      # the first playlist
settle
click 200 300
key ctrl+Home Down Down Down Down
shot playlists

# --- Data: a folder of the player open on the left, the home folder on the right.
view 2
click 60 104      # the player's "Documents" folder in the first column
for k in Right Down Down Down; do  # into it, down to its fourth entry, a file
  key "$k"
  settle
done
shot data

view 3
shot settings

# --- Duplicates: the search over the player's tracks, the first of a pair in the drawer.
view 4
click 58 732      # Find Duplicates
wait_until 60 "the duplicate search" grep -q 'Duplicates found: [1-9]' "$demo/pelrin.log"
settle
click 300 84
shot duplicates

view 5
shot information

view 6
shot queue

# --- Preferences, page by page.
key ctrl+comma
preferences=
find_preferences() {
  preferences=$(xdotool search --onlyvisible --name '^Preferences' | head -n 1) && [ -n "$preferences" ]
}
wait_until 10 "the preferences window" find_preferences
shot preferences "$preferences"
key ctrl+Tab
shot preferences-transfers "$preferences"
key ctrl+Tab
shot preferences-duplicates "$preferences"
key Escape

running || fail "Pelrin ended during the walk"
step "done: $(find "$out" -name '*.png' | wc -l) pictures in $out"

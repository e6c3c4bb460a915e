#!/usr/bin/env bash
# Runs the release build where the sanitizer builds cannot: their allocators
# compile out the main heap's reserve of a large start. Builds build/ (as
# scripts/build.sh does), then, under a virtual display with a window manager and
# a home of its own:
#  1. imports a folder of sample media (made here, plus the shared real-world
#     fixtures where that folder exists) with `orvantello --import`, and checks
#     that every imported medium has its row and both thumbnails;
#  2. adds 20,000 photos whose files are gone to that catalogue (40,000 weighted
#     rows, where a start reserves the heap), starts the program on it, checks that
#     the reserve was taken and the main loop reached, closes the window as a user
#     does, and checks the exit status, the rows, the thumbnails and the ".bak".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ -z "${ORVANTELLO_RELEASE_CHECK_INNER:-}" ]; then
  bash scripts/build.sh
  export ORVANTELLO_RELEASE_CHECK_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$0" "$@"
fi

program="$root/build/orvantello"
work=$(mktemp -d /tmp/orvantello-release-check-XXXXXX)
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "release-check: $*" >&2
  if [ -f "$log" ]; then
    echo "--- end of the program's log:" >&2
    tail -n 40 "$log" >&2
  fi
  exit 1
}

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory ORVANTELLO_LOG=1
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
data="$work/data"
media="$work/media"
log="$work/program.log"
export ORVANTELLO_LOG_FILE="$log"
mkdir -p "$media"

# Sample media: dated JPEGs, a PNG and a short clip.
for i in 1 2 3 4 5 6; do
  convert -size 320x240 "xc:rgb($((i * 40)),90,$((250 - i * 30)))" "$media/photo-$i.jpg"
  exiftool -q -overwrite_original "-DateTimeOriginal=2024:0$i:1$i 10:00:00" "$media/photo-$i.jpg"
done
convert -size 200x150 gradient:red-blue "$media/gradient.png"
gst-launch-1.0 -q videotestsrc num-buffers=15 ! video/x-raw,width=160,height=120 ! jpegenc ! avimux \
  ! filesink location="$media/clip.avi" >/dev/null
made=8
fixtures="$root/../shared/fixtures/real-world"
if [ -d "$fixtures" ]; then
  mkdir -p "$media/real-world"
  find "$fixtures" -maxdepth 1 -type f -exec cp {} "$media/real-world/" \;
fi

# 1. The import.
"$program" -d "$data" --no-startup-progress --import="$media" >"$work/import.out" 2>&1 \
  || fail "the import ended with status $? ($(tail -n 5 "$work/import.out"))"
db="$data/data/photo.db"
[ -f "$db" ] || fail "the import made no catalogue"
line=$(grep -o "Command-line import finished: [0-9]* imported" "$log" | tail -n 1)
[ -n "$line" ] || fail "the import did not finish"
imported=$(echo "$line" | grep -o "[0-9]* imported" | cut -d' ' -f1)
photos=$(sqlite3 "$db" "SELECT COUNT(*) FROM PhotoTable")
videos=$(sqlite3 "$db" "SELECT COUNT(*) FROM VideoTable")
[ "$imported" -ge "$made" ] || fail "only $imported of the $made sample files were imported"
[ "$((photos + videos))" -eq "$imported" ] || fail "$imported imported, but $photos photo and $videos video rows"
for scale in thumbs360 thumbs128; do
  count=$(find "$data/thumbs/$scale" -type f | wc -l)
  [ "$count" -eq "$imported" ] || fail "$count $scale files for $imported imported media"
done
thumbs_before=$(cd "$data/thumbs" && find . -type f -exec md5sum {} + | sort)
echo "release-check: imported $imported media ($photos photos, $videos videos), each with both thumbnails"

# 2. A large start: the first photo's row copied 20,000 times over files that are gone.
columns=$(sqlite3 "$db" "SELECT group_concat(name, ', ') FROM pragma_table_info('PhotoTable') WHERE name != 'id'")
values=${columns/filename/\'/nonexistent-release-check/photo-\' || i || \'.jpg\'}
sqlite3 "$db" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
  INSERT INTO PhotoTable ($columns) SELECT $values FROM n, PhotoTable
  WHERE PhotoTable.id = (SELECT MIN(id) FROM PhotoTable)"
rows=$(sqlite3 "$db" "SELECT COUNT(*) FROM PhotoTable")
[ "$rows" -eq "$((photos + 20000))" ] || fail "the large catalogue holds $rows photo rows"

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || fail "the window manager did not start"

: >"$log"
"$program" -d "$data" --no-startup-progress >"$work/start.out" 2>&1 &
pid=$!
for _ in $(seq 1200); do
  grep -q "seconds to Gtk.main()" "$log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "seconds to Gtk.main()" "$log" || fail "the large start did not reach its main loop"
grep -q "Main heap reserved ahead for" "$log" || fail "the large start did not reserve the heap"
window=""
for _ in $(seq 300); do
  window=$(xdotool search --pid "$pid" --name "Orvantello" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "the large start showed no window"
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+q 2>/dev/null
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the large start ended with status $status ($(tail -n 5 "$work/start.out"))"
after=$(sqlite3 "$db" "SELECT COUNT(*) FROM PhotoTable")
[ "$after" -eq "$rows" ] || fail "the large start left $after photo rows of $rows"
[ "$(sqlite3 "$db.bak" "SELECT COUNT(*) FROM PhotoTable")" -eq "$rows" ] || fail "the .bak does not hold the rows"
thumbs_after=$(cd "$data/thumbs" && find . -type f -exec md5sum {} + | sort)
[ "$thumbs_after" = "$thumbs_before" ] || fail "the large start changed the thumbnails"
echo "release-check: a start over $rows photo rows took the heap reserve, ran and ended cleanly"

#!/usr/bin/env bash
# Many videos scanned at once, as the README shows: xargs -P runs several
# orvale-scan processes side by side, with both methods. Each run's frames
# are its own (the grid method's frame files in a private folder, none left
# in the temporary folder or beside the videos), every output is distinct
# and each is exactly what a run on its own makes.
set -uo pipefail
root=${ORVALE_SOURCE_DIR:?}
build=${ORVALE_BINARY_DIR:?}
scan=$build/src/tools/orvale-scan
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/orvale-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/videos" "$work/alone" "$work/together" "$work/tmp"

# Six different turns; one name has a blank in it.
i=0
for object in box vase; do
    for frames in 18 24 30; do
        i=$((i + 1))
        name="clip $i"
        [ "$i" -eq 3 ] || name="clip$i"
        python3 "$root/tools/make_video.py" "$work/videos/$name.avi" --frames "$frames" --object "$object" \
            --codec mjpeg >/dev/null 2>&1 || fail "cannot make video $i"
    done
done
count=$(find "$work/videos" -name '*.avi' | wc -l)

# One at a time, for reference.
for video in "$work"/videos/*.avi; do
    base=$(basename "$video" .avi)
    "$scan" "$video" -q -o "$work/alone/$base.ply" || fail "$base alone: status $?"
    "$scan" --method grid "$video" -q -o "$work/alone/$base-grid.ply" || fail "$base alone (grid): status $?"
done

# All at once, in the videos' folder, with a temporary folder that is
# watched.
cd "$work/videos" || fail "no videos folder"
export TMPDIR=$work/tmp
find . -name '*.avi' -print0 |
    xargs -0 -P 6 -I{} sh -c '"$0" "$1" -q -o "$2/$(basename "$1" .avi).ply" &&
                              "$0" --method grid "$1" -q -o "$2/$(basename "$1" .avi)-grid.ply"' \
        "$scan" {} "$work/together" || fail "a parallel run failed"

[ -z "$(ls -A "$TMPDIR")" ] || fail "left in the temporary folder: $(ls -A "$TMPDIR")"
[ "$(find . -type f ! -name '*.avi' | wc -l)" -eq 0 ] || fail "left beside the videos: $(find . -type f ! -name '*.avi')"

for video in ./*.avi; do
    base=$(basename "$video" .avi)
    for suffix in "" -grid; do
        cmp -s "$work/alone/$base$suffix.ply" "$work/together/$base$suffix.ply" ||
            fail "$base$suffix.ply differs from its run alone"
    done
    python3 "$root/tests/tools/mesh_check.py" summary "$work/together/$base.ply" | grep -q "watertight=1" ||
        fail "$base.ply is not closed"
done
# The README's own command, on the same folder: a mesh beside each video.
command=$(awk '/^### Many videos at once/{on=1} on && /^```sh/{take=1; next} take && /^```/{exit} take' \
    "$root/README.md")
[ -n "$command" ] || fail "no command in the README's part on many videos"
(cd "$work" && PATH=$build/src/tools:$PATH bash -c "$command") || fail "the README's command failed"
for video in ./*.avi; do
    base=$(basename "$video" .avi)
    cmp -s "$work/alone/$base.ply" "$base.ply" || fail "the README's command made another $base.ply"
done
distinct=$(cd "$work/together" && md5sum ./*.ply | awk '{print $1}' | sort -u | wc -l)
[ "$distinct" -eq $((count * 2)) ] || fail "$distinct distinct meshes from $count videos and two methods"
echo "ok"

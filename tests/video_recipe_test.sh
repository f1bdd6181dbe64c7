#!/usr/bin/env bash
# Runs the README's video recipe, as it stands there, on a clip of two
# seconds at 30 frames a second with a sound track, and checks that the
# result has the clip's rate, length and streams.
#
#   bash video_recipe_test.sh README ROWJITTER
set -u
readme=$(readlink -f "$1")
program=$(readlink -f "$2")
for tool in ffmpeg ffprobe; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (Debian: ffmpeg)"
    exit 0
  fi
done
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1

# The shell block that follows the recipe's first line.
recipe=$(awk '/^Every frame of a video, through ffmpeg/ { found = 1 }
  found && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { print }' "$readme")
if [[ -z $recipe ]]; then
  echo "the README has no video recipe"
  exit 1
fi

ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=30 \
  -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 \
  -c:v mpeg4 -pix_fmt yuv420p -c:a aac clip.mp4 || exit 1
mkdir bin
ln -s "$program" bin/rowjitter
if ! PATH=$folder/bin:$PATH bash -o pipefail -ec "$recipe" 2> recipe.log; then
  echo "the recipe failed:"
  cat recipe.log
  exit 1
fi

# What a video is, for the comparison: its streams, the video's rate, and
# its length to a tenth of a second.
describe() {  # VIDEO
  echo "streams: $(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$1" | tr '\n' ' ')"
  echo "rate: $(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$1")"
  printf 'length: %.1f s\n' "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")"
}
source_video=$(describe clip.mp4)
result_video=$(describe out.mp4)
if [[ $source_video != "$result_video" ]]; then
  echo "the clip:"
  echo "$source_video"
  echo "what the recipe made of it:"
  echo "$result_video"
  exit 1
fi
echo "the recipe kept the clip's streams, rate and length:"
echo "$result_video"

#!/usr/bin/env bash
# Times the pipelines that a user runs rowjitter in, with each converter on
# both sides, against the tools that do the same job alone: GEGL's shift
# (the operation behind GIMP's Filters > Distorts > Shift, which moves rows
# by up to shift with the edge repeated) for stills, and for a video
# ffmpeg's displace graph and ffmpeg's own decode and encode.
#
#   bash bench/pipelines.sh [RUNS [SIZES]]
#
# RUNS (3 by default) runs of each command, of which the median is shown;
# SIZES, the image sizes (default "2000x1500 8000x6000"). Installs the
# converters when they are missing (Debian's imagemagick, graphicsmagick,
# libvips-tools, ffmpeg and gegl, without their recommendations). Prints the
# processor and the load, then one table for stills and one for the video.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
sizes=${2:-"2000x1500 8000x6000"}

need=()
[ -x /usr/bin/convert ] || need+=(imagemagick)
command -v gm >/dev/null || need+=(graphicsmagick)
command -v vips >/dev/null || need+=(libvips-tools)
command -v ffmpeg >/dev/null || need+=(ffmpeg)
command -v gegl >/dev/null || need+=(gegl)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
cmake -S . -B build >/dev/null && cmake --build build -j2 --target rowjitter >/dev/null
rowjitter=$PWD/build/rowjitter
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')," \
  "family $(grep -m1 'cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')," \
  "model $(grep -m1 '^model' /proc/cpuinfo | cut -d: -f2 | tr -d ' '), $(nproc) cores"
echo "load before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "versions: $(convert -version | head -1 | cut -d ' ' -f 2-3), GraphicsMagick $(gm version | head -1 | cut -d ' ' -f 2)," \
  "vips $(vips --version | cut -d - -f 2), ffmpeg $(ffmpeg -version | head -1 | cut -d ' ' -f 3), gegl $(dpkg-query -W -f '${Version}' gegl 2>/dev/null)"
echo "each figure the median of $runs runs, in seconds; spread 20 (GEGL: shift=10)"

# The median wall time of a shell command, in seconds.
median_time() {  # COMMAND
  local times=() start end
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    bash -o pipefail -c "$1" >/dev/null 2>&1 || { echo "failed: $1" >&2; exit 1; }
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { printf "%.2f", t[int((NR + 1) / 2)] }'
}

# Each still pipeline: a name and a command with IN and OUT for the files.
stills=(
  "ImageMagick convert|convert IN ppm:- | RJ 20 | convert ppm:- OUT"
  "GraphicsMagick gm convert|gm convert IN ppm:- | RJ 20 | gm convert ppm:- OUT"
  "libvips vips copy|vips copy IN .ppm | RJ 20 | vips copy stdin OUT"
  "ffmpeg|ffmpeg -v error -i IN -f image2pipe -vcodec ppm - | RJ 20 | ffmpeg -v error -y -f image2pipe -vcodec ppm -i - OUT"
  "peer: GEGL shift|gegl IN -- gegl:shift shift=10 seed=7 gegl:crop width=W height=H SAVE"
)

echo
echo "| size | format | pipeline | seconds | x GEGL |"
echo "|---|---|---|---|---|"
for size in $sizes; do
  w=${size%x*} h=${size#*x}
  convert -size "$((w / 4))x$((h / 4))" -seed 3 plasma:fractal -resize "${w}x${h}!" -depth 8 in.png
  convert in.png -quality 90 in.jpg
  for format in png jpg; do
    if [ $format = png ]; then save="gegl:png-save path=out.png bitdepth=8"; else save="gegl:jpg-save path=out.jpg quality=90"; fi
    declare -A took=()
    for entry in "${stills[@]}"; do
      name=${entry%%|*} command=${entry#*|}
      command=${command//IN/in.$format}
      command=${command//OUT/out.$format}
      command=${command//RJ/$rowjitter}
      command=${command//SAVE/$save}
      command=${command// W / $w }
      command=${command//width=W/width=$w}
      command=${command//height=H/height=$h}
      took[$name]=$(median_time "$command")
    done
    gegl_time=${took["peer: GEGL shift"]}
    for entry in "${stills[@]}"; do
      name=${entry%%|*}
      ratio=$(echo "scale=2; ${took[$name]} / $gegl_time" | bc)
      echo "| $size | ${format^^} | $name | ${took[$name]} | $ratio |"
    done
    unset took
  done
done

# A clip of 10 s of 1080p at 30 fps with sound, and the video recipe with
# the pixel formats and threads of both ffmpeg sides.
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=frequency=440 -t 10 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac clip.mp4
rate=30/1
recipe() {  # SPREAD [ENCODER OPTIONS]
  echo "ffmpeg -v error -i clip.mp4 -f image2pipe -vcodec ppm - | $rowjitter -all -seed 1 $1 |
  ffmpeg -v error -y -f image2pipe -vcodec ppm -framerate $rate -i - -i clip.mp4 -map 0:v -map '1:a?' -c:a copy -pix_fmt yuv420p ${2:-} out.mp4"
}
hash='floor(mod(sin(Y*12.9898+N*78.233)*43758.5453,1)*21)-10'
displace="ffmpeg -v error -y -i clip.mp4 -filter_complex \"[0:v]format=yuv444p,split=3[s][a][b];[a]crop=1:ih:0:0,geq=lum='128+$hash',scale=1920:ih:flags=neighbor[x];[b]lutyuv=128:128:128[y];[s][x][y]displace=edge=smear[v]\" -map '[v]' -map '0:a?' -c:a copy -pix_fmt yuv420p out.mp4"
alone="ffmpeg -v error -y -i clip.mp4 -c:a copy -pix_fmt yuv420p out.mp4"
echo
echo "| video, 10 s of 1920x1080 at 30 fps, H.264 with sound | seconds | x ffmpeg alone |"
echo "|---|---|---|"
alone_time=$(median_time "$alone")
# Spread 0 shows the pipeline's own cost: its frames are the clip's, which
# the encoder takes as it takes them alone. Jittered rows cost the encoder
# more, whoever moves them, as the displace graph shows.
for entry in "the recipe|$(recipe 20)" "the recipe, spread 0|$(recipe 0)" \
  "the recipe, encoder -preset veryfast|$(recipe 20 '-preset veryfast')" \
  "peer: ffmpeg displace graph|$displace" "ffmpeg alone|$alone"; do
  name=${entry%%|*} command=${entry#*|}
  if [ "$name" = "ffmpeg alone" ]; then t=$alone_time; else t=$(median_time "$command"); fi
  echo "| $name | $t | $(echo "scale=2; $t / $alone_time" | bc) |"
done
echo
echo "load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"

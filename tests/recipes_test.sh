#!/usr/bin/env bash
# Runs a recipe of the docs as it stands there, twice, in a folder of
# material that shows what it must keep, and checks what it left:
#
#   readme-stills               a PNG and a JPEG, through the converters
#   readme-video, manual-video  a clip's rate, length and sound
#
# A recipe that can run long (video, GIF, camera) shows one line of
# progress on a good run, and nothing else.
#   manual-gif                  each frame's delay and the loop count
#   manual-camera               frames through to the viewer, with a test
#                               source for the camera and a stand-in viewer
#   faq                         every answer of the FAQ, each checked for what
#                               it promises
#   manual-jpegs                a bad file named, with status 1 and no output
#   manual-batch                the same, four files at a time, each seeded
#                               from its name, the same from another folder
#   building-batch, manual-windows-batch
#                               the same under cmd, files of the same size
#                               given moves of their own
#
#   bash recipes_test.sh RECIPE ROWJITTER SOURCE_FOLDER [WINE]
#
# ROWJITTER is the program, or rowjitter.exe with wine's loader as WINE for
# the recipes for cmd. A recipe whose tools are missing is skipped.
set -u
recipe_name=$1
program=$(readlink -f "$2")
source_folder=$(readlink -f "$3")
wine=${4:-}
readme=$source_folder/README.md
manual=$source_folder/doc/rowjitter.1
building=$source_folder/doc/building.md
faq=$source_folder/doc/faq.md

need() {  # TOOL PACKAGE
  if ! command -v "$1" >/dev/null; then
    echo "skipped: $1 is not installed (Debian: $2)"
    exit 0
  fi
}

fail() {
  echo "$recipe_name: $*"
  exit 1
}

# The block of a Markdown file, fenced as LANGUAGE, that follows the first
# line that holds LEAD.
markdown_recipe() {  # FILE LEAD LANGUAGE
  awk -v lead="$2" -v fence="\`\`\`$3" 'index($0, lead) > 0 { found = 1 }
    found && $0 == fence { inside = 1; next }
    inside && /^```$/ { exit }
    inside { print }' "$1"
}

# The example of the manual page that follows the paragraph that starts with
# LEAD, among the examples for Unix or for Windows, as a shell or cmd reads
# it.
manual_recipe() {  # LEAD unix|windows
  awk -v lead="$1" -v want="$2" '/^\.ie \\n\[W\]/ { branch = "windows" }
    /^\.el \\\{/ { branch = "unix" }
    branch == want && index($0, lead) == 1 { found = 1 }
    found && /^\.EX$/ { inside = 1; next }
    inside && /^\.EE$/ { exit }
    inside { print }' "$manual" |
    sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g'
}

# Fails where the docs hold no such recipe, as where a lead was reworded.
found_recipe() {
  [[ -n $recipe ]] || fail "no recipe found"
}

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
mkdir bin work
ln -s "$program" bin/rowjitter
export PATH=$folder/bin:$PATH

# Runs the recipe in work/, as the shell that it is written for reads it;
# its status in $status, what it said in said.
run_recipe() {
  (cd work && bash -c "$recipe") > said 2>&1
  status=$?
}

# Under wine's cmd, with the program beside the files, where cmd finds it
# first. A command line given to cmd from here would reach the program with
# its quotes escaped, so the recipe goes into a batch file, with %%f for %f
# as the docs say. A run that wine spoiled (see wine_fault in running.h) is
# said and made once more: a cmd that ended with status 1 having said
# nothing but wine's own client error, which never started, or a run in
# which wine's loader failed an assertion of the dynamic linker as a program
# ended.
run_cmd_recipe() {
  cp "$program" work/rowjitter.exe
  printf '@echo off\r\n%s\r\n' "${recipe//%/%%}" > recipe.cmd
  (cd work && "$wine" cmd /c ../recipe.cmd) > said 2>&1
  status=$?
  local fault="" words
  words=$(cat said)
  if [[ $status == 1 ]] && ! grep -qv '^wine client error:' said; then
    fault="wine ended cmd with status 1 before it started (${words:-nothing said})"
  elif grep -q '^Inconsistency detected by ld.so:' said; then
    fault="wine's loader failed an assertion as a program ended"
  fi
  if [[ -n $fault ]]; then
    echo "$fault; running it once more"
    (cd work && "$wine" cmd /c ../recipe.cmd) > said 2>&1
    status=$?
  fi
  rm -f work/rowjitter.exe
}

# Fails unless what the recipe said is one line of progress, which ffmpeg
# redraws with carriage returns, and nothing more.
expect_one_progress_line() {  # RUN
  local text
  text=$(cat said; echo x)
  text=${text%x}
  [[ $text == *$'\n' && ${text%$'\n'} != *$'\n'* ]] ||
    fail "the $1 run said more or less than one line: $(cat -A said)"
  local piece
  while IFS= read -r -d $'\r' piece || [[ -n $piece ]]; do
    piece=${piece%$'\n'}
    [[ -z $piece || $piece == frame=* ]] || fail "the $1 run said more than its progress: $(cat -A said)"
  done < said
}

# What a folder holds, hidden files and subfolders included, with each
# file's checksum.
listing() {  # FOLDER
  (cd "$1" && find . -type f ! -name rowjitter.exe -exec md5sum {} + | sort -k 2)
}

# What a video is, for the comparison: its streams, the video's rate, and
# its length to a tenth of a second.
describe_video() {  # VIDEO
  echo "streams: $(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$1" | tr '\n' ' ')"
  echo "rate: $(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$1")"
  printf 'length: %.1f s\n' "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")"
}

# Images of 16 colours, which GIF and JPEG hold well: a gradient and its
# mirror, of one size.
make_images() {
  convert -size 48x32 gradient:red-blue -colors 16 gradient.ppm || exit 1
  convert gradient.ppm -flop mirror.ppm || exit 1
}

case $recipe_name in
readme-stills)
  need convert imagemagick
  need vips libvips-tools
  recipe=$(markdown_recipe "$readme" 'Any other format, through a converter' sh)
  found_recipe
  make_images
  convert gradient.ppm work/photo.png && convert gradient.ppm work/photo.jpg || exit 1
  for run in first second; do
    run_recipe
    [[ $status == 0 ]] || fail "the $run run failed: $(cat said)"
    for glitched in glitched.png glitched.jpg; do
      [[ $(identify -format '%wx%h' "work/$glitched") == 48x32 ]] ||
        fail "the $run run made no image $glitched of 48x32"
    done
  done
  if cmp -s <(convert work/photo.png ppm:-) <(convert work/glitched.png ppm:-); then
    fail "the rows did not move"
  fi
  echo "both runs made both images"
  ;;

readme-video|manual-video)
  need ffmpeg ffmpeg
  if [[ $recipe_name == readme-video ]]; then
    recipe=$(markdown_recipe "$readme" 'Every frame of a video, through ffmpeg' sh)
  else
    recipe=$(manual_recipe 'Every frame of a video, with ffmpeg' unix)
  fi
  found_recipe
  ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=30 \
    -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 \
    -c:v mpeg4 -pix_fmt yuv420p -c:a aac work/clip.mp4 || exit 1
  for run in first second; do
    run_recipe
    [[ $status == 0 ]] || fail "the $run run failed: $(cat said)"
    expect_one_progress_line "$run"
    source_video=$(describe_video work/clip.mp4)
    result_video=$(describe_video work/out.mp4)
    [[ $source_video == "$result_video" ]] ||
      fail "the $run run made $result_video of $source_video"
  done
  echo "both runs kept the clip's streams, rate and length: $(echo $result_video)"
  ;;

manual-gif)
  need convert imagemagick
  need ffmpeg ffmpeg
  recipe=$(manual_recipe 'Every frame of an animated GIF' unix)
  found_recipe
  make_images
  convert -loop 3 -delay 20 gradient.ppm -delay 50 mirror.ppm -delay 20 gradient.ppm \
    work/anim.gif || exit 1
  frames() { identify -format '%T %wx%h\n' "$1"; echo "loop $(identify -verbose "$1" | grep -m1 Iterations)"; }
  for run in first second; do
    run_recipe
    [[ $status == 0 ]] || fail "the $run run failed: $(cat said)"
    expect_one_progress_line "$run"
    [[ $(frames work/jittered.gif) == "$(frames work/anim.gif)" ]] ||
      fail "the $run run made frames $(frames work/jittered.gif | tr '\n' ' ') of $(frames work/anim.gif | tr '\n' ' ')"
    if cmp -s <(convert work/anim.gif -coalesce ppm:-) <(convert work/jittered.gif -coalesce ppm:-); then
      fail "the $run run did not move the rows"
    fi
  done
  echo "both runs kept each frame's delay and the loop count: $(frames work/jittered.gif | tr '\n' ' ')"
  ;;

manual-camera)
  need ffmpeg ffmpeg
  recipe=$(manual_recipe 'A live camera, shown as it comes' unix)
  found_recipe
  # No test machine has a camera or a display: a second of a test source
  # stands in for the camera, and for ffplay a viewer that takes the
  # recipe's arguments and counts the frames that reach it.
  camera='-f v4l2 -i /dev/video0'
  [[ $recipe == *"$camera"* ]] || fail "the recipe reads no camera: $recipe"
  recipe=${recipe/"$camera"/-f lavfi -i testsrc=size=160x120:rate=30:duration=1}
  cat > bin/ffplay <<'VIEWER'
#!/usr/bin/env bash
[[ " $* " == *" -v error "* ]] || { echo "ffplay is not told -v error: $*" >&2; exit 1; }
# ffplay's last argument is its input; ffmpeg wants -i before it.
ffmpeg "${@:1:$#-1}" -i "${!#}" -f framemd5 - | grep -vc '^#' > "${0%/*}/../shown"
VIEWER
  chmod +x bin/ffplay
  for run in first second; do
    run_recipe
    [[ $status == 0 ]] || fail "the $run run failed: $(cat said)"
    expect_one_progress_line "$run"
    [[ $(cat shown) == 30 ]] || fail "the $run run showed $(cat shown) frames of 30"
  done
  echo "both runs showed every frame with one line of progress"
  ;;

faq)
  need convert imagemagick
  # Fails unless IMAGE and PICTURE differ in the rows FROM to TO only, and
  # in some of them (a row may move by 0).
  rows_differ_only() {  # IMAGE PICTURE FROM TO
    local width height row moved=0
    width=$(identify -format '%w' "$1")
    height=$(identify -format '%h' "$1")
    convert "$1" -depth 8 rgb:- > "$folder/one.rgb" && convert "$2" -depth 8 rgb:- > "$folder/two.rgb" || return 1
    for ((row = 0; row < height; row++)); do
      if ! cmp -s -i $((row * width * 3)) -n $((width * 3)) "$folder/one.rgb" "$folder/two.rgb"; then
        ((row >= $3 && row <= $4)) || return 1
        moved=1
      fi
    done
    ((moved))
  }
  questions=$(grep '^## ' "$faq" | sed 's/^## //')
  [[ -n $questions ]] || fail "no questions found"
  while IFS= read -r question; do
    recipe=$(markdown_recipe "$faq" "## $question" sh)
    found_recipe
    for run in first second; do
      rm -rf work && mkdir work
      # A photo whose rows tell each move apart, as a PPM and a PNG, and a
      # copy of it under another name, the same size and the same pixels.
      cp "$source_folder/examples/sample.ppm" work/photo.ppm
      convert work/photo.ppm work/photo.png && cp work/photo.ppm work/copy.ppm || exit 1
      [[ $question != *'look at'* ]] || cp work/photo.ppm work/jittered.ppm
      run_recipe
      [[ $status == 0 ]] || fail "$question: the $run run failed: $(cat said)"
      case $question in
      *'same image'*)
        ! cmp -s work/take-1.ppm work/take-2.ppm && ! cmp -s work/take-2.ppm work/take-3.ppm ||
          fail "$question: the $run run gave takes alike" ;;
      *repeatable*)
        [[ $(cat said) == "the same image" ]] || fail "$question: the $run run said $(cat said)" ;;
      *'folder come out alike'*)
        [[ -f work/jittered/photo.ppm && -f work/jittered/copy.ppm ]] ||
          fail "$question: the $run run left $(cd work && find . -type f)"
        ! cmp -s work/jittered/photo.ppm work/jittered/copy.ppm ||
          fail "$question: the $run run moved two files alike" ;;
      *columns*)
        [[ $(identify -format '%wx%h' work/vertical.png) == "$(identify -format '%wx%h' work/photo.png)" ]] ||
          fail "$question: the $run run made $(identify -format '%wx%h' work/vertical.png)"
        ! cmp -s <(convert work/photo.png -depth 8 rgb:-) <(convert work/vertical.png -depth 8 rgb:-) ||
          fail "$question: the $run run moved nothing" ;;
      *band*)
        rows_differ_only work/photo.png work/band.png 10 29 ||
          fail "$question: the $run run moved rows outside the band" ;;
      *'look at'*)
        [[ $(identify -format '%m %wx%h' work/jittered.png) == "PNG $(identify -format '%wx%h' work/photo.ppm)" ]] ||
          fail "$question: the $run run made no PNG" ;;
      *'in place'*)
        [[ $(head -c 2 work/photo.ppm) == P6 ]] && ! cmp -s work/photo.ppm work/copy.ppm ||
          fail "$question: the $run run left no jittered image in place" ;;
      *)
        fail "no check for the question: $question" ;;
      esac
    done
  done <<< "$questions"
  echo "both runs of every answer did what it says: $(echo "$questions" | wc -l) questions"
  ;;

manual-jpegs)
  need convert imagemagick
  recipe=$(manual_recipe 'Every JPEG of a folder' unix)
  found_recipe
  make_images
  convert gradient.ppm work/one.jpg && convert mirror.ppm work/two.jpg || exit 1
  echo 'not an image' > work/bad.jpg
  run_recipe
  first=$(listing work)
  [[ $status != 0 ]] || fail "a bad file left the status 0: $(cat said)"
  grep -q 'bad.jpg' said || fail "the bad file is not named: $(cat said)"
  names=$(cd work && ls -A | tr '\n' ' ')
  [[ $names == "bad.jpg jit-one.jpg jit-two.jpg one.jpg two.jpg " ]] || fail "it left $names"
  run_recipe
  [[ $status != 0 ]] || fail "the second run's status is 0"
  [[ $(listing work) == "$first" ]] || fail "the second run changed the folder: $(listing work)"
  echo "both runs named the bad file, with status $status, and left only the good files' results"
  ;;

manual-batch|building-batch|manual-windows-batch)
  # Two files of one size and the same pixels, which only their names tell
  # apart; a file of another format, and one that ends early.
  printf 'P6 40 30 255\n' > work/one.ppm
  head -c 3600 /dev/urandom >> work/one.ppm
  cp work/one.ppm work/two.ppm
  echo 'not an image' > work/fake.ppm
  head -c 500 work/one.ppm > work/short.ppm
  case $recipe_name in
  manual-batch)
    recipe=$(manual_recipe 'A batch over many files' unix)
    results=(one.jit.ppm two.jit.ppm)
    expected_names="fake.ppm one.jit.ppm one.ppm short.ppm two.jit.ppm two.ppm "
    ;;
  building-batch)
    recipe=$(markdown_recipe "$building" 'For many files, let' bat)
    ;;&
  manual-windows-batch)
    recipe=${recipe:-$(manual_recipe 'Every PPM of a folder' windows)}
    ;;&
  building-batch|manual-windows-batch)
    [[ -n $wine ]] || { echo "skipped: no wine to run cmd"; exit 0; }
    recipe=$(printf '%s\n' "$recipe" | sed -e 's/\^$//' | tr -d '\n')
    results=(jittered/one.ppm jittered/two.ppm)
    expected_names="fake.ppm jittered one.ppm short.ppm two.ppm "
    ;;
  esac
  found_recipe
  for run in first second; do
    if [[ -n $wine ]]; then run_cmd_recipe; else run_recipe; fi
    names=$(cd work && ls -A | tr '\n' ' ')
    [[ $names == "$expected_names" ]] || fail "the $run run left $names"
    [[ -z $(cd work && find . -name '.*' ! -name .) ]] || fail "the $run run left a hidden file"
    [[ ! -e work/jittered/fake.ppm && ! -e work/jittered/short.ppm ]] ||
      fail "the $run run left output for a bad file"
    for result in "${results[@]}"; do
      [[ $(head -c 12 "work/$result") == "P6
40 30
255" ]] || fail "the $run run made no image $result"
    done
    ! cmp -s "work/${results[0]}" "work/${results[1]}" ||
      fail "the $run run gave files of the same size the same moves"
    [[ $run == first ]] && first=$(listing work)
  done
  [[ $(listing work) == "$first" ]] || fail "the second run changed what the first made"
  if [[ $recipe_name == manual-batch ]]; then
    # The same files in a folder of a folder, the batch run from above it:
    # each file moves as it did.
    mkdir -p "elsewhere/sub dir"
    cp work/one.ppm work/two.ppm work/fake.ppm work/short.ppm "elsewhere/sub dir/"
    (cd elsewhere && bash -c "$recipe") > said 2>&1
    for result in "${results[@]}"; do
      cmp -s "work/$result" "elsewhere/sub dir/$result" ||
        fail "$result moved otherwise when the batch ran from another folder"
    done
  fi
  # A loop of cmd ends with the status of its last file's run.
  [[ -n $wine || $status != 0 ]] || fail "the bad files left the status 0"
  echo "both runs gave each file moves of its own, the same each time, and left nothing for the bad files"
  ;;

*)
  fail "no such recipe"
  ;;
esac

#!/usr/bin/env bash
# Times the conversion core through kro-obj-script against `wc -l` and `cat FILE >/dev/null`
# on the same generated model, in the same runs, warm cache, for every shape of model: four
# kinds of line ends times five ways of placing groups, and (LF only) one group line whose
# name is 1.5 times SIZE, of letters or with a NUL right after "g ". Where the script is
# large, `cp` of the script file is timed too, since making the script's bytes is work no
# line count does; on long lines and a group on every line (LF and CR LF models) so is
# plain_script_loop, the plainest loop that writes the same script. Prints one table: best
# and median wall times, kro-obj-script's ratio to `wc -l`, its bound, and its peak memory
# (max RSS) with its bound where it has one. Each other build given with --against is timed
# in the same runs and gets a row of its own under each shape, so two builds compare side
# by side.
#
# Usage: bash bench/core_bench.sh [--size SIZE] [--runs N] [--only REGEX] [--build DIR] [--against DIR]... [--help]
#   --size     model size, with K, M or G for binary units (default 1G)
#   --runs     timed runs of every command, after one warm-up (default 5)
#   --only     run just the shapes whose "text/line-ends" name matches REGEX
#   --build    the release build folder (default build/release)
#   --against  another build folder whose kro-obj-script runs beside it (may be repeated)
#   --help     prints this and exits
# Needs /usr/bin/time (Debian package time). Models go to a folder under $TMPDIR (or /tmp),
# one at a time, removed at the end.
set -euo pipefail
export LC_ALL=C  # a "." in $EPOCHREALTIME and awk's numbers

# The usage is the comment block above from its "Usage:" line on, so it cannot drift from it.
usage() { sed -n '/^# Usage:/,/^[^#]/s/^# \{0,1\}\(.*\)/\1/p' "$0"; }

root=$(cd "$(dirname "$0")/.." && pwd)
size=1G
runs=5
only=.
build=$root/build/release
against=()
while [ $# -gt 0 ]; do
  case "$1" in
  --size | --runs | --only | --build | --against)
    [ $# -ge 2 ] || { echo "core_bench.sh: $1 needs a value" >&2; usage >&2; exit 2; }
    case "$1" in
    --size) size=$2 ;;
    --runs) runs=$2 ;;
    --only) only=$2 ;;
    --build) build=$2 ;;
    --against) against+=("$2") ;;
    esac
    shift 2
    ;;
  -h | --help) usage; exit 0 ;;
  *) echo "core_bench.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
bytes=$(numfmt --from=iec "$size")
cli=$build/cli/kro-obj-script
generator=$build/bench/generate_model
loop=$build/bench/plain_script_loop
others=()
for dir in "${against[@]}"; do
  others+=("$dir/cli/kro-obj-script")
done
for tool in "$cli" "$generator" "$loop" "${others[@]}" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool: build the release preset (cmake --build --preset release) and install the package time" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/core_bench.XXXXXX")
# The script's copy goes to memory where there is a tmpfs, so the copy costs what the
# program's own script buffers cost, and the shared disk holds only the model and the script.
copy_dir=$scratch
[ -d /dev/shm ] && [ -w /dev/shm ] && copy_dir=$(mktemp -d /dev/shm/core_bench.XXXXXX)
trap 'rm -rf "$scratch"; [ "$copy_dir" = "$scratch" ] || rm -rf "$copy_dir"' EXIT
model=$scratch/model.obj
script=$scratch/obj.cfg

# timed NAME COMMAND...: runs COMMAND with its output discarded and appends its wall time in
# seconds, its max RSS in KiB and its processor time (user + system) to $scratch/NAME.
timed() {
  local name=$1 start end
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M %U %S' -o "$scratch/rss" "$@" >/dev/null || { echo "failed: $*" >&2; exit 1; }
  end=$EPOCHREALTIME
  echo "$start $end $(tail -n 1 "$scratch/rss")" |
    awk '{ printf "%.6f %d %.2f\n", $2 - $1, $3, $4 + $5 }' >>"$scratch/$name"
}

# best NAME / median NAME [COLUMN] / peak NAME: over the runs recorded for NAME.
best() { sort -g "$scratch/$1" | head -n 1 | cut -d' ' -f1; }
median() { cut -d' ' -f"${2:-1}" "$scratch/$1" | median_of_lines; }
median_of_lines() {
  sort -g | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}
peak() { sort -k2 -g "$scratch/$1" | tail -n 1 | cut -d' ' -f2; }
# median_ratio A B: the median over the runs of A's wall time over B's in the same run. The
# two run one right after the other, so where the machine's speed drifts between runs this
# ratio holds still while the medians of each apart do not.
median_ratio() {
  paste -d' ' "$scratch/$1" "$scratch/$2" | awk '{ print $1 / $4 }' | median_of_lines
}

# text, and the number of group lines spread through it (ignored for group-every-line; for
# long-name and nul-name the name's size in bytes)
long_name=$((bytes * 3 / 2))
shapes=(
  "geometry $((bytes / (5 << 20) + 1))"
  "geometry 0"
  "g-dense $((bytes / (5 << 20) + 1))"
  "long-lines $((bytes / (12 << 20) + 1))"
  "group-every-line 0"
  "long-name $long_name"
  "nul-name $long_name"
)
names=(sparse-groups no-groups g-dense long-lines group-every-line long-name nul-after-g)

echo "core_bench: models of $size, $runs runs each after a warm-up, $(nproc) cores, $(uname -r)"
echo "kro-obj-script: $("$cli" --version | head -n 1), commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown), in $build"
for n in "${!against[@]}"; do
  echo "against $((n + 1)): ${against[$n]}"
done
echo "times in seconds, best / median; ratio = kro-obj-script / wc -l (median); bounds:"
echo "sparse and no groups 1.0 x wc -l; \"g\"-dense text 1.5 x wc -l; long lines 2.0 x the"
echo "plain loop and a group on every line 2.5 x (x-loop: the median of the runs' ratios, each"
echo "taken within one run; CR and mixed ends, which the loop does not read, 1.5 x (wc -l + cp));"
echo "one long group name 3.5 x (wc -l + cp) and a peak of at most the name + 64 MiB; with a"
echo "NUL after \"g \" 1.5 x wc -l and a peak of 64 MiB;"
echo "cpu = the same ratio of processor time (user + system, 10 ms steps), for a busy machine"
echo
row='%-16s %-5s %6s %9s %8s  %-13s %-13s %-13s %-13s %-14s %-11s %6s %6s %6s %8s %8s %s\n'
# shellcheck disable=SC2059  # the format is the table's
printf "$row" shape ends MiB groups script wc-l cat cp loop kro-obj-script ratio cpu bound x-loop peakMiB peak-max verdict
over=0
for i in "${!shapes[@]}"; do
  read -r text groups <<<"${shapes[$i]}"
  for ends in lf crlf cr mixed; do
    [[ "${names[$i]}/$ends" =~ $only ]] || continue
    # bound: the most kro-obj-script may take, as a factor of wc -l (of wc -l + cp where
    # with_cp is 1), or of the plain loop where loop_max is set.
    bound=1.0
    with_cp=0
    loop_max=0
    peak_max=0
    shape_bytes=$bytes
    case "$text" in
    g-dense) bound=1.5 ;;
    long-lines) loop_max=2.0 ;;
    group-every-line) loop_max=2.5 ;;
    long-name) bound=3.5; with_cp=1; peak_max=$(((groups >> 20) + 64)); shape_bytes=$groups ;;
    nul-name) bound=1.5; peak_max=64; shape_bytes=$groups ;;
    esac
    # One long line: its line end makes no difference.
    case "$text" in long-name | nul-name) [ "$ends" = lf ] || continue ;; esac
    read -r model_bytes model_groups < <("$generator" "$text" "$ends" "$shape_bytes" "$groups" "$model")
    rm -f "$scratch"/{wc,cat,cp,loop,kro*}
    "$cli" "$model" >"$script"  # the warm-up, and the script for cp
    script_bytes=$(stat -c %s "$script")
    large=$((script_bytes * 16 >= model_bytes))
    for n in "${!others[@]}"; do
      "${others[$n]}" "$model" | cmp -s - "$script" || { echo "against $((n + 1)) writes another script for ${names[$i]}/$ends" >&2; exit 1; }
    done
    with_loop=0
    if [ "$loop_max" != 0 ] && { [ "$ends" = lf ] || [ "$ends" = crlf ]; }; then
      with_loop=1
      "$loop" "$model" | cmp -s - "$script" || { echo "plain_script_loop writes another script than kro-obj-script for ${names[$i]}/$ends" >&2; exit 1; }
    fi
    [ "$large" = 1 ] || rm -f "$script"
    cat "$model" >/dev/null
    for ((run = 0; run < runs; run++)); do
      timed wc wc -l "$model"
      timed cat cat "$model"
      timed kro0 "$cli" "$model"
      for n in "${!others[@]}"; do
        timed "kro$((n + 1))" "${others[$n]}" "$model"
      done
      [ "$with_loop" = 0 ] || timed loop "$loop" "$model"
      if [ "$large" = 1 ]; then
        timed cp cp "$script" "$copy_dir/copy.cfg"
        rm -f "$copy_dir/copy.cfg"
      fi
    done
    rm -f "$model" "$script"

    cp_column=-
    cp_best=0
    cp_median=0
    if [ "$large" = 1 ]; then
      cp_best=$(best cp)
      cp_median=$(median cp)
      cp_column=$(printf '%.3f/%.3f' "$cp_best" "$cp_median")
    fi
    loop_column=-
    [ "$with_loop" = 0 ] || loop_column=$(printf '%.3f/%.3f' "$(best loop)" "$(median loop)")
    if [ "$loop_max" != 0 ] && [ "$with_loop" = 0 ]; then
      bound=1.5  # CR or mixed ends, which the plain loop does not read
      with_cp=1
    fi
    for ((k = 0; k <= ${#others[@]}; k++)); do
      loop_ratio=0
      [ "$with_loop" = 0 ] || loop_ratio=$(median_ratio "kro$k" loop)
      peak_kib=$(peak "kro$k")
      read -r ratio shown_bound times_loop verdict < <(awk -v wb="$(best wc)" -v wm="$(median wc)" \
        -v kb="$(best "kro$k")" -v km="$(median "kro$k")" -v cm="$cp_median" -v lr="$loop_ratio" \
        -v wl="$with_loop" -v lm="$loop_max" -v f="$bound" -v wcp="$with_cp" -v pk="$peak_kib" \
        -v pm="$peak_max" 'BEGIN {
          limit = wcp ? f * (wm + cm) / wm : f
          ok = wl ? (lr <= lm) : (km / wm <= limit)
          ok = ok && (pm == 0 || pk / 1024 <= pm)
          shown = wl ? sprintf("%.1fxL", lm) : sprintf("%.2f", limit)
          times_loop = wl ? sprintf("%.2f", lr) : "-"
          printf "%.2f/%.2f %s %s %s\n", kb / wb, km / wm, shown, times_loop, (ok ? "ok" : "OVER")
        }')
      [ "$verdict" = ok ] || over=$((over + 1))
      if [ "$k" = 0 ]; then
        # shellcheck disable=SC2059  # the format is the table's
        printf "$row" "${names[$i]}" "$ends" $((model_bytes >> 20)) "$model_groups" \
          "$(awk -v b="$script_bytes" 'BEGIN { print b / 1048576 }')" \
          "$(printf '%.3f/%.3f' "$(best wc)" "$(median wc)")" \
          "$(printf '%.3f/%.3f' "$(best cat)" "$(median cat)")" \
          "$cp_column" "$loop_column" \
          "$(printf '%.3f/%.3f' "$(best kro0)" "$(median kro0)")" \
          "$ratio" "$(awk -v k="$(median kro0 3)" -v w="$(median wc 3)" 'BEGIN { print (w > 0 ? sprintf("%.2f", k / w) : "-") }')" \
          "$shown_bound" "$times_loop" \
          "$(awk -v k="$peak_kib" 'BEGIN { print k / 1024 }')" \
          "$([ "$peak_max" = 0 ] && echo - || echo "$peak_max")" "$verdict"
      else
        # shellcheck disable=SC2059
        printf "$row" "  against $k" "" "" "" "" "" "" "" "" \
          "$(printf '%.3f/%.3f' "$(best "kro$k")" "$(median "kro$k")")" \
          "$ratio" "$(awk -v k="$(median "kro$k" 3)" -v w="$(median wc 3)" 'BEGIN { print (w > 0 ? sprintf("%.2f", k / w) : "-") }')" \
          "$shown_bound" "$times_loop" \
          "$(awk -v k="$peak_kib" 'BEGIN { print k / 1024 }')" \
          "$([ "$peak_max" = 0 ] && echo - || echo "$peak_max")" "$verdict"
      fi
    done
  done
done
echo
echo "shapes over their bound: $over"

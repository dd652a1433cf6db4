#!/usr/bin/env bash
# Generates the nine sound cues in resources/sounds/ with espeak-ng and sox.
#
# Every clip is a plain 44-byte-header RIFF WAVE (PCM, mono, 44100 Hz, 16 bit)
# of an exact, fixed size. Each one is built from four layers:
#   - the cue's words spoken by espeak-ng, fitted with tempo to the clip,
#   - a short soft noise "tick" at the very start (a clear onset within
#     1-2 ms),
#   - a soft tone swelling under the last ~120 ms (a clear end),
#   - a low pink-noise bed (about -40 dBFS) under the whole clip, so no
#     stretch is digitally silent.
# Each clip has its own noise and pitches, so no two clips start alike.
# The mix is normalised to a -3 dBFS peak. The output is reproducible:
# the same espeak-ng and sox give byte-identical files.
#
# Needs: espeak-ng, sox, awk, od, md5sum (Debian: espeak-ng sox coreutils).
# Usage: tools/make-sounds.sh [output-dir]   (default: resources/sounds)
set -euo pipefail
export LC_ALL=C

cd "$(dirname "$0")/.."
out=${1:-resources/sounds}

for tool in espeak-ng sox awk od md5sum; do
  command -v "$tool" >/dev/null || { echo "make-sounds: '$tool' is missing (apt-get install espeak-ng sox)" >&2; exit 1; }
done

rate=44100
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | PCM data bytes | words | espeak voice | espeak pitch | blip ring Hz | tail Hz
cues=(
  "HELLO|58084|Hello!|en-gb+m3|60|1046.5|523.25"
  "DRAGONBALL|77962|Dragon ball!|en-gb+m3|55|880|440"
  "PERFECT|41376|Perfect!|en-gb+f3|70|1318.5|659.26"
  "MISSED|58256|Missed!|en-gb+m3|35|587.33|293.66"
  "OINUTTER|100660|Oi, nutter!|en-gb+m3|45|739.99|369.99"
  "LEAVEMEALONE|84194|Leave me alone!|en-gb+m3|50|659.26|329.63"
  "YOULLREGRETTHAT|106870|You'll regret that!|en-gb+m3|30|493.88|246.94"
  "REVENGE|60520|Revenge!|en-gb+m3|25|415.30|207.65"
  "BYEBYE|68004|Bye bye!|en-gb+f3|60|1174.7|587.33"
)

lead=441       # samples of blip before the speech starts (10 ms)
trail=1323     # samples between the end of the speech and the end (30 ms)
tail=5292      # length of the closing tone (120 ms)

sox_out=(-t wavpcm -e signed-integer -b 16 -c 1 -r "$rate")

# Trimmed length in samples of a speech file (at $rate).
samples_of() { sox "$1" -n stat 2>&1 | awk '/^Samples read:/ {print $3}'; }

clip=0
for cue in "${cues[@]}"; do
  IFS='|' read -r name bytes words voice pitch blip_hz tail_hz <<<"$cue"
  clip=$((clip + 1))
  total=$((bytes / 2))
  avail=$((total - lead - trail))

  # 1. Speech: speak at 175 wpm, cut the silence around it, measure; speak
  #    again at the speed that comes near the space available; then tempo
  #    (no pitch change) and trim/pad to exactly that many samples.
  espeak-ng -v "$voice" -p "$pitch" -s 175 -w "$work/raw.wav" "$words"
  sox -R "$work/raw.wav" -D "${sox_out[@]}" "$work/trim.wav" \
      rate -v "$rate" silence 1 0.002 0.3% reverse silence 1 0.002 0.3% reverse
  n0=$(samples_of "$work/trim.wav")
  speed=$(awk -v n="$n0" -v a="$avail" 'BEGIN { s = int(175 * n / a + 0.5); if (s < 80) s = 80; if (s > 450) s = 450; print s }')
  espeak-ng -v "$voice" -p "$pitch" -s "$speed" -w "$work/raw.wav" "$words"
  sox -R "$work/raw.wav" -D "${sox_out[@]}" "$work/trim.wav" \
      rate -v "$rate" silence 1 0.002 0.3% reverse silence 1 0.002 0.3% reverse
  n1=$(samples_of "$work/trim.wav")
  factor=$(awk -v n="$n1" -v a="$avail" 'BEGIN { printf "%.6f", n / a }')
  sox -R "$work/trim.wav" -D "${sox_out[@]}" "$work/tempo.wav" tempo -s "$factor" gain -n -3
  # (separate runs: tempo's length estimate is not exact, so pad and fade
  # must see a file whose length is known)
  n2=$(samples_of "$work/tempo.wav")
  if [ "$n2" -ge "$avail" ]; then fit=(trim 0 "${avail}s"); else fit=(pad 0 "$((avail - n2))s"); fi
  sox -R "$work/tempo.wav" -D "${sox_out[@]}" "$work/fit.wav" "${fit[@]}"
  sox -R "$work/fit.wav" -D "${sox_out[@]}" "$work/speech.wav" \
      fade t 0.004 -0 0.02 pad "${lead}s" "${trail}s"

  # Noise for this clip: sox's generator is seeded the same on every run
  # (-R), so each clip takes its own stretch of that one stream. Noise, not
  # a tone, so that the clip's opening matches itself at one offset only.
  skip=$((clip * 200000))
  sox -R -r "$rate" -c 1 -n -D "${sox_out[@]}" "$work/noise.wav" \
      synth "$((skip + total + 3087))s" pinknoise trim "${skip}s"
  # 2. Opening blip: a soft noise tick with a pitched ring in it, 1 ms rise,
  #    quarter-sine decay over 70 ms.
  sox -R "$work/noise.wav" -D "${sox_out[@]}" "$work/tick.wav" \
      trim "${total}s" 3087s highpass 300 fade q 0.001 3087s 0.065 vol 0.3
  sox -R -r "$rate" -c 1 -n -D "${sox_out[@]}" "$work/ring.wav" \
      synth 3087s sine "$blip_hz" fade q 0.001 3087s 0.065 vol 0.05
  sox -R -m -v 1 "$work/tick.wav" -v 1 "$work/ring.wav" -D "${sox_out[@]}" "$work/blip0.wav"
  sox -R "$work/blip0.wav" -D "${sox_out[@]}" "$work/blip.wav" pad 0 "$((total - 3087))s"
  # 3. Closing tone: swells in over 40 ms, held, 5 ms release at the very end.
  sox -R -r "$rate" -c 1 -n -D "${sox_out[@]}" "$work/tail.wav" \
      synth "${tail}s" sine "$tail_hz" fade h 0.04 "${tail}s" 0.005 vol 0.16 pad "$((total - tail))s" 0
  # 4. Bed: pink noise about 40 dB down under the whole clip (2 ms in, 3 ms out).
  sox -R "$work/noise.wav" -D "${sox_out[@]}" "$work/bed.wav" \
      trim 0 "${total}s" fade t 0.002 "${total}s" 0.003 vol 0.045

  sox -R -m -v 1 "$work/speech.wav" -v 1 "$work/blip.wav" -v 1 "$work/tail.wav" -v 1 "$work/bed.wav" \
      -D "${sox_out[@]}" "$out/$name.wav" gain -n -3 trim 0 "${total}s"
  printf 'made %-20s speech %5d wpm, tempo %s\n' "$name.wav" "$speed" "$factor"
done

# ---- Verification: sizes, header bytes, and the signal rules. ----
le32() { printf '%08x' "$1" | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/'; }
fail=0
declare -A starts=()
for cue in "${cues[@]}"; do
  IFS='|' read -r name bytes _ <<<"$cue"
  f="$out/$name.wav"
  size=$(stat -c %s "$f")
  if [ "$size" -ne $((bytes + 44)) ]; then
    echo "FAIL $f: size $size, expected $((bytes + 44))" >&2; fail=1; continue
  fi
  want="52494646$(le32 $((bytes + 36)))57415645666d74201000000001000100"
  want+="44ac00008858010002001000""64617461$(le32 "$bytes")"
  have=$(od -An -v -tx1 -N44 "$f" | tr -d ' \n')
  if [ "$have" != "$want" ]; then
    echo "FAIL $f: header $have, expected $want" >&2; fail=1; continue
  fi
  # Signal: peak of the first 15 ms, RMS of the last 100 ms, quietest 10 ms
  # window, longest run of zero samples, overall peak (all in dBFS/samples).
  read -r head_pk end_rms min_win zero_run peak < <(
    od -An -v -t d2 --endian=little -j 44 "$f" | awk -v n=$((bytes / 2)) '
      function db(x) { return x > 0 ? 20 * log(x / 32768) / log(10) : -999 }
      { for (k = 1; k <= NF; k++) {
          s = $k; a = s < 0 ? -s : s
          if (i < 662 && a > hp) hp = a
          if (i >= n - 4410) { es += s * s; en++ }
          ws += s * s; wn++
          if (wn == 441) { r = sqrt(ws / wn); if (mw == "" || r < mw) mw = r; ws = 0; wn = 0 }
          if (s == 0) { z++; if (z > zr) zr = z } else z = 0
          if (a > pk) pk = a
          i++ } }
      END { printf "%.1f %.1f %.1f %d %.1f\n", db(hp), db(sqrt(es / en)), db(mw), zr, db(pk) }')
  ok=1
  awk -v v="$head_pk" 'BEGIN { exit !(v > -20) }' || { echo "FAIL $f: first 15 ms peak $head_pk dBFS" >&2; ok=0; }
  awk -v v="$end_rms" 'BEGIN { exit !(v > -30) }' || { echo "FAIL $f: last 100 ms RMS $end_rms dBFS" >&2; ok=0; }
  awk -v v="$min_win" 'BEGIN { exit !(v > -50) }' || { echo "FAIL $f: a 10 ms window at $min_win dBFS" >&2; ok=0; }
  [ "$zero_run" -lt 64 ] || { echo "FAIL $f: $zero_run zero samples in a row" >&2; ok=0; }
  awk -v v="$peak" 'BEGIN { exit !(v > -4 && v < -2) }' || { echo "FAIL $f: peak $peak dBFS" >&2; ok=0; }
  start=$(head -c 4044 "$f" | tail -c 4000 | md5sum | cut -d' ' -f1)
  if [ -n "${starts[$start]:-}" ]; then
    echo "FAIL $f: first 2000 samples equal those of ${starts[$start]}" >&2; ok=0
  fi
  starts[$start]=$name
  [ "$ok" = 1 ] || fail=1
  printf 'ok   %-20s %6d bytes  start pk %6s  end rms %6s  min 10ms %6s  peak %5s dBFS\n' \
    "$name.wav" "$size" "$head_pk" "$end_rms" "$min_win" "$peak"
done
if [ "$fail" -ne 0 ]; then
  echo "make-sounds: verification FAILED" >&2
  exit 1
fi
echo "make-sounds: all ${#cues[@]} clips verified"

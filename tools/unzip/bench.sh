#!/usr/bin/env bash
# Benchmark, not a test: times our native unzip against Info-ZIP unzip -o -q on one archive of
# about 120 MB of mixed files (compressible text and random data), in one run.
# Usage: tools/unzip/bench.sh <our unzip> [work folder]
set -euo pipefail
OURS=$(realpath "$1")
WORK=$(realpath -m "${2:-/tmp/unzip-bench}")
rm -rf "$WORK" && mkdir -p "$WORK/src"
python3 - "$WORK/src" <<'PY'
import os, random, sys
root, rng = sys.argv[1], random.Random(7)
words = [("w%x" % rng.getrandbits(20)) for _ in range(5000)]
total = 0
for i in range(1200):
    folder = os.path.join(root, "d%02d" % (i % 40), "s%d" % (i % 3))
    os.makedirs(folder, exist_ok=True)
    size = rng.choice([2000, 20000, 60000, 200000])
    if i % 4 == 0:  # random, incompressible
        data = os.urandom(size)
    else:  # text, compressible about 3:1
        data = " ".join(rng.choice(words) for _ in range(size // 6)).encode()[:size]
    with open(os.path.join(folder, "f%d.%s" % (i, "bin" if i % 4 == 0 else "txt")), "wb") as f:
        f.write(data)
    total += size
big = os.urandom(16 << 20) + b"".join(("line %d %s\n" % (n, rng.choice(words))).encode() for n in range(1500000))
with open(os.path.join(root, "big.dat"), "wb") as f:
    f.write(big)
total += len(big)
print("source: %.1f MB in %d files" % (total / 1e6, 1201))
PY
(cd "$WORK/src" && zip -q -r "$WORK/bench.zip" .)
echo "archive: $(du -m "$WORK/bench.zip" | cut -f1) MB"

time_of() { # time_of <command...>: seconds, best of three runs into a fresh folder
    local best=""
    for _ in 1 2 3; do
        rm -rf "$WORK/out"
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        best=$(python3 -c "t=$end-$start; b='$best'; print(t if not b or t < float(b) else b)")
    done
    echo "$best"
}
ours=$(time_of "$OURS" "$WORK/bench.zip" -d "$WORK/out" -q)
diff -r "$WORK/src" "$WORK/out" >/dev/null || { echo "our output differs from the source"; exit 1; }
infozip=$(time_of unzip -o -q "$WORK/bench.zip" -d "$WORK/out")
python3 -c "print('ours:     %.3f s\ninfo-zip: %.3f s\nratio ours/info-zip: %.2f' % ($ours, $infozip, $ours / $infozip))"
rm -rf "$WORK"

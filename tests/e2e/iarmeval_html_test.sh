#!/usr/bin/env bash
# iarmeval's HTML report in a real browser: a .DAT file of two sites (a DOS
# name, a specimen that fails the anisotropy test) and a samples table that
# orients them, evaluated with --html, --svg and --magic. Then:
# - every SVG and the page itself parse as XML, in UTF-8;
# - headless Chromium loads the page with no console message (the page's own
#   policy turns any fetch from outside into one) and finds every plot;
# - a screenshot of the page holds the plots' ink, in colour, by area, against
#   one of the same page with every plot an empty box;
# - printing to PDF gives A4 pages.
# And the checks themselves: a planted script error, a planted outside fetch
# and a page whose plots are blank must each fail them.
# Skipped (status 77) where chromium is not installed.
# Cost: 60
# Usage: iarmeval_html_test.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
IARMEVAL=$build/iarmeval/iarmeval
CHECK="python3 $here/browser_check.py"
if ! command -v chromium >/dev/null 2>&1; then
  echo "chromium is not installed: skipped (.ci/run installs it)"
  exit 77
fi
if [ ! -x "$IARMEVAL" ]; then
  echo "$IARMEVAL is not built"
  exit 1
fi
work=$(mktemp -d /tmp/iarmeval_html_test.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

python3 - "$work/SITES.DAT" <<'EOF'
import math, random, sys
random.seed(7)
h = math.sqrt(0.5)
design = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (h, h, 0), (0, h, h), (h, 0, h)]
base = [[2.75, 0.125, 0.05], [0.125, 2.5, -0.1], [0.05, -0.1, 2.25]]
iso = [[1, 0, 0], [0, 1, 0], [0, 0, 1]]
lines = []
names = [b"AB01A1", b"AB01A2", b"AB01B1", b"AB01B2", b"M\x81L01A1", b"M\x81L01A2",
         b"M\x81L01B1", b"M\x81L01B2", b"AB01C1"]
for n, name in enumerate(names):
    k = iso if name == b"AB01C1" else base
    values = []
    for d in design:
        for i in range(3):
            m = sum(k[i][j] * d[j] for j in range(3)) * (1 + random.gauss(0, 0.004))
            values.append("%.4E" % m)
    lines.append(name + b", 500E-07, 100E-03," + ",".join(values).encode() + b"\r\n")
open(sys.argv[1], "wb").write(b"".join(lines))
EOF
printf 'tab\tsamples\nsample\tsite\tazimuth\tdip\tbed_dip_direction\tbed_dip\n' > "$work/samples.txt"
printf 'AB01A\tAB01\t12\t33\t20\t38\nAB01B\tAB01\t40\t10\t20\t38\nAB01C\tAB01\t80\t-20\t20\t38\n' >> "$work/samples.txt"
printf 'M\xc3\xbcL01A\tM\xc3\xbcL01\t100\t5\t200\t10\nM\xc3\xbcL01B\tM\xc3\xbcL01\t120\t15\t200\t10\n' >> "$work/samples.txt"

status=0
(cd "$work" && "$IARMEVAL" -q --samples samples.txt --boot 200 --html report.html --svg svg \
  --magic magic SITES.DAT) > "$work/out" 2> "$work/err" || status=$?
if [ "$status" -ne 0 ]; then
  fail "iarmeval exit $status: $(cat "$work/err")"
fi
[ -s "$work/report.html" ] || fail "no report.html"

echo "== every SVG and the page parse"
$CHECK xml "$work"/svg/*.svg "$work/report.html" || fail "a picture or the page does not parse"
plots=$(grep -c "<svg" "$work/report.html" || true)
[ "$plots" -ge 8 ] || fail "the page holds $plots plots"
for wanted in "<h2>Sites</h2>" "<h2>Samples</h2>" "<h2>Specimens</h2>" "M\xc3\xbcL01A1" \
  "equal area, lower hemisphere, geographic coordinates" "tilt-corrected coordinates" \
  "command line" "Content-Security-Policy"; do
  grep -q -F -e "$(printf "$wanted")" "$work/report.html" || fail "the page lacks \"$wanted\""
done
if grep -q -i -E "<script|<link|@import|url\(|src=|https?://[^\"]*\"[^>]*(href|src)" "$work/report.html"; then
  fail "the page refers to something outside"
fi

echo "== the page in chromium"
$CHECK console "$work/report.html" || fail "console messages, or no plots in the DOM"
$CHECK area "$work/report.html" "$plots" || fail "the plots are not drawn"
$CHECK pdf "$work/report.html" 2 || fail "printing to PDF"

echo "== the checks catch what they are for"
sed 's|</body>|<script>undefinedFunction();</script></body>|' "$work/report.html" > "$work/script.html"
if $CHECK console "$work/script.html" > "$work/check.out" 2>&1; then
  fail "a script error went unseen: $(cat "$work/check.out")"
fi
sed 's|</body>|<img src="http://example.invalid/x.png" alt="x"/></body>|' "$work/report.html" \
  > "$work/fetch.html"
if $CHECK console "$work/fetch.html" > "$work/check.out" 2>&1; then
  fail "an outside fetch went unseen: $(cat "$work/check.out")"
fi
python3 - "$work/report.html" "$work/blank.html" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
# Each plot keeps its frame and size but draws nothing.
text = re.sub(r"(<svg\b[^>]*>).*?</svg>", r"\1</svg>", text, flags=re.S)
open(sys.argv[2], "w", encoding="utf-8").write(text)
EOF
if $CHECK area "$work/blank.html" "$plots" > "$work/check.out" 2>&1; then
  fail "blank plots passed the area check: $(cat "$work/check.out")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "iarmeval_html_test: all checks passed"

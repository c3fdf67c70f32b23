#!/usr/bin/env bash
# Two whole specimens measured by orvik on vx3sim with a known, rotated
# remanence tensor: one in mode A on the semi-automatic holder (six directions
# with their antiparallel steps) and one in mode D on the manual holder (three
# directions), both at once, each with its own simulator and tmux session. (The
# automatic holder's mode-A run is measure_mode_a_test.sh; its steps take three
# times as long for the manipulator's moves.)
# Then iarmeval on each .DAT file: the principal axes within 1 degree and the
# normalized principal values within 0.002 of those of the simulator's tensor.
# Usage: iarmeval_measured_test.sh BUILD_DIR
# Cost: 45
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/measure_lib.sh"
e2e_init iarmeval_measured "${1:-build}"
IARMEVAL=$(cd "${1:-build}" && pwd)/iarmeval/iarmeval
if [ ! -x "$IARMEVAL" ]; then
  e2e_note "$IARMEVAL is not built"
  exit 1
fi

# Symmetric, positive definite, principal axes away from the coordinate axes.
TENSOR="2.9,0.3,-0.2,0.3,2.4,0.25,-0.2,0.25,2.1"

measure_mode_a() {
  local dir=$1 s=$2 step
  write_cfg "$dir" 1
  start_sim "$dir" --holder semiauto --no-demo --anisotropy "$TENSOR" || return 1
  open_series "$s" "$dir" ANISA || return 1
  choose_mode "$s" A || return 1
  for step in $(seq 1 12); do
    magnetize_step "$dir" A "$step" || return 1
    if [ "$step" -eq 1 ]; then
      new_specimen "$s" ANI-A 20 2500 || return 1
    else
      next_step "$s"
      wait_for_text "$s" "Magnetization Mode              A" || return 1
    fi
    confirm_direction "$s" "$(printf '%2d' "$step")" || return 1
    measure_positions "$s" semiauto || return 1
    if [ "$step" -lt 12 ]; then
      save_step "$s" || return 1
    else
      save_last_step "$s" || return 1
    fi
  done
  close_orvik "$s"
}

measure_mode_d() {
  local dir=$1 s=$2 step
  write_cfg "$dir" 2
  start_sim "$dir" --holder manual --no-demo --anisotropy "$TENSOR" || return 1
  open_series "$s" "$dir" ANISD || return 1
  choose_mode "$s" D || return 1
  for step in 1 2 3; do
    magnetize_step "$dir" D "$step" || return 1
    if [ "$step" -eq 1 ]; then
      new_specimen "$s" ANI-D 0 50 || return 1
    else
      next_step "$s"
      wait_for_text "$s" "Magnetization Mode              D" || return 1
    fi
    confirm_direction "$s" " $step" || return 1
    measure_positions "$s" manual || return 1
    if [ "$step" -lt 3 ]; then
      save_step "$s" || return 1
    else
      save_last_step "$s" || return 1
    fi
  done
  close_orvik "$s"
}

dir_a=$(new_workdir mode_a)
dir_d=$(new_workdir mode_d)
measure_mode_a "$dir_a" anisa &
pid_a=$!
measure_mode_d "$dir_d" anisd &
pid_d=$!
status=0
wait "$pid_a" || { e2e_note "the mode-A specimen failed"; status=1; }
wait "$pid_d" || { e2e_note "the mode-D specimen failed"; status=1; }
[ "$status" -eq 0 ] || exit 1
[ -n "${E2E_KEEP:-}" ] && cp -r "$E2E_ROOT" "$E2E_KEEP"

check_dat() {
  local dat=$1 name=$2 type=$3 csv=$1.csv
  if ! "$IARMEVAL" --csv "$csv" "$dat" >"$dat.report" 2>"$dat.messages"; then
    e2e_note "iarmeval failed on $dat: $(cat "$dat.messages")"
    return 1
  fi
  if [ -s "$dat.messages" ]; then
    e2e_note "iarmeval had messages on $dat: $(cat "$dat.messages")"
    return 1
  fi
  python3 - "$csv" "$name" "$type" "$TENSOR" <<'PY'
import csv, math, sys
path, name, kind, tensor = sys.argv[1:]
k = [float(v) for v in tensor.split(",")]
a = [[k[0], k[1], k[2]], [k[3], k[4], k[5]], [k[6], k[7], k[8]]]

def jacobi(m):
    """Eigenvalues and unit eigenvectors (columns of v) of a symmetric 3 x 3."""
    m = [row[:] for row in m]
    v = [[1.0 if i == j else 0.0 for j in range(3)] for i in range(3)]
    for _ in range(100):
        off = max(abs(m[p][q]) for p in range(3) for q in range(3) if p != q)
        if off < 1e-15:
            break
        for p in range(3):
            for q in range(p + 1, 3):
                if abs(m[p][q]) < 1e-300:
                    continue
                theta = (m[q][q] - m[p][p]) / (2 * m[p][q])
                t = math.copysign(1.0, theta) / (abs(theta) + math.sqrt(theta * theta + 1))
                c = 1 / math.sqrt(t * t + 1)
                s = t * c
                for r in range(3):
                    mrp, mrq = m[r][p], m[r][q]
                    m[r][p], m[r][q] = c * mrp - s * mrq, s * mrp + c * mrq
                for r in range(3):
                    mpr, mqr = m[p][r], m[q][r]
                    m[p][r], m[q][r] = c * mpr - s * mqr, s * mpr + c * mqr
                for r in range(3):
                    vrp, vrq = v[r][p], v[r][q]
                    v[r][p], v[r][q] = c * vrp - s * vrq, s * vrp + c * vrq
    pairs = sorted(((m[i][i], [v[r][i] for r in range(3)]) for i in range(3)), reverse=True)
    return pairs

trace = a[0][0] + a[1][1] + a[2][2]
wanted = jacobi(a)
rows = list(csv.DictReader(open(path)))
faults = []
if len(rows) != 1:
    faults.append(f"{len(rows)} rows in {path}, wanted 1")
else:
    row = rows[0]
    if row["specimen"] != name or row["type"] != kind:
        faults.append(f"specimen {row['specimen']} {row['type']}, wanted {name} {kind}")
    for i, (value, vector) in enumerate(wanted, start=1):
        tau = float(row[f"t{i}"])
        if abs(tau - value / trace) > 0.002:
            faults.append(f"t{i} {tau:.6f}, wanted {value / trace:.6f}")
        dec = math.radians(float(row[f"v{i}_dec"]))
        inc = math.radians(float(row[f"v{i}_inc"]))
        found = (math.cos(inc) * math.cos(dec), math.cos(inc) * math.sin(dec), math.sin(inc))
        dot = abs(sum(f * w for f, w in zip(found, vector)))
        angle = math.degrees(math.acos(min(1.0, dot)))
        if angle > 1.0:
            faults.append(f"V{i} {angle:.3f} degrees from the simulator's axis")
        print(f"{name}: t{i} {tau:.6f} (wanted {value / trace:.6f}), V{i} off by {angle:.3f} deg")
for fault in faults:
    print(f"{name}: {fault}", file=sys.stderr)
sys.exit(1 if faults else 0)
PY
}

check_dat "$dir_a/ANISA.DAT" ANI-A AARM
check_dat "$dir_d/ANISD.DAT" ANI-D AIRM
echo "iarmeval_measured: ok"

#!/usr/bin/env python3
"""The navigation image end to end on the emulated board, walking courses with known truth.

Each case runs build/arm/VOREL-v4.elf in board-sim with the sensor module model on UART1 and
checks what an engineer at the bench would look at: the bytes on the sensor line, the console,
the LED, the track against the truth, the counters, the stack.

    whole_system.py CASE --board-sim PATH --image PATH --track-report PATH --work DIR [--data DIR]

Exit status: 0 pass, 1 fail, 77 skipped (image missing).
"""
import json
import math
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from case_runner import check, run

# Track probe: the firmware's own state, sampled by the emulator at every navigation step.
PROBE_VARS = "position:f32x3,velocity:f32x3,quaternions:f32x4,zupt:u8,zPktCnt:i32"
STARTUP_BYTES = (b";221,94\n" b";86\n" b";82,1250,400000000,0\n"
                 b";80,65,66,255,255,255,255,255,255\n" b"\xf9\x55\x55")
STATUS_RE = re.compile(r"main\(\): cnt=(\d+)  pktCnt=(-?\d+) zeroCnt=(-?\d+) zPktCnt=(-?\d+)  newPktCnt=(-?\d+)")

# Limits of the navigation figures: MARGIN times the worst figure measured over seeds 1-5 of the
# sensor model's random errors (the tests run seed 1; the recorded walks are replayed without
# random errors, so every seed gives their one figure). A run is deterministic (emulated time, a
# fixed seed), so the margin is not for run-to-run noise: it is room for changes that move a
# figure without being wrong (rounding, a detector decision near its threshold, another draw of
# the random errors), while a change that doubles an error fails. The known faults of the filter
# give two to four times these figures (a transposed element of the specific-force rotation: walk
# 11-30-14's aligned RMS 0.215 -> 0.682 m, its final error 0.483 -> 1.811 m).
MARGIN = 1.5
MEASURED = {
    "still-60s": {"drift_m": 0.0138},
    "loop": {"final_error_m": 0.567, "rmse_aligned_m": 0.222},
    "line": {"final_error_m": 0.237, "rmse_aligned_m": 0.116, "worst_x_error_m": 0.180},
    "walk-2017-11-22-11-22-03": {"final_error_m": 0.327, "rmse_aligned_m": 0.161},
    "walk-2017-11-22-11-27-30": {"final_error_m": 0.787, "rmse_aligned_m": 0.287},
    "walk-2017-11-22-11-30-14": {"final_error_m": 0.483, "rmse_aligned_m": 0.215},
}


def check_figures(name, figures):
    """Each measured figure of the case below MARGIN times its recorded value."""
    for key, measured in MEASURED[name].items():
        got = figures.get(key)
        limit = MARGIN * measured
        if not check(isinstance(got, (int, float)), f"{name}: {key} reported ({got!r})"):
            continue
        check(got < limit, f"{name}: {key} {got:.4f}, limit {limit:.4f} ({MARGIN} x measured {measured})")


class Run:
    """One board-sim run and everything it left behind."""

    def __init__(self, args, name, extra, seconds, probe=True, timeout=600, events=True, probe_vars=PROBE_VARS,
                 probe_every=None):
        self.dir = os.path.join(args.work, name)
        os.makedirs(self.dir, exist_ok=True)
        p = lambda f: os.path.join(self.dir, f)
        self.summary_path, self.console_path = p("summary.json"), p("console.txt")
        self.events_path, self.tx_path, self.track_path = p("events.log"), p("uart1-tx.bin"), p("track.csv")
        cmd = [args.board_sim, args.image, "--seconds", str(seconds), "--quiet",
               "--summary-json", self.summary_path, "--console", self.console_path,
               "--uart1-tx-log", self.tx_path]
        if events:
            cmd += ["--event-log", self.events_path]
        if probe:
            cmd += ["--probe-csv", self.track_path, "--probe-vars", probe_vars]
            cmd += ["--probe-every", str(probe_every)] if probe_every else ["--probe-trigger", "zPktCnt"]
        cmd += extra
        print("run:", " ".join(cmd))
        res = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout)
        self.exit_status = res.returncode
        self.output = res.stdout
        if res.stdout.strip():
            print(res.stdout.strip()[-2000:])
        with open(self.summary_path) as f:
            self.summary = json.load(f)
        with open(self.console_path, "rb") as f:
            self.console = f.read().decode("latin-1")
        with open(self.tx_path, "rb") as f:
            self.tx = f.read()
        self.events = []
        with open(self.events_path if events else os.devnull) as f:
            for line in f:
                parts = line.rstrip("\n").split(" ", 2)
                if len(parts) == 3:
                    self.events.append((float(parts[0]), parts[1], parts[2]))

    def console_lines(self):
        """(time, text) of each console line as it finished on the wire."""
        out = []
        for t, kind, rest in self.events:
            if kind == "console":
                out.append((t, json.loads(rest) if rest.startswith('"') else rest))
        return out

    def status_lines(self):
        return [(t, tuple(int(g) for g in m.groups())) for t, text in self.console_lines()
                for m in [STATUS_RE.search(text)] if m]

    def tx_times(self):
        return [(t, int(rest, 16)) for t, kind, rest in self.events if kind == "uart1-tx"]

    def track(self):
        rows = []
        with open(self.track_path) as f:
            header = f.readline().strip().split(",")
            for line in f:
                vals = line.strip().split(",")
                rows.append(dict(zip(header, vals)))
        return header, rows

    def last_row(self):
        _, rows = self.track()
        return rows[-1] if rows else {}

    def finite_track(self):
        """(every probed position and velocity finite, the first bad times or the row count)"""
        _, rows = self.track()
        keys = [f"position[{i}]" for i in range(3)] + [f"velocity[{i}]" for i in range(3)]
        bad = [row["time_s"] for row in rows for k in keys if not math.isfinite(float(row[k]))]
        return len(rows) > 0 and not bad, (bad[:3] if bad else len(rows))

    def report(self, args):
        """Heading-free comparison of the probed position with the truth."""
        js = os.path.join(self.dir, "track-summary.json")
        res = subprocess.run([args.track_report, self.track_path, "--est", "position[0],position[1],position[2]",
                              "--summary-json", js, "--fitted-csv", os.path.join(self.dir, "fitted.csv")],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(res.stdout.strip())
        if res.returncode != 0:
            return None
        with open(js) as f:
            return json.load(f)

    def no_fault(self):
        check(self.summary["fault"] is None, f"no fault ({self.summary.get('fault')})")
        check(self.summary.get("chip_warnings") == [], f"no misuse reported by the chip model ({self.summary.get('chip_warnings')})")
        check(self.summary["stop_reason"] == "time-limit", f"run ends at its time limit ({self.summary['stop_reason']})")


def num(row, key):
    try:
        return float(row[key])
    except (KeyError, ValueError):
        return math.nan


# ---- cases ----

def case_startup_bytes(args):
    r = Run(args, "startup-bytes", ["--motion", "still"], 5.0, probe=False)
    r.no_fault()
    check(r.tx[:len(STARTUP_BYTES)] == STARTUP_BYTES, f"firmware sent the start-up commands in order: {r.tx[:len(STARTUP_BYTES)]!r}")
    # Start time of each command on the line.
    times = r.tx_times()
    starts, pos = [], 0
    for text in STARTUP_BYTES.split(b"\n")[:-1] + [b"\xf9\x55\x55"]:
        n = len(text) + (0 if text.startswith(b"\xf9") else 1)
        if pos + n <= len(times):
            starts.append(times[pos][0])
        pos += n
    if check(len(starts) == 5, "five commands seen on the line"):
        gaps = [b - a for a, b in zip(starts, starts[1:])]
        # init and stopStream back to back; 1000 ms + 50 ms before the timing; 1000 ms before the
        # slots; 1000 ms (inside sendStreamConfig) + 500 ms before the stream start.
        expected = [0.0, 1.050, 1.000, 1.500]
        print("command gaps (s):", ", ".join(f"{g:.4f}" for g in gaps))
        check(gaps[0] < 0.002, f"stopStream follows init at once ({gaps[0]:.4f} s)")
        for g, e in zip(gaps[1:], expected[1:]):
            check(abs(g - e) <= 0.03 * e, f"gap {g:.4f} s within 3 % of {e:.3f} s")


def case_console(args):
    r = Run(args, "console", ["--motion", "still"], 16.0, probe=False)
    r.no_fault()
    c = r.console
    reg = "** VOREL Rx callback has been Registered...\r\n"
    check(c.startswith(reg), "console starts with the registration message")
    rest = c[len(reg):]
    check(rest.startswith("*" * 16 + "init Done!!\r\n"), f"16 alignment stars then init Done!! ({rest[:40]!r})")
    after = rest[len("*" * 16 + "init Done!!\r\n"):]
    lines = after.split("\r\n")
    pairs_ok = all(STATUS_RE.fullmatch(lines[i]) and lines[i + 1].startswith("Pos X=")
                   for i in range(0, len(lines) - 2, 2))
    check(pairs_ok and len(lines) >= 10, "every tick prints the status line then Pos X=")
    pos_ok = all(re.fullmatch(r"Pos X=-?\d+\.\d{6}", lines[i + 1]) for i in range(0, len(lines) - 2, 2))
    check(pos_ok, "Pos X= carries the value with six decimals")

    ticks = r.status_lines()
    tx = r.tx_times()
    # The first pollDelay call comes right after the stream start went out.
    t_start = tx[len(STARTUP_BYTES) - 1][0] if len(tx) >= len(STARTUP_BYTES) else math.nan
    t = [t_start] + [tt for tt, _ in ticks]
    intervals = [b - a for a, b in zip(t, t[1:])]
    print("tick intervals (s):", ", ".join(f"{x:.3f}" for x in intervals))
    # The poll counts loop passes: one second of calibration (the clock is read on every pass),
    # then a counted period measured from the calibration start, then each period corrected by
    # its relative error, damped beyond 75 %. A calibration pass costs more than a counted pass
    # (it reads the clock), so the first counted period is shorter than the calibration second;
    # from then on every interval follows from the one before by the correction law.
    check(1.0 < intervals[0] < 2.2, f"first tick after the calibration second plus one counted period ({intervals[0]:.3f} s)")

    def corrected(period, diff):
        pct = 1.0 - diff
        if abs(pct) > 0.75:
            pct = pct * 0.5 * abs(pct)
        return period * (1.0 + pct)

    predicted = [corrected(intervals[0] - 1.0, intervals[0])]
    for d in intervals[1:6]:
        predicted.append(corrected(d, d))
    for got, exp in zip(intervals[1:7], predicted):
        check(abs(got - exp) <= 0.05 * exp + 0.002, f"tick interval {got:.3f} s follows the correction law ({exp:.3f} s)")
    check(all(abs(x - 1.0) < 0.02 for x in intervals[7:]), "the interval settles at 1 s")
    per_tick = list(zip(intervals[1:], [v for _, v in ticks[1:]]))
    check(all(abs(v[1] - 800 * d) <= 8 and abs(v[3] - 800 * d) <= 8 for d, v in per_tick[2:]),
          f"pktCnt and zPktCnt are 800 a second ({[(round(d, 3), v[1], v[3]) for d, v in per_tick]})")
    check(all(v[2] == 0 for _, v in ticks), "zeroCnt stays 0")
    cnts = [v[0] for _, v in ticks]
    check(all(b > a for a, b in zip(cnts, cnts[1:])), "cnt keeps growing")
    # LED: dark at the first tick, then a change at every tick.
    led = r.summary.get("led_pf2_times", [])
    tick_times = [tt for tt, _ in ticks]
    check(len(led) == len(tick_times) - 1, f"PF2 changes at every tick but the first ({len(led)} changes, {len(tick_times)} ticks)")
    check(all(any(abs(lt - tt) < 0.01 for tt in tick_times[1:]) for lt in led), "each PF2 change falls on a tick")


def case_still(args):
    r = Run(args, "still-60s", ["--motion", "still"], 65.0)
    r.no_fault()
    _, rows = r.track()
    p = [(num(x, "position[0]"), num(x, "position[1]"), num(x, "position[2]")) for x in rows]
    check(len(p) > 40000, f"about 60 s of navigation steps probed ({len(p)})")
    d = math.dist(p[0], p[-1]) if p else math.inf
    print(f"RESULT still-60s: drift {d * 100:.2f} cm")
    check_figures("still-60s", {"drift_m": d})


def course(args, name, motion, seconds, extra=(), figures=None):
    r = Run(args, name, ["--motion", motion] + list(extra), seconds)
    r.no_fault()
    rep = r.report(args)
    if not check(rep is not None, "track report"):
        return None, r
    rts = rep["return_to_start_m"]
    print(f"RESULT {name}: distance {rep['distance_m']:.2f} m (horizontal), final error {rep['final_error_m']:.3f} m "
          f"({rep['final_error_horizontal_m']:.3f} m horizontal = {rep['error_percent_of_distance']:.2f} %), "
          f"return to start {'-' if rts is None else f'{rts:.3f} m'}, aligned RMS {rep['rmse_aligned_m']:.3f} m")
    check_figures(name, dict(rep, **(figures(r) if figures else {})))
    return rep, r


def case_loop(args):
    rep, r = course(args, "loop", "loop", 66.0, extra=["--course-seconds", "40"])
    if rep:
        check(rep["distance_m"] >= 50.0, f"the loop is at least 50 m ({rep['distance_m']:.1f} m)")
        check(rep["closed_course"], "the loop is a closed course")
        pct = rep["return_to_start_m"] / rep["distance_m"] * 100
        print(f"RESULT loop return-to-start: {rep['return_to_start_m']:.3f} m = {pct:.2f} % of distance")


def worst_x_error(r):
    """Largest distance of the x estimate from the truth along the line (the course runs along x
    from the filter's initial heading, so no fit is needed)."""
    _, rows = r.track()
    pairs = [(num(x, "position[0]"), num(x, "truth_x")) for x in rows]
    pairs = [(e, t) for e, t in pairs if not (math.isnan(e) or math.isnan(t))]
    worst = max(abs(e - t) for e, t in pairs) if pairs else math.inf
    print(f"RESULT line: worst x error {worst:.3f} m")
    return {"worst_x_error_m": worst}


def case_line(args):
    course(args, "line", "line", 56.0, extra=["--course-seconds", "40"], figures=worst_x_error)


def case_walk(args, log):
    path = os.path.join(args.data, log)
    rep, r = course(args, "walk-" + log.replace(".csv", ""), "csv:" + path, 55.0)
    if rep:
        print(f"RESULT walk {log}: rmse_aligned_m {rep['rmse_aligned_m']:.3f}, "
              f"return to start {rep['return_to_start_m']:.3f} m")


# The firmware's own link counters, sampled by the probe with the track.
LINK_COUNTERS = "decodedPktCnt:u32,refusedPktCnt:u32,badReadingPktCnt:u32,badTimePktCnt:u32,framedPktCnt:u32"
# A still sensor's drift over the 400 s stream moves by 1.1 mm when one byte in 10,000 is lost
# (a lost sample of a still sensor carries no motion; the few packets a refusal or a gap costs
# change the filter's noise history only); the bound leaves room for another draw of the losses.
STREAM_DROP_BOUND_M = 0.02


def case_stream400(args):
    # No event log: 400 s of stream is 10 MB on the line. The same run with one byte in 10,000
    # lost on the line beside it, both probed once a second: the truth stays at the start, so
    # the final error is the distance from it.
    vars_ = PROBE_VARS + "," + LINK_COUNTERS
    with ThreadPoolExecutor(max_workers=2) as pool:
        r, drop = pool.map(lambda ne: Run(args, ne[0], ["--motion", "still"] + ne[1], 412.0, timeout=1500,
                                          events=False, probe_vars=vars_, probe_every=1),
                           [("stream-400s", []), ("stream-400s-drop", ["--fault", "drop:1e-4"])])
    r.no_fault()
    check("overrun" not in r.console, "no receiver overrun reported")
    check("Invalid Checksum" not in r.console and "Length" not in r.console, "no checksum or length error reported")
    sent = r.summary.get("stream_packets_sent", 0)
    check(abs(sent - 320000) <= 2, f"the sensor streamed 400 s of packets ({sent})")
    ticks = [tuple(int(g) for g in m.groups()) for m in STATUS_RE.finditer(r.console)]
    decoded = sum(v[1] for v in ticks)
    print(f"packets decoded per status lines: {decoded}")
    check(decoded >= sent - 900, f"the firmware decoded every packet ({decoded} of {sent}, the last second uncounted)")
    # The stream ends about 403 s after reset; the run goes on to 412 s.
    late = ticks[-5:]
    check(len(late) == 5 and all(v[1] == 0 and v[3] == 0 for v in late),
          f"after the stream ends the firmware keeps printing, with no packets ({late})")
    stack = r.summary["stack_used_bytes"]
    print(f"RESULT stack used {stack} bytes")
    check(0 < stack < 3000, f"stack use {stack} bytes, well below the 4000-byte stack")

    drop.no_fault()
    ok, info = drop.finite_track()
    check(ok, f"drop:1e-4: the estimate stays finite ({info})")
    err = lambda run: math.dist([float(run.last_row()[f"position[{i}]"]) for i in range(3)], (0, 0, 0))
    e0, e1 = err(r), err(drop)
    last = drop.last_row()
    print(f"RESULT 400 s still: drift {e0:.4f} m fault-free, {e1:.4f} m with drop:1e-4; decoded "
          f"{last.get('decodedPktCnt')}, refused {last.get('refusedPktCnt')} (readings {last.get('badReadingPktCnt')}, "
          f"time stamps {last.get('badTimePktCnt')}); stack {drop.summary['stack_used_bytes']} bytes")
    check(abs(e1 - e0) < STREAM_DROP_BOUND_M,
          f"drop:1e-4: final error within {STREAM_DROP_BOUND_M} m of the fault-free run's ({e1 - e0:+.4f} m)")
    check(int(last.get("refusedPktCnt", 0)) > 0 and "Invalid Checksum" in drop.console,
          f"drop:1e-4: the refused packets are counted ({last.get('refusedPktCnt')}) and shown")


def case_faults(args):
    faults = [
        ("bitflip", ["--fault", "bitflip:1e-4"], True),
        ("drop", ["--fault", "drop:1e-4"], True),
        ("burst", ["--fault", "burst:m6,0.2", "--fault", "burst:m9,0.05"], True),
        ("stall", ["--fault", "stall:m6,2"], True),
        ("reset", ["--fault", "reset:m6"], False),
    ]
    for name, extra, resumes in faults:
        print(f"--- fault {name}")
        r = Run(args, "fault-" + name, ["--motion", "still"] + extra, 14.0)
        r.no_fault()
        ticks = r.status_lines()
        check(len(ticks) >= 5, f"{name}: the firmware keeps printing its status ({len(ticks)} lines)")
        if resumes:
            check(ticks and ticks[-1][1][3] > 700, f"{name}: navigation runs at the end ({ticks[-1][1] if ticks else None})")
        errors = r.console.count("Invalid Checksum") + r.console.count("msg overrun") + r.console.count("Length")
        steps = [v[3] for _, v in ticks]
        print(f"{name}: error messages {errors}, zPktCnt per tick {steps}")
        if name in ("bitflip", "burst"):
            check(errors > 0 or min(steps[3:]) < 790, f"{name}: the damage is visible on the console")
        if name == "stall":
            check(any(s < 400 for s in steps), f"{name}: the stall shows as missing navigation steps")


def case_fast_stores(args):
    # The fast path for stores to RAM changes the speed and nothing else: a walk through the
    # stream start with line faults, run with it and without, leaves the same summary, console,
    # probed track and UART1 bytes.
    extra = ["--motion", "loop", "--course-seconds", "4", "--fault", "bitflip:2e-5"]
    on = Run(args, "fast-stores-on", extra, 9.0)
    off = Run(args, "fast-stores-off", extra + ["--no-fast-ram-stores"], 9.0)
    on.no_fault()
    print(f"fast path: {on.summary.get('fast_ram_stores')} with it, {off.summary.get('fast_ram_stores')} without")
    check(off.summary.get("fast_ram_stores") is False, "--no-fast-ram-stores turns it off")
    speed = ("wall_seconds", "emulated_mhz", "fast_ram_stores")
    same = lambda s: {k: v for k, v in s.items() if k not in speed}
    diff = [k for k in same(on.summary) if same(on.summary)[k] != same(off.summary).get(k)]
    check(not diff, f"identical summaries apart from the speed (differ: {diff})")
    check(on.console == off.console and on.tx == off.tx, "identical console and UART1 bytes")
    with open(on.track_path) as a, open(off.track_path) as b:
        check(a.read() == b.read(), "identical probed track")


CASES = {
    "startup-bytes": case_startup_bytes,
    "fast-stores": case_fast_stores,
    "console": case_console,
    "still-60s": case_still,
    "loop": case_loop,
    "line": case_line,
    "walk-11-22-03": lambda a: case_walk(a, "2017-11-22-11-22-03.csv"),
    "walk-11-27-30": lambda a: case_walk(a, "2017-11-22-11-27-30.csv"),
    "walk-11-30-14": lambda a: case_walk(a, "2017-11-22-11-30-14.csv"),
    "stream-400s": case_stream400,
    "faults": case_faults,
}


def main():
    data = os.path.join(os.path.dirname(__file__), "..", "..", "data", "imu-logs")
    return run(CASES, ("--board-sim", "--image", "--track-report", "--work"), (("--data", data),))


if __name__ == "__main__":
    sys.exit(main())

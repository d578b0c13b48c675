#!/usr/bin/env python3
"""The host tools and the main job on bad input: each refuses it with one clear line and a
non-zero exit status, and none reports a success it did not have.

    host_tools.py CASE --board-sim PATH --imu-replay PATH --track-report PATH --main-job PATH
                  --image PATH --work DIR

Exit status: 0 pass, 1 fail, 77 skipped (image missing).
"""
import json
import os
import subprocess
import sys

from case_runner import check, run

IMU_HEADER = "t,ax,ay,az,gx,gy,gz,px,py,pz\n"
IMU_ROW = "{t},0.1,0.2,-9.8,0.01,0.02,0.03,1.0,2.0,0.0\n"
# A probe track as board-sim writes it: the estimate, then the truth (empty before the motion).
TRACK_HEADER = "time_s,cycles,position[0],position[1],position[2],motion_s,truth_x,truth_y,truth_z\n"


def imu_log(*bad_rows):
    rows = "".join(IMU_ROW.format(t=k * 0.005) for k in range(20))
    return IMU_HEADER + rows + "".join(bad_rows)


def track(*bad_rows):
    rows = "0.1,1,0,0,0,,,,\n" + "".join(f"{0.2 + k * 0.1:.1f},2,{k * 0.5},0,0,{k * 0.1:.1f},{k * 0.5},0,0\n"
                                          for k in range(10))
    return TRACK_HEADER + rows + "".join(bad_rows)


def tool(args, cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    return r.returncode, r.stdout, r.stderr


def refused(name, got, file, says):
    """Non-zero, one line on stderr (board-sim adds its hint to --help) naming the file and what."""
    status, _, err = got
    lines = [l for l in err.splitlines() if "see '" not in l]
    check(status != 0, f"{name}: exit status {status} is not 0")
    check(len(lines) == 1 and file in lines[0] and says in lines[0],
          f"{name}: one line naming {os.path.basename(file)} and '{says}' (got {err.strip()[:200]!r})")
    check("Traceback" not in err, f"{name}: no traceback")


# (file name, content for the IMU-log readers, content for track-report, what the error says)
BAD_LOGS = [
    ("nan", imu_log("0.1,nan,0.2,-9.8,0,0,0,1,2,0\n"), track("1.2,3,nan,0,0,1.1,5,0,0\n"),
     "line 22: column 'ax' is not a finite number"),
    ("inf", imu_log("0.1,0.1,inf,-9.8,0,0,0,1,2,0\n"), None, "line 22: column 'ay' is not a finite number"),
    ("overflow", imu_log("0.1,0.1,0.2,1e400,0,0,0,1,2,0\n"), track("1.2,3,5,0,0,1.1,1e400,0,0\n"),
     "is not a finite number: '1e400'"),
    ("extra-field", imu_log("0.1,0.1,0.2,-9.8,0,0,0,1,2,0,7\n"), track("1.2,3,5,0,0,1.1,5,0,0,9\n"),
     "expected 10 fields, found 11"),
    ("empty", "", "", "line 1: empty file"),
    ("header-only", IMU_HEADER, TRACK_HEADER, "line 2: no rows"),
]


def case_bad_logs(args):
    d = os.path.join(args.work, "bad-logs")
    os.makedirs(d, exist_ok=True)
    for name, imu_text, track_text, says in BAD_LOGS:
        imu_path = os.path.join(d, f"imu-{name}.csv")
        with open(imu_path, "w") as f:
            f.write(imu_text)
        refused(f"imu-replay {name}", tool(args, [args.imu_replay, imu_path]), imu_path, says)
        refused(f"board-sim {name}", tool(args, [args.board_sim, args.image, "--motion", "csv:" + imu_path,
                                                 "--seconds", "0.01", "--console", "none"]), imu_path, says)
        if track_text is not None:
            track_path = os.path.join(d, f"track-{name}.csv")
            with open(track_path, "w") as f:
                f.write(track_text)
            # The track's own widths: 9 fields, a bad value at line 13.
            track_says = says.replace("10 fields, found 11", "9 fields, found 10").replace("line 22", "line 13")
            if name == "nan":
                track_says = "line 13: the estimate position[0] is nan: the filter diverged"
            refused(f"track-report {name}", tool(args, [args.track_report, track_path, "--est",
                                                        "position[0],position[1],position[2]"]),
                    track_path, track_says)
    for name, cmd in (("imu-replay", [args.imu_replay, d]), ("track-report", [args.track_report, d]),
                      ("board-sim", [args.board_sim, args.image, "--motion", "csv:" + d, "--seconds", "0.01"])):
        refused(f"{name} directory", tool(args, cmd), d, "directory")


def case_nan_estimate(args):
    """A track whose estimate turns NaN part way fails the report and writes no figures."""
    d = os.path.join(args.work, "nan-estimate")
    os.makedirs(d, exist_ok=True)
    path, summary = os.path.join(d, "track.csv"), os.path.join(d, "summary.json")
    with open(path, "w") as f:
        f.write(track("1.2,3,-nan,0,0,1.1,5,0,0\n", "1.3,3,-nan,0,0,1.2,5,0,0\n"))
    if os.path.exists(summary):
        os.remove(summary)
    got = tool(args, [args.track_report, path, "--est", "position[0],position[1],position[2]", "--summary-json", summary])
    refused("track-report NaN estimate", got, path, "the filter diverged")
    check(not os.path.exists(summary), "no figures written for a diverged track")
    # A reading the filter's float cannot hold (1e39) makes imu-replay's estimate infinite: it
    # fails, and its summary is valid JSON with null figures.
    log = os.path.join(d, "huge.csv")
    with open(log, "w") as f:
        f.write(imu_log(*(f"{0.1 + k * 0.005:.3f},1e39,0.2,-9.8,0,0,0,1,2,0\n" for k in range(20))))
    status, _, err = tool(args, [args.imu_replay, log, "--summary-json", summary])
    check(status == 1 and "diverged" in err, f"imu-replay on 1e39: exit status {status}, says it diverged ({err.strip()!r})")
    try:
        with open(summary) as f:
            s = json.load(f)
        check(s["diverged"] is True and s["distance_m"] is None, "imu-replay's summary: diverged, null figures")
    except (OSError, ValueError) as e:
        check(False, f"imu-replay's summary is valid JSON ({e})")


def main_job(args, out, *extra):
    return tool(args, [sys.executable, args.main_job, "--out", out, "--no-plot"] + list(extra))


def case_main_job_refused(args):
    """Refused arguments stop the main job with board-sim's (or its own) message and status 2;
    the previous run's outputs are never shown, and once the job has started they are gone."""
    out = os.path.join(args.work, "main-job-refused")
    os.makedirs(out, exist_ok=True)
    empty = os.path.join(out, "empty.csv")
    open(empty, "w").close()
    # (arguments, what the message says, refused by board-sim: the job had started and removed the
    # old outputs) - the job's own refusals come before it touches the directory.
    for extra, says, by_sim in ((["--seconds", "-5"], "--seconds", False), (["--seconds", "0"], "--seconds", False),
                                (["--motion", "run"], "--motion", False),
                                (["--motion", "csv:" + empty], "empty.csv: line 1", True),
                                (["--", "--stride", "1e-9"], "--stride", True)):
        stale = {"stop_reason": "exit", "sim_seconds": 99.0, "wall_seconds": 1.0, "cycles": 1, "stale": True}
        with open(os.path.join(out, "summary.json"), "w") as f:
            json.dump(stale, f)
        status, stdout, err = main_job(args, out, *extra)
        name = "main job " + " ".join(extra)
        check(status == 2, f"{name}: exit status {status}, expected 2")
        check(says in err and "Traceback" not in err, f"{name}: says '{says}' without a traceback ({err.strip()[:200]!r})")
        check("== summary ==" not in stdout, f"{name}: no summary printed")
        if by_sim:
            check(not os.path.exists(os.path.join(out, "summary.json")), f"{name}: the old summary is gone")


def case_main_job_diverged(args):
    """An estimate forced to NaN: the main job fails and says the track could not be judged."""
    out = os.path.join(args.work, "main-job-diverged")
    status, stdout, err = main_job(args, out, "--motion", "still", "--seconds", "6", "--",
                                   "--set-at", "runZuptUpdate:position:f32x3=nan,nan,nan")
    check(status == 1, f"diverged estimate: exit status {status}, expected 1")
    check("the filter diverged" in stdout + err, "diverged estimate: the failure names the divergence")
    check("final error" not in stdout, "diverged estimate: no error figures printed")


CASES = {
    "bad-logs": case_bad_logs,
    "nan-estimate": case_nan_estimate,
    "main-job-refused": case_main_job_refused,
    "main-job-diverged": case_main_job_diverged,
}

if __name__ == "__main__":
    sys.exit(run(CASES, ("--board-sim", "--imu-replay", "--track-report", "--main-job", "--image", "--work")))

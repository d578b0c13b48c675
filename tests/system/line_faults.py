#!/usr/bin/env python3
"""The navigation image under line faults that the 8-bit checksum lets through, in board-sim.

A corrupted packet whose data still sum to the checksum byte (a lost or added byte equal to the
one it displaces, two flips that cancel, a stray header) must never reach the filter: the
estimate stays finite and close to the fault-free run's on the same seed, the refused packets
are counted and shown on the console, and crafted feeds with stray headers change nothing.

    line_faults.py CASE --board-sim PATH --image PATH --track-report PATH --work DIR

Exit status: 0 pass, 1 fail, 77 skipped (image missing).
"""
import os
import struct
import sys
from concurrent.futures import ThreadPoolExecutor

from case_runner import check, run
from whole_system import LINK_COUNTERS, PROBE_VARS, Run

TRACK_VARS = PROBE_VARS + "," + LINK_COUNTERS

# Line faults of one byte in a thousand (of each bit, for bitflip) on the 56.6 m loop lose 3 %
# (drop, insert) to 22 % (bitflip) of the packets to checksum failures and refusals. The sample
# after a short gap of lost packets stands for their time too (zero-order hold), so a lost
# packet costs only the change of rate and force over 1.25 ms: measured over seeds 1-3 the final
# error moves by at most LOOP_MEASURED_M from the fault-free run's on the same seed (bitflip
# loses runs of packets, and gaps over 5 ms are not filled). The bound is twice that, and at
# least 0.1 m. Without the refusals one corrupted reading (4.6e8 m/s^2 for one step is
# kilometres, NaN is for good) breaks any bound; without the fill bitflip moves it by 9.4 m.
LOOP_MEASURED_M = {"drop:1e-3": 0.037, "insert:1e-3": 0.013, "bitflip:1e-3": 0.868}
LOOP_BOUND_M = {k: max(2.0 * v, 0.1) for k, v in LOOP_MEASURED_M.items()}


def case_loop_faults(args, seed):
    faults = ["drop:1e-3", "insert:1e-3", "bitflip:1e-3"]
    course = ["--motion", "loop", "--course-seconds", "40", "--seed", str(seed)]
    names = [f"loop-seed{seed}-clean"] + [f"loop-seed{seed}-{f.replace(':', '-')}" for f in faults]
    extras = [course] + [course + ["--fault", f] for f in faults]
    with ThreadPoolExecutor(max_workers=2) as pool:
        runs = list(pool.map(lambda ne: Run(args, ne[0], ne[1], 66.0, probe_vars=TRACK_VARS), zip(names, extras)))
    clean = runs[0]
    clean.no_fault()
    rep0 = clean.report(args)
    if not check(rep0 is not None, "fault-free track report"):
        return
    print(f"RESULT seed {seed} fault-free: final error {rep0['final_error_m']:.3f} m, "
          f"aligned RMS {rep0['rmse_aligned_m']:.3f} m, stack {clean.summary['stack_used_bytes']} bytes")
    for fault, r in zip(faults, runs[1:]):
        r.no_fault()
        ok, info = r.finite_track()
        check(ok, f"{fault} seed {seed}: the estimate stays finite at every step ({info})")
        rep = r.report(args)
        if not check(rep is not None, f"{fault} seed {seed}: track report"):
            continue
        last = r.last_row()
        moved = rep["final_error_m"] - rep0["final_error_m"]
        bound = LOOP_BOUND_M[fault]
        print(f"RESULT seed {seed} {fault}: final error {rep['final_error_m']:.3f} m ({moved:+.3f} m), "
              f"aligned RMS {rep['rmse_aligned_m']:.3f} m, decoded {last.get('decodedPktCnt')}, "
              f"refused {last.get('refusedPktCnt')} (readings {last.get('badReadingPktCnt')}, "
              f"time stamps {last.get('badTimePktCnt')}), stack {r.summary['stack_used_bytes']} bytes")
        check(moved < bound, f"{fault} seed {seed}: final error within {bound:.3f} m of the fault-free run's ({moved:+.3f} m)")
        refused = int(last.get("badReadingPktCnt", 0)) + int(last.get("badTimePktCnt", 0))
        shown = r.console.count("processPkt(): Error - Cmd 255 reading") + r.console.count("processPkt(): Error - Time stamp")
        check(refused > 0 and shown > 0, f"{fault} seed {seed}: refusals counted ({refused}) and shown ({shown} lines)")


# ---- crafted feeds (--uart1 file:) ----

FEED_START_S = 3.8       # after the firmware has started the stream (about 3.6 s after reset)
FEED_PACKETS = 2400      # 3 s of stream
FEED_TS0 = 1000000       # us
FILLER = 115 - 32        # zero bytes after each packet: one packet per 1.25 ms at 921600 baud
DAMAGED = 1200           # the packet the cases damage or leave out


def be_float(v):
    return struct.pack(">f", v)


def wire_packet(ts, data, length=None):
    return (struct.pack(">I", ts) + bytes([0xFF, sum(data) & 0xFF, 0xFE, len(data) if length is None else length])
            + data)


def still_data(k):
    """Raw gyro and accelerometer counts of a module lying still and level, a little noise."""
    n = ((k * 37) % 11 - 5) * 0.25
    gyro = [1.0 + n, -2.0, 0.5 - n]
    accel = [3.0 + n, -5.0, -9.80665 * 1716.004 + 2 * n]
    return b"".join(be_float(v) for v in gyro + accel)


def feed(path, slot=None):
    """FEED_PACKETS packets at the stream's cadence; `slot(k, packet)` may return the bytes of
    packet k's 115-byte slot instead (same length, so that every other byte keeps its time)."""
    out = bytearray()
    for k in range(FEED_PACKETS):
        p = wire_packet(FEED_TS0 + 1250 * k, still_data(k))
        b = p + bytes(FILLER)
        if slot:
            b = slot(k, p) or b
        assert len(b) == 32 + FILLER
        out += b
    with open(path, "wb") as f:
        f.write(out)
    return path


def feed_run(args, name, slot=None):
    path = feed(os.path.join(args.work, name + ".feed"), slot)
    r = Run(args, name, ["--uart1", "file:" + path, "--uart1-rx-start", str(FEED_START_S)],
            FEED_START_S + FEED_PACKETS * 0.00125 + 0.5, probe_vars=TRACK_VARS, events=False)
    r.no_fault()
    return r


def nav_state(r):
    """The navigation state once the feed has ended, as printed to the full precision of its
    singles, and the number of navigation steps (the probe samples a step within 100 us, so a
    refusal's console line may move which step a row shows, never what a step computes)."""
    header, rows = r.track()
    keys = [h for h in header if h.startswith(("position", "velocity", "quaternions"))]
    return tuple(rows[-1][k] for k in keys) if rows else None


def case_stray_headers(args):
    k0 = DAMAGED
    clean = feed_run(args, "feed-clean")
    # Without packet k0 (its slot all filler): what a lost packet does.
    lost = feed_run(args, "feed-lost", lambda k, p: bytes(32 + FILLER) if k == k0 else None)

    # A stray header "ts FF cs FE 18" just before packet k0, cs the sum of the next 24 bytes (k0's
    # header and first data): the framer takes those 24 bytes as data and the sum matches; the
    # readings made of them (the header read as floats) are beyond any full scale.
    def stray_before(k, p):
        if k == k0 - 1:
            nxt = wire_packet(FEED_TS0 + 1250 * k0, still_data(k0))
            stray = struct.pack(">I", FEED_TS0 + 1250 * k0) + bytes([0xFF, sum(nxt[:24]) & 0xFF, 0xFE, 24])
            return p + bytes(FILLER - 8) + stray
        return None
    stray = feed_run(args, "feed-stray-header", stray_before)

    # A whole stray packet with readings a module lying still could give and a right checksum,
    # but a time stamp between two of the stream's (600 us after k0's), in the gap after k0.
    def stray_packet(k, p):
        if k == k0:
            fake = wire_packet(FEED_TS0 + 1250 * k0 + 600, still_data(k0 + 3))
            return p + bytes(20) + fake + bytes(FILLER - 20 - 32)
        return None
    offgrid = feed_run(args, "feed-stray-packet", stray_packet)

    # Packet k0 with a wrong length byte (20 for 24) in the full stream: the length error is
    # reported with its dump, from the foreground, and costs no other packet.
    lenerr = feed_run(args, "feed-length-error",
                      lambda k, p: wire_packet(FEED_TS0 + 1250 * k, still_data(k), 20) + bytes(FILLER) if k == k0 else None)

    n = FEED_PACKETS
    for r, want_decoded, want in ((clean, n, (0, 0, 0)), (lost, n - 1, (0, 0, 0)), (stray, n - 1, (1, 0, 0)),
                                  (offgrid, n, (0, 1, 0)), (lenerr, n - 1, (0, 0, 1))):
        last = r.last_row()
        got = (int(last.get("badReadingPktCnt", -1)), int(last.get("badTimePktCnt", -1)), r.console.count("Invalid Length"))
        print(f"RESULT {os.path.basename(r.dir)}: decoded {last.get('decodedPktCnt')} of {n}, refused readings/time "
              f"{got[0]}/{got[1]}, length errors {got[2]}")
        check(int(last.get("decodedPktCnt", -1)) == want_decoded,
              f"{os.path.basename(r.dir)}: {want_decoded} packets decoded ({last.get('decodedPktCnt')})")
        check(got == want, f"{os.path.basename(r.dir)}: refusals and length errors {want} ({got})")
        check("overrun" not in r.console, f"{os.path.basename(r.dir)}: no packet overrun")
    check(nav_state(stray) == nav_state(lost), "stray header: navigation identical to the feed without the packet it swallowed")
    check(nav_state(offgrid) == nav_state(clean), "stray packet off the time grid: navigation identical to the clean feed")
    check(nav_state(lenerr) == nav_state(lost), "length error: navigation identical to the feed without that packet")
    check(nav_state(lost) != nav_state(clean), "(a lost packet does show in the state: the comparison can fail)")
    check("processPkt(): Error - Cmd 255 reading beyond the sensor's range, refused" in stray.console,
          "the stray header's refusal is on the console")
    check("processPkt(): Error - Time stamp 2500600 does not follow 2500000, refused" in offgrid.console,
          "the stray packet's refusal is on the console")
    dump_ts = FEED_TS0 + 1250 * k0
    check(f"[0]= 0x{(dump_ts >> 24) & 0xFF:02x}   [1]= 0x{(dump_ts >> 16) & 0xFF:02x}" in lenerr.console
          and "Dump: wrapidx=" in lenerr.console, "the length error's dump is on the console")


CASES = {
    "loop-seed1": lambda a: case_loop_faults(a, 1),
    "loop-seed2": lambda a: case_loop_faults(a, 2),
    "loop-seed3": lambda a: case_loop_faults(a, 3),
    "stray-headers": case_stray_headers,
}


def main():
    return run(CASES, ("--board-sim", "--image", "--track-report", "--work"))


if __name__ == "__main__":
    sys.exit(main())

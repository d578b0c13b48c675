#!/usr/bin/env python3
"""The board's lines to the outside world, driven by test clients as a person or a program would.

    outside_world.py CASE --board-sim PATH --sensor-sim PATH --vcd-check PATH --image PATH --work DIR

console-tcp, console-pty  a client attaches to the console a second late and sees everything the
                          firmware printed (banner, registration, status lines); what it types
                          lands in the firmware's console receive ring (read by the probe);
                          the run is paced to real time, never ahead of it, lag reported
sensor-tcp                board-sim --uart1 tcp:0 with sensor-sim connected to it against the
                          built-in sensor model, same course and seed: the same bytes from the
                          firmware, every packet delivered decoded, the same position at every
                          navigation step the two runs share
sensor-pty                sensor-sim on a pseudo-terminal and board-sim --uart1 serial:ITS-PATH,
                          as with a module behind a USB-serial adapter: the rate set, the
                          start-up bytes across, the stream decoded
vcd                       a 5 s run's VCD parses, its UART lines decode to exactly the logged
                          bytes, the stream shows as 32-byte bursts every 1.25 ms and UART1's
                          handler as a wire; a VCD with one edge removed is refused

Exit status: 0 pass, 1 fail, 77 skipped (image missing).
"""
import csv
import json
import math
import os
import re
import select
import socket
import subprocess
import sys
import termios
import time
import tty

from case_runner import check, run

STATUS_RE = re.compile(r"main\(\): cnt=(\d+)  pktCnt=(-?\d+) zeroCnt=(-?\d+) zPktCnt=(-?\d+)  newPktCnt=(-?\d+)")
# The console's receive ring (platform/src/uartstdio.cpp), by link name: it is file-local.
RX_HEAD, RX_BUF = "_ZN12_GLOBAL__N_16rxHeadE", "_ZN12_GLOBAL__N_15rxBufE"
COURSE = ["--motion", "line", "--stand", "1", "--course-seconds", "5", "--seed", "7"]

def start_board(args, extra, line_label):
    """board-sim in the background; returns the process and where it put the line."""
    cmd = [args.board_sim, args.image] + extra
    print("run:", " ".join(cmd))
    p = subprocess.Popen(cmd, stderr=subprocess.PIPE, text=True)
    where = None
    lines = []
    while where is None:
        ln = p.stderr.readline()
        if not ln:
            break
        lines.append(ln)
        m = re.match(rf"board-sim: {line_label} on (\S+) \((\w+)\)", ln)
        if m:
            where = m.group(1)
    if where is None:
        print("".join(lines))
    return p, where


def finish(p, timeout=120):
    rest = p.stderr.read()
    p.wait(timeout=timeout)
    print(rest.strip())
    return rest


def load(path):
    with open(path) as f:
        return json.load(f)


def probe_rows(path):
    with open(path) as f:
        return list(csv.DictReader(f))


# ---- console ----

class TcpClient:
    def __init__(self, where):
        host, port = where.rsplit(":", 1)
        self.s = socket.create_connection((host, int(port)), timeout=5)

    def send(self, data):
        self.s.sendall(data)

    def read_to_end(self, limit_s):
        self.s.settimeout(limit_s)
        data = b""
        try:
            while True:
                d = self.s.recv(4096)
                if not d:
                    break
                data += d
        except socket.timeout:
            pass
        self.s.close()
        return data


class PtyClient:
    """What picocom does: open the slave, raw mode, read and write."""

    def __init__(self, where):
        self.fd = os.open(where, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd, termios.TCSANOW)

    def send(self, data):
        os.write(self.fd, data)

    def read_to_end(self, limit_s):
        data = b""
        end = time.time() + limit_s
        while time.time() < end:
            r, _, _ = select.select([self.fd], [], [], 0.2)
            if not r:
                continue
            try:
                d = os.read(self.fd, 4096)
            except OSError:  # the emulator closed its side
                break
            if not d:
                break
            data += d
        os.close(self.fd)
        return data


def case_console(args, kind):
    work = os.path.join(args.work, "console-" + kind)
    os.makedirs(work, exist_ok=True)
    summary, probe = os.path.join(work, "summary.json"), os.path.join(work, "probe.csv")
    seconds = 8.0
    spec = "tcp:0" if kind == "tcp" else "pty"
    p, where = start_board(args, ["--seconds", str(seconds), "--realtime", "--console", spec, "--quiet",
                                  "--set-at", "init:debug0=1", "--set-at", "CVOREL::init:debug0=0", "--summary-json", summary,
                                  "--probe-csv", probe, "--probe-every", "0.5",
                                  "--probe-vars", f"{RX_HEAD}:u32,{RX_BUF}:u8x16"], "console")
    if not check(where is not None, f"board-sim names its console line ({where})"):
        p.kill()
        return
    time.sleep(1.0)  # the banner went out meanwhile, to nobody
    client = (TcpClient if kind == "tcp" else PtyClient)(where)
    typed = b"vorel?\r"
    client.send(typed)
    text = client.read_to_end(seconds + 30).decode("latin-1")
    finish(p)
    print(f"client saw {len(text)} characters:\n{text[:400]}")
    check(text.startswith("\r\nStellaris UART test v0.0\r\n"), "the banner printed before the client attached reached it first")
    check("** VOREL Rx callback has been Registered...\r\n" in text, "the registration message")
    ticks = STATUS_RE.findall(text)
    check(len(ticks) >= 1 and "Pos X=" in text, f"status lines and Pos X= ({len(ticks)} status lines)")
    s = load(summary)
    line = s.get("console_line", {})
    check(line.get("kind") == kind and line.get("attaches") == 1, f"one {kind} client attached ({line})")
    check(line.get("dropped_out") == 0 and line.get("bytes_out") == s["uart0_bytes"],
          f"every console byte went out, none dropped ({line.get('bytes_out')} of {s['uart0_bytes']})")
    check(len(text) == s["uart0_bytes"], f"the client received all {s['uart0_bytes']} bytes")
    check(s["uart0_rx_bytes"] == len(typed), f"the typed bytes reached UART0's receiver ({s['uart0_rx_bytes']})")
    rows = probe_rows(probe)
    last = rows[-1]
    ring = bytes(int(last[f"{RX_BUF}[{i}]"]) for i in range(len(typed)))
    check(int(last[RX_HEAD]) == len(typed) and ring == typed,
          f"the firmware's console ring holds them ({last[RX_HEAD]} bytes, {ring!r})")
    rt = s.get("realtime", {})
    check("max_lag_s" in rt and "lag_warnings" in rt, f"the summary reports the lag ({rt})")
    # Pacing never lets emulated time run ahead of the wall clock.
    check(s["wall_seconds"] >= s["sim_seconds"] - 0.01, f"{s['sim_seconds']:.3f} s emulated took {s['wall_seconds']:.3f} s")


# ---- sensor over TCP ----

def nav_steps(path):
    """Position at each navigation step, by step number: one probe row at the entry of every step
    (the position the previous steps left). A trigger on zPktCnt, which main clears each second,
    can miss a step when one runs on each side of the clear between two looks."""
    steps, n = {}, 0
    for r in probe_rows(path):
        n += 1
        steps[n] = (float(r["position[0]"]), float(r["position[1]"]), float(r["position[2]"]))
    return steps, n


def case_sensor_tcp(args):
    work = os.path.join(args.work, "sensor-tcp")
    os.makedirs(work, exist_ok=True)
    f = lambda name: os.path.join(work, name)
    seconds = "12"
    common = ["--seconds", seconds, "--quiet", "--probe-at", "runZuptUpdate", "--probe-vars", "position:f32x3,zPktCnt:i32"]
    p, where = start_board(args, common + ["--realtime", "--uart1", "tcp:0", "--summary-json", f("ext.json"),
                                           "--console", f("ext-console.txt"), "--uart1-tx-log", f("ext-tx.bin"),
                                           "--probe-csv", f("ext.csv")], "UART1")
    if not check(where is not None, f"board-sim names its UART1 line ({where})"):
        p.kill()
        return
    port = where.rsplit(":", 1)[1]
    # --seconds: a safety net, so that no sensor-sim outlives a failed run.
    cmd = [args.sensor_sim, "--tcp", port, "--seconds", "120", "--summary-json", f("sensor-sim.json"), "--quiet"] + COURSE
    print("run:", " ".join(cmd))
    q = subprocess.Popen(cmd)
    finish(p)
    q.wait(timeout=150)
    cmd = [args.board_sim, args.image] + common + COURSE + ["--summary-json", f("in.json"), "--console", f("in-console.txt"),
                                                           "--uart1-tx-log", f("in-tx.bin"), "--probe-csv", f("in.csv")]
    print("run:", " ".join(cmd))
    subprocess.run(cmd, check=False, timeout=600)
    ext, inb, sim = load(f("ext.json")), load(f("in.json")), load(f("sensor-sim.json"))
    for s in (ext, inb):
        check(s["fault"] is None and s["stop_reason"] == "time-limit", f"run ends at its limit ({s['stop_reason']})")
        check(s.get("chip_warnings") == [], f"no misuse reported by the chip model ({s.get('chip_warnings')})")
    with open(f("ext-tx.bin"), "rb") as a, open(f("in-tx.bin"), "rb") as b:
        tx_ext, tx_in = a.read(), b.read()
    check(tx_ext == tx_in and len(tx_in) > 60, f"the firmware sent the same {len(tx_in)} bytes to both modules")
    check(sim["commands_parsed"] == 5 and sim["bad_commands"] == 0, f"sensor-sim took the five start-up commands ({sim})")
    rt = ext.get("realtime", {})
    print(f"RESULT sensor over TCP: lagged up to {rt.get('max_lag_s', math.nan):.3f} s behind real time, "
          f"wall/emulated {rt.get('wall_per_emulated', math.nan):.3f}")
    # Every packet that reached the firmware was decoded: the bytes delivered are the module's
    # answers (the same in both runs) and whole packets.
    answers = inb["uart1_rx_bytes"] - 32 * inb["stream_packets_sent"]
    steps_ext, n_ext = nav_steps(f("ext.csv"))
    steps_in, n_in = nav_steps(f("in.csv"))
    delivered_ext = (ext["uart1_rx_bytes"] - answers) // 32
    # The 16 alignment samples take no navigation step; a packet still on the line at the end
    # or undecoded in the last loop pass accounts for one more.
    for name, n, delivered in (("TCP", n_ext, delivered_ext), ("built-in", n_in, inb["stream_packets_sent"])):
        check(0 <= delivered - 16 - n <= 2, f"{name}: {delivered} packets delivered, {n} navigation steps + 16 alignment")
    check(ext["uart1_overruns"] == 0 and "Checksum" not in open(f("ext-console.txt"), errors="replace").read(),
          "no overrun and no checksum error over TCP")
    common_steps = sorted(set(steps_ext) & set(steps_in))
    worst = max((math.dist(steps_ext[k], steps_in[k]) for k in common_steps), default=math.inf)
    check(len(common_steps) > 0.9 * n_in, f"{len(common_steps)} navigation steps in common (of {n_in})")
    check(worst < 1e-4, f"the same position at every common step (largest difference {worst:.2e} m)")
    if common_steps:
        k = common_steps[-1]
        print(f"RESULT step {k}: x {steps_ext[k][0]:.4f} m over TCP, {steps_in[k][0]:.4f} m built in")
        check(abs(steps_in[k][0]) > 3.0, f"the course moved the estimate ({steps_in[k][0]:.3f} m)")


def case_sensor_pty(args):
    """sensor-sim on a pseudo-terminal, board-sim on its slave as on a USB-serial adapter."""
    work = os.path.join(args.work, "sensor-pty")
    os.makedirs(work, exist_ok=True)
    f = lambda name: os.path.join(work, name)
    cmd = [args.sensor_sim, "--pty", "--seconds", "120", "--rx-log", f("sensor-rx.bin"),
           "--summary-json", f("sensor-sim.json")] + COURSE
    print("run:", " ".join(cmd))
    q = subprocess.Popen(cmd, stderr=subprocess.PIPE, text=True)
    m = re.match(r"sensor-sim: sensor on (\S+) \(pty\)", q.stderr.readline())
    if not check(m is not None, "sensor-sim names its pseudo-terminal"):
        q.kill()
        return
    cmd = [args.board_sim, args.image, "--seconds", "7", "--quiet", "--realtime", "--uart1", "serial:" + m.group(1),
           "--summary-json", f("board.json"), "--console", f("console.txt"), "--uart1-tx-log", f("tx.bin")]
    print("run:", " ".join(cmd))
    res = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    print(res.stdout.strip())
    q.wait(timeout=150)
    print(q.stderr.read().strip())
    s, sim = load(f("board.json")), load(f("sensor-sim.json"))
    check(s["uart1_line"]["kind"] == "serial" and "921600 baud" in res.stdout,
          f"board-sim set the device to the firmware's rate ({s['uart1_line']})")
    with open(f("tx.bin"), "rb") as a, open(f("sensor-rx.bin"), "rb") as b:
        tx, rx = a.read(), b.read()
    check(tx == rx and len(tx) > 60, f"the module received the {len(tx)} bytes the firmware sent")
    check(sim["stop_reason"] == "hang-up", "sensor-sim ended when board-sim let go of the line")
    ticks = [tuple(int(g) for g in t) for t in STATUS_RE.findall(open(f("console.txt"), errors="replace").read())]
    decoded = sum(t[1] for t in ticks)
    steps = sum(t[3] for t in ticks)
    check(decoded >= 800 and decoded - steps == 16,
          f"the firmware decodes the stream, a navigation step on every packet after the 16 of the alignment "
          f"({decoded} packets, {steps} steps)")


# ---- VCD ----

def case_vcd(args):
    work = os.path.join(args.work, "vcd")
    os.makedirs(work, exist_ok=True)
    f = lambda name: os.path.join(work, name)
    cmd = [args.board_sim, args.image, "--seconds", "5", "--quiet", "--vcd", f("run.vcd"), "--summary-json", f("s.json"),
           "--uart1-rx-log", f("rx.bin"), "--uart1-tx-log", f("tx.bin"), "--console", f("console.txt")]
    print("run:", " ".join(cmd))
    subprocess.run(cmd, check=False, timeout=300)
    res = subprocess.run([args.vcd_check, f("run.vcd"), "--expect", "uart1_rx=" + f("rx.bin"), "--expect",
                          "uart1_tx=" + f("tx.bin"), "--expect", "uart0_tx=" + f("console.txt"), "--json", f("figures.json")],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(res.stdout)
    check(res.returncode == 0, "vcd-check: the dump parses and the three lines decode to the logged bytes")
    if res.returncode != 0:
        return
    w = load(f("figures.json"))["wires"]
    rx = w.get("board.uart1_rx", {})
    check(os.path.getsize(f("rx.bin")) > 10000 and rx.get("bytes") == os.path.getsize(f("rx.bin")),
          f"UART1 RX carries the stream ({rx.get('bytes')} bytes)")
    iv = rx.get("burst_interval_ms", {})
    check(32 in rx.get("burst_sizes", []) and abs(iv.get("min", 0) - 1.25) < 0.01,
          f"the stream shows as 32-byte bursts, 1.25 ms apart at the closest ({iv.get('min')})")
    h = w.get("irq.vorelUartIntHandler", {})
    check(h.get("entries", 0) > 1000, f"UART1's handler is a wire with its entries ({h})")
    # Within the stream (it starts about 3.56 s after reset): one packet every 1.25 ms, and the
    # handler's load a few per cent.
    res = subprocess.run([args.vcd_check, f("run.vcd"), "--from", "4.0", "--json", f("stream.json")],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    s = load(f("stream.json"))["wires"]
    iv = s["board.uart1_rx"].get("burst_interval_ms", {})
    check(s["board.uart1_rx"].get("burst_sizes") == [32] and abs(iv.get("min", 0) - 1.25) < 0.002
          and abs(iv.get("max", 0) - 1.25) < 0.002, f"from 4 s on, 32-byte packets exactly 1.25 ms apart ({iv})")
    load_pct = s["irq.vorelUartIntHandler"]["load_percent"]
    print(f"RESULT UART1 interrupt load during the stream: {load_pct:.2f} %")
    check(1.0 < load_pct < 20.0, f"UART1's interrupt load during the stream is a few per cent ({load_pct:.2f} %)")
    check("irq.timerISR" in w and "board.pf2" in w and "board.uart0_rx" in w, "timer handler, PF2 and UART0 RX wires")
    # The checker is no rubber stamp: one edge fewer on UART1 RX and the bytes no longer match.
    with open(f("run.vcd")) as src:
        text = src.read().split("\n")
    ident = re.search(r"\$var wire 1 (\S+) uart1_rx \$end", "\n".join(text[:40])).group(1)
    edges = [i for i, ln in enumerate(text) if ln == "0" + ident or ln == "1" + ident]
    del text[edges[len(edges) // 2]]
    with open(f("broken.vcd"), "w") as dst:
        dst.write("\n".join(text))
    bad = subprocess.run([args.vcd_check, f("broken.vcd"), "--expect", "uart1_rx=" + f("rx.bin")],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    check(bad.returncode == 1, "a dump with one UART1 RX edge removed is refused")


CASES = {
    "console-tcp": lambda a: case_console(a, "tcp"),
    "console-pty": lambda a: case_console(a, "pty"),
    "sensor-tcp": case_sensor_tcp,
    "sensor-pty": case_sensor_pty,
    "vcd": case_vcd,
}


def main():
    return run(CASES, ("--board-sim", "--sensor-sim", "--vcd-check", "--image", "--work"))


if __name__ == "__main__":
    sys.exit(main())

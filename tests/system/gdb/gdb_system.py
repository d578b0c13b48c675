#!/usr/bin/env python3
"""System tests of board-sim's GDB stub: gdb-multiarch --batch (or the small protocol client for
what GDB cannot be made to do on cue) against board-sim running the navigation image and the
fault image.

Usage: gdb_system.py CASE BOARD_SIM ARM_BUILD_DIR WORK_DIR
Exit status 0 pass, 1 fail, 77 skipped (images or gdb-multiarch missing).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rsp_client import Client  # noqa: E402

case, sim, arm, work = sys.argv[1:5]
nav = os.path.join(arm, "VOREL-v4.elf")
fault_image = os.path.join(arm, "system-images", "fault.elf")
os.makedirs(work, exist_ok=True)
out = os.path.join(work, "gdb-" + case)
failures = []


def fail(msg):
    print("FAIL: " + msg)
    failures.append(msg)


def skip(msg):
    print("SKIP: " + msg)
    sys.exit(77)


def symbol(image, name):
    nm = subprocess.run(["arm-none-eabi-nm", "-C", image], capture_output=True, text=True).stdout
    for line in nm.splitlines():
        parts = line.split(None, 2)
        plain = parts[2].split("(")[0] if len(parts) == 3 else ""
        if plain == name or plain.endswith("::" + name):
            return int(parts[0], 16)
    raise KeyError(name)


class Sim:
    """board-sim with the stub, waiting for the debugger; console and summary in the work dir."""

    def __init__(self, image, *args, wait=True):
        self.console = out + ".console"
        self.summary = out + ".json"
        self.stderr_path = out + ".stderr"
        for p in (self.console, self.summary):
            if os.path.exists(p):
                os.remove(p)
        cmd = [sim, image, "--gdb", "0", "--console", self.console, "--summary-json", self.summary] + list(args)
        if wait:
            cmd.append("--gdb-wait")
        print("$ " + " ".join(cmd))
        self.err = open(self.stderr_path, "w+")
        self.p = subprocess.Popen(cmd, stderr=self.err)
        self.port = None
        deadline = time.time() + 30
        while time.time() < deadline and self.port is None:
            time.sleep(0.05)
            m = re.search(r"127\.0\.0\.1:(\d+)", self.stderr())
            if m:
                self.port = int(m.group(1))
        if self.port is None:
            self.p.kill()
            raise RuntimeError("board-sim did not start its stub: " + self.stderr())

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def finish(self, timeout=120):
        try:
            status = self.p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.p.kill()
            fail("board-sim did not end")
            status = None
        print("board-sim exit status %s\n%s" % (status, self.stderr()))
        return status

    def summary_json(self):
        with open(self.summary) as f:
            return json.load(f)


def gdb(image, port, *commands, timeout=120):
    script = out + ".gdbinit"
    with open(script, "w") as f:
        f.write("target remote :%d\n" % port)
        for c in commands:
            f.write(c + "\n")
    cmd = ["gdb-multiarch", "--batch", "-nx", image, "-x", script]
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout)
    text = r.stdout
    with open(out + ".gdb", "w") as f:
        f.write(text)
    print(text)
    return text


def expect(text, pattern, what):
    if not re.search(pattern, text, re.M):
        fail("%s: no match for /%s/" % (what, pattern))


def monitor_cycles(text):
    return [int(x) for x in re.findall(r"^(\d+) cycles, \d+ instructions", text, re.M)]


if not shutil.which("gdb-multiarch"):
    skip("gdb-multiarch not installed (scripts/setup)")
if not os.path.exists(nav):
    skip(nav + " not built")

if case == "break-inspect":
    # Breakpoint, backtrace, variables and registers, the monitor's cycle count and reset, kill.
    s = Sim(nav, "--seconds", "6")
    t = gdb(nav, s.port, "monitor cycles", "break processPkt", "continue", "bt", "p pktCnt", "p/x $pc",
            "info all-registers", "p $s0", "p $xpsr", "p/x $msp", "delete", "break pollDelay", "continue",
            "monitor cycles", "monitor time",
            "monitor reset", "maintenance flush register-cache", "p/x $pc", "p pktCnt", "kill")
    expect(t, r"^Breakpoint 1, CVOREL::processPkt", "breakpoint")
    expect(t, r"^Breakpoint 2, pollDelay", "breakpoint in code that has run before")
    expect(t, r"^#[1-4] .* in main \(\)", "bt shows main")
    expect(t, r"^\$1 = \d+", "p pktCnt")
    expect(t, r"^\$2 = 0x%x$" % symbol(nav, "processPkt"), "p/x $pc is processPkt")
    for reg in ["s0", "s31", "d15", "fpscr", "xpsr", "msp", "primask", "control"]:
        expect(t, r"^%s\s+\S+" % reg, "info all-registers shows " + reg)
    expect(t, r"^\$4 = \d+", "p $xpsr")
    expect(t, r"^\$5 = 0x2000[0-9a-f]{4}$", "p/x $msp in SRAM")
    cycles = monitor_cycles(t)
    if len(cycles) != 2 or not cycles[1] > cycles[0]:
        fail("monitor cycles does not grow after continue: %s" % cycles)
    expect(t, r"^[\d.]+ s emulated", "monitor time")
    expect(t, r"^\$6 = 0x%x$" % symbol(nav, "ResetISR"), "monitor reset holds the core at the reset vector")
    expect(t, r"^\$7 = 0$", "monitor reset cleared RAM")
    status = s.finish()
    if status != 0:
        fail("exit status %s after kill" % status)
    summary = s.summary_json()
    if summary["stop_reason"] != "killed":
        fail("summary stop_reason %s, expected killed" % summary["stop_reason"])
    if cycles and summary["cycles"] != cycles[-1]:
        fail("summary cycles %d differ from the last monitor figure %d" % (summary["cycles"], cycles[-1]))

elif case == "watch-handler":
    # A watchpoint fires in the UART1 interrupt; bt crosses the exception frame; finish twice
    # leaves rxCB and then the handler for the interrupted code. Then a read and an access
    # watchpoint.
    s = Sim(nav, "--seconds", "6")
    t = gdb(nav, s.port, "break processPkt", "continue", "delete", "watch newPktCnt", "continue",
            "while ($xpsr & 0x1ff) == 0\ncontinue\nend", "bt", "p $xpsr & 0x1ff", "finish", "finish",
            "p $xpsr & 0x1ff", "delete", "rwatch pktCnt", "continue", "delete", "awatch rxIdx", "continue",
            "kill")
    expect(t, r"^Hardware watchpoint 2: newPktCnt", "watchpoint set")
    expect(t, r"^Hardware read watchpoint 3: pktCnt\n\nValue = \d+", "read watchpoint")
    expect(t, r"^Hardware access \(read/write\) watchpoint 4: rxIdx\n\n(Old )?[Vv]alue = \d+", "access watchpoint")
    expect(t, r"^New value = ", "watchpoint reports the change")
    expect(t, r"^#0 .*rxCB", "stopped in the framer")
    # The handler hands the ring to the framer through a tail call (its common path is a leaf).
    expect(t, r"^#1 .* in (vorelUartIntHandler|\(anonymous namespace\)::passRingToFramer) \(",
           "called from the UART1 handler")
    expect(t, r"^#2 +<signal handler called>", "bt crosses the exception frame")
    interrupted = re.search(r"^#3 +(?:0x[0-9a-f]+ in )?(\S+) \(", t, re.M)
    if not interrupted:
        fail("no interrupted code after the exception frame")
    else:
        # The interrupted code may be inlined (hwRead32 inside a driver): gdb's finish then names
        # any function of that inline chain, the frames from #3 up to the first with an address.
        chain = [interrupted.group(1)]
        for m in re.finditer(r"^#(\d+) +(0x[0-9a-f]+ in )?(\S+) \(", t, re.M):
            if int(m.group(1)) > 3:
                if m.group(2):
                    break
                chain.append(m.group(3))
        expect(t, r"^(0x[0-9a-f]+ in )?(%s) \(.*\) at " % "|".join(re.escape(c) for c in chain),
               "finish returns to the interrupted code")
    expect(t, r"^\$1 = 22$", "inside exception 22 (UART1)")
    expect(t, r"^0x[0-9a-f]+ in (vorelUartIntHandler|\(anonymous namespace\)::passRingToFramer) \(",
           "finish out of rxCB into the handler")
    expect(t, r"^\$3 = 0$", "back in thread mode")
    s.finish()

elif case == "set-var-trace":
    # Writing a variable from GDB: debug0 = 1 turns the decoding trace on.
    s = Sim(nav, "--seconds", "5")
    t = gdb(nav, s.port, "break processPkt", "continue", "delete", "set var debug0 = 1", "p debug0",
            "continue")
    expect(t, r"^\$1 = (1|true)", "debug0 written")
    expect(t, r"SIGXCPU", "the time limit stops into GDB")
    status = s.finish()
    with open(s.console, errors="replace") as f:
        console = f.read()
    if not re.search(r"0x[0-9A-F]{2}(\(\d+\))?: ts=\d+", console):
        fail("no decoding trace on the console")
    if status != 0 or s.summary_json()["stop_reason"] != "time-limit":
        fail("the run did not end at its time limit")

elif case == "step":
    # Ten single instructions of pollDelay; the cycle count grows with them.
    s = Sim(nav, "--seconds", "6")
    t = gdb(nav, s.port, "break pollDelay", "continue", "delete", "monitor cycles",
            "set $i = 0\nwhile $i < 10\nstepi\nprintf \"pc=%x\\n\", $pc\nset $i = $i + 1\nend",
            "monitor cycles", "kill")
    pcs = re.findall(r"^pc=([0-9a-f]+)$", t, re.M)
    if len(pcs) != 10:
        fail("expected 10 steps, saw %d" % len(pcs))
    elif len(set(pcs)) < 3:
        fail("steps do not move the PC: %s" % pcs)
    cycles = monitor_cycles(t)
    if len(cycles) != 2 or not cycles[1] > cycles[0]:
        fail("cycles do not grow over the steps: %s" % cycles)
    s.finish()

elif case == "fault":
    # The fault image's store to unmapped memory stops into GDB at the faulting instruction.
    if not os.path.exists(fault_image):
        skip(fault_image + " not built")
    s = Sim(fault_image, "--seconds", "1", "--set", "mode=0")
    t = gdb(fault_image, s.port, "continue", "p/x $pc", "monitor fault", "bt")
    expect(t, r"Program received signal SIGSEGV", "fault reported as SIGSEGV")
    expect(t, r"^\$1 = 0x%x$" % symbol(fault_image, "badStore"), "PC at the faulting store")
    expect(t, r"^fault: unmapped-write at pc 0x%08x, address 0x30000000" % symbol(fault_image, "badStore"),
           "monitor fault")
    expect(t, r"^#1 .* in main \(\)", "bt from the fault")
    status = s.finish()
    if status != 1:
        fail("exit status %s, expected 1 (fault)" % status)
    if s.summary_json()["stop_reason"] != "fault":
        fail("summary stop_reason is not fault")

elif case == "exit":
    # An image that ends by exit: GDB is told the exit code the summary has.
    probe = os.path.join(arm, "fpuprobe.elf")
    if not os.path.exists(probe):
        skip(probe + " not built")
    s = Sim(probe)
    t = gdb(probe, s.port, "continue")
    s.finish()
    summary = s.summary_json()
    if summary["stop_reason"] != "exit":
        fail("summary stop_reason %s, expected exit" % summary["stop_reason"])
    else:
        expect(t, r"exited (normally|with code %02o)" % summary["exit_code"], "GDB sees the exit code")

elif case == "same-run":
    # Attached and continued at once, and listening with nobody attached: the same console and
    # figures as a run without the stub.
    plain = out + ".plain"
    args = ["--seconds", "3"]
    r = subprocess.run([sim, nav, "--console", plain + ".console", "--summary-json", plain + ".json"] + args,
                       capture_output=True, text=True)
    with open(plain + ".json") as f:
        a = json.load(f)
    with open(plain + ".console", "rb") as f:
        plain_console = f.read()

    def same(s, how):
        b = s.summary_json()
        for k in ["stop_reason", "sim_seconds", "cycles", "instructions", "exceptions_taken", "uart0_bytes",
                  "uart1_tx_bytes", "uart1_rx_bytes", "stack_used_bytes", "led_pf2_changes", "stream_packets_sent",
                  "final_pc"]:
            if a.get(k) != b.get(k):
                fail("%s differs: %s without the stub, %s %s" % (k, a.get(k), b.get(k), how))
        with open(s.console, "rb") as f:
            if f.read() != plain_console:
                fail("consoles differ " + how)

    s = Sim(nav, *args)
    c = Client(s.port)
    reply = c.cmd("c")
    if not reply.startswith("T18"):
        fail("time limit reported as %r, expected T18 (SIGXCPU)" % reply)
    c.cmd("c")
    s.finish()
    same(s, "attached and continued")
    s = Sim(nav, *args, wait=False)
    s.finish()
    same(s, "listening with nobody attached")

elif case == "interrupt-detach":
    # Ctrl-C (the 0x03 byte) stops a running core; a second debugger is refused; emulated time
    # stands still while stopped; after a detach the run goes on to its limit.
    # Long enough that the interrupt comes first even on a fast machine (20 s emulated is some
    # seconds of wall time), short enough to run to its end after the detach.
    s = Sim(nav, "--seconds", "20")
    c = Client(s.port)
    c.send_raw(Client.frame("c"))
    if c.ack() != "+":
        fail("no ack for c")
    time.sleep(0.2)
    c.send_raw(b"\x03")
    reply = c.reply()
    if not reply.startswith("T02"):
        fail("interrupt reported as %r, expected T02" % reply)
    t1 = c.cmd("qRcmd," + "time".encode().hex())
    import socket
    second = socket.create_connection(("127.0.0.1", s.port), timeout=10)
    msg = second.recv(200).decode(errors="replace")
    if "another debugger" not in msg:
        fail("second connection not refused with a message: %r" % msg)
    second.close()
    time.sleep(0.3)
    t2 = c.cmd("qRcmd," + "time".encode().hex())
    if t1 != t2:
        fail("emulated time moved while stopped: %s then %s" % (bytes.fromhex(t1), bytes.fromhex(t2)))
    if c.cmd("D") != "OK":
        fail("detach not acknowledged")
    status = s.finish()
    if status != 0 or s.summary_json()["stop_reason"] != "time-limit":
        fail("the run did not go on to its time limit after the detach")
    if "refused a second debugger connection" not in s.stderr():
        fail("board-sim did not report the refused connection")

elif case == "bad-packets":
    # Malformed, corrupt, oversized and unanswerable requests get the protocol's answers; device
    # registers read without side effects; a disconnect in the middle of a packet ends nothing.
    s = Sim(nav, "--seconds", "3")
    c = Client(s.port)
    c.send_raw(b"$g#00")
    if c.ack() != "-":
        fail("bad checksum not refused with '-'")
    c.send_raw(Client.frame("m" + "0" * 20000))
    if c.reply() != "E01":
        fail("oversized packet not answered E01")
    for p, want in [("mzz,4", "E01"), ("m30000000,4", "E14"), ("M0,", "E01"), ("Z1,30000000,2", "E22"),
                    ("Z2,40000000,4", "E22"), ("pff", "E22"), ("qNonsense", "")]:
        r = c.cmd(p)
        if r != want:
            fail("%s answered %r, expected %r" % (p, r, want))
    # Run until bytes wait in UART1's receive FIFO, then read its data register twice.
    c.cmd("Z1,%x,2" % symbol(nav, "vorelUartIntHandler"))
    c.cmd("c")
    fr = c.cmd("m4000d018,4")
    dr1, dr2 = c.cmd("m4000d000,4"), c.cmd("m4000d000,4")
    if dr1 != dr2 or c.cmd("m4000d018,4") != fr:
        fail("reading UART1 DR changed the FIFO: %s %s" % (dr1, dr2))
    if int.from_bytes(bytes.fromhex(fr), "little") & 0x10:
        fail("no byte waiting in the FIFO at the handler (FR %s)" % fr)
    c.cmd("z1,%x,2" % symbol(nav, "vorelUartIntHandler"))
    c.send_raw(b"$m2000")
    c.s.close()
    status = s.finish()
    if status != 0 or s.summary_json()["stop_reason"] != "time-limit":
        fail("the run did not go on after the disconnect")
    if "debugger disconnected; the run goes on" not in s.stderr():
        fail("board-sim did not report the disconnect")

else:
    print("unknown case " + case)
    sys.exit(2)

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("PASS")

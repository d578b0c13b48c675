#!/usr/bin/env bash
# One system test: runs board-sim on an image from the arm build tree and checks the summary and
# the console. Usage: run_case.sh CASE BOARD_SIM ARM_BUILD_DIR WORK_DIR
# Exit status 0 pass, 1 fail, 77 skipped (the arm images are not built).
set -u
case_name=$1 sim=$2 arm=$3 work=$4
mkdir -p "$work"
out="$work/$case_name"
fails=0

need_image() {
    if [ ! -f "$1" ]; then
        echo "SKIP: $1 not built (build the arm tree first)"
        exit 77
    fi
}

# run IMAGE ARGS...: board-sim with a summary, console and event log in the work directory.
run() {
    local image=$1
    shift
    need_image "$image"
    rm -f "$out".json "$out".console "$out".events
    "$sim" "$image" --summary-json "$out.json" --console "$out.console" --event-log "$out.events" "$@" \
        2>"$out.stderr"
    status=$?
    echo "board-sim exit status $status"
    cat "$out.stderr"
    # Every image brings the chip up as the silicon needs it: no misuse reported by the model.
    grep -qF '"chip_warnings": [],' "$out.json" || fail "the chip model reported misuse: $(grep -F '"chip_warnings"' "$out.json")"
}

fail() {
    echo "FAIL: $*"
    fails=$((fails + 1))
}

# field KEY VALUE: the summary has the line  "KEY": VALUE,
field() {
    if ! grep -qF "\"$1\": $2," "$out.json" && ! grep -qF "\"$1\": $2" "$out.json"; then
        fail "summary $1 is not $2: $(grep -F "\"$1\"" "$out.json")"
    fi
}

# fault KIND PC ADDRESS FIRST_FRAME: the fault object's fields.
fault_is() {
    local line
    line=$(grep -F '"fault": {' "$out.json")
    [[ "$line" == *"\"kind\": \"$1\""* ]] || fail "fault kind is not $1: $line"
    [[ "$line" == *"\"pc\": \"$2\""* ]] || fail "fault pc is not $2: $line"
    [[ "$line" == *"\"address\": $3"* ]] || fail "fault address is not $3: $line"
    [[ "$line" == *"\"backtrace\": [\"$4 ("* ]] || fail "backtrace does not start at $4: $line"
}

console_has() {
    grep -qF -- "$1" "$out.console" || fail "console lacks '$1': $(cat "$out.console")"
}

# Address of a symbol as the fault reports it (0x%08x).
symbol_pc() {
    local a
    a=$(grep -o "\"$1 (0x[0-9a-f]*)\"" "$out.json" | head -1 | grep -o '0x[0-9a-f]*')
    echo "${a:-unknown}"
}

img="$arm/system-images"
case "$case_name" in
fpuprobe)
    run "$arm/fpuprobe.elf" --max-cycles 100000000
    [ "$status" = 0 ] || fail "exit status $status"
    field stop_reason '"exit"'
    field main_returned 1
    field exit_code 1
    field uart0_bytes 0
    field fault null
    ;;
nav-quiet-init)
    # With every flag as main leaves it, nothing is printed before the sensor link starts.
    run "$arm/VOREL-v4.elf" --seconds 0.05
    field fault null
    if grep -qF "Stellaris" "$out.console" || grep -qF "Start Time" "$out.console"; then
        fail "init printed with debug0 off: $(head -c 200 "$out.console")"
    fi
    used=$(grep -o '"stack_used_bytes": [0-9]*' "$out.json" | grep -o '[0-9]*$')
    [ "${used:-0}" -gt 32 ] && [ "${used:-0}" -lt 4000 ] || fail "stack used $used bytes"
    ;;
nav-banner)
    # debug0 forced on when init is entered (main has cleared it by then). The time stamp comes
    # after the 32.768 kHz crystal's start-up (50 ms on the emulated board).
    run "$arm/VOREL-v4.elf" --seconds 0.1 --set-at init:debug0=1
    field fault null
    expect=$'\r\nStellaris UART test v0.0\r\n---------------------------------\r\n\r\nStart Time is '
    got=$(head -c ${#expect} "$out.console")
    [ "$got" = "$expect" ] || fail "banner differs: $(head -c 120 "$out.console" | od -c | head -8)"
    stamp=$(tail -c +$((${#expect} + 1)) "$out.console" | head -1 | tr -d '\r')
    awk -v t="$stamp" 'BEGIN { exit !(t + 0 >= 0 && t + 0 < 0.01 && t ~ /^[0-9]+\.[0-9]+$/) }' ||
        fail "start time stamp '$stamp' is not close to 0"
    ;;
nav-slow-crystal)
    # A 32.768 kHz crystal that needs 4 s, beyond the 3 s the bring-up waits: the console says so,
    # the firmware neither hangs nor waits again, the time stamps start once the crystal runs and
    # the status lines follow.
    run "$arm/VOREL-v4.elf" --seconds 10 --motion still --rtc-crystal-start 4
    field fault null
    console_has "initRTC(): Error - 32.768 kHz oscillator not running after 3 s, time stamps stay 0 until it starts"
    console_has "initRTC(): 32.768 kHz oscillator running, time stamps count from now"
    console_has "init Done!!"
    lines=$(grep -c "^main(): cnt=" "$out.console")
    [ "${lines:-0}" -ge 3 ] || fail "status lines after the late start: ${lines:-0}"
    ;;
irq-fp)
    run "$img/irq_fp.elf" --seconds 1 --uart1 loopback
    field stop_reason '"exit"'
    field exit_code 0
    field uart1_tx_bytes 16
    field uart1_rx_bytes 16
    console_has "irq-fp: ok"
    ;;
primask)
    run "$img/primask.elf" --seconds 1
    field exit_code 0
    console_has "primask: ok"
    ;;
timer-oneshot)
    run "$img/timer_oneshot.elf" --seconds 1
    field exit_code 0
    console_has "timer-oneshot: ok"
    ;;
delay)
    run "$img/delay.elf" --seconds 1
    field exit_code 0
    console_has "delay: ok"
    ;;
profile-delay)
    # The profile of SysCtlDelay: its longest call (n = 2000000) costs 3n and a few cycles more.
    run "$img/delay.elf" --seconds 1 --profile SysCtlDelay
    field exit_code 0
    line=$(grep -F '"SysCtlDelay": {' "$out.json")
    calls=$(echo "$line" | grep -o '"calls": [0-9]*' | grep -o '[0-9]*$')
    max=$(echo "$line" | grep -o '"max": [0-9]*' | grep -o '[0-9]*$')
    [ "${calls:-0}" -ge 3 ] || fail "SysCtlDelay calls: $line"
    [ "${max:-0}" -ge 6000000 ] && [ "${max:-0}" -le 6000010 ] || fail "longest SysCtlDelay call: $line"
    ;;
fault-unmapped)
    run "$img/fault.elf" --seconds 1 --set mode=0
    [ "$status" = 1 ] || fail "exit status $status, expected 1"
    field stop_reason '"fault"'
    fault_is unmapped-write "$(symbol_pc badStore)" '"0x30000000"' badStore
    ;;
fault-clock-off)
    run "$img/fault.elf" --seconds 1 --set mode=1
    field stop_reason '"fault"'
    fault_is bus-fault "$(symbol_pc badLoad)" '"0x4000e018"' badLoad
    ;;
fault-in-handler)
    run "$img/fault.elf" --seconds 1 --set mode=2
    field stop_reason '"fault"'
    fault_is hard-fault "$(symbol_pc badStore)" '"0x30000000"' badStore
    grep -qF '<exception 16 entered from> main' "$out.json" || fail "backtrace lacks the exception frame"
    ;;
fault-undefined)
    run "$img/fault.elf" --seconds 1 --set mode=3
    fault_is undefined-instruction "$(symbol_pc undefinedInstruction)" null undefinedInstruction
    ;;
fault-flash-write)
    run "$img/fault.elf" --seconds 1 --set mode=4
    fault_is write-to-flash "$(symbol_pc badStore)" '"0x00000100"' badStore
    ;;
fault-no-handler)
    run "$img/fault.elf" --seconds 1 --set mode=5
    fault_is unhandled-exception "$(symbol_pc IntDefaultHandler)" null IntDefaultHandler
    grep -qF 'exception 17 reached IntDefaultHandler' "$out.json" || fail "detail does not name exception 17"
    ;;
fault-misaligned-pair)
    run "$img/fault.elf" --seconds 1 --set mode=6
    fault_is unaligned-access "$(symbol_pc loadPair)" '"0x20000102"' loadPair
    ;;
fault-fpu-off)
    run "$img/fault.elf" --seconds 1 --set mode=7
    fault_is no-coprocessor "$(symbol_pc fpMove)" null fpMove
    ;;
bitband)
    run "$img/fault.elf" --seconds 1 --set mode=8
    field fault null
    console_has "bitband: ok"
    ;;
uart1-file-feed)
    # Bytes from a file arrive at the rate UART1 is programmed to (921600 baud: 8N1 frames of
    # 10 bits, 10.84 us with the divisor 5 + 27/64 at 80 MHz) and reach the firmware unchanged.
    printf 'PQRSTUVWXYZ01234' >"$out.feed"
    run "$img/irq_fp.elf" --seconds 1 --uart1 "file:$out.feed" --uart1-rx-log "$out.rx"
    field exit_code 0
    field uart1_rx_bytes 16
    cmp -s "$out.feed" "$out.rx" || fail "received bytes differ from the file"
    awk '$2 == "uart1-rx" { if (n++) { d = ($1 - t) * 1e6; if (d < 10.73 || d > 10.95) bad++ } t = $1 }
         END { exit !(n == 16 && !bad) }' "$out.events" ||
        fail "byte spacing is not one frame time: $(grep uart1-rx "$out.events" | head -3)"
    ;;
probe-trigger)
    # A CSV row each time the trigger variable changes: the one-shot fires once.
    run "$img/timer_oneshot.elf" --seconds 1 --uart1 none --probe-csv "$out.csv" \
        --probe-vars fired:u32,firedAt:u32 --probe-trigger fired
    field exit_code 0
    head -1 "$out.csv" | grep -qx 'time_s,cycles,fired,firedAt' || fail "CSV header: $(head -1 "$out.csv")"
    [ "$(wc -l <"$out.csv")" = 2 ] || fail "expected one sample: $(cat "$out.csv")"
    # firedAt counts from the counter's start, a little before the timer's; sampled within 100 us
    # of the firing, which comes 5 ms after a start-up of about 0.8 ms (with the flash's wait states).
    awk -F, 'NR == 2 { exit !($3 == 1 && $4 > 400000 && $4 < 401000 && $1 > 0.005 && $1 < 0.0062) }' "$out.csv" ||
        fail "sample does not show the timer's firing: $(cat "$out.csv")"
    ;;
refused-images)
    # A damaged or wrong ELF file is a set-up error (exit status 2, one line naming the file and
    # the fault), never a firmware fault at pc 0 or a run without the image's symbols.
    src="$arm/VOREL-v4.elf"
    need_image "$src"
    # patch NAME OFFSET BYTES...: a copy of the image with little-endian bytes written at OFFSET.
    patch() {
        python3 - "$src" "$out.$1.elf" "$2" "${@:3}" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
off = int(sys.argv[3], 0)
for i, b in enumerate(sys.argv[4:]):
    data[off + i] = int(b, 0)
open(sys.argv[2], "wb").write(data)
PY
    }
    patch phoff 0x1c 0x00 0x00 0xff 0x7f         # e_phoff far past the end
    patch shoff 0x20 0x00 0x00 0xff 0x7f         # e_shoff far past the end
    patch relocatable 0x10 0x01 0x00             # e_type ET_REL
    head -c 61440 "$src" >"$out.truncated.elf"   # cut to 60 KB: the section headers are gone
    while IFS='|' read -r name says; do
        rm -f "$out.json"
        "$sim" "$out.$name.elf" --seconds 0.01 --console none --summary-json "$out.json" 2>"$out.stderr"
        status=$?
        [ "$status" = 2 ] || fail "$name: exit status $status, expected 2: $(head -c 300 "$out.stderr")"
        grep -qF "$out.$name.elf: $says" "$out.stderr" || fail "$name: error does not say '$says': $(head -2 "$out.stderr")"
        [ ! -e "$out.json" ] || fail "$name: a summary was written"
    done <<EOF
phoff|no readable program headers
shoff|section headers lie past the end of the file
relocatable|a relocatable object
truncated|section headers lie past the end of the file
EOF
    ;;
refused-arguments)
    # Each refused argument: exit status 2, one line naming what was wrong and one line of hint,
    # before any run (no summary written). Values of --set and --set-at are checked against the
    # image before the run too.
    nav="$arm/VOREL-v4.elf"
    need_image "$nav"
    while IFS='|' read -r says args; do
        [ -n "$says" ] || continue
        rm -f "$out.json"
        # shellcheck disable=SC2086
        "$sim" $args --summary-json "$out.json" >/dev/null 2>"$out.stderr"
        status=$?
        [ "$status" = 2 ] || fail "'$args': exit status $status, expected 2"
        [ "$(wc -l <"$out.stderr")" = 2 ] || fail "'$args': stderr is not two lines: $(head -c 300 "$out.stderr")"
        grep -qF -- "$says" "$out.stderr" || fail "'$args': error does not say '$says': $(head -1 "$out.stderr")"
        tail -1 "$out.stderr" | grep -qxF "board-sim: see 'board-sim --help'" || fail "'$args': no hint to --help"
        [ ! -e "$out.json" ] || fail "'$args': a summary was written"
    done <<EOF
--seconds|$nav --seconds -5
--seconds|$nav --seconds 0
--seconds|$nav --seconds inf
--seconds|$nav --seconds 1e12
--max-cycles|$nav --max-cycles 0
--motion|$nav --motion run
--flash-penalty|$nav --flash-penalty 1e9
--stride|$nav --motion loop --stride 1e-9
--course-seconds|$nav --course-seconds 1e12
--course-seconds|$nav --course-seconds nan
--set position=abc|$nav --set position=abc
--set position=|$nav --set position=
--set debug0=1e99|$nav --set debug0=1e99
--set zPktCnt:u8=300|$nav --set zPktCnt:u8=300
--set position:f32=1e99|$nav --set position:f32=1e99
--set nosuch=1|$nav --set nosuch=1
--set-at init:debug0=x|$nav --set-at init:debug0=x
no function 'nosuch'|$nav --set-at nosuch:debug0=1
--set-at|$nav --set-at debug0=1
--bogus|$nav --bogus
--summary-extra|$nav --summary-extra k=nojson
--summary-extra|$nav --summary-extra =1
IMAGE|$nav.missing
IMAGE is required|--seconds 1
EOF
    # A repeatable option takes one value each time: the image after them is still the image.
    "$sim" --set debug0=0 --set-at init:debug0=0 --profile main --fault drop:0 --summary-extra k=1 "$nav" \
        --seconds 0.01 --console none --quiet --summary-json "$out.json" 2>"$out.stderr"
    status=$?
    [ "$status" = 0 ] || fail "repeatable options before the image: exit status $status: $(cat "$out.stderr")"
    ;;
time-limit)
    run "$arm/VOREL-v4.elf" --seconds 0.25
    field stop_reason '"time-limit"'
    awk -v t="$(grep -o '"sim_seconds": [0-9.]*' "$out.json" | grep -o '[0-9.]*$')" \
        'BEGIN { exit !(t >= 0.25 && t < 0.2501) }' || fail "sim_seconds not at the limit"
    ;;
*)
    echo "unknown case $case_name"
    exit 2
    ;;
esac
[ "$fails" = 0 ] && echo "PASS: $case_name"
[ "$fails" = 0 ]

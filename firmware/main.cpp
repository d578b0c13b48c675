// Navigation image VOREL-v4: hardware set-up, console and the opening of main. The sensor
// start-up sequence and the foreground loop follow the opening in main.
#include <float.h>
#include <math.h>

#include "uart/CUART.h"
#include "utils/debugutils.h"
#include "utils/utilities.h"
#include "vorel/CVOREL.h"
#include "zupt/nav_eq.h"
#include "zupt/zupt.h"
#include "fpu.h"
#include "gpio.h"
#include "hw_memmap.h"
#include "pin_map.h"
#include "sysctl.h"
#include "uartstdio.h"
#include "utils/timestamp.h"

// 16 MHz crystal into the PLL (400 MHz), divided by 5 after the fixed divide by 2: 80 MHz.
constexpr uint32_t kClockConfig = SYSCTL_SYSDIV_2_5 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN;
static_assert(kClockConfig == 0xC1000540u, "80 MHz from the 16 MHz crystal through the PLL");

constexpr uint32_t kConsoleBaud = 921600;

// The sensor stream main configures: one packet every 1.25 ms for 400 s, starting at once, at
// 921600 baud on UART1, slot 0 raw gyroscope rates, slot 1 raw accelerations.
constexpr uint32_t kSensorBaud = 921600;
constexpr float kStreamIntervalMs = 1.25f;
constexpr float kStreamDurationS = 400.0f;
constexpr float kStreamDelayMs = 0.0f;
constexpr float kStatusPeriodS = 1.0f;
constexpr int kStatusLed = 4; // GPIO_PIN_2 on port F

// State of the loop's one-second poll, pollDelay: calibration phase (2 not started, 1 measuring,
// 0 calibrated), calls counted, calls per period, start of the current period in seconds.
int cal = 2;
int n = 0;
int loopCnt = 0;
float lTime = 0.0f;

// One call per idle pass of the loop; returns 1 when a period of `delay` seconds has ended.
// The clock is read only while the calls of one period are being counted (the first period)
// and then once at the end of each counted period: in between a call costs one increment and
// one comparison. At the end of a period the count is corrected by the relative error of the
// period just measured; corrections beyond 75 % are damped (half the error times its size).
unsigned char pollDelay(float delay) {
    n += 1;
    if (cal == 2) {
        cal = 1;
        lTime = getTimeStamp();
        return 0;
    }
    if (cal == 1) {
        float time = getTimeStamp();
        if (time - lTime >= delay) {
            // The first counted period is measured from the start of calibration: lTime stays.
            cal = 0;
            loopCnt = n;
            n = 0;
        }
        return 0;
    }
    if (n <= loopCnt) {
        return 0;
    }
    n = 0;
    float time = getTimeStamp();
    float diff = time - lTime;
    float percent = (delay - diff) / delay; // > 0: the counted period ran short
    if (fabs((double)percent) > 0.75) {
        percent = (float)((double)(percent * 0.5f) * fabs((double)percent));
    }
    loopCnt = loopCnt + (int)((float)loopCnt * percent);
    lTime = time;
    // After a long backlog (a counted period over about 2.4 times `delay`, where the damped
    // correction p * 0.5 * |p| falls below -1) the correction exceeds the count itself. A count
    // below one would make every call end a period, and a count held at one cannot grow again
    // (the damped correction of one pass truncates to zero), so the count is measured afresh over
    // the next period instead.
    if (loopCnt < 1) {
        loopCnt = 1;
        cal = 1;
        n = 0;
    }
    return 1;
}

// A short single-precision exercise of the FPU. The locals are volatile so that the division and
// the square root are really executed on the FPU instead of being folded away; nothing outside
// the function changes.
void testfpu(float arg) {
    volatile float e = arg;
    volatile float mu = arg;
    volatile float energy = arg;
    volatile float w = (mu * e) / (FLT_EPSILON + energy);
    w = sqrtf(e);
    (void)w;
}

// Console on UART0: PA0/PA1 to the UART, then the console driver at 921600 baud, 8N1. The
// driver starts at its own 115200 baud; the second call sets the real rate from the clock.
void InitConsole() {
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
    GPIOPinConfigure(GPIO_PA0_U0RX);
    GPIOPinConfigure(GPIO_PA1_U0TX);
    GPIOPinTypeUART(GPIO_PORTA_BASE, GPIO_PIN_0 | GPIO_PIN_1);
    UARTStdioInit(0);
    UARTStdioConfig(0, kConsoleBaud, SysCtlClockGet());
    if (debug0) {
        UARTprintf("\nStellaris UART test v0.0\n");
        UARTprintf("---------------------------------\n\n");
    }
}

// FPU with lazy stacking (handlers may use floating point: the registers are saved only when a
// handler touches them), the 80 MHz clock, the console, and the real-time clock from 0 s.
void init() {
    FPUEnable();
    FPULazyStackingEnable();
    SysCtlClockSet(kClockConfig);
    InitConsole();
    initRTC();
    if (debug0) {
        UARTprintf("Start Time is ");
        printTimeStamp(1);
    }
}

// One packet the framer completed: decoded, then an alignment step (while aligning) or a
// navigation step. A packet that does not decode (checksum, short data) or is refused (readings
// the sensor cannot measure, a time stamp off the stream's) is consumed without a step: the
// inputs still hold the previous sample. So is one that decodes but brings no new readings (an
// unknown echo, which processPkt still reports as decoded; a quaternion, Euler angles, compass or
// temperature answer). Returns whether a step ran.
bool stepOnPacket(CVOREL &imu, uint8_t *packet, bool &isAligning) {
    const uint32_t readingsBefore = readingPktCnt;
    if (!imu.processPkt(packet) || readingPktCnt == readingsBefore) {
        return false;
    }
    if (isAligning) {
        UARTprintf("*");
        if (initializeINS() != 0) {
            isAligning = false;
        }
    } else {
        // A sample after packets lost on the line stands for their time too.
        dt = kStreamIntervalMs / 1000.0f * (float)streamStepIntervals;
        runZuptUpdate();
    }
    return true;
}

// The status line, its per-second counters then cleared. Printed and cleared with the UART1
// interrupt masked, so that no packet is counted between the print and the clear.
void printStatusLine(uint32_t passes) {
    bool linkOn = maskLinkInterrupt();
    UARTprintf("main(): cnt=%u  pktCnt=%i zeroCnt=%i zPktCnt=%i  newPktCnt=%i\n", passes, pktCnt, zeroCnt,
               zPktCnt, newPktCnt);
    pktCnt = 0;
    zPktCnt = 0;
    zeroCnt = 0;
    restoreLinkInterrupt(linkOn);
}

int main(void) {
    testfpu(0.5f);

    // Every diagnostic output off in normal operation; a debugger may set them again.
    debug1 = false;
    debug0 = false;
    debug3 = false;
    debug4 = false;
    debug5 = false;
    debug6 = false;

    init();
    testfpu(0.5f);

    // --- sensor start-up sequence and foreground loop ---
    bool isOn = false; // phase of the status LED
    uint32_t consoleDroppedShown = 0;
    // Loop passes, never cleared: unsigned, so that counting on past 2^31 (about 29 minutes at
    // 1.24 million passes a second) wraps to 0 instead of being undefined and printing negative.
    uint32_t cnt = 0;
    lTime = getTimeStamp();

    CVOREL imu(kSensorBaud);
    imu.init(true);
    imu.stopStream(true);
    delayMS(1000);
    imu.setConfig(kStreamIntervalMs, kStreamDurationS, kStreamDelayMs);
    delayMS(50);
    imu.addStreamCmd(0, CMD_R_GYRO);
    imu.addStreamCmd(1, CMD_R_ACCEL);
    imu.sendStreamConfig(true);
    delayMS(500);
    if (debug0) {
        UARTprintf("main(): stream will start in 5sec\n");
    }
    imu.startSteam(false);
    if (debug0) {
        UARTprintf("main(): stream started\n");
    }

    // The filter integrates every sample as one step of dt seconds; its start-up value (5 ms) is
    // four times the stream interval configured above, which would scale every velocity and
    // angle increment by four. Take the step from the stream interval itself.
    dt = kStreamIntervalMs / 1000.0f;
    startInitializeINS();
    bool isAligning = true;

    for (;;) {
        cnt += 1;
        // What the UART1 interrupt had to report (length errors, overruns) is printed here.
        printLinkReports();
        if (newPktCnt > 0) {
            stepOnPacket(imu, pkt, isAligning);
        } else if (pollDelay(kStatusPeriodS) != 0) {
            printStatusLine(cnt);
            floatToStringL("Pos X=", position[0], 1);
            // Console text lost to a full ring since the last status, said once it has room.
            uint32_t dropped = UARTTxDroppedBytes();
            if (dropped != consoleDroppedShown) {
                UARTprintf("main(): console dropped %u bytes\n", dropped - consoleDroppedShown);
                consoleDroppedShown = dropped;
            }
            if (isOn) {
                isOn = false;
                onLED(kStatusLed);
            } else {
                offLED(kStatusLed);
                isOn = true;
            }
        }
    }
}

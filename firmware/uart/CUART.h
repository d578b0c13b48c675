// Serial port driver: opens one of UART1..UART7, sends byte blocks by polling the transmit FIFO,
// and holds the receive side's shared state: the 256-byte receive ring, its write index and the
// counters through which the port's receive interrupt handler and its receive callback cooperate.
// All port state is module-global: the last init() decides which UART send() and the receive
// handler use. The module also defines the system-wide diagnostic flags.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#include "timer/CTimeMetrics.h"

// Diagnostic flags, all false at start (see the table in the project docs for who reads them).
extern bool debug0;
extern bool debug1;
extern bool debug2;
extern bool debug3;
extern bool debug4;
extern bool debug5;
extern bool debug6;
extern bool debug7;
extern bool debug8;
extern bool debug9;
extern bool isUtilizationOn;

// Receive-callback contract. The callback runs in the receive interrupt and is given
//   buf      the start of the ring rxBuf,
//   newBytes the bytes stored since it last ran (lastNumBytesRxd),
//   index    the ring index where the next byte will be stored (rxIdx): the newest byte is at
//            index - 1, i.e. 255 when index is 0.
// It returns how many more bytes to wait for; 0 or less asks for a call at the end of the next
// receive interrupt. The ring is never locked; bytes older than 256 positions are overwritten.
typedef int (*RxCallbackFn)(uint8_t *buf, int newBytes, int index);

constexpr int RX_BUF_SIZE = 256;
constexpr int LAST_ERROR_SIZE = 100;

// What the receive interrupt touches on every entry, kept in one object so that the handler
// reaches all of it from one base register (each separate global would cost it a literal load
// from flash, with its wait state, sixteen times a packet). The module's names for the fields
// below are references to them: code and tests use the names.
struct RxPortState {
    uint8_t buf[RX_BUF_SIZE]; // receive ring (first: the object's address is the ring's)
    uint32_t base;            // base of the open UART, 0 until init
    uint32_t intCnt;          // receive interrupts taken (wraps to 0 after 2^32, never negative)
    int numBytesRxd;          // bytes stored since the callback last had the ring
    int expectedNumBytes;     // bytes still awaited before the next callback (7 at start)
};
extern RxPortState rxPort;

inline uint32_t &uartBase = rxPort.base;
inline uint8_t (&rxBuf)[RX_BUF_SIZE] = rxPort.buf;
inline int &lastNumBytesRxd = rxPort.numBytesRxd;
inline int &expectedNumBytes = rxPort.expectedNumBytes;
inline uint32_t &rxIntCnt = rxPort.intCnt;
// A variable of its own: debuggers watch it by name.
extern int rxIdx;               // where the next received byte goes, 0..255
extern RxCallbackFn rxCallback; // the registered receive callback, null at start
extern int ErrorCnt;               // calls of defaultRxCallback
extern unsigned char lastError[LAST_ERROR_SIZE];
extern int wasEnabled;             // interrupt state saved by enterCriticalSection
extern CTimeMetrics metrics;       // module-wide time metrics; nothing uses them

class CUART {
public:
    // A port object that is not yet open.
    CUART();
    // rxCallback = func, expectedNumBytes = 0, then init(base, baud, installISR).
    CUART(uint32_t base, int (*func)(uint8_t *, int, int), uint32_t baud, bool installISR);
    // Does nothing: the port stays open.
    virtual ~CUART();

    // Opens the port: pins, peripheral clocks, 8N1 at `baud`, FIFOs with the receive interrupt at
    // 2 bytes, the UART's NVIC line and the global interrupt enable. `installISR` changes nothing
    // (the vector table binds handlers statically). A base other than UART1..UART7 is refused
    // with a console message and changes nothing.
    void init(uint32_t base, uint32_t baud, bool installISR);
    // Sends `len` bytes, polling for FIFO space with 1 ms back-off; returns once the last byte is
    // in the transmit FIFO. No time-out. Always true.
    bool send(uint8_t *data, int len);
    void registerRxCallback(int (*func)(uint8_t *, int, int));

protected:
    // FIFOs on, UART on, receive interrupt on (the receive time-out interrupt stays off).
    void init();
};

// The module's error sink: records a warning in lastError, counts it in ErrorCnt, returns 0.
int defaultRxCallback(uint8_t *buf, int newBytes, int index);
// Generic interrupt entry; a stub, no vector points to it.
void uartIntHandler(void);
// Busy-waits `ms` milliseconds, computed like delayMS.
void delayMSu(int ms);
// Mask all interrupts, remembering whether they were enabled; restore only if they were. One
// saved state: the pair does not nest.
void enterCriticalSection(void);
void exitCriticalSection(void);

#if defined(VOREL_HOST)
// Host builds only: the flags and the port state back to their start-up values.
void uartResetForTest(void);
#endif

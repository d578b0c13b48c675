// Serial port driver over the platform UART calls.
//
// Bring-up of a port (per the table below): clock the GPIO port and the UART, commit the pins
// locked at reset (UART2's PD7), hand the RX/TX pins to the UART (GPIOPinTypeUART, then the
// pin-mux function of each pin), 8 data bits, one stop bit, no parity at SysCtlClockGet() and the
// requested baud (divisor = clock / (16 x baud)), TX FIFO interrupt at 7/8, RX at 1/8 (2 of 16
// bytes), TX interrupt on FIFO level, all with the UART disabled; the NVIC line and global
// interrupts on, then FIFOs, the UART (enabled once, last) and the RX and receive time-out
// interrupts. The time-out (UART_INT_RT: the FIFO holds data and the line has been idle for 32
// bit periods) delivers a byte left alone below the FIFO level: without it, after a dropped byte
// every packet would be framed one byte late, and the last byte of a stream never.
#include "uart/CUART.h"

#include <string.h>

#include "gpio.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "interrupt.h"
#include "pin_map.h"
#include "sysctl.h"
#include "uart.h"
#include "uartstdio.h"
#include "utils/utilities.h"

bool debug0 = false;
bool debug1 = false;
bool debug2 = false;
bool debug3 = false;
bool debug4 = false;
bool debug5 = false;
bool debug6 = false;
bool debug7 = false;
bool debug8 = false;
bool debug9 = false;
bool isUtilizationOn = false;

RxPortState rxPort = {{}, 0, 0, 0, 7};
RxCallbackFn rxCallback = nullptr;
int rxIdx = 0;
int ErrorCnt = 0;
unsigned char lastError[LAST_ERROR_SIZE] = {};
int wasEnabled = 0;

// Constructed after the sensor link's angle constants (priority 101), whatever the link order.
CTimeMetrics metrics __attribute__((init_priority(102)));

namespace {

struct PortPins {
    uint32_t uartBase;
    uint32_t gpioPeriph;
    uint32_t uartPeriph;
    uint32_t gpioPort;
    uint8_t rxPin;
    uint8_t txPin;
    uint32_t rxPinFunc;
    uint32_t txPinFunc;
    uint32_t interrupt;
    uint8_t lockedPins; // locked at reset (GPIOCR): committed before the pins are handed over
};

// UART0 is the console's and not listed.
const PortPins kPorts[] = {
    {UART1_BASE, SYSCTL_PERIPH_GPIOB, SYSCTL_PERIPH_UART1, GPIO_PORTB_BASE, GPIO_PIN_0, GPIO_PIN_1,
     GPIO_PB0_U1RX, GPIO_PB1_U1TX, INT_UART1, 0},
    {UART2_BASE, SYSCTL_PERIPH_GPIOD, SYSCTL_PERIPH_UART2, GPIO_PORTD_BASE, GPIO_PIN_6, GPIO_PIN_7,
     GPIO_PD6_U2RX, GPIO_PD7_U2TX, INT_UART2, GPIO_PIN_7},
    {UART3_BASE, SYSCTL_PERIPH_GPIOC, SYSCTL_PERIPH_UART3, GPIO_PORTC_BASE, GPIO_PIN_6, GPIO_PIN_7,
     GPIO_PC6_U3RX, GPIO_PC7_U3TX, INT_UART3, 0},
    {UART4_BASE, SYSCTL_PERIPH_GPIOC, SYSCTL_PERIPH_UART4, GPIO_PORTC_BASE, GPIO_PIN_4, GPIO_PIN_5,
     GPIO_PC4_U4RX, GPIO_PC5_U4TX, INT_UART4, 0},
    {UART5_BASE, SYSCTL_PERIPH_GPIOE, SYSCTL_PERIPH_UART5, GPIO_PORTE_BASE, GPIO_PIN_4, GPIO_PIN_5,
     GPIO_PE4_U5RX, GPIO_PE5_U5TX, INT_UART5, 0},
    {UART6_BASE, SYSCTL_PERIPH_GPIOD, SYSCTL_PERIPH_UART6, GPIO_PORTD_BASE, GPIO_PIN_4, GPIO_PIN_5,
     GPIO_PD4_U6RX, GPIO_PD5_U6TX, INT_UART6, 0},
    {UART7_BASE, SYSCTL_PERIPH_GPIOE, SYSCTL_PERIPH_UART7, GPIO_PORTE_BASE, GPIO_PIN_0, GPIO_PIN_1,
     GPIO_PE0_U7RX, GPIO_PE1_U7TX, INT_UART7, 0},
};
static_assert(sizeof(kPorts) / sizeof(kPorts[0]) == 7, "UART1 to UART7");

const PortPins *findPort(uint32_t base) {
    for (const PortPins &p : kPorts) {
        if (p.uartBase == base) {
            return &p;
        }
    }
    return nullptr;
}

} // namespace

CUART::CUART() {}

CUART::CUART(uint32_t base, int (*func)(uint8_t *, int, int), uint32_t baud, bool installISR) {
    rxCallback = func;
    expectedNumBytes = 0;
    init(base, baud, installISR);
}

CUART::~CUART() {}

void CUART::init(uint32_t base, uint32_t baud, bool installISR) {
    (void)installISR;
    const PortPins *port = findPort(base);
    if (port == nullptr) {
        UARTprintf("CUART::init(): Error - Unsupported UART base 0x%08x, port not opened\n", base);
        return;
    }
    uartBase = base;

    SysCtlPeripheralEnable(port->gpioPeriph);
    SysCtlPeripheralEnable(port->uartPeriph);

    if (port->lockedPins != 0) {
        GPIOPinUnlock(port->gpioPort, port->lockedPins);
    }
    GPIOPinTypeUART(port->gpioPort, port->rxPin | port->txPin);
    GPIOPinConfigure(port->rxPinFunc);
    GPIOPinConfigure(port->txPinFunc);

    UARTConfigSetExpClk(base, SysCtlClockGet(), baud,
                        UART_CONFIG_WLEN_8 | UART_CONFIG_STOP_ONE | UART_CONFIG_PAR_NONE);
    UARTFIFOLevelSet(base, UART_FIFO_TX7_8, UART_FIFO_RX1_8);
    UARTTxIntModeSet(base, UART_TXINT_MODE_FIFO);

    IntEnable(port->interrupt);
    IntMasterEnable();

    init();
}

void CUART::init() {
    UARTFIFOEnable(uartBase);
    UARTEnable(uartBase);
    UARTIntEnable(uartBase, UART_INT_RX | UART_INT_RT);
}

bool CUART::send(uint8_t *data, int len) {
    // Nothing open yet: there is no UART to poll.
    if (uartBase == 0) {
        return true;
    }
    int i = 0;
    while (i < len) {
        if (UARTSpaceAvail(uartBase)) {
            UARTCharPutNonBlocking(uartBase, data[i]);
            i++;
        } else {
            delayMS(1);
        }
    }
    return true;
}

void CUART::registerRxCallback(int (*func)(uint8_t *, int, int)) { rxCallback = func; }

int defaultRxCallback(uint8_t *buf, int newBytes, int index) {
    (void)buf;
    (void)newBytes;
    (void)index;
    static const char kWarning[] = "Warning - Default UART Rx Callback called";
    static_assert(sizeof(kWarning) <= LAST_ERROR_SIZE, "warning fits in lastError");
    memcpy(lastError, kWarning, sizeof(kWarning));
    ErrorCnt++;
    return 0;
}

void uartIntHandler(void) { UARTprintf("CUART::uartIntHandler(): called but not implemented!!\n"); }

void delayMSu(int ms) {
    if (ms <= 0) {
        return;
    }
    SysCtlDelay((uint32_t)ms * (SysCtlClockGet() / 3000u));
}

void enterCriticalSection(void) {
    // IntMasterDisable reports whether interrupts were already masked.
    wasEnabled = IntMasterDisable() ? 0 : 1;
}

void exitCriticalSection(void) {
    if (wasEnabled) {
        IntMasterEnable();
    }
}

#if defined(VOREL_HOST)
void uartResetForTest(void) {
    debug0 = debug1 = debug2 = debug3 = debug4 = false;
    debug5 = debug6 = debug7 = debug8 = debug9 = false;
    isUtilizationOn = false;
    uartBase = 0;
    rxCallback = nullptr;
    memset(rxBuf, 0, sizeof(rxBuf));
    rxIdx = 0;
    lastNumBytesRxd = 0;
    expectedNumBytes = 7;
    rxIntCnt = 0;
    ErrorCnt = 0;
    memset(lastError, 0, sizeof(lastError));
    wasEnabled = 0;
}
#endif

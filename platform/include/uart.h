// UART0-7 (PL011-style): line configuration, FIFOs, interrupts, non-blocking byte I/O.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#include "hw_access.h"
#include "hw_uart.h"

#ifdef __cplusplus
extern "C" {
#endif

// Line configuration: the UARTLCRH bits (WLEN 6:5, STP2 b3, EPS b2, PEN b1).
#define UART_CONFIG_WLEN_8 0x60u
#define UART_CONFIG_WLEN_7 0x40u
#define UART_CONFIG_STOP_ONE 0x00u
#define UART_CONFIG_STOP_TWO 0x08u
#define UART_CONFIG_PAR_NONE 0x00u
#define UART_CONFIG_PAR_EVEN 0x06u
#define UART_CONFIG_PAR_ODD 0x02u

// FIFO levels: the UARTIFLS field values (TX bits 2:0, RX bits 5:3).
#define UART_FIFO_TX1_8 0x00u
#define UART_FIFO_TX2_8 0x01u
#define UART_FIFO_TX4_8 0x02u
#define UART_FIFO_TX6_8 0x03u
#define UART_FIFO_TX7_8 0x04u
#define UART_FIFO_RX1_8 0x00u
#define UART_FIFO_RX2_8 0x08u
#define UART_FIFO_RX4_8 0x10u
#define UART_FIFO_RX6_8 0x18u
#define UART_FIFO_RX7_8 0x20u

#define UART_TXINT_MODE_FIFO 0x00u
#define UART_TXINT_MODE_EOT 0x10u

// Interrupt bits: UARTIM/RIS/MIS/ICR.
#define UART_INT_OE 0x400u
#define UART_INT_BE 0x200u
#define UART_INT_PE 0x100u
#define UART_INT_FE 0x080u
#define UART_INT_RT 0x040u
#define UART_INT_TX 0x020u
#define UART_INT_RX 0x010u

// Divisor = clock / (16 * baud); IBRD its integer part, FBRD = fraction * 64 + 0.5. Disables the
// UART (after its last character) and leaves it disabled: set FIFO levels, FIFO enable and the
// transmit interrupt mode next, then UARTEnable once. The part does not allow an enabled UART's
// IBRD/FBRD/LCRH/CTL to be reprogrammed.
void UARTConfigSetExpClk(uint32_t base, uint32_t clockHz, uint32_t baud, uint32_t config);
void UARTFIFOLevelSet(uint32_t base, uint32_t txLevel, uint32_t rxLevel);
void UARTTxIntModeSet(uint32_t base, uint32_t mode);
void UARTFIFOEnable(uint32_t base);
void UARTFIFODisable(uint32_t base);
void UARTEnable(uint32_t base); // FIFOs and UARTEN/TXE/RXE; nothing if already enabled
void UARTDisable(uint32_t base);
void UARTIntEnable(uint32_t base, uint32_t flags);
void UARTIntDisable(uint32_t base, uint32_t flags);
// The receive path's accessors are inline: an interrupt handler calls them for every byte, and
// an out-of-line call each (with its saved registers) costs more than the register access.
static inline uint32_t UARTIntStatus(uint32_t base, bool masked) {
    return hwRead32(base + (masked ? UART_O_MIS : UART_O_RIS));
}
static inline void UARTIntClear(uint32_t base, uint32_t flags) { hwWrite32(base + UART_O_ICR, flags); }
static inline bool UARTCharsAvail(uint32_t base) {
    return (hwRead32(base + UART_O_FR) & UART_FR_RXFE) == 0;
}
// The data register value: the byte in 7:0, its receive errors (UART_DR_FE/PE/BE/OE) in 11:8;
// -1 when the receive FIFO is empty.
static inline int32_t UARTCharGetNonBlocking(uint32_t base) {
    if (hwRead32(base + UART_O_FR) & UART_FR_RXFE) return -1;
    return (int32_t)(hwRead32(base + UART_O_DR) &
                     (UART_DR_DATA | UART_DR_FE | UART_DR_PE | UART_DR_BE | UART_DR_OE));
}
bool UARTSpaceAvail(uint32_t base);
bool UARTCharPutNonBlocking(uint32_t base, uint8_t data); // false when the transmit FIFO is full
void UARTCharPut(uint32_t base, uint8_t data);           // waits for FIFO space
bool UARTBusy(uint32_t base);

#ifdef __cplusplus
}
#endif

// Interrupt-buffered console on a UART: a 1024-byte transmit ring emptied by the UART interrupt,
// a 128-byte receive ring. UARTprintf never waits for the line; text that does not fit in the
// ring is dropped; "\n" goes out as CR LF.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UART_STDIO_TX_BUFFER_SIZE 1024
#define UART_STDIO_RX_BUFFER_SIZE 128

void UARTStdioInit(uint32_t portNum);                              // 115200 baud
void UARTStdioConfig(uint32_t portNum, uint32_t baud, uint32_t clockHz);
void UARTprintf(const char *format, ...);
void UARTvprintf(const char *format, va_list args);
int UARTgetc(void);     // -1 when nothing has been received
int UARTTxBytesFree(void);
uint32_t UARTTxDroppedBytes(void); // text bytes dropped at a full ring since UARTStdioConfig
void UARTStdioIntHandler(void);

// The formatting core shared by the target console and the host tests: conversions c d i s u x X p
// and %%, each with an optional zero-filled or space-padded width; no floating point, no length
// modifiers. Calls `emit(ctx, text, len)` for each run of output; returns the number of bytes.
typedef void (*ConsoleEmitFn)(void *ctx, const char *text, int len);
int consoleFormat(ConsoleEmitFn emit, void *ctx, const char *format, va_list args);

#ifdef __cplusplus
}
#endif

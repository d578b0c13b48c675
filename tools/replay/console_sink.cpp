// Used while the platform's host binding is not part of the build: the filter's one console
// message has nowhere to go in an offline replay.
#include "uartstdio.h"

extern "C" void UARTprintf(const char *format, ...) { (void)format; }

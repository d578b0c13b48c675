// Console capture for the navigation tests.
#include "nav_test_support.h"

#if defined(NAV_TEST_HOST_CONSOLE)
#include "host/host_board.h"
#include "hw_ints.h"
#include "sysctl.h"
#include "uartstdio.h"

namespace navtest {
// Fresh chip, console on UART0 at the reset clock; what the firmware prints comes back off the
// UART0 line (where the console writes "\n" as CR LF).
void consoleStart() {
    hostReset();
    hostSetVector(INT_UART0, UARTStdioIntHandler);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART0);
    hostConnectUartPins(0);
    UARTStdioConfig(0, 115200, SysCtlClockGet());
}
std::string consoleText() {
    std::string text = hostDrainUart(0);
    std::string out;
    for (size_t k = 0; k < text.size(); k++) {
        if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') {
            continue;
        }
        out += text[k];
    }
    return out;
}
}  // namespace navtest
#else
#include "fake_console.h"

namespace navtest {
void consoleStart() { fakeConsoleClear(); }
std::string consoleText() {
    std::string text = fakeConsoleText();
    fakeConsoleClear();
    return text;
}
}  // namespace navtest
#endif

// Test seam used while the platform's host binding is not part of the build: a UARTprintf that
// records the formatted text instead of queueing it for UART0.
#pragma once
#include <string>

void fakeConsoleClear();
std::string fakeConsoleText();

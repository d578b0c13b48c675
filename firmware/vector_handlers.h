// Handlers named in the navigation image's vector table that live in the sensor-link modules:
// the UART1 receive interrupt (sensor bytes) and Timer 4A (bound, never started).
#pragma once

void vorelUartIntHandler();
void timerISR();

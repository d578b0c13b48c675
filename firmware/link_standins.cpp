// Stand-ins for what the sensor-link modules (uart/, vorel/, timer/) define, linked into the
// navigation image only while those modules are not part of the build: the diagnostic flags and
// the two handlers the vector table names. Each handler stops like IntDefaultHandler.
#include "debugflags.h"
#include "vector_handlers.h"

bool debug0 = false, debug1 = false, debug2 = false, debug3 = false, debug4 = false;
bool debug5 = false, debug6 = false, debug7 = false, debug8 = false, debug9 = false;
bool isUtilizationOn = false;

void vorelUartIntHandler() {
    for (;;) {
    }
}

void timerISR() {
    for (;;) {
    }
}

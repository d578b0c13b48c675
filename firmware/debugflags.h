// The system-wide diagnostic flags, all false at start. They are defined by the UART module
// (uart/CUART.cpp); main clears debug0, debug1 and debug3 to debug6 at its start.
#pragma once

extern bool debug0, debug1, debug2, debug3, debug4, debug5, debug6, debug7, debug8, debug9;
extern bool isUtilizationOn;

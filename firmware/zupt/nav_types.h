// Scalar and array types of the navigation filter. Every element is single precision; the element
// order of each array is part of the interface (the packet decoder, the console line and the
// emulator's probe all read these arrays by index).
#pragma once

#include <stdint.h>

typedef float precision;

typedef precision vec3[3];      // x, y, z
typedef precision mat3[9];      // 3x3 row-major: (r, c) at 3r + c
typedef precision mat3sym[6];   // symmetric 3x3, upper triangle by rows: 00 01 02 11 12 22
typedef precision mat9sym[45];  // symmetric 9x9, upper triangle by rows: (i, j), i <= j, at
                                // 9i - i(i-1)/2 + (j - i); diagonal at 0 9 17 24 30 35 39 42 44
typedef precision mat9by3[27];  // 9x3 row-major: row = error state, column = measurement axis
typedef precision quat_vec[4];  // vector part x, y, z in 0..2, scalar part in 3

// Error-state order of every 9-element structure: position x y z (0-2), velocity x y z (3-5),
// attitude about x y z, i.e. roll pitch yaw (6-8).

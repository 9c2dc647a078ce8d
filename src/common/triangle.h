// One triangle of the mesh: three vertex numbers, in the winding that the
// face normal is taken in.
#pragma once

#include <cstdint>

struct Triangle {
    int32_t a;
    int32_t b;
    int32_t c;
};

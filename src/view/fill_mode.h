// How the viewer fills its triangles; orvale-scan's --mode picks one by name.
#pragma once

#include <cstdint>

enum class FillMode : int32_t {
    Mapped = 0,
    Gouraud = 1,
    Flat = 2,
    Wireframe = 3,
};

// The hull method's mesh in file coordinates: welded (one vertex per position),
// every edge shared by two triangles, triangles counter-clockwise seen from
// outside, unit normals from the surface, and colours when the frames gave
// them.
#pragma once

#include <cstdint>
#include <vector>

#include "common/triangle.h"
#include "common/vec3.h"

namespace recon {

struct Colour {
    uint8_t red = 0, green = 0, blue = 0;
};

struct Mesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;  // one per position
    std::vector<Triangle> triangles;
    std::vector<Colour> colours;  // one per position, or none
};

}  // namespace recon

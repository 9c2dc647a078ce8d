// Positions and normals of the scan's mesh and the viewer.
#pragma once

struct Vec3 {
    float x;
    float y;
    float z;
};

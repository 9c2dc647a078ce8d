// Meshes for the viewer's tests and benchmarks, laid out as the scan leaves
// them: every triangle has three vertices of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "common/vec3.h"
#include "common/triangle.h"

namespace test_support {

struct TestMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Triangle> triangles;

    // Appends one triangle with its three vertices and normals.
    void Add(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& n0, const Vec3& n1, const Vec3& n2);
};

// A closed latitude-longitude sphere of rings x segments x 2 triangles,
// wound so that the face normal taken as (P2 - P0) x (P1 - P0) points out;
// the vertex normals point out from the centre. The triangles at the poles
// have two coincident vertices, as such a sphere does.
void AddSphere(TestMesh& mesh, Vec3 centre, float radius, int rings, int segments);

}  // namespace test_support

#include "support/view_meshes.h"

#include <cmath>
#include <utility>

namespace test_support {

void TestMesh::Add(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& n0, const Vec3& n1,
                   const Vec3& n2) {
    const int32_t first = static_cast<int32_t>(positions.size());
    positions.push_back(p0);
    positions.push_back(p1);
    positions.push_back(p2);
    normals.push_back(n0);
    normals.push_back(n1);
    normals.push_back(n2);
    triangles.push_back(Triangle{first, first + 1, first + 2});
}

void AddSphere(TestMesh& mesh, Vec3 centre, float radius, int rings, int segments) {
    const double pi = 3.14159265358979323846;
    auto direction = [&](int ring, int segment) {
        const double theta = pi * ring / rings;
        const double phi = 2.0 * pi * segment / segments;
        return Vec3{static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::cos(theta)),
                    static_cast<float>(std::sin(theta) * std::sin(phi))};
    };
    auto place = [&](const Vec3& d) {
        return Vec3{centre.x + radius * d.x, centre.y + radius * d.y, centre.z + radius * d.z};
    };
    auto addOutward = [&](Vec3 d0, Vec3 d1, Vec3 d2) {
        // Orientation from the unit directions, which stay apart even where
        // two placed points meet at a pole.
        const double ax = d1.x - d0.x, ay = d1.y - d0.y, az = d1.z - d0.z;
        const double bx = d2.x - d0.x, by = d2.y - d0.y, bz = d2.z - d0.z;
        // (P2 - P0) x (P1 - P0), that is b x a.
        const double nx = by * az - bz * ay, ny = bz * ax - bx * az, nz = bx * ay - by * ax;
        const double out = nx * (d0.x + d1.x + d2.x) + ny * (d0.y + d1.y + d2.y) + nz * (d0.z + d1.z + d2.z);
        if (out < 0.0) {
            std::swap(d1, d2);
        }
        mesh.Add(place(d0), place(d1), place(d2), d0, d1, d2);
    };
    for (int ring = 0; ring < rings; ++ring) {
        for (int segment = 0; segment < segments; ++segment) {
            const Vec3 a = direction(ring, segment);
            const Vec3 b = direction(ring, segment + 1);
            const Vec3 c = direction(ring + 1, segment);
            const Vec3 d = direction(ring + 1, segment + 1);
            addOutward(a, b, c);
            addOutward(b, d, c);
        }
    }
}

}  // namespace test_support

// Facts about a hull mesh that hold for any closed, outward surface, checked
// from the triangles alone.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "recon/mesh.h"

namespace mesh_facts {

struct Facts {
    bool closed = true;       // every edge in exactly two triangles, once each way
    bool welded = true;       // no two vertices at one position
    bool unitNormals = true;  // one unit normal per vertex
    double volume = 0;        // signed, by the divergence theorem: > 0 facing outward
};

inline Facts Examine(const recon::Mesh& mesh) {
    Facts facts;
    std::map<std::pair<int32_t, int32_t>, int> directed;
    for (const Triangle& t : mesh.triangles) {
        for (auto e : {std::make_pair(t.a, t.b), std::make_pair(t.b, t.c), std::make_pair(t.c, t.a)}) {
            if (++directed[e] != 1) {
                facts.closed = false;
            }
        }
        const Vec3& a = mesh.positions[t.a];
        const Vec3& b = mesh.positions[t.b];
        const Vec3& c = mesh.positions[t.c];
        facts.volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) +
                         double(a.y) * (double(b.z) * c.x - double(b.x) * c.z) +
                         double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
                        6.0;
    }
    for (const auto& entry : directed) {
        if (directed.count({entry.first.second, entry.first.first}) != 1) {
            facts.closed = false;
        }
    }
    std::set<std::tuple<float, float, float>> seen;
    for (const Vec3& p : mesh.positions) {
        if (!seen.insert(std::make_tuple(p.x, p.y, p.z)).second) {
            facts.welded = false;
        }
    }
    if (mesh.normals.size() != mesh.positions.size()) {
        facts.unitNormals = false;
    }
    for (const Vec3& n : mesh.normals) {
        if (std::fabs(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) - 1.0f) > 1e-4f) {
            facts.unitNormals = false;
        }
    }
    return facts;
}

}  // namespace mesh_facts

// How far apart two triangle meshes lie: points spread evenly over each
// one's triangles, measured to the nearest triangle of the other. Nothing
// here knows how either mesh was made.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "recon/mesh.h"

namespace mesh_gap {

// Measures the gap between two meshes by sampling points on one and finding the nearest triangle
// of the other, then doing the same the other way round. Between runs OneWay twice, and OneWay
// builds an Index over the target mesh and asks it for each sample's distance. The Index narrows
// the search to nearby cubes, and PointTriangle2 does the exact measurement. Work is done in
// double and in squared distances until Index takes the root.
struct P {
    double x, y, z;
};
inline P operator-(P a, P b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline P operator+(P a, P b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline P operator*(P a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(P a, P b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline P CrossP(P a, P b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline P At(const recon::Mesh& m, int32_t v) { return {m.positions[v].x, m.positions[v].y, m.positions[v].z}; }

// The squared distance from p to triangle abc, by the region of the
// triangle's plane that p projects into.
inline double PointTriangle2(P p, P a, P b, P c) {
    const P ab = b - a, ac = c - a, ap = p - a;
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    P q;
    // The point lies behind a along both edges, so corner a is nearest.
    if (d1 <= 0 && d2 <= 0) {
        q = a;
    } else {
        const P bp = p - b;
        const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
        const P cp = p - c;
        const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
        // Unscaled weights of c, b and a for the point's projection. One that is zero or negative
        // puts the projection on or beyond the edge opposite that corner.
        const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
        if (d3 >= 0 && d4 <= d3) {
            q = b;
        } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
            // The divisor d1 - d3 equals the squared length of ab, so the fraction runs from 0 at
            // a to 1 at b.
            q = a + ab * (d1 / (d1 - d3));
        } else if (d6 >= 0 && d5 <= d6) {
            q = c;
        } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
            q = a + ac * (d2 / (d2 - d6));
        } else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
            q = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
        } else {
            // The projection falls inside. For a (0,0,0), b (1,0,0), c (0,1,0) and p
            // (0.25,0.25,2), va is 0.5 and vb and vc are 0.25, so q is (0.25,0.25,0) and the
            // result 4.
            const double sum = va + vb + vc;
            q = a + ab * (vb / sum) + ac * (vc / sum);
        }
    }
    const P d = p - q;
    return Dot(d, d);
}

// The triangles of a mesh in a grid of cubes, each listed in every cube its
// bounding box touches.
class Index {
public:
    Index(const recon::Mesh& mesh, double cell) : mesh_(mesh), cell_(cell) {
        low_ = {INFINITY, INFINITY, INFINITY};
        P high{-INFINITY, -INFINITY, -INFINITY};
        for (size_t v = 0; v < mesh.positions.size(); ++v) {
            const P p = At(mesh, static_cast<int32_t>(v));
            low_ = {std::min(low_.x, p.x), std::min(low_.y, p.y), std::min(low_.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        // The extra cube gives a flat mesh one layer and holds the highest point: an extent of 10
        // with cell 2 makes 6 cubes, and that point falls in number 5.
        n_[0] = static_cast<int>((high.x - low_.x) / cell) + 1;
        n_[1] = static_cast<int>((high.y - low_.y) / cell) + 1;
        n_[2] = static_cast<int>((high.z - low_.z) / cell) + 1;
        start_.assign(static_cast<size_t>(n_[0]) * n_[1] * n_[2] + 1, 0);
        // The first pass counts the entries of each cube and the second writes them, so all the
        // lists fit in one array.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<uint32_t> fill;
            if (pass == 1) {
                // Running sums turn counts into offsets: counts 2, 0, 3 are stored as 0, 2, 0, 3
                // and become 0, 2, 2, 5. Cube c then owns the entries from start_[c] up to
                // start_[c + 1].
                for (size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
                list_.resize(start_.back());
                // A copy serves as the write positions, since advancing start_ itself would lose
                // the offsets.
                fill.assign(start_.begin(), start_.end() - 1);
            }
            for (size_t k = 0; k < mesh.triangles.size(); ++k) {
                int lo[3], hi[3];
                Box(static_cast<int32_t>(k), lo, hi);
                for (int x = lo[0]; x <= hi[0]; ++x)
                    for (int y = lo[1]; y <= hi[1]; ++y)
                        for (int z = lo[2]; z <= hi[2]; ++z) {
                            const size_t c = Cell(x, y, z);
                            if (pass == 0) {
                                ++start_[c + 1];
                            } else {
                                list_[fill[c]++] = static_cast<uint32_t>(k);
                            }
                        }
            }
        }
    }

    // Searches outward in cubic shells around the cube of p. A point outside the grid starts from
    // the nearest border cube, which keeps the stopping bound true. With cell 2 and a best of 1.5
    // in ring 0, ring 1 is still searched, and then 1.5 <= 2 ends it.
    double Distance(P p) const {
        int c[3] = {Clamp(p.x - low_.x, 0), Clamp(p.y - low_.y, 1), Clamp(p.z - low_.z, 2)};
        double best = INFINITY;
        for (int ring = 0;; ++ring) {
            for (int x = c[0] - ring; x <= c[0] + ring; ++x)
                for (int y = c[1] - ring; y <= c[1] + ring; ++y)
                    for (int z = c[2] - ring; z <= c[2] + ring; ++z) {
                        // Keeps the shell alone, as the cubes within it were searched in earlier
                        // rings.
                        if (std::max({std::abs(x - c[0]), std::abs(y - c[1]), std::abs(z - c[2])}) != ring) continue;
                        if (x < 0 || y < 0 || z < 0 || x >= n_[0] || y >= n_[1] || z >= n_[2]) continue;
                        const size_t cell = Cell(x, y, z);
                        // A triangle listed in several cubes may be measured more than once, which
                        // doesn't change the minimum.
                        for (uint32_t i = start_[cell]; i < start_[cell + 1]; ++i) {
                            const Triangle& t = mesh_.triangles[list_[i]];
                            best = std::min(best, PointTriangle2(p, At(mesh_, t.a), At(mesh_, t.b), At(mesh_, t.c)));
                        }
                    }
            // Anything in a further ring is at least this far.
            if (std::sqrt(best) <= ring * cell_ || ring > std::max({n_[0], n_[1], n_[2]})) return std::sqrt(best);
        }
    }

private:
    int Clamp(double offset, int axis) const {
        // The cast rounds toward zero, and the limits bring offsets on either side of the grid to
        // a border cube.
        return std::min(std::max(static_cast<int>(offset / cell_), 0), n_[axis] - 1);
    }
    size_t Cell(int x, int y, int z) const { return (static_cast<size_t>(x) * n_[1] + y) * n_[2] + z; }
    void Box(int32_t k, int* lo, int* hi) const {
        const Triangle& t = mesh_.triangles[k];
        const P a = At(mesh_, t.a), b = At(mesh_, t.b), c = At(mesh_, t.c);
        lo[0] = Clamp(std::min({a.x, b.x, c.x}) - low_.x, 0);
        lo[1] = Clamp(std::min({a.y, b.y, c.y}) - low_.y, 1);
        lo[2] = Clamp(std::min({a.z, b.z, c.z}) - low_.z, 2);
        hi[0] = Clamp(std::max({a.x, b.x, c.x}) - low_.x, 0);
        hi[1] = Clamp(std::max({a.y, b.y, c.y}) - low_.y, 1);
        hi[2] = Clamp(std::max({a.z, b.z, c.z}) - low_.z, 2);
    }

    // Held by reference, so the mesh must outlive the index and keep its triangles and positions
    // unchanged.
    const recon::Mesh& mesh_;
    double cell_;
    P low_;
    int n_[3];
    std::vector<uint32_t> start_, list_;
};

struct Gap {
    double mean = 0;   // over the area of both meshes, each way's mean averaged
    double worst = 0;  // the largest at any sample, either way
};

// Points about `spacing` apart over `from`'s triangles (at least one each,
// each standing for its share of the area), measured to `to`.
inline void OneWay(const recon::Mesh& from, const recon::Mesh& to, double spacing, double* mean, double* worst) {
    // The cubes scale with the sample spacing: spacing 0.5 gives an edge of 2.
    const Index index(to, 4 * spacing);
    double sum = 0, area = 0;
    for (const Triangle& t : from.triangles) {
        const P a = At(from, t.a), b = At(from, t.b), c = At(from, t.c);
        const double triangleArea = std::sqrt(Dot(CrossP(b - a, c - a), CrossP(b - a, c - a))) / 2;
        // At spacing 0.5 an area of 3 gets 12 samples, while 0.1 would round down to 0 and is
        // raised to 1.
        const int samples = std::max(1, static_cast<int>(triangleArea / (spacing * spacing)));
        for (int i = 0; i < samples; ++i) {
            // A fixed spread over the triangle: a lattice in the unit square
            // folded into it.
            double u = (i + 0.5) / samples, w = std::fmod(0.5 + i * 0.6180339887498949, 1.0);
            // Points in the far half of the square are turned into the triangle: (0.9, 0.6)
            // becomes (0.1, 0.4).
            if (u + w > 1) {
                u = 1 - u;
                w = 1 - w;
            }
            const double d = index.Distance(a + (b - a) * u + (c - a) * w);
            // Weighting by area keeps finely divided parts from counting for more than large flat
            // ones.
            sum += d * triangleArea / samples;
            *worst = std::max(*worst, d);
        }
        area += triangleArea;
    }
    *mean = area > 0 ? sum / area : 0;
}

// Both directions are needed: a part that only a has shows up from a to b, but can go unnoticed
// from b to a. OneWay raises worst without resetting it, so the two calls share one maximum, while
// the means are averaged with equal weight whatever the areas.
inline Gap Between(const recon::Mesh& a, const recon::Mesh& b, double spacing = 0.5) {
    Gap gap;
    double ab = 0, ba = 0;
    OneWay(a, b, spacing, &ab, &gap.worst);
    OneWay(b, a, spacing, &ba, &gap.worst);
    gap.mean = (ab + ba) / 2;
    return gap;
}

}  // namespace mesh_gap

/*
 * Slices a triangle mesh with a level plane near its bottom and caps the opening. FlatBase picks a
 * cut height clear of every vertex, copies what lies above into a new mesh, splits the triangles
 * that straddle the plane, and records each one's cut edge. Chained together, those edges give
 * closed loops in (x, z), which the sign of their area sorts into outlines and holes. BridgeHoles
 * then merges an outline with its holes into one loop and ClipEars fills it with triangles. The
 * caller's mesh is replaced only after every cap has closed; each failure returns NaN before that.
 */
#include "recon/flat_base.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace recon {
namespace {

// A cut point seen in the plane, with y left out because it is the same for the whole cut. Points
// share their numbering with the new mesh's positions, so loop entries can go into triangles as
// they are.
struct Point2 {
    double x, z;
};

// Twice the signed area of triangle o, a, b: positive when b lies left of the line from o to a.
// With o (0, 0), a (1, 0) and b (0, 1) it gives 1.
double Cross(const Point2& o, const Point2& a, const Point2& b) {
    return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
}

// Shoelace sum, positive for a counter-clockwise loop in (x, z). The unit square (0,0), (1,0),
// (1,1), (0,1) sums to 2 and so returns 1.
double SignedArea(const std::vector<Point2>& points, const std::vector<int32_t>& loop) {
    double area = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
        const Point2& p = points[loop[i]];
        const Point2& q = points[loop[(i + 1) % loop.size()]];
        area += p.x * q.z - q.x * p.z;
    }
    return area / 2;
}

// Even-odd test: counts the loop's edges crossed by a ray from p towards larger x, an odd count
// meaning inside.
bool Inside(const std::vector<Point2>& points, const std::vector<int32_t>& loop, const Point2& p) {
    bool inside = false;
    for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const Point2& a = points[loop[i]];
        const Point2& b = points[loop[j]];
        // The strict comparison on both ends counts a corner lying exactly on the ray once, not
        // twice, and skips level edges, so the division never has a zero divisor.
        if ((a.z > p.z) != (b.z > p.z) && p.x < a.x + (p.z - a.z) * (b.x - a.x) / (b.z - a.z)) inside = !inside;
    }
    return inside;
}

// Whether segments pq and rs cross at a point inside both, or overlap.
bool SegmentsMeet(const Point2& p, const Point2& q, const Point2& r, const Point2& s) {
    const double d1 = Cross(p, q, r), d2 = Cross(p, q, s), d3 = Cross(r, s, p), d4 = Cross(r, s, q);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    // The box check is enough here, because it is consulted only once a cross product of 0 has put
    // c on the line through a and b.
    auto onSegment = [](const Point2& a, const Point2& b, const Point2& c) {
        return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.z, b.z) <= c.z &&
               c.z <= std::max(a.z, b.z);
    };
    return (d1 == 0 && onSegment(p, q, r)) || (d2 == 0 && onSegment(p, q, s)) || (d3 == 0 && onSegment(r, s, p)) ||
           (d4 == 0 && onSegment(r, s, q));
}

// Joins each hole to the outer loop by a cut there and back, from the hole's
// rightmost point to the nearest outer point that sees it, making one loop.
bool BridgeHoles(const std::vector<Point2>& points, std::vector<int32_t> outer,
                 std::vector<std::vector<int32_t>> holes, std::vector<int32_t>* joined) {
    auto rightmost = [&](const std::vector<int32_t>& loop) {
        size_t best = 0;
        for (size_t i = 1; i < loop.size(); ++i) {
            if (points[loop[i]].x > points[loop[best]].x) best = i;
        }
        return best;
    };
    // Holes furthest right go first, so by the time a hole further left looks for a bridge, those
    // to its right already belong to the outer loop and can serve as its target.
    std::sort(holes.begin(), holes.end(), [&](const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
        return points[a[rightmost(a)]].x > points[b[rightmost(b)]].x;
    });
    std::vector<uint8_t> used(points.size(), 0);  // a bridge's end: it appears twice
    for (size_t h = 0; h < holes.size(); ++h) {
        const std::vector<int32_t>& hole = holes[h];
        const size_t m = rightmost(hole);
        const Point2& from = points[hole[m]];
        std::vector<std::pair<double, size_t>> byDistance;
        for (size_t i = 0; i < outer.size(); ++i) {
            // A point that already ends a bridge occurs twice in the loop with different
            // neighbours, so it is not offered as an end again.
            if (used[outer[i]]) continue;
            const Point2& p = points[outer[i]];
            byDistance.push_back({std::hypot(p.x - from.x, p.z - from.z), i});
        }
        std::sort(byDistance.begin(), byDistance.end());
        size_t chosen = outer.size();
        for (const auto& candidate : byDistance) {
            const size_t i = candidate.second;
            const Point2& to = points[outer[i]];
            // Inside the outer loop's corner at that point.
            const Point2& before = points[outer[(i + outer.size() - 1) % outer.size()]];
            const Point2& after = points[outer[(i + 1) % outer.size()]];
            // The inside of the loop is on the left of its edges. At a convex corner the bridge
            // must leave to the left of both edges; at a reflex one, being left of either is
            // enough.
            const bool convex = Cross(before, to, after) > 0;
            const bool left1 = Cross(before, to, from) > 0, left2 = Cross(to, after, from) > 0;
            if (convex ? !(left1 && left2) : !(left1 || left2)) continue;
            bool clear = true;
            auto blocks = [&](const std::vector<int32_t>& loop, int32_t endA, int32_t endB) {
                for (size_t j = 0; j < loop.size() && clear; ++j) {
                    const int32_t u = loop[j], w = loop[(j + 1) % loop.size()];
                    // Edges that touch either end of the bridge share a point with it and would
                    // always count as meeting it.
                    if (u == endA || w == endA || u == endB || w == endB) continue;
                    if (SegmentsMeet(from, to, points[u], points[w])) clear = false;
                }
            };
            blocks(outer, outer[i], hole[m]);
            // Holes before h are already part of outer, so only this one and the later ones remain
            // to be tested.
            for (size_t g = h; g < holes.size() && clear; ++g) blocks(holes[g], outer[i], hole[m]);
            if (clear) {
                chosen = i;
                break;
            }
        }
        if (chosen == outer.size()) return false;
        std::vector<int32_t> merged(outer.begin(), outer.begin() + chosen + 1);
        // Runs one step past the hole's size to come back to its starting point, and the chosen
        // outer point is then repeated too. Outer A B C D bridged at B to hole p q r becomes A B p
        // q r p B C D.
        for (size_t j = 0; j <= hole.size(); ++j) merged.push_back(hole[(m + j) % hole.size()]);
        merged.insert(merged.end(), outer.begin() + chosen, outer.end());
        used[outer[chosen]] = 1;
        used[hole[m]] = 1;
        outer.swap(merged);
    }
    joined->swap(outer);
    return true;
}

// Ear clipping of a counter-clockwise loop (which may pass a point twice
// along a bridge) into counter-clockwise triangles. Nearly straight corners
// are cut last: the sliver they make would have no area in floats.
bool ClipEars(const std::vector<Point2>& points, const std::vector<int32_t>& loop, std::vector<Triangle>* out) {
    const size_t n = loop.size();
    // The corners still uncut form a ring linked by position in the loop, not by point number,
    // since a bridge's point stands in it twice.
    std::vector<size_t> prev(n), next(n);
    for (size_t i = 0; i < n; ++i) {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    // How much of a corner an ear must have, for its size; 0 when no ear
    // has enough.
    auto sharpness = [&](size_t i) {
        const Point2 &a = points[loop[prev[i]]], &b = points[loop[i]], &c = points[loop[next[i]]];
        const double spread = (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z) + (c.x - b.x) * (c.x - b.x) +
                              (c.z - b.z) * (c.z - b.z) + (a.x - c.x) * (a.x - c.x) + (a.z - c.z) * (a.z - c.z);
        // Dividing by the summed squares of the sides makes the measure independent of size: a
        // right angle between two sides of length 1 gives 1 / 4 = 0.25. It is negative at a reflex
        // corner.
        return Cross(a, b, c) / spread;
    };
    auto isEar = [&](size_t i, double least) {
        const size_t p = prev[i], q = next[i];
        // Written as a negation so that a NaN, from three coinciding points, is refused as well.
        if (!(sharpness(i) > least)) return false;
        const Point2 &a = points[loop[p]], &b = points[loop[i]], &c = points[loop[q]];
        for (size_t j = next[q]; j != p; j = next[j]) {
            const int32_t v = loop[j];
            // Compared by point number, so the second occurrence of a bridge's point does not
            // block an ear that has that point as a corner.
            if (v == loop[p] || v == loop[i] || v == loop[q]) continue;
            const Point2& s = points[v];
            // Points on the triangle's border block it too, not just those strictly inside.
            if (Cross(a, b, s) >= 0 && Cross(b, c, s) >= 0 && Cross(c, a, s) >= 0) return false;
        }
        return true;
    };
    size_t left = n, i = 0, misses = 0;
    double least = 1e-5;
    while (left >= 3) {
        // The last three corners need only a positive area, as no other cut is left to wait for.
        if (isEar(i, least) || (left == 3 && sharpness(i) > 0)) {
            const size_t p = prev[i], q = next[i];
            out->push_back(Triangle{loop[p], loop[i], loop[q]});
            next[p] = q;
            prev[q] = p;
            --left;
            misses = 0;
            // Each cut changes its neighbours' corners, so the strict limit applies again and thin
            // ears go back to waiting.
            least = 1e-5;
            i = q;
            if (left < 3) return true;
        } else if (++misses > left) {
            // A whole round without an ear first lowers the limit to 0; a second one at 0 means
            // the loop cannot be cut. Triangles already added stay in out, which FlatBase then
            // discards.
            if (least == 0) return false;
            least = 0;
            misses = 0;
        } else {
            i = next[i];
        }
    }
    return true;
}

}  // namespace

// Needs a normal for each position. Colours are carried over only when there is one for each
// position, and otherwise the result has none.
float FlatBase(float thickness, Mesh* mesh) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    if (mesh->positions.empty() || mesh->triangles.empty()) return kNaN;
    float lowest = INFINITY;
    for (const Vec3& p : mesh->positions) lowest = std::min(lowest, p.y);
    // No vertex right at the cut, so that no cut point falls onto one and
    // every piece left has some area.
    const double clearance = std::max(1e-3 * thickness, 1e-4);
    // The cut is at least two clearances above the lowest point, even for a thickness of 0: there
    // the clearance is 1e-4 and the cut lies 2e-4 up.
    double level = double(lowest) + std::max(thickness, 2.0f * static_cast<float>(clearance));
    // Each raise may bring the cut close to another vertex, so the scan starts over until none is
    // near. With thickness 2 the clearance is 0.002; a lowest point at 0 and a vertex at 2.001
    // move the cut from 2 to 2.004.
    for (bool near = true; near;) {
        near = false;
        for (const Vec3& p : mesh->positions) {
            if (std::fabs(p.y - level) < clearance) {
                near = true;
                level += 2 * clearance;
                break;
            }
        }
    }
    const float height = static_cast<float>(level);
    const size_t n = mesh->positions.size();
    const bool coloured = mesh->colours.size() == n;
    // Compares with the same float that the cut points get as their y, so no vertex of the result
    // can lie under the base.
    auto below = [&](int32_t v) { return mesh->positions[v].y < height; };

    Mesh out;
    std::vector<int32_t> renumber(n, -1);
    // Copies a vertex on its first use and returns its new number, so vertices used only by
    // dropped triangles never reach the result.
    auto keep = [&](int32_t v) {
        if (renumber[v] < 0) {
            renumber[v] = static_cast<int32_t>(out.positions.size());
            out.positions.push_back(mesh->positions[v]);
            out.normals.push_back(mesh->normals[v]);
            if (coloured) out.colours.push_back(mesh->colours[v]);
        }
        return renumber[v];
    };
    std::map<std::pair<int32_t, int32_t>, int32_t> cuts;  // by the edge's ends, lower number first
    auto cut = [&](int32_t up, int32_t down) {
        // The two triangles on an edge run it in opposite directions; the ordered key gives both
        // the same cut point, which keeps the result welded.
        const auto key = std::make_pair(std::min(up, down), std::max(up, down));
        auto found = cuts.find(key);
        if (found != cuts.end()) return found->second;
        const Vec3& p = mesh->positions[up];
        const Vec3& q = mesh->positions[down];
        // Share of the way from the upper end to the lower. Ends at 3 and 1 with the cut at 1.5
        // give (1.5 - 3) / (1 - 3) = 0.75.
        const double t = (level - p.y) / (double(q.y) - p.y);
        auto mix = [t](float a, float b) { return static_cast<float>(a + (double(b) - a) * t); };
        const int32_t v = static_cast<int32_t>(out.positions.size());
        out.positions.push_back(Vec3{mix(p.x, q.x), height, mix(p.z, q.z)});
        const Vec3& m = mesh->normals[up];
        const Vec3& w = mesh->normals[down];
        Vec3 normal{mix(m.x, w.x), mix(m.y, w.y), mix(m.z, w.z)};
        const float length = std::sqrt(Dot(normal, normal));
        // Opposite normals can cancel out to length 0, in which case the point faces straight down
        // like the cap.
        out.normals.push_back(length > 0 ? normal / length : Vec3{0, -1, 0});
        if (coloured) {
            const Colour& a = mesh->colours[up];
            const Colour& b = mesh->colours[down];
            auto blend = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x + (double(y) - x) * t)); };
            out.colours.push_back(Colour{blend(a.red, b.red), blend(a.green, b.green), blend(a.blue, b.blue)});
        }
        cuts.emplace(key, v);
        return v;
    };
    auto lengthSquared = [&](int32_t a, int32_t b) {
        const Vec3 d = out.positions[a] - out.positions[b];
        return Dot(d, d);
    };
    // The cut's edges as the kept side runs them; the cap runs them back.
    std::map<int32_t, int32_t> capNext;
    for (const Triangle& t : mesh->triangles) {
        const int32_t v[3] = {t.a, t.b, t.c};
        const int downs = below(v[0]) + below(v[1]) + below(v[2]);
        if (downs == 3) continue;
        if (downs == 0) {
            out.triangles.push_back(Triangle{keep(v[0]), keep(v[1]), keep(v[2])});
            continue;
        }
        std::vector<int32_t> piece;
        int32_t leaving = -1, entering = -1;
        // Walks the corners in order, so the piece keeps the triangle's winding. One corner below
        // leaves four points, two below leave three.
        for (int i = 0; i < 3; ++i) {
            const int32_t a = v[i], b = v[(i + 1) % 3];
            if (!below(a)) piece.push_back(keep(a));
            if (below(a) != below(b)) {
                const int32_t c = below(a) ? cut(b, a) : cut(a, b);
                piece.push_back(c);
                (below(a) ? entering : leaving) = c;
            }
        }
        // A neighbour runs the shared edge the other way, so the point where this triangle leaves
        // is where the neighbour enters. That links the entries into closed chains when the mesh
        // is closed and consistently wound.
        capNext[entering] = leaving;
        if (piece.size() == 3) {
            out.triangles.push_back(Triangle{piece[0], piece[1], piece[2]});
        } else {
            // A convex quadrilateral: split along its shorter diagonal.
            if (lengthSquared(piece[0], piece[2]) <= lengthSquared(piece[1], piece[3])) {
                out.triangles.push_back(Triangle{piece[0], piece[1], piece[2]});
                out.triangles.push_back(Triangle{piece[0], piece[2], piece[3]});
            } else {
                out.triangles.push_back(Triangle{piece[1], piece[2], piece[3]});
                out.triangles.push_back(Triangle{piece[1], piece[3], piece[0]});
            }
        }
    }

    // The cut's loops. Seen from below, where the cap faces, outlines run
    // counter-clockwise in (x, z) and the holes in them clockwise.
    std::vector<Point2> points(out.positions.size());
    for (size_t i = 0; i < points.size(); ++i) points[i] = Point2{out.positions[i].x, out.positions[i].z};
    std::vector<std::vector<int32_t>> outlines, holes;
    std::vector<double> outlineAreas;
    std::map<int32_t, int32_t> unvisited = capNext;
    while (!unvisited.empty()) {
        std::vector<int32_t> loop;
        int32_t v = unvisited.begin()->first;
        // Steps are erased as they are followed, so the walk ends at a point already passed or one
        // with no next edge.
        while (true) {
            auto step = unvisited.find(v);
            if (step == unvisited.end()) break;
            loop.push_back(v);
            v = step->second;
            unvisited.erase(step);
        }
        // Ending anywhere but at the start means the chain is open or runs into itself, and no cap
        // can be made.
        if (v != loop.front() || loop.size() < 3) return kNaN;
        const double area = SignedArea(points, loop);
        if (area > 0) {
            outlines.push_back(loop);
            outlineAreas.push_back(area);
        } else if (area < 0) {
            holes.push_back(loop);
        } else {
            return kNaN;
        }
    }
    // Also reached when the cut lies above the whole mesh, since then no triangle crosses it.
    if (outlines.empty()) return kNaN;
    // Each hole belongs to the smallest outline around it.
    std::vector<std::vector<std::vector<int32_t>>> holesOf(outlines.size());
    for (const auto& hole : holes) {
        size_t best = outlines.size();
        for (size_t k = 0; k < outlines.size(); ++k) {
            // One point of the hole decides for all of it, which relies on the loops not crossing
            // each other. If outlines of area 100 and 4 both surround it, the one of area 4 gets
            // it.
            if (Inside(points, outlines[k], points[hole[0]]) &&
                (best == outlines.size() || outlineAreas[k] < outlineAreas[best])) {
                best = k;
            }
        }
        if (best == outlines.size()) return kNaN;
        holesOf[best].push_back(hole);
    }
    for (size_t k = 0; k < outlines.size(); ++k) {
        std::vector<int32_t> joined;
        // The cap's triangles reuse the cut points, so no vertices are added and the cap shares
        // the normals and colours of the walls.
        if (!BridgeHoles(points, outlines[k], holesOf[k], &joined) || !ClipEars(points, joined, &out.triangles)) {
            return kNaN;
        }
    }
    *mesh = std::move(out);
    return height;
}

}  // namespace recon

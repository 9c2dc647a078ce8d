#include "recon/simplify.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace recon {
namespace {

// The sum of squared distances to a set of planes, as p^T A p + 2 b.p + c.
struct Quadric {
    double a[6] = {0, 0, 0, 0, 0, 0};  // xx xy xz yy yz zz
    double b[3] = {0, 0, 0};
    double c = 0;

    void AddPlane(double nx, double ny, double nz, double d, double weight) {
        a[0] += weight * nx * nx;
        a[1] += weight * nx * ny;
        a[2] += weight * nx * nz;
        a[3] += weight * ny * ny;
        a[4] += weight * ny * nz;
        a[5] += weight * nz * nz;
        b[0] += weight * nx * d;
        b[1] += weight * ny * d;
        b[2] += weight * nz * d;
        c += weight * d * d;
    }
    // The squared distance to point (x, y, z), times weight.
    void AddPoint(double x, double y, double z, double weight) {
        a[0] += weight;
        a[3] += weight;
        a[5] += weight;
        b[0] -= weight * x;
        b[1] -= weight * y;
        b[2] -= weight * z;
        c += weight * (x * x + y * y + z * z);
    }
    void Add(const Quadric& q) {
        for (int i = 0; i < 6; ++i) a[i] += q.a[i];
        for (int i = 0; i < 3; ++i) b[i] += q.b[i];
        c += q.c;
    }
    double Error(double x, double y, double z) const {
        const double e = a[0] * x * x + 2 * a[1] * x * y + 2 * a[2] * x * z + a[3] * y * y + 2 * a[4] * y * z +
                         a[5] * z * z + 2 * (b[0] * x + b[1] * y + b[2] * z) + c;
        return std::max(e, 0.0);
    }
    // The point of least error, unless the quadric is all but singular.
    bool Minimum(double* x, double* y, double* z) const {
        const double m00 = a[0], m01 = a[1], m02 = a[2], m11 = a[3], m12 = a[4], m22 = a[5];
        const double c00 = m11 * m22 - m12 * m12, c01 = m02 * m12 - m01 * m22, c02 = m01 * m12 - m02 * m11;
        const double det = m00 * c00 + m01 * c01 + m02 * c02;
        const double scale = m00 + m11 + m22;
        if (!(scale > 0) || std::fabs(det) < 1e-12 * scale * scale * scale) return false;
        const double c11 = m00 * m22 - m02 * m02, c12 = m01 * m02 - m00 * m12, c22 = m00 * m11 - m01 * m01;
        const double r0 = -b[0], r1 = -b[1], r2 = -b[2];
        *x = (c00 * r0 + c01 * r1 + c02 * r2) / det;
        *y = (c01 * r0 + c11 * r1 + c12 * r2) / det;
        *z = (c02 * r0 + c12 * r1 + c22 * r2) / det;
        return std::isfinite(*x) && std::isfinite(*y) && std::isfinite(*z);
    }
};

// A collapse as placed, the cheapest first.
struct Candidate {
    double cost;
    int32_t from, to;  // `from` goes, `to` moves to `where`
    Vec3 where;
    float along;  // where lies this far from `from` towards `to`, 0 to 1
};

// A collapse waiting in the queue: small, since the queue is large and
// mostly visited for its costs. Its place is worked out again when it comes
// up (from the same vertices, the same place).
struct Queued {
    float cost;
    int32_t from, to;
    uint16_t fromStamp, toStamp;  // as the vertices were when it was queued
};

// Ties in a fixed order, so that runs repeat.
bool Cheaper(const Queued& x, const Queued& y) {
    if (x.cost != y.cost) return x.cost < y.cost;
    if (x.from != y.from) return x.from < y.from;
    return x.to < y.to;
}

// The cheapest first, in a heap of four children a node: half the depth of
// a binary heap, and a node's children share a cache line.
class CollapseQueue {
public:
    void Assign(std::vector<Queued> items) {
        heap_ = std::move(items);
        for (size_t i = heap_.size() / 4 + 1; i-- > 0;) Down(i);
    }
    bool Empty() const { return heap_.empty(); }
    size_t Size() const { return heap_.size(); }
    Queued Pop() {
        const Queued top = heap_.front();
        heap_.front() = heap_.back();
        heap_.pop_back();
        if (!heap_.empty()) Down(0);
        return top;
    }
    void Push(const Queued& item) {
        size_t i = heap_.size();
        heap_.push_back(item);
        while (i > 0) {
            const size_t parent = (i - 1) / 4;
            if (!Cheaper(item, heap_[parent])) break;
            heap_[i] = heap_[parent];
            i = parent;
        }
        heap_[i] = item;
    }

private:
    void Down(size_t i) {
        if (i >= heap_.size()) return;
        const Queued item = heap_[i];
        const size_t n = heap_.size();
        for (;;) {
            const size_t first = 4 * i + 1;
            if (first >= n) break;
            size_t best = first;
            for (size_t c = first + 1; c < std::min(first + 4, n); ++c) {
                if (Cheaper(heap_[c], heap_[best])) best = c;
            }
            if (!Cheaper(heap_[best], item)) break;
            heap_[i] = heap_[best];
            i = best;
        }
        heap_[i] = item;
    }
    std::vector<Queued> heap_;
};

Vec3 FaceNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    return Vec3{static_cast<float>(uy * vz - uz * vy), static_cast<float>(uz * vx - ux * vz),
                static_cast<float>(ux * vy - uy * vx)};
}

double Length(const Vec3& v) { return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z); }

class Collapser {
public:
    Collapser(Mesh* mesh, const SimplifyOptions& options) : mesh_(*mesh), options_(options) {
        const size_t n = mesh_.positions.size();
        around_.resize(n);
        quadrics_.resize(n);
        stamps_.assign(n, 0);
        alive_.assign(n, 1);
        mark_.assign(n, 0);
        triangles_.reserve(mesh_.triangles.size());
        for (const Triangle& t : mesh_.triangles) {
            const int32_t k = static_cast<int32_t>(triangles_.size());
            triangles_.push_back({t.a, t.b, t.c});
            for (int32_t v : {t.a, t.b, t.c}) around_[v].push_back(k);
            const Vec3& p = mesh_.positions[t.a];
            const Vec3 normal = FaceNormal(p, mesh_.positions[t.b], mesh_.positions[t.c]);
            const double twiceArea = Length(normal);
            if (!(twiceArea > 0)) continue;
            const double nx = normal.x / twiceArea, ny = normal.y / twiceArea, nz = normal.z / twiceArea;
            Quadric q;
            q.AddPlane(nx, ny, nz, -(nx * p.x + ny * p.y + nz * p.z), twiceArea / 2);
            for (int32_t v : {t.a, t.b, t.c}) quadrics_[v].Add(q);
        }
        // A faint pull towards the vertices themselves: on a flat or straight
        // patch, where the planes leave a collapse free, the merged vertex
        // goes to the middle of what it stands for and short edges go first,
        // so the triangles stay even instead of fanning out from one vertex.
        for (size_t v = 0; v < n; ++v) {
            Quadric& q = quadrics_[v];
            const Vec3& p = mesh_.positions[v];
            q.AddPoint(p.x, p.y, p.z, 1e-3 * (q.a[0] + q.a[3] + q.a[5]));
        }
        triangleAlive_.assign(triangles_.size(), 1);
        liveTriangles_ = triangles_.size();
    }

    bool Run() {
        for (int pass = 0; liveTriangles_ > options_.maxTriangles; ++pass) {
            // Collapses refused earlier may be allowed once their
            // neighbourhood has changed: a fresh pass offers every edge again.
            const size_t before = liveTriangles_;
            OfferAllEdges();
            while (liveTriangles_ > options_.maxTriangles && !queue_.Empty()) {
                const Queued q = queue_.Pop();
                Candidate c;
                if (!alive_[q.from] || !alive_[q.to] || Stamp(q.from) != q.fromStamp || Stamp(q.to) != q.toStamp ||
                    !Place(q.from, q.to, &c) || !Allowed(c)) {
                    continue;
                }
                Collapse(c);
            }
            if (liveTriangles_ == before) break;
        }
        Write();
        return liveTriangles_ <= options_.maxTriangles;
    }

private:
    bool OnPlane(int32_t v) const { return options_.keepPlane && mesh_.positions[v].y == options_.planeY; }

    uint16_t Stamp(int32_t v) const { return static_cast<uint16_t>(stamps_[v]); }

    void Offer(int32_t u, int32_t v, std::vector<Queued>* into) {
        Candidate c;
        const bool forward = Place(u, v, &c);
        Candidate r;
        if (Place(v, u, &r) && (!forward || r.cost < c.cost)) c = r;
        else if (!forward) return;
        into->push_back(Queued{static_cast<float>(c.cost), c.from, c.to, Stamp(c.from), Stamp(c.to)});
    }

    // Where the merged vertex goes, and what that costs, for `from` into `to`.
    bool Place(int32_t from, int32_t to, Candidate* c) const {
        Quadric q = quadrics_[from];
        q.Add(quadrics_[to]);
        const Vec3& p = mesh_.positions[from];
        const Vec3& r = mesh_.positions[to];
        const bool pinnedFrom = OnPlane(from), pinnedTo = OnPlane(to);
        if (pinnedFrom && !pinnedTo) return false;  // the other way round keeps the plane
        std::array<Vec3, 4> options;
        size_t count = 0;
        options[count++] = r;
        if (!pinnedTo || pinnedFrom) {
            if (pinnedFrom == pinnedTo) options[count++] = Vec3{(p.x + r.x) / 2, (p.y + r.y) / 2, (p.z + r.z) / 2};
            double x, y, z;
            if (!pinnedTo && q.Minimum(&x, &y, &z)) {
                options[count++] = Vec3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
            } else if (pinnedTo && pinnedFrom && q.Minimum(&x, &y, &z)) {
                options[count++] = Vec3{static_cast<float>(x), options_.planeY, static_cast<float>(z)};
            }
        }
        c->cost = INFINITY;
        for (size_t i = 0; i < count; ++i) {
            const double e = q.Error(options[i].x, options[i].y, options[i].z);
            if (e < c->cost) {
                c->cost = e;
                c->where = options[i];
            }
        }
        // A point that the planes put far off the edge is not trusted.
        const double ex = double(r.x) - p.x, ey = double(r.y) - p.y, ez = double(r.z) - p.z;
        const double length2 = ex * ex + ey * ey + ez * ez;
        const double wx = double(c->where.x) - p.x, wy = double(c->where.y) - p.y, wz = double(c->where.z) - p.z;
        if (wx * wx + wy * wy + wz * wz > 4 * length2 + 1e-12) {
            c->where = r;
            c->cost = q.Error(r.x, r.y, r.z);
        }
        const double t = length2 > 0 ? (wx * ex + wy * ey + wz * ez) / length2 : 1.0;
        c->along = static_cast<float>(std::min(1.0, std::max(0.0, t)));
        c->from = from;
        c->to = to;
        return true;
    }

    void OfferAllEdges() {
        std::vector<Queued> all;
        all.reserve(liveTriangles_ * 3 / 2);
        for (size_t k = 0; k < triangles_.size(); ++k) {
            if (!triangleAlive_[k]) continue;
            const auto& t = triangles_[k];
            for (int i = 0; i < 3; ++i) {
                // Each edge once: it runs the other way in its other triangle.
                if (t[i] < t[(i + 1) % 3]) Offer(t[i], t[(i + 1) % 3], &all);
            }
        }
        queue_.Assign(std::move(all));
    }

    bool Allowed(const Candidate& c) {
        const int32_t a = c.from, b = c.to;
        ++markValue_;
        for (int32_t k : around_[a]) {
            for (int32_t v : triangles_[k]) mark_[v] = markValue_;
        }
        int shared = 0;
        for (int32_t k : around_[b]) {
            for (int32_t v : triangles_[k]) {
                if (v != a && v != b && mark_[v] == markValue_) {
                    mark_[v] = markValue_ - 1;  // count each once
                    ++shared;
                }
            }
        }
        // On a closed surface the two vertices across the edge are always
        // shared; any other would be pinched onto the same point.
        if (shared != 2) return false;
        for (int32_t k : around_[a]) {
            const auto& t = triangles_[k];
            if (std::find(t.begin(), t.end(), b) == t.end()) continue;
            for (int32_t v : t) {
                if (v != a && v != b && around_[v].size() <= 3) return false;
            }
        }
        return KeepsFacing(a, b, c.where) && KeepsFacing(b, a, c.where);
    }

    // Whether the triangles about `moved` (those without `other`) still face
    // the way they did, with some area, once `moved` stands at `where`.
    bool KeepsFacing(int32_t moved, int32_t other, const Vec3& where) const {
        for (int32_t k : around_[moved]) {
            const auto& t = triangles_[k];
            if (std::find(t.begin(), t.end(), other) != t.end()) continue;
            Vec3 corner[3], after[3];
            for (int i = 0; i < 3; ++i) {
                corner[i] = mesh_.positions[t[i]];
                after[i] = t[i] == moved ? where : corner[i];
            }
            const Vec3 n0 = FaceNormal(corner[0], corner[1], corner[2]);
            const Vec3 n1 = FaceNormal(after[0], after[1], after[2]);
            const double l0 = Length(n0), l1 = Length(n1);
            if (!(l1 > 1e-9 * (l0 + 1e-30))) return false;
            const double cosine = (double(n0.x) * n1.x + double(n0.y) * n1.y + double(n0.z) * n1.z) / (l0 * l1);
            if (!(cosine > 0.2)) return false;
        }
        return true;
    }

    void Collapse(const Candidate& c) {
        const int32_t a = c.from, b = c.to;
        for (int32_t k : around_[a]) {
            auto& t = triangles_[k];
            if (std::find(t.begin(), t.end(), b) != t.end()) {
                triangleAlive_[k] = 0;
                --liveTriangles_;
                for (int32_t v : t) {
                    if (v == a) continue;
                    auto& list = around_[v];
                    list.erase(std::find(list.begin(), list.end(), k));
                }
            } else {
                for (int32_t& v : t) {
                    if (v == a) v = b;
                }
                around_[b].push_back(k);
            }
        }
        around_[a].clear();
        alive_[a] = 0;
        quadrics_[b].Add(quadrics_[a]);
        mesh_.positions[b] = c.where;
        if (mesh_.colours.size() == mesh_.positions.size()) {
            const Colour& from = mesh_.colours[a];
            Colour& to = mesh_.colours[b];
            auto blend = [&](uint8_t x, uint8_t y) {
                return static_cast<uint8_t>(std::lround(x + (double(y) - x) * c.along));
            };
            to = Colour{blend(from.red, to.red), blend(from.green, to.green), blend(from.blue, to.blue)};
        }
        ++stamps_[b];
        ++markValue_;
        offers_.clear();
        for (int32_t k : around_[b]) {
            for (int32_t v : triangles_[k]) {
                if (v != b && mark_[v] != markValue_) {
                    mark_[v] = markValue_;
                    Offer(b, v, &offers_);
                }
            }
        }
        for (const Queued& q : offers_) queue_.Push(q);
    }

    // The living vertices and triangles, renumbered, with normals from the
    // triangles about each vertex.
    void Write() {
        const size_t n = mesh_.positions.size();
        const bool coloured = mesh_.colours.size() == n;
        std::vector<int32_t> renumber(n, -1);
        Mesh out;
        for (size_t v = 0; v < n; ++v) {
            if (!alive_[v] || around_[v].empty()) continue;
            renumber[v] = static_cast<int32_t>(out.positions.size());
            out.positions.push_back(mesh_.positions[v]);
            if (coloured) out.colours.push_back(mesh_.colours[v]);
        }
        std::vector<double> sum(out.positions.size() * 3, 0.0);
        for (size_t k = 0; k < triangles_.size(); ++k) {
            if (!triangleAlive_[k]) continue;
            const auto& t = triangles_[k];
            const Triangle nt{renumber[t[0]], renumber[t[1]], renumber[t[2]]};
            out.triangles.push_back(nt);
            const Vec3 normal = FaceNormal(out.positions[nt.a], out.positions[nt.b], out.positions[nt.c]);
            for (int32_t v : {nt.a, nt.b, nt.c}) {
                sum[3 * v] += normal.x;
                sum[3 * v + 1] += normal.y;
                sum[3 * v + 2] += normal.z;
            }
        }
        out.normals.resize(out.positions.size());
        for (size_t v = 0; v < out.positions.size(); ++v) {
            const double x = sum[3 * v], y = sum[3 * v + 1], z = sum[3 * v + 2];
            const double length = std::sqrt(x * x + y * y + z * z);
            out.normals[v] = length > 0 ? Vec3{static_cast<float>(x / length), static_cast<float>(y / length),
                                               static_cast<float>(z / length)}
                                        : Vec3{0, 1, 0};
        }
        mesh_ = std::move(out);
    }

    Mesh& mesh_;
    SimplifyOptions options_;
    std::vector<std::array<int32_t, 3>> triangles_;
    std::vector<uint8_t> triangleAlive_;
    size_t liveTriangles_ = 0;
    std::vector<std::vector<int32_t>> around_;  // the triangles each vertex is in
    std::vector<Quadric> quadrics_;
    std::vector<uint32_t> stamps_;  // changes whenever a vertex moves
    std::vector<uint8_t> alive_;
    std::vector<uint32_t> mark_;
    uint32_t markValue_ = 1;
    CollapseQueue queue_;
    std::vector<Queued> offers_;
};

}  // namespace

bool Simplify(const SimplifyOptions& options, Mesh* mesh) {
    if (mesh->triangles.size() <= options.maxTriangles) return true;
    Collapser collapser(mesh, options);
    return collapser.Run();
}

}  // namespace recon

#include "support/turntable_render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace turntable {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

Point operator+(const Point& a, const Point& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point operator-(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point operator*(const Point& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point Cross(const Point& a, const Point& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const Point& a) { return std::sqrt(Dot(a, a)); }
Point Normalized(const Point& a) {
    double length = Length(a);
    return length > 0 ? a * (1 / length) : Point{0, 0, 0};
}

// Runs body(i) for i in [0, count) on a few threads.
template <class Body>
void ParallelFor(int count, Body body) {
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max(count, 1)));
    if (threads <= 1) {
        for (int i = 0; i < count; ++i) body(i);
        return;
    }
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next++; i < count; i = next++) body(i);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& thread : pool) thread.join();
}

// The turn of frame k as cosine and sine of the signed angle.
struct Turn {
    double c, s;
};
Turn TurnOf(const Camera& camera, int k, int frameCount) {
    double angle = 2 * kPi * k / frameCount;
    if (camera.clockwise) angle = -angle;
    return {std::cos(angle), std::sin(angle)};
}


// Ry(angle) p: object to turned (world) coordinates.
Point ToWorld(const Turn& t, const Point& p) { return {p.x * t.c + p.z * t.s, p.y, -p.x * t.s + p.z * t.c}; }
// Ry(-angle) p: back to object coordinates.
Point ToObject(const Turn& t, const Point& p) { return {p.x * t.c - p.z * t.s, p.y, p.x * t.s + p.z * t.c}; }

double MidColumn(const Camera& camera) { return (camera.width - 1) * 0.5; }
double MidRow(const Camera& camera) { return (camera.height - 1) * 0.5; }
double AxisColumn(const Camera& camera) { return camera.axisColumn < 0 ? MidColumn(camera) : camera.axisColumn; }

// The camera looking down by its pitch: a level camera's rig turned about the
// x axis, so that its view direction (0, 0, -1) becomes (0, -sin, -cos).
Point Tilted(const Camera& camera, const Point& p) {
    if (camera.pitch == 0) return p;
    const double a = camera.pitch * kPi / 180, c = std::cos(a), s = std::sin(a);
    return {p.x, p.y * c + p.z * s, -p.y * s + p.z * c};
}
// Back from the world to the level rig's coordinates.
Point Untilted(const Camera& camera, const Point& p) {
    if (camera.pitch == 0) return p;
    const double a = camera.pitch * kPi / 180, c = std::cos(a), s = std::sin(a);
    return {p.x, p.y * c - p.z * s, p.y * s + p.z * c};
}

// The unrolled image point that image point (u, v) shows.
void Unroll(const Camera& camera, double* u, double* v) {
    if (camera.roll == 0) return;
    const double a = camera.roll * kPi / 180, cu = AxisColumn(camera), cv = MidRow(camera);
    const double du = *u - cu, dv = *v - cv;
    *u = cu + std::cos(a) * du + std::sin(a) * dv;
    *v = cv - std::sin(a) * du + std::cos(a) * dv;
}

// Where the unrolled image point (u, v) lands in the picture.
void Roll(const Camera& camera, double* u, double* v) {
    if (camera.roll == 0) return;
    const double a = camera.roll * kPi / 180, cu = AxisColumn(camera), cv = MidRow(camera);
    const double du = *u - cu, dv = *v - cv;
    *u = cu + std::cos(a) * du - std::sin(a) * dv;
    *v = cv + std::sin(a) * du + std::cos(a) * dv;
}

// ---- Polynomial roots, for the torus ----

double Evaluate(const double* c, int degree, double s) {
    double value = c[degree];
    for (int i = degree - 1; i >= 0; --i) value = value * s + c[i];
    return value;
}

// The root of a polynomial that is monotone on [a, b] and changes sign there.
double MonotoneRoot(const double* c, int degree, double a, double b, double fa, double tolerance = 1e-11) {
    double derivative[4] = {0, 0, 0, 0};
    for (int i = 1; i <= degree; ++i) derivative[i - 1] = c[i] * i;
    double s = 0.5 * (a + b);
    for (int iteration = 0; iteration < 100; ++iteration) {
        double f = Evaluate(c, degree, s);
        if (f == 0) return s;
        if ((f < 0) == (fa < 0)) {
            a = s;
            fa = f;
        } else {
            b = s;
        }
        // Newton's step while it stays inside the bracket, else halving.
        double slope = Evaluate(derivative, degree - 1, s);
        double next = slope != 0 ? s - f / slope : a;
        if (!(next > a && next < b)) next = 0.5 * (a + b);
        if (std::fabs(next - s) <= tolerance * (1 + std::fabs(s))) return next;
        s = next;
    }
    return s;
}

// The first root in (0, hi] of a quartic with c[4] = 1 that is positive at 0:
// its turning points, the cubic derivative's roots, are found one by one until
// the quartic has gone down to zero.
bool FirstQuarticRoot(const double* c, double hi, double* root) {
    // root null: only whether there is one.
    const double cubic[4] = {c[1], 2 * c[2], 3 * c[3], 4 * c[4]};
    // The cubic's own turning points, from its quadratic derivative.
    double a2 = 3 * cubic[3], a1 = 2 * cubic[2], a0 = cubic[1];
    double breaks[4];
    int count = 0;
    breaks[count++] = 0;
    double disc = a1 * a1 - 4 * a2 * a0;
    if (disc > 0) {
        double q = -0.5 * (a1 + (a1 < 0 ? -1 : 1) * std::sqrt(disc));
        double r0 = q / a2, r1 = q != 0 ? a0 / q : r0;
        if (r0 > r1) std::swap(r0, r1);
        if (r0 > 0 && r0 < hi) breaks[count++] = r0;
        if (r1 > 0 && r1 < hi && r1 != r0) breaks[count++] = r1;
    }
    breaks[count++] = hi;
    double previous = 0;
    double fa = Evaluate(cubic, 3, 0);
    for (int i = 0; i + 1 < count; ++i) {
        double fb = Evaluate(cubic, 3, breaks[i + 1]);
        if ((fa < 0 && fb > 0) || (fa > 0 && fb < 0)) {
            // Near a turning point the quartic is flat: a rougher one does
            // when only the sign there counts.
            double turn = MonotoneRoot(cubic, 3, breaks[i], breaks[i + 1], fa, root ? 1e-11 : 1e-7);
            double value = Evaluate(c, 4, turn);
            if (value <= 0) {
                if (!root) return true;
                *root = value == 0 ? turn : MonotoneRoot(c, 4, previous, turn, Evaluate(c, 4, previous));
                return true;
            }
            previous = turn;
        }
        fa = fb;
    }
    double end = Evaluate(c, 4, hi);
    if (end > 0) return false;
    if (!root) return true;
    *root = end == 0 ? hi : MonotoneRoot(c, 4, previous, hi, Evaluate(c, 4, previous));
    return true;
}

// ---- Solids ----

double BoundingRadius(const Solid& solid) {
    switch (solid.kind) {
        case Solid::Kind::Sphere: return solid.a;
        case Solid::Kind::Box: return std::sqrt(solid.a * solid.a + solid.b * solid.b + solid.c * solid.c);
        case Solid::Kind::Cylinder: return std::sqrt(solid.a * solid.a + solid.b * solid.b);
        case Solid::Kind::Torus: return solid.a + solid.b;
    }
    return 0;
}

// Clips [*t0, *t1] to the slab |o + t d| <= half along one axis.
bool ClipSlab(double o, double d, double half, double* t0, double* t1) {
    if (d == 0) return std::fabs(o) <= half;
    double a = (-half - o) / d, b = (half - o) / d;
    if (a > b) std::swap(a, b);
    *t0 = std::max(*t0, a);
    *t1 = std::min(*t1, b);
    return *t0 <= *t1;
}

// The first t >= tmin at which o + t d (d of unit length) is inside or on
// the solid; with t null, only whether there is one.
bool FirstInside(const Solid& solid, const Point& origin, const Point& d, double tmin, double* t) {
    Point o = origin - solid.centre;
    switch (solid.kind) {
        case Solid::Kind::Sphere: {
            double b = Dot(o, d);
            double disc = b * b - (Dot(o, o) - solid.a * solid.a);
            if (disc < 0) return false;
            double root = std::sqrt(disc);
            if (-b + root < tmin) return false;
            if (t) *t = std::max(-b - root, tmin);
            return true;
        }
        case Solid::Kind::Box: {
            double t0 = tmin, t1 = kInfinity;
            if (!ClipSlab(o.x, d.x, solid.a, &t0, &t1) || !ClipSlab(o.y, d.y, solid.b, &t0, &t1) ||
                !ClipSlab(o.z, d.z, solid.c, &t0, &t1))
                return false;
            if (t) *t = t0;
            return true;
        }
        case Solid::Kind::Cylinder: {
            double t0 = tmin, t1 = kInfinity;
            if (!ClipSlab(o.y, d.y, solid.b, &t0, &t1)) return false;
            double a2 = d.x * d.x + d.z * d.z;
            double c = o.x * o.x + o.z * o.z - solid.a * solid.a;
            if (a2 == 0) {
                if (c > 0) return false;
            } else {
                double b = o.x * d.x + o.z * d.z;
                double disc = b * b - a2 * c;
                if (disc < 0) return false;
                double root = std::sqrt(disc);
                t0 = std::max(t0, (-b - root) / a2);
                t1 = std::min(t1, (-b + root) / a2);
                if (t0 > t1) return false;
            }
            if (t) *t = t0;
            return true;
        }
        case Solid::Kind::Torus: {
            double major = solid.a, minor = solid.b;
            double bound = major + minor;
            double b = Dot(o, d);
            double disc = b * b - (Dot(o, o) - bound * bound);
            if (disc < 0) return false;
            double root = std::sqrt(disc);
            double lo = std::max(-b - root, tmin), hi = -b + root;
            if (lo > hi || !ClipSlab(o.y, d.y, minor, &lo, &hi)) return false;
            Point p = o + d * lo;
            // (|p|^2 + R^2 - r^2)^2 - 4 R^2 (px^2 + pz^2) along p + s d.
            double pd = Dot(p, d);
            double g0 = Dot(p, p) + major * major - minor * minor;
            double h2 = d.x * d.x + d.z * d.z, h1 = 2 * (p.x * d.x + p.z * d.z), h0 = p.x * p.x + p.z * p.z;
            double r4 = 4 * major * major;
            double c[5] = {g0 * g0 - r4 * h0, 4 * pd * g0 - r4 * h1, 4 * pd * pd + 2 * g0 - r4 * h2, 4 * pd, 1};
            if (c[0] <= 0) {
                if (t) *t = lo;
                return true;
            }
            double s;
            if (!FirstQuarticRoot(c, hi - lo, t ? &s : nullptr)) return false;
            if (t) *t = lo + s;
            return true;
        }
    }
    return false;
}

// The outward normal at a point on the solid's surface.
Point NormalAt(const Solid& solid, const Point& p) {
    Point q = p - solid.centre;
    switch (solid.kind) {
        case Solid::Kind::Sphere: return q * (1 / solid.a);
        case Solid::Kind::Box: {
            double ex = std::fabs(q.x) - solid.a, ey = std::fabs(q.y) - solid.b, ez = std::fabs(q.z) - solid.c;
            if (ex >= ey && ex >= ez) return {q.x < 0 ? -1.0 : 1.0, 0, 0};
            if (ey >= ez) return {0, q.y < 0 ? -1.0 : 1.0, 0};
            return {0, 0, q.z < 0 ? -1.0 : 1.0};
        }
        case Solid::Kind::Cylinder: {
            double radial = std::sqrt(q.x * q.x + q.z * q.z);
            if (std::fabs(q.y) - solid.b >= radial - solid.a || radial == 0) return {0, q.y < 0 ? -1.0 : 1.0, 0};
            return {q.x / radial, 0, q.z / radial};
        }
        case Solid::Kind::Torus: {
            double radial = std::sqrt(q.x * q.x + q.z * q.z);
            Point ring = radial > 0 ? Point{q.x * solid.a / radial, 0, q.z * solid.a / radial} : Point{solid.a, 0, 0};
            return Normalized(q - ring);
        }
    }
    return {0, 0, 1};
}

double SurfaceArea(const Solid& solid) {
    switch (solid.kind) {
        case Solid::Kind::Sphere: return 4 * kPi * solid.a * solid.a;
        case Solid::Kind::Box: return 8 * (solid.a * solid.b + solid.b * solid.c + solid.a * solid.c);
        case Solid::Kind::Cylinder: return 2 * kPi * solid.a * (solid.a + 2 * solid.b);
        case Solid::Kind::Torus: return 4 * kPi * kPi * solid.a * solid.b;
    }
    return 0;
}

// A point of the surface standing for `weight` of its area.
struct SurfaceSample {
    Point p;
    Point normal;
    double weight;
    int solid;
};

// Samples every solid's surface about `spacing` apart, keeping those that no
// other solid covers.
std::vector<SurfaceSample> SampleSurface(const Scene& scene, double spacing) {
    std::vector<SurfaceSample> samples;
    const double golden = kPi * (3 - std::sqrt(5.0));
    for (size_t index = 0; index < scene.solids.size(); ++index) {
        const Solid& solid = scene.solids[index];
        std::vector<SurfaceSample> own;
        auto add = [&](const Point& local, const Point& normal, double weight) {
            own.push_back({solid.centre + local, normal, weight, static_cast<int>(index)});
        };
        switch (solid.kind) {
            case Solid::Kind::Sphere: {
                int n = std::max(8, static_cast<int>(std::ceil(SurfaceArea(solid) / (spacing * spacing))));
                double weight = SurfaceArea(solid) / n;
                for (int i = 0; i < n; ++i) {
                    double y = 1 - (2 * i + 1.0) / n, ring = std::sqrt(std::max(0.0, 1 - y * y));
                    Point normal{ring * std::cos(golden * i), y, ring * std::sin(golden * i)};
                    add(normal * solid.a, normal, weight);
                }
                break;
            }
            case Solid::Kind::Box: {
                double half[3] = {solid.a, solid.b, solid.c};
                for (int axis = 0; axis < 3; ++axis) {
                    int u = (axis + 1) % 3, v = (axis + 2) % 3;
                    int nu = std::max(1, static_cast<int>(std::ceil(2 * half[u] / spacing)));
                    int nv = std::max(1, static_cast<int>(std::ceil(2 * half[v] / spacing)));
                    double weight = (2 * half[u] / nu) * (2 * half[v] / nv);
                    for (int side = -1; side <= 1; side += 2)
                        for (int i = 0; i < nu; ++i)
                            for (int j = 0; j < nv; ++j) {
                                double local[3], normal[3] = {0, 0, 0};
                                local[axis] = side * half[axis];
                                normal[axis] = side;
                                local[u] = -half[u] + (i + 0.5) * 2 * half[u] / nu;
                                local[v] = -half[v] + (j + 0.5) * 2 * half[v] / nv;
                                add({local[0], local[1], local[2]}, {normal[0], normal[1], normal[2]}, weight);
                            }
                }
                break;
            }
            case Solid::Kind::Cylinder: {
                double r = solid.a, h = solid.b;
                int around = std::max(8, static_cast<int>(std::ceil(2 * kPi * r / spacing)));
                int up = std::max(1, static_cast<int>(std::ceil(2 * h / spacing)));
                double weight = (2 * kPi * r / around) * (2 * h / up);
                for (int i = 0; i < around; ++i) {
                    double angle = 2 * kPi * (i + 0.5) / around;
                    Point normal{std::cos(angle), 0, std::sin(angle)};
                    for (int j = 0; j < up; ++j) add({normal.x * r, -h + (j + 0.5) * 2 * h / up, normal.z * r}, normal, weight);
                }
                int rings = std::max(1, static_cast<int>(std::ceil(r / spacing)));
                double step = r / rings;
                for (int side = -1; side <= 1; side += 2)
                    for (int j = 0; j < rings; ++j) {
                        double radius = (j + 0.5) * step;
                        int count = std::max(1, static_cast<int>(std::ceil(2 * kPi * radius / spacing)));
                        double ringWeight = kPi * step * step * (2 * j + 1) / count;
                        for (int i = 0; i < count; ++i) {
                            double angle = 2 * kPi * (i + 0.5) / count + golden * j;
                            add({radius * std::cos(angle), side * h, radius * std::sin(angle)}, {0, double(side), 0},
                                ringWeight);
                        }
                    }
                break;
            }
            case Solid::Kind::Torus: {
                double major = solid.a, minor = solid.b;
                int tube = std::max(8, static_cast<int>(std::ceil(2 * kPi * minor / spacing)));
                for (int i = 0; i < tube; ++i) {
                    double phi = 2 * kPi * (i + 0.5) / tube;
                    double radius = major + minor * std::cos(phi);
                    int count = std::max(8, static_cast<int>(std::ceil(2 * kPi * radius / spacing)));
                    double weight = (2 * kPi * minor / tube) * (2 * kPi * radius / count);
                    for (int j = 0; j < count; ++j) {
                        double theta = 2 * kPi * (j + 0.5) / count + golden * i;
                        Point normal{std::cos(phi) * std::cos(theta), std::sin(phi), std::cos(phi) * std::sin(theta)};
                        add({radius * std::cos(theta), minor * std::sin(phi), radius * std::sin(theta)}, normal, weight);
                    }
                }
                break;
            }
        }
        for (const SurfaceSample& sample : own) {
            bool covered = false;
            for (size_t other = 0; other < scene.solids.size() && !covered; ++other)
                covered = other != index && scene.solids[other].Distance(sample.p) <= 1e-9;
            if (!covered) samples.push_back(sample);
        }
    }
    return samples;
}

double TotalArea(const Scene& scene) {
    double area = 0;
    for (const Solid& solid : scene.solids) area += SurfaceArea(solid);
    return area;
}

// ---- Rays into the scene ----

// The scene's solids with their bounding spheres, for quick rejection.
struct Caster {
    const Scene& scene;
    std::vector<double> radius;

    explicit Caster(const Scene& s) : scene(s) {
        for (const Solid& solid : s.solids) radius.push_back(BoundingRadius(solid) * (1 + 1e-9) + 1e-9);
    }

    // The nearest solid that o + t d (d of unit length, t >= tmin) reaches.
    int Cast(const Point& o, const Point& d, double tmin, double* tHit) const {
        int hit = -1;
        double best = kInfinity;
        for (size_t i = 0; i < scene.solids.size(); ++i) {
            Point oc = scene.solids[i].centre - o;
            double along = Dot(oc, d);
            double off2 = Dot(oc, oc) - along * along;
            if (off2 > radius[i] * radius[i] || along + radius[i] < tmin || along - radius[i] > best) continue;
            double t;
            if (FirstInside(scene.solids[i], o, d, tmin, &t) && t < best) {
                best = t;
                hit = static_cast<int>(i);
            }
        }
        *tHit = best;
        return hit;
    }

    bool Reaches(const Point& o, const Point& d, double tmin) const {
        for (size_t i = 0; i < scene.solids.size(); ++i) {
            Point oc = scene.solids[i].centre - o;
            double along = Dot(oc, d);
            double off2 = Dot(oc, oc) - along * along;
            if (off2 > radius[i] * radius[i] || along + radius[i] < tmin) continue;
            if (FirstInside(scene.solids[i], o, d, tmin, nullptr)) return true;
        }
        return false;
    }
};

// How the camera sees one frame: rays of image points in object coordinates.
struct FrameView {
    const Camera& camera;
    Turn turn;
    double midColumn, midRow, axisColumn;
    double far;  // an orthographic ray's start, in front of everything

    FrameView(const Camera& c, const Scene& scene, int k, int frameCount)
        : camera(c), turn(TurnOf(c, k, frameCount)), midColumn(MidColumn(c)), midRow(MidRow(c)),
          axisColumn(AxisColumn(c)) {
        Point low, high;
        scene.Bounds(&low, &high);
        far = 1 + 2 * std::max({std::fabs(low.x), std::fabs(low.y), std::fabs(low.z), std::fabs(high.x),
                                std::fabs(high.y), std::fabs(high.z)});
    }

    void Ray(double u, double v, Point* origin, Point* direction) const {
        Unroll(camera, &u, &v);
        if (camera.focal <= 0) {
            *origin = ToObject(turn, Tilted(camera, {u - axisColumn, midRow - v, far}));
            *direction = ToObject(turn, Tilted(camera, {0, 0, -1}));
        } else {
            double f = camera.focal;
            *origin = ToObject(turn, Tilted(camera, {midColumn - axisColumn, 0, f}));
            *direction = ToObject(turn, Tilted(camera, Normalized({(u - midColumn) / f, (midRow - v) / f, -1})));
        }
    }
};

struct Shade {
    float red, green, blue;
};

}  // namespace

// ---- Solids and scenes ----

double Solid::Distance(const Point& p) const {
    Point q = p - centre;
    switch (kind) {
        case Kind::Sphere: return Length(q) - a;
        case Kind::Box: {
            double ex = std::fabs(q.x) - a, ey = std::fabs(q.y) - b, ez = std::fabs(q.z) - c;
            Point outside{std::max(ex, 0.0), std::max(ey, 0.0), std::max(ez, 0.0)};
            return Length(outside) + std::min(std::max({ex, ey, ez}), 0.0);
        }
        case Kind::Cylinder: {
            double er = std::sqrt(q.x * q.x + q.z * q.z) - a, ey = std::fabs(q.y) - b;
            double outside = std::hypot(std::max(er, 0.0), std::max(ey, 0.0));
            return outside + std::min(std::max(er, ey), 0.0);
        }
        case Kind::Torus: {
            double radial = std::sqrt(q.x * q.x + q.z * q.z) - a;
            return std::hypot(radial, q.y) - b;
        }
    }
    return kInfinity;
}

double Scene::Distance(const Point& p) const {
    double distance = kInfinity;
    for (const Solid& solid : solids) distance = std::min(distance, solid.Distance(p));
    return distance;
}

void Scene::Bounds(Point* low, Point* high) const {
    if (solids.empty()) {
        *low = *high = Point{};
        return;
    }
    *low = Point{kInfinity, kInfinity, kInfinity};
    *high = Point{-kInfinity, -kInfinity, -kInfinity};
    for (const Solid& solid : solids) {
        Point half;
        switch (solid.kind) {
            case Solid::Kind::Sphere: half = {solid.a, solid.a, solid.a}; break;
            case Solid::Kind::Box: half = {solid.a, solid.b, solid.c}; break;
            case Solid::Kind::Cylinder: half = {solid.a, solid.b, solid.a}; break;
            case Solid::Kind::Torus: half = {solid.a + solid.b, solid.b, solid.a + solid.b}; break;
        }
        Point l = solid.centre - half, h = solid.centre + half;
        *low = {std::min(low->x, l.x), std::min(low->y, l.y), std::min(low->z, l.z)};
        *high = {std::max(high->x, h.x), std::max(high->y, h.y), std::max(high->z, h.z)};
    }
}

// ---- Pictures ----

namespace {

// The backdrop's colour at pixel (c, r).
Shade BackdropAt(const Camera& camera, int c, int r) {
    const float base = camera.background;
    if (camera.checks <= 0) return {base, base, base};
    const bool light = ((c / camera.checks) + (r / camera.checks)) % 2 == 1;
    const float step = light ? static_cast<float>(camera.contrast) : 0.0f;
    // A fixed grain of -3..3 levels per channel, from the pixel's place.
    uint32_t h = static_cast<uint32_t>(c) * 73856093u ^ static_cast<uint32_t>(r) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    auto grain = [&](int shift) { return static_cast<float>(static_cast<int>((h >> shift) % 7) - 3); };
    return {base + step + grain(0), base + 0.8f * step + grain(8), base + 0.6f * step + grain(16)};
}

}  // namespace

std::vector<uint8_t> RenderBackdrop(const Camera& camera) { return RenderFrame(Scene(), camera, 0, 1); }

std::vector<uint8_t> RenderFrame(const Scene& scene, const Camera& camera, int k, int frameCount) {
    const int width = camera.width, height = camera.height;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, camera.background);
    if (width <= 0 || height <= 0 || frameCount <= 0) return rgb;
    Caster caster(scene);
    FrameView view(camera, scene, k, frameCount);

    auto sample = [&](double u, double v, double* depth) -> std::pair<int, Shade> {
        Point o, d;
        view.Ray(u, v, &o, &d);
        double t;
        int hit = caster.Cast(o, d, 0, &t);
        *depth = t;
        if (hit < 0) {
            // The pixel the sample falls in: its backdrop is one colour.
            const int c = std::clamp(static_cast<int>(std::lround(u)), 0, width - 1);
            const int r = std::clamp(static_cast<int>(std::lround(v)), 0, height - 1);
            return {-1, BackdropAt(camera, c, r)};
        }
        const Solid& solid = scene.solids[hit];
        float light = 1;
        if (camera.shaded) {
            double facing = -Dot(NormalAt(solid, o + d * t), d);
            light = static_cast<float>(0.6 + 0.4 * std::min(1.0, std::max(0.0, facing)));
        }
        return {hit, {solid.red * light, solid.green * light, solid.blue * light}};
    };

    // Pixel centres first; pixels beside a change of solid or a jump in depth
    // get the full set of samples.
    std::vector<int> ids(static_cast<size_t>(width) * height);
    std::vector<double> depths(ids.size());
    std::vector<Shade> shades(ids.size());
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            size_t i = static_cast<size_t>(r) * width + c;
            auto result = sample(c, r, &depths[i]);
            ids[i] = result.first;
            shades[i] = result.second;
        }
    const int n = std::max(1, camera.samples);
    // Steeper than any slope of a surface seen up to a pixel from its outline.
    const double depthJump = 8.0;
    std::vector<uint8_t> edges(ids.size(), 0);
    auto differ = [&](size_t i, size_t j) {
        return ids[i] != ids[j] || (ids[i] >= 0 && std::fabs(depths[j] - depths[i]) > depthJump);
    };
    if (n > 1)
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                size_t i = static_cast<size_t>(r) * width + c;
                // Each neighbouring pair once: right, and the three below.
                const int offsets[4][2] = {{0, 1}, {1, -1}, {1, 0}, {1, 1}};
                for (const auto& offset : offsets) {
                    int rr = r + offset[0], cc = c + offset[1];
                    if (rr >= height || cc < 0 || cc >= width) continue;
                    size_t j = static_cast<size_t>(rr) * width + cc;
                    if (differ(i, j)) edges[i] = edges[j] = 1;
                }
            }
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            size_t i = static_cast<size_t>(r) * width + c;
            bool edge = edges[i] != 0;
            Shade shade = shades[i];
            if (edge) {
                Shade sum{0, 0, 0};
                for (int a = 0; a < n; ++a)
                    for (int b = 0; b < n; ++b) {
                        double depth;
                        Shade s = sample(c - 0.5 + (b + 0.5) / n, r - 0.5 + (a + 0.5) / n, &depth).second;
                        sum.red += s.red;
                        sum.green += s.green;
                        sum.blue += s.blue;
                    }
                float scale = 1.0f / (n * n);
                shade = {sum.red * scale, sum.green * scale, sum.blue * scale};
            }
            auto level = [](float value) {
                return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, value + 0.5f)));
            };
            rgb[i * 3] = level(shade.red);
            rgb[i * 3 + 1] = level(shade.green);
            rgb[i * 3 + 2] = level(shade.blue);
        }
    return rgb;
}

MemoryFrames::MemoryFrames(int width, int height, std::vector<std::vector<uint8_t>> frames)
    : width_(width), height_(height), frames_(std::move(frames)) {}

int MemoryFrames::Width() const { return width_; }
int MemoryFrames::Height() const { return height_; }
int MemoryFrames::FrameCount() const { return static_cast<int>(frames_.size()); }

bool MemoryFrames::ReadFrame(int index, uint8_t* rgb, std::string* error) {
    size_t size = static_cast<size_t>(width_) * height_ * 3;
    if (index < 0 || index >= FrameCount() || frames_[index].size() != size) {
        if (error) *error = "frame " + std::to_string(index) + " is not in the video";
        return false;
    }
    std::copy(frames_[index].begin(), frames_[index].end(), rgb);
    return true;
}

std::unique_ptr<MemoryFrames> RenderTurn(const Scene& scene, const Camera& camera, int frameCount,
                                         bool closingFrame) {
    std::vector<std::vector<uint8_t>> frames(std::max(frameCount, 0));
    ParallelFor(frameCount, [&](int k) { frames[k] = RenderFrame(scene, camera, k, frameCount); });
    if (closingFrame && frameCount > 0) frames.push_back(frames.front());
    return std::make_unique<MemoryFrames>(camera.width, camera.height, std::move(frames));
}

// ---- Videos ----

bool EncodeVideo(video_frames::FrameSource& frames, const std::string& path, const std::string& codec,
                 std::string* error) {
#ifdef _WIN32
    (void)frames;
    (void)path;
    (void)codec;
    if (error) *error = "encoding a video needs the ffmpeg tool, which this build does not run";
    return false;
#else
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    const int width = frames.Width(), height = frames.Height();
    if (width <= 0 || height <= 0) return fail("cannot encode " + path + ": the frames are empty");
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostats", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-r", "25",
                                     "-i", "pipe:0", "-an", "-c:v", codec};
    // Codecs with a quantiser scale get a good one, not their thin default rate.
    if (codec == "mjpeg" || codec == "mpeg4" || codec == "msmpeg4" || codec == "mpeg1video" ||
        codec == "mpeg2video")
        args.insert(args.end(), {"-q:v", "3"});
    args.push_back(path);

    char logName[] = "/tmp/turntable-ffmpeg-XXXXXX";
    int log = mkstemp(logName);
    if (log < 0) return fail("cannot encode " + path + ": no temporary file for the tool's messages");
    unlink(logName);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        close(log);
        return fail("cannot encode " + path + ": no pipe to the ffmpeg tool");
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[0], 0);
        dup2(log, 2);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        close(log);
        execvp("ffmpeg", argv.data());
        const char message[] = "the ffmpeg tool cannot be run\n";
        ssize_t ignored = write(2, message, sizeof message - 1);
        (void)ignored;
        _exit(127);
    }
    close(pipeEnds[0]);
    if (child < 0) {
        close(pipeEnds[1]);
        close(log);
        return fail("cannot encode " + path + ": cannot start the ffmpeg tool");
    }
    // The tool may stop early: a write into its closed pipe must fail, not end
    // this process.
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    std::string readError;
    bool sent = true;
    for (int k = 0; k < frames.FrameCount() && sent; ++k) {
        if (!frames.ReadFrame(k, rgb.data(), &readError)) {
            sent = false;
            break;
        }
        size_t done = 0;
        while (done < rgb.size()) {
            ssize_t written = write(pipeEnds[1], rgb.data() + done, rgb.size() - done);
            if (written <= 0) {
                sent = false;
                break;
            }
            done += static_cast<size_t>(written);
        }
    }
    close(pipeEnds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::signal(SIGPIPE, previous);
    std::string messages;
    char buffer[512];
    lseek(log, 0, SEEK_SET);
    for (ssize_t got; (got = read(log, buffer, sizeof buffer)) > 0;) messages.append(buffer, got);
    close(log);
    bool ok = sent && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ok) return true;
    std::remove(path.c_str());
    if (!readError.empty()) return fail("cannot encode " + path + ": " + readError);
    std::string line = messages.substr(0, messages.find('\n'));
    if (line.empty()) line = "the ffmpeg tool failed";
    return fail("cannot encode " + path + ": " + line);
#endif
}

// ---- Distances to the truth ----

namespace {

// The point of triangle abc nearest to p.
Point NearestOnTriangle(const Point& p, const Point& a, const Point& b, const Point& c) {
    Point ab = b - a, ac = c - a, ap = p - a;
    double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    Point bp = p - b;
    double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    Point cp = p - c;
    double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    double denominator = 1 / (va + vb + vc);
    return a + ab * (vb * denominator) + ac * (vc * denominator);
}

// Triangles binned in a uniform grid of cells, for nearest-triangle queries.
class TriangleGrid {
public:
    TriangleGrid(const std::vector<Point>& positions, const std::vector<int32_t>& indices)
        : positions_(positions), indices_(indices) {
        size_t count = indices.size() / 3;
        low_ = {kInfinity, kInfinity, kInfinity};
        Point high{-kInfinity, -kInfinity, -kInfinity};
        for (int32_t i : indices) {
            const Point& p = positions[i];
            low_ = {std::min(low_.x, p.x), std::min(low_.y, p.y), std::min(low_.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        if (count == 0) return;
        Point size = high - low_;
        double volume = std::max(size.x, 1e-3) * std::max(size.y, 1e-3) * std::max(size.z, 1e-3);
        cell_ = std::max(1e-3, std::cbrt(volume / count) * 1.5);
        double extent[3] = {size.x, size.y, size.z};
        for (int axis = 0; axis < 3; ++axis) {
            n_[axis] = std::min(512, static_cast<int>(extent[axis] / cell_) + 1);
        }
        cell_ = std::max({cell_, extent[0] / n_[0], extent[1] / n_[1], extent[2] / n_[2]}) * (1 + 1e-9);
        cells_.resize(static_cast<size_t>(n_[0]) * n_[1] * n_[2]);
        for (size_t t = 0; t < count; ++t) {
            const Point &a = positions[indices[3 * t]], &b = positions[indices[3 * t + 1]],
                        &c = positions[indices[3 * t + 2]];
            int lo[3], hi[3];
            CellOf({std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})}, lo);
            CellOf({std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})}, hi);
            for (int x = lo[0]; x <= hi[0]; ++x)
                for (int y = lo[1]; y <= hi[1]; ++y)
                    for (int z = lo[2]; z <= hi[2]; ++z) cells_[Index(x, y, z)].push_back(static_cast<int32_t>(t));
        }
    }

    // Distance from p to the nearest triangle, and the point where it is met;
    // infinite without triangles.
    double Nearest(const Point& p, Point* nearest = nullptr) const {
        if (cells_.empty()) return kInfinity;
        int centre[3];
        CellOf(p, centre);
        double coordinate[3] = {p.x - low_.x, p.y - low_.y, p.z - low_.z};
        double best2 = kInfinity;
        for (int ring = 0;; ++ring) {
            int lo[3], hi[3];
            for (int axis = 0; axis < 3; ++axis) {
                lo[axis] = std::max(0, centre[axis] - ring);
                hi[axis] = std::min(n_[axis] - 1, centre[axis] + ring);
            }
            for (int x = lo[0]; x <= hi[0]; ++x)
                for (int y = lo[1]; y <= hi[1]; ++y)
                    for (int z = lo[2]; z <= hi[2]; ++z) {
                        bool onRing = std::abs(x - centre[0]) == ring || std::abs(y - centre[1]) == ring ||
                                      std::abs(z - centre[2]) == ring;
                        if (!onRing) continue;
                        for (int32_t t : cells_[Index(x, y, z)]) {
                            Point q = NearestOnTriangle(p, positions_[indices_[3 * t]], positions_[indices_[3 * t + 1]],
                                                        positions_[indices_[3 * t + 2]]);
                            double d2 = Dot(q - p, q - p);
                            if (d2 < best2) {
                                best2 = d2;
                                if (nearest) *nearest = q;
                            }
                        }
                    }
            // Triangles not met yet lie wholly outside the searched block.
            double reach = kInfinity;
            for (int axis = 0; axis < 3; ++axis) {
                if (lo[axis] > 0) reach = std::min(reach, coordinate[axis] - lo[axis] * cell_);
                if (hi[axis] < n_[axis] - 1) reach = std::min(reach, (hi[axis] + 1) * cell_ - coordinate[axis]);
            }
            if (reach == kInfinity || (reach > 0 && best2 <= reach * reach)) break;
        }
        return std::sqrt(best2);
    }

private:
    void CellOf(const Point& p, int* cell) const {
        double coordinate[3] = {p.x - low_.x, p.y - low_.y, p.z - low_.z};
        for (int axis = 0; axis < 3; ++axis)
            cell[axis] = std::min(n_[axis] - 1, std::max(0, static_cast<int>(std::floor(coordinate[axis] / cell_))));
    }
    size_t Index(int x, int y, int z) const { return (static_cast<size_t>(x) * n_[1] + y) * n_[2] + z; }

    const std::vector<Point>& positions_;
    const std::vector<int32_t>& indices_;
    Point low_;
    double cell_ = 1;
    int n_[3] = {1, 1, 1};
    std::vector<std::vector<int32_t>> cells_;
};

// Weighted mean and maximum of distances.
struct Tally {
    double weighted = 0, weight = 0, worst = 0;
    void Add(double distance, double w) {
        weighted += distance * w;
        weight += w;
        worst = std::max(worst, distance);
    }
    double Mean() const { return weight > 0 ? weighted / weight : kInfinity; }
};

double TruthSpacing(const Scene& scene, double samples) {
    return std::max(0.5, std::sqrt(TotalArea(scene) / samples));
}

}  // namespace

SurfaceDistance MeasureMesh(const Scene& scene, const std::vector<Point>& positions,
                            const std::vector<int32_t>& triangleIndices) {
    SurfaceDistance result;
    size_t count = triangleIndices.size() / 3;
    if (count == 0 || scene.solids.empty()) {
        result.meanMeshToTruth = result.meanTruthToMesh = result.mean = result.worst = kInfinity;
        return result;
    }
    // Mesh to truth: points spread over every triangle by area.
    double meshArea = 0;
    for (size_t t = 0; t < count; ++t) {
        const Point &a = positions[triangleIndices[3 * t]], &b = positions[triangleIndices[3 * t + 1]],
                    &c = positions[triangleIndices[3 * t + 2]];
        meshArea += 0.5 * Length(Cross(b - a, c - a));
    }
    double spacing = std::max(0.5, std::sqrt(meshArea / 400000));
    std::vector<Tally> meshTallies(count);
    ParallelFor(static_cast<int>(count), [&](int t) {
        const Point &a = positions[triangleIndices[3 * t]], &b = positions[triangleIndices[3 * t + 1]],
                    &c = positions[triangleIndices[3 * t + 2]];
        Tally& tally = meshTallies[t];
        for (const Point* corner : {&a, &b, &c}) tally.worst = std::max(tally.worst, std::fabs(scene.Distance(*corner)));
        double area = 0.5 * Length(Cross(b - a, c - a));
        if (area <= 0) return;
        int n = std::max(1, static_cast<int>(std::ceil(std::sqrt(area) / spacing)));
        Point ab = (b - a) * (1.0 / n), ac = (c - a) * (1.0 / n);
        double w = area / (static_cast<double>(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; i + j < n; ++j) {
                tally.Add(std::fabs(scene.Distance(a + ab * (i + 1.0 / 3) + ac * (j + 1.0 / 3))), w);
                if (i + j < n - 1) tally.Add(std::fabs(scene.Distance(a + ab * (i + 2.0 / 3) + ac * (j + 2.0 / 3))), w);
            }
    });
    Tally meshToTruth;
    for (const Tally& tally : meshTallies) {
        meshToTruth.weighted += tally.weighted;
        meshToTruth.weight += tally.weight;
        meshToTruth.worst = std::max(meshToTruth.worst, tally.worst);
    }
    // Truth to mesh: points spread over the true surface by area.
    std::vector<SurfaceSample> truth = SampleSurface(scene, TruthSpacing(scene, 200000));
    TriangleGrid grid(positions, triangleIndices);
    std::vector<double> distances(truth.size());
    ParallelFor(static_cast<int>(truth.size()), [&](int i) { distances[i] = grid.Nearest(truth[i].p); });
    Tally truthToMesh;
    for (size_t i = 0; i < truth.size(); ++i) truthToMesh.Add(distances[i], truth[i].weight);

    result.meanMeshToTruth = meshToTruth.Mean();
    result.meanTruthToMesh = truthToMesh.Mean();
    result.mean = 0.5 * (result.meanMeshToTruth + result.meanTruthToMesh);
    result.worst = std::max(meshToTruth.worst, truthToMesh.worst);
    return result;
}

namespace {

// Whether points are inside the visual hull of the scene: inside the outline
// of every frame, found by casting the ray through the point at the scene.
class HullTest {
public:
    HullTest(const Scene& scene, const Camera& camera, int frameCount)
        : scene_(scene), camera_(camera), caster_(scene) {
        midColumn_ = MidColumn(camera);
        midRow_ = MidRow(camera);
        axisColumn_ = AxisColumn(camera);
        Point low, high;
        scene.Bounds(&low, &high);
        reach_ = 1 + Length(high - low) + Length(low) + Length(high);
        for (int k = 0; k < frameCount; ++k) {
            Frame frame;
            frame.turn = TurnOf(camera, k, frameCount);
            frame.direction = ToObject(frame.turn, Tilted(camera, {0, 0, -1}));
            frame.eye = ToObject(frame.turn, Tilted(camera, {midColumn_ - axisColumn_, 0, camera.focal}));
            frames_.push_back(frame);
        }
        // A scene wholly in every frame: the truth is inside its own hull.
        whole_ = true;
        for (int k = 0; k < frameCount && whole_; ++k)
            for (int corner = 0; corner < 8 && whole_; ++corner) {
                Point p{corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z};
                whole_ = Projects(k, p);
            }
    }

    // Whether every point of the truth is inside the hull.
    bool Whole() const { return whole_; }

    // Whether p lands inside frame k.
    bool Projects(int k, const Point& p) const {
        Point w = Untilted(camera_, ToWorld(frames_[k].turn, p));
        double u, v;
        if (camera_.focal <= 0) {
            u = axisColumn_ + w.x;
            v = midRow_ - w.y;
        } else {
            double f = camera_.focal;
            if (w.z >= f) return false;
            u = midColumn_ + f * (w.x - (midColumn_ - axisColumn_)) / (f - w.z);
            v = midRow_ - f * w.y / (f - w.z);
        }
        Roll(camera_, &u, &v);
        return u >= -0.5 && u <= camera_.width - 0.5 && v >= -0.5 && v <= camera_.height - 0.5;
    }

    bool InFrame(int k, const Point& p) const {
        const Frame& frame = frames_[k];
        if (!Projects(k, p)) return false;
        if (camera_.focal <= 0) return caster_.Reaches(p - frame.direction * (reach_ + Length(p)), frame.direction, 0);
        return caster_.Reaches(frame.eye, Normalized(p - frame.eye), 0);
    }

    // `hint`: the frame that last rejected a point, tried first.
    bool Inside(const Point& p, int* hint) const {
        if (whole_ && scene_.Distance(p) <= 0) return true;
        int count = static_cast<int>(frames_.size());
        for (int i = 0; i < count; ++i) {
            int k = (*hint + i) % count;
            if (!InFrame(k, p)) {
                *hint = k;
                return false;
            }
        }
        return true;
    }

private:
    struct Frame {
        Turn turn;
        Point direction;  // orthographic: the view direction
        Point eye;        // pinhole: the camera's centre
    };
    const Scene& scene_;
    const Camera& camera_;
    Caster caster_;
    double midColumn_ = 0, midRow_ = 0, axisColumn_ = 0, reach_ = 0;
    bool whole_ = true;
    std::vector<Frame> frames_;
};

// Two unit vectors square to w and each other.
void Square(const Point& w, Point* e1, Point* e2) {
    Point other = std::fabs(w.x) < 0.6 ? Point{1, 0, 0} : Point{0, 1, 0};
    *e1 = Normalized(Cross(w, other));
    *e2 = Cross(w, *e1);
}

}  // namespace

namespace {

// Where a line crosses the hull's surface, and which way.
struct Crossing {
    Point p;
    Point direction;
    bool leaving;  // inside before, outside after, along the direction
};

// The crossing of the given sense nearest to `base` along the line through
// it, within `reach`.
bool CrossingNear(const HullTest& hull, const Point& base, const Point& w, bool leaving, double reach, int* hint,
                  Point* found) {
    const int steps = 16;
    double bestOffset = kInfinity;
    bool previous = hull.Inside(base - w * reach, hint);
    for (int i = 1; i <= steps; ++i) {
        double t0 = -reach + 2 * reach * (i - 1) / steps, t1 = -reach + 2 * reach * i / steps;
        bool now = hull.Inside(base + w * t1, hint);
        if (previous == leaving && now != leaving) {
            double a = t0, b = t1;
            for (int k = 0; k < 40; ++k) {
                double m = 0.5 * (a + b);
                (hull.Inside(base + w * m, hint) == leaving ? a : b) = m;
            }
            double t = 0.5 * (a + b);
            if (std::fabs(t) < std::fabs(bestOffset)) bestOffset = t;
        }
        previous = now;
    }
    if (!std::isfinite(bestOffset)) return false;
    *found = base + w * bestOffset;
    return true;
}

// Climbs from `value` at `start` to a nearby largest by moves of `stride`
// halved down to `finest`; `move` proposes the point a step away in one of
// four directions and says whether there is one.
template <class Move, class Value>
double Climb(Point start, double value, double stride, double finest, Move move, Value measure, Point* end = nullptr) {
    Point at = start;
    while (stride > finest) {
        bool moved = false;
        for (int direction = 0; direction < 4 && !moved; ++direction) {
            Point next;
            if (!move(at, direction, stride, &next)) continue;
            double v = measure(next);
            if (v > value) {
                value = v;
                at = next;
                moved = true;
            }
        }
        if (!moved) stride *= 0.5;
    }
    if (end) *end = at;
    return value;
}

}  // namespace

SurfaceDistance VisualHullFloor(const Scene& scene, const Camera& camera, int frameCount) {
    SurfaceDistance result;
    if (scene.solids.empty() || frameCount <= 0) {
        result.meanMeshToTruth = result.meanTruthToMesh = result.mean = result.worst = kInfinity;
        return result;
    }
    HullTest hull(scene, camera, frameCount);
    Point low, high;
    scene.Bounds(&low, &high);
    const double radius = Length(high - low) + 2;  // further than any point of the hull from the truth

    // The hull's surface, sampled where lines along the three axes on a
    // square grid cross it. A crossing on lines along axis e, h apart,
    // stands for h^2 / |n.e| of the surface; weighed by h^2 |n.e|, the three
    // families together cover it once and no weight is large.
    const double h = std::max(0.35, std::sqrt(TotalArea(scene) / 5000));
    const double step = std::max(0.5, h / 2);
    const double marginFraction = 0.2;
    Point size = high - low;
    Point boxLow = low - size * (0.5 * marginFraction) - Point{2, 2, 2};
    Point boxHigh = high + size * (0.5 * marginFraction) + Point{2, 2, 2};
    struct Line {
        Point origin;
        int axis;
        double length;
    };
    auto component = [](const Point& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
    auto unit = [](int axis) { return Point{axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0}; };
    std::vector<Line> lines;
    for (int axis = 0; axis < 3; ++axis) {
        int u = (axis + 1) % 3, v = (axis + 2) % 3;
        int nu = static_cast<int>(std::ceil((component(boxHigh, u) - component(boxLow, u)) / h));
        int nv = static_cast<int>(std::ceil((component(boxHigh, v) - component(boxLow, v)) / h));
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) {
                Point origin = boxLow + unit(u) * ((i + 0.5) * h) + unit(v) * ((j + 0.5) * h);
                lines.push_back({origin, axis, component(boxHigh, axis) - component(boxLow, axis)});
            }
    }
    std::vector<std::vector<Crossing>> crossings(lines.size());
    std::vector<std::vector<double>> weights(lines.size());
    ParallelFor(static_cast<int>(lines.size()), [&](int index) {
        const Line& line = lines[index];
        const Point e = unit(line.axis);
        int hint = 0;
        double t = 0;
        bool inside = hull.Inside(line.origin, &hint);
        while (t < line.length) {
            double next = std::min(line.length, t + step);
            double depth = scene.Distance(line.origin + e * t);
            if (inside && depth < -step && hull.Whole()) next = std::min(line.length, t - depth);
            bool now = hull.Inside(line.origin + e * next, &hint);
            if (now != inside) {
                double a = t, b = next;
                for (int i = 0; i < 40; ++i) {
                    double m = 0.5 * (a + b);
                    (hull.Inside(line.origin + e * m, &hint) == inside ? a : b) = m;
                }
                Point p = line.origin + e * (0.5 * (a + b));
                // The frame whose outline makes the surface here, and the
                // surface's slope from the crossings of two lines beside.
                hull.Inside(line.origin + e * (inside ? b : a), &hint);
                const int frame = hint;
                const double beside = 0.02, reach = 1.0;
                Point tangents[2];
                bool found = true;
                for (int side = 0; side < 2 && found; ++side) {
                    Point offset = unit((line.axis + 1 + side) % 3) * beside;
                    Point base = p + offset;
                    bool low = hull.InFrame(frame, base - e * reach), up = hull.InFrame(frame, base + e * reach);
                    if (low == up) {
                        found = false;
                        break;
                    }
                    double lo = -reach, hi = reach;
                    for (int i = 0; i < 40; ++i) {
                        double m = 0.5 * (lo + hi);
                        (hull.InFrame(frame, base + e * m) == low ? lo : hi) = m;
                    }
                    tangents[side] = offset + e * (0.5 * (lo + hi));
                }
                double facing = found ? std::fabs(component(Normalized(Cross(tangents[0], tangents[1])), line.axis)) : 0;
                crossings[index].push_back({p, e, inside});
                weights[index].push_back(h * h * facing);
            }
            inside = now;
            t = next;
        }
    });
    std::vector<Crossing> all;
    std::vector<double> allWeights;
    for (size_t i = 0; i < crossings.size(); ++i) {
        all.insert(all.end(), crossings[i].begin(), crossings[i].end());
        allWeights.insert(allWeights.end(), weights[i].begin(), weights[i].end());
    }
    std::vector<Point> cloud;
    Tally hullToTruth;
    for (size_t i = 0; i < all.size(); ++i) {
        cloud.push_back(all[i].p);
        hullToTruth.Add(std::fabs(scene.Distance(all[i].p)), allWeights[i]);
    }
    // The largest distance lies between samples: climb to it from the few
    // furthest, moving each along the hull's surface.
    const int seeds = 12;
    std::vector<size_t> order(all.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto furthest = [&](std::vector<size_t>& indices, const std::vector<double>& value) {
        size_t count = std::min<size_t>(seeds, indices.size());
        std::partial_sort(indices.begin(), indices.begin() + count, indices.end(),
                          [&](size_t a, size_t b) { return value[a] > value[b]; });
        indices.resize(count);
    };
    {
        std::vector<double> value(all.size());
        for (size_t i = 0; i < all.size(); ++i) value[i] = std::fabs(scene.Distance(all[i].p));
        furthest(order, value);
        std::vector<double> climbed(order.size());
        ParallelFor(static_cast<int>(order.size()), [&](int i) {
            const Crossing& seed = all[order[i]];
            Point e1, e2;
            Square(seed.direction, &e1, &e2);
            int hint = 0;
            auto move = [&](const Point& at, int direction, double stride, Point* next) {
                Point side = direction < 2 ? e1 : e2;
                Point base = at + side * ((direction % 2 ? -1 : 1) * stride);
                return CrossingNear(hull, base, seed.direction, seed.leaving, 1 + 3 * stride, &hint, next);
            };
            climbed[i] = Climb(seed.p, value[order[i]], 4 * h, 1e-3, move,
                               [&](const Point& p) { return std::fabs(scene.Distance(p)); });
        });
        for (double v : climbed) hullToTruth.worst = std::max(hullToTruth.worst, v);
    }

    // The truth to the hull's surface: the nearest crossing bounds the
    // distance; it is searched over directions from there.
    std::vector<int32_t> points(cloud.size() * 3);
    for (size_t i = 0; i < points.size(); ++i) points[i] = static_cast<int32_t>(i / 3);
    TriangleGrid near(cloud, points);
    // `thorough`: the search also starts from every way along the axes and
    // the diagonals, for points where a missed direction would count most.
    auto hullDistance = [&](const Point& q, const Point& normal, int* hint, bool thorough) {
        Point closest;
        double best = near.Nearest(q, &closest);
        if (!std::isfinite(best)) best = radius * 2;
        // Truth beyond the frames is outside the hull: the search is then for
        // the way in.
        const bool in = hull.Whole() || hull.Inside(q, hint);
        // Where a line from the truth point first leaves the hull (or enters
        // it, from outside), up to `cap`. Unless thorough, a line still on
        // its side at `cap` is taken to stay there: the hull is not so folded
        // that it leaves and comes back so soon.
        auto exit = [&](const Point& w, double cap) {
            if (!thorough && hull.Inside(q + w * cap, hint) == in) return cap;
            double stride = std::max(std::min(0.25, cap / 4), cap / 12);
            for (double s = stride;; s += stride) {
                double end = std::min(s, cap);
                if (hull.Inside(q + w * end, hint) != in) {
                    double a = end - stride, b = end;
                    while (b - a > 1e-4) {
                        double m = 0.5 * (a + b);
                        (hull.Inside(q + w * m, hint) == in ? a : b) = m;
                    }
                    return 0.5 * (a + b);
                }
                if (end >= cap) return cap;
            }
        };
        Point direction = normal;
        best = std::min(best, exit(direction, best));
        if (best > 0.5 * step) {
            // Towards the nearest sample the hull is left by `best` at the
            // latest: a better start than the normal, even when no nearer.
            Point towards = Normalized(closest - q);
            double other = exit(towards, best);
            if (other <= best) {
                best = other;
                direction = towards;
            }
            for (int i = 0; thorough && i < 27; ++i) {
                Point w = Normalized({double(i % 3 - 1), double(i / 3 % 3 - 1), double(i / 9 - 1)});
                if (i == 13) continue;
                double d = exit(w, best);
                if (d < best) {
                    best = d;
                    direction = w;
                }
            }
            for (double turn = 0.4; turn > (thorough ? 0.002 : 0.02);) {
                Point e1, e2;
                Square(direction, &e1, &e2);
                Point tried[4] = {Normalized(direction + e1 * turn), Normalized(direction - e1 * turn),
                                  Normalized(direction + e2 * turn), Normalized(direction - e2 * turn)};
                bool moved = false;
                for (const Point& w : tried) {
                    double d = exit(w, best);
                    if (d < best) {
                        best = d;
                        direction = w;
                        moved = true;
                    }
                }
                if (!moved) turn *= 0.5;
            }
        }
        return best;
    };
    double truthSpacing = TruthSpacing(scene, 2000);
    std::vector<SurfaceSample> truth = SampleSurface(scene, truthSpacing);
    std::vector<double> distances(truth.size());
    ParallelFor(static_cast<int>(truth.size()), [&](int index) {
        int hint = 0;
        distances[index] = hullDistance(truth[index].p, truth[index].normal, &hint, false);
    });
    Tally truthToHull;
    for (size_t i = 0; i < truth.size(); ++i) truthToHull.Add(distances[i], truth[i].weight);
    {
        // The same climb over the truth, each step put back on its solid.
        std::vector<size_t> top(truth.size());
        for (size_t i = 0; i < top.size(); ++i) top[i] = i;
        furthest(top, distances);
        std::vector<double> climbed(top.size());
        ParallelFor(static_cast<int>(top.size()), [&](int i) {
            const SurfaceSample& seed = truth[top[i]];
            const Solid& solid = scene.solids[seed.solid];
            int hint = 0;
            auto move = [&](const Point& at, int direction, double stride, Point* next) {
                Point e1, e2;
                Square(NormalAt(solid, at), &e1, &e2);
                Point side = direction < 2 ? e1 : e2;
                Point q = at + side * ((direction % 2 ? -1 : 1) * stride);
                for (int k = 0; k < 3; ++k) q = q - NormalAt(solid, q) * solid.Distance(q);
                if (std::fabs(solid.Distance(q)) > 1e-6) return false;
                for (size_t other = 0; other < scene.solids.size(); ++other)
                    if (static_cast<int>(other) != seed.solid && scene.solids[other].Distance(q) <= 1e-9) return false;
                *next = q;
                return true;
            };
            // The climb favours points where the search fell short; the
            // point reached is measured again with care.
            Point end;
            Climb(seed.p, distances[top[i]], 0.5 * truthSpacing, 0.02, move,
                  [&](const Point& q) { return hullDistance(q, NormalAt(solid, q), &hint, false); }, &end);
            climbed[i] = std::max(hullDistance(end, NormalAt(solid, end), &hint, true),
                                  hullDistance(seed.p, seed.normal, &hint, true));
        });
        // The furthest samples, measured again, stand for all.
        truthToHull.worst = 0;
        for (double v : climbed) truthToHull.worst = std::max(truthToHull.worst, v);
    }

    result.meanMeshToTruth = hullToTruth.Mean();
    result.meanTruthToMesh = truthToHull.Mean();
    result.mean = 0.5 * (result.meanMeshToTruth + result.meanTruthToMesh);
    result.worst = std::max(hullToTruth.worst, truthToHull.worst);
    return result;
}

}  // namespace turntable

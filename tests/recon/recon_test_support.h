// What the hull method's tests share: scenes of one solid, silhouettes of
// rendered frames against their true outline, meshes against the truth.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recon/frames.h"
#include "recon/mesh.h"
#include "recon/outline.h"
#include "support/turntable_render.h"

namespace recon_test {

using turntable::Solid;

inline turntable::Scene OneSolid(Solid::Kind kind, turntable::Point centre, double a, double b = 0, double c = 0) {
    turntable::Scene scene;
    scene.solids.push_back(Solid::Of(kind, centre, a, b, c));
    return scene;
}

inline std::vector<uint8_t> GreyOfFrame(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> grey(rgb.size() / 3);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = recon::GreyOf(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return grey;
}

struct Error {
    double mean = 0;    // mean of |error| near the outline
    double bias = 0;    // mean signed error: > 0 the outline lies inward
    double worst = 0;
    int wrongSide = 0;  // pixels over a pixel from the outline on the wrong side
};

// The silhouette against the true outline's signed distance `truth(c, r)`,
// within 3 pixels of it.
inline Error Compare(const recon::Silhouette& s, const std::function<double(double, double)>& truth) {
    Error e;
    int n = 0;
    for (int r = 0; r < s.Height(); ++r)
        for (int c = 0; c < s.Width(); ++c) {
            const double t = truth(c, r), got = s.At(c, r);
            if (std::fabs(t) > 1.0 && (t < 0) != (got < 0)) ++e.wrongSide;
            if (std::fabs(t) > 3.0) continue;
            e.mean += std::fabs(got - t);
            e.bias += got - t;
            e.worst = std::max(e.worst, std::fabs(got - t));
            ++n;
        }
    e.mean /= n;
    e.bias /= n;
    return e;
}

// Frame k's silhouette at the threshold that all the frames choose.
inline recon::Silhouette SilhouetteOf(const std::vector<std::vector<uint8_t>>& greys, int w, int h, int k) {
    recon::GreyHistogram hist{};
    for (const auto& g : greys) recon::AddToHistogram(g.data(), g.size(), &hist);
    const int t = recon::AutomaticThreshold(hist);
    return recon::MakeSilhouette(greys[k].data(), w, h, t, recon::BackgroundOf(hist, t));
}

// A sphere of radius 80 on the axis, seen orthographically in a 320 x 240
// frame: its outline is a circle about the frame's middle.
inline turntable::Scene CentredSphere() { return OneSolid(Solid::Kind::Sphere, {0, 0, 0}, 80); }
inline double SphereOutline(double c, double r) { return std::hypot(c - 159.5, r - 119.5) - 80; }

inline turntable::SurfaceDistance Measure(const turntable::Scene& scene, const recon::Mesh& mesh) {
    std::vector<turntable::Point> points;
    for (const Vec3& p : mesh.positions) points.push_back({p.x, p.y, p.z});
    std::vector<int32_t> indices;
    for (const Triangle& t : mesh.triangles) indices.insert(indices.end(), {t.a, t.b, t.c});
    return turntable::MeasureMesh(scene, points, indices);
}

// Every directed edge once, and its reverse once: closed and consistently
// wound.
inline bool Watertight(const recon::Mesh& mesh) {
    std::map<std::pair<int32_t, int32_t>, int> edges;
    for (const Triangle& t : mesh.triangles) {
        const int32_t v[3] = {t.a, t.b, t.c};
        for (int i = 0; i < 3; ++i) ++edges[{v[i], v[(i + 1) % 3]}];
    }
    for (const auto& e : edges)
        if (e.second != 1 || edges.count({e.first.second, e.first.first}) == 0) return false;
    return !mesh.triangles.empty();
}

// Another source's frames, those in `bad` failing as a damaged video's do.
class WithBadFrames : public video_frames::FrameSource {
public:
    WithBadFrames(video_frames::FrameSource& frames, std::set<int> bad) : frames_(frames), bad_(std::move(bad)) {}
    int Width() const override { return frames_.Width(); }
    int Height() const override { return frames_.Height(); }
    int FrameCount() const override { return frames_.FrameCount(); }
    bool ReadFrame(int index, uint8_t* rgb, std::string* error) override {
        if (bad_.count(index) == 0) return frames_.ReadFrame(index, rgb, error);
        *error = "v.avi is damaged: frame " + std::to_string(index) + " does not decode";
        return false;
    }

private:
    video_frames::FrameSource& frames_;
    std::set<int> bad_;
};

}  // namespace recon_test

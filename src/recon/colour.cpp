#include "recon/colour.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "recon/parallel.h"

namespace recon {

namespace {

// Frames that face a vertex less squarely than this say little about it.
constexpr double kLeastFacing = 0.15;
// How many frames are blended at most.
constexpr int kBlended = 3;

struct Turned {
    double x, y, z;
};

Turned TurnPoint(const Turn& turn, double x, double y, double z) {
    return {x * turn.cosine + z * turn.sine, y, -x * turn.sine + z * turn.cosine};
}

// A kept frame's view: where points land in its pixels, and the mesh's
// nearest point along the view (larger is nearer) at each of them.
struct View {
    const ColourFrame* frame = nullptr;
    Turn turn{1, 0};
    std::vector<float> nearest;

    // Full-frame image point to the kept pixels' coordinates.
    double Column(double u) const { return (u - (frame->step - 1) * 0.5) / frame->step; }
    double Row(double v) const { return (v - (frame->step - 1) * 0.5) / frame->step; }
};

void DrawDepth(const Mesh& mesh, const Camera& camera, View* view) {
    const int w = view->frame->width, h = view->frame->height;
    view->nearest.assign(static_cast<size_t>(w) * h, -std::numeric_limits<float>::infinity());
    struct Corner {
        double c, r, z;
    };
    // Each vertex projected once, not once for each of its triangles.
    std::vector<Corner> corners(mesh.positions.size());
    for (size_t i = 0; i < corners.size(); ++i) {
        const Vec3& p = mesh.positions[i];
        const ImagePoint at = Project(camera, view->turn, p.x, p.y, p.z);
        const Turned q = TurnPoint(view->turn, p.x, p.y, p.z);
        corners[i] = Corner{view->Column(at.u), view->Row(at.v), Nearness(camera, q.y, q.z)};
    }
    for (const Triangle& t : mesh.triangles) {
        const Corner &a = corners[t.a], &b = corners[t.b], &c = corners[t.c];
        if (!std::isfinite(a.c + b.c + c.c + a.r + b.r + c.r)) continue;
        const double area = (b.c - a.c) * (c.r - a.r) - (b.r - a.r) * (c.c - a.c);
        // Rows grow downward, so a triangle facing the camera (counter-
        // clockwise seen from outside) turns clockwise here: area < 0. The
        // nearest point of a closed mesh is on a face turned to the camera.
        if (area > -1e-12) continue;
        const int c0 = std::max(0, static_cast<int>(std::ceil(std::min({a.c, b.c, c.c}))));
        const int c1 = std::min(w - 1, static_cast<int>(std::floor(std::max({a.c, b.c, c.c}))));
        const int r0 = std::max(0, static_cast<int>(std::ceil(std::min({a.r, b.r, c.r}))));
        const int r1 = std::min(h - 1, static_cast<int>(std::floor(std::max({a.r, b.r, c.r}))));
        for (int r = r0; r <= r1; ++r) {
            for (int col = c0; col <= c1; ++col) {
                // Barycentric weights of the pixel centre; all of one sign inside.
                const double wa = ((b.c - col) * (c.r - r) - (b.r - r) * (c.c - col)) / area;
                const double wb = ((c.c - col) * (a.r - r) - (c.r - r) * (a.c - col)) / area;
                const double wc = 1.0 - wa - wb;
                if (wa < 0 || wb < 0 || wc < 0) continue;
                float& best = view->nearest[static_cast<size_t>(r) * w + col];
                best = std::max(best, static_cast<float>(wa * a.z + wb * b.z + wc * c.z));
            }
        }
    }
}

// Whether the pixels that the colour at (c, r) blends, or their neighbours,
// show the background or something nearer than `nearest`: an outline, whose
// pixels mix the colour with what lies beyond it.
bool NearAnEdge(const View& view, double c, double r, double nearest) {
    const int c0 = static_cast<int>(std::floor(c)) - 1, r0 = static_cast<int>(std::floor(r)) - 1;
    const int w = view.frame->width, h = view.frame->height;
    for (int rr = r0; rr <= r0 + 3; ++rr) {
        for (int cc = c0; cc <= c0 + 3; ++cc) {
            if (cc < 0 || rr < 0 || cc >= w || rr >= h) return true;
            const float depth = view.nearest[static_cast<size_t>(rr) * w + cc];
            if (!std::isfinite(depth) || depth > nearest) return true;
        }
    }
    return false;
}

void Sample(const ColourFrame& frame, double c, double r, double out[3]) {
    c = std::min(std::max(c, 0.0), frame.width - 1.0);
    r = std::min(std::max(r, 0.0), frame.height - 1.0);
    const int c0 = std::min(static_cast<int>(c), frame.width - 1), r0 = std::min(static_cast<int>(r), frame.height - 1);
    const int c1 = std::min(c0 + 1, frame.width - 1), r1 = std::min(r0 + 1, frame.height - 1);
    const double fc = c - c0, fr = r - r0;
    auto at = [&](int cc, int rr, int i) { return frame.rgb[(static_cast<size_t>(rr) * frame.width + cc) * 3 + i]; };
    for (int i = 0; i < 3; ++i) {
        out[i] = (1 - fr) * ((1 - fc) * at(c0, r0, i) + fc * at(c1, r0, i)) +
                 fr * ((1 - fc) * at(c0, r1, i) + fc * at(c1, r1, i));
    }
}

// Colours for the vertices that have none, from their coloured neighbours,
// one ring at a time.
void FillUnseen(const Mesh& mesh, std::vector<bool>* seen, std::vector<Colour>* colours) {
    const size_t n = mesh.positions.size();
    std::vector<std::vector<int32_t>> neighbours(n);
    for (const Triangle& t : mesh.triangles) {
        const int32_t v[3] = {t.a, t.b, t.c};
        for (int i = 0; i < 3; ++i) neighbours[v[i]].push_back(v[(i + 1) % 3]);
    }
    for (;;) {
        std::vector<std::pair<int32_t, Colour>> ring;
        for (size_t i = 0; i < n; ++i) {
            if ((*seen)[i]) continue;
            unsigned sum[3] = {0, 0, 0}, count = 0;
            for (int32_t j : neighbours[i]) {
                if (!(*seen)[j]) continue;
                const Colour& c = (*colours)[j];
                sum[0] += c.red;
                sum[1] += c.green;
                sum[2] += c.blue;
                ++count;
            }
            if (count == 0) continue;
            ring.push_back({static_cast<int32_t>(i),
                            Colour{static_cast<uint8_t>((sum[0] + count / 2) / count),
                                   static_cast<uint8_t>((sum[1] + count / 2) / count),
                                   static_cast<uint8_t>((sum[2] + count / 2) / count)}});
        }
        if (ring.empty()) break;
        for (const auto& entry : ring) {
            (*colours)[entry.first] = entry.second;
            (*seen)[entry.first] = true;
        }
    }
}

}  // namespace

void ColourMesh(const std::vector<ColourFrame>& frames, const Camera& camera, double framesPerTurn, Mesh* mesh) {
    mesh->colours.clear();
    if (frames.empty() || mesh->positions.empty()) return;
    std::vector<View> views(frames.size());
    for (size_t j = 0; j < frames.size(); ++j) {
        views[j].frame = &frames[j];
        views[j].turn = TurnOf(camera, frames[j].frame, framesPerTurn);
    }
    ParallelFor(static_cast<int>(views.size()), 1, [&](int begin, int end) {
        for (int j = begin; j < end; ++j) DrawDepth(*mesh, camera, &views[j]);
    });

    const int count = static_cast<int>(mesh->positions.size());
    std::vector<Colour> colours(count, Colour{128, 128, 128});
    std::vector<char> seenFlags(count, 0);
    ParallelFor(count, 4096, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            const Vec3& p = mesh->positions[i];
            const Vec3& n = mesh->normals[i];
            // The best frames so far, most facing first.
            struct Candidate {
                double facing;
                double rgb[3];
            } best[kBlended + 1];
            int found = 0;
            for (const View& view : views) {
                const Turned q = TurnPoint(view.turn, p.x, p.y, p.z);
                const Turned m = TurnPoint(view.turn, n.x, n.y, n.z);
                const Direction to = TowardsCamera(camera, q.x, q.y, q.z);
                double facing = m.x * to.x + m.y * to.y + m.z * to.z;
                if (camera.focal != 0) facing /= std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
                const double near = Nearness(camera, q.y, q.z);
                if (facing < kLeastFacing) continue;
                if (found == kBlended + 1 && facing <= best[kBlended].facing) continue;
                const ImagePoint at = Project(camera, view.turn, p.x, p.y, p.z);
                const double c = view.Column(at.u), r = view.Row(at.v);
                const int pc = static_cast<int>(std::lround(c)), pr = static_cast<int>(std::lround(r));
                if (!std::isfinite(c) || !std::isfinite(r) || pc < 0 || pr < 0 || pc >= view.frame->width ||
                    pr >= view.frame->height)
                    continue;
                // Hidden when the mesh lies nearer at its pixel by more than the
                // surface's own slope across a pixel can explain.
                const float nearest = view.nearest[static_cast<size_t>(pr) * view.frame->width + pc];
                const double slope = std::sqrt(std::max(0.0, 1 - facing * facing)) / facing;
                const double allowed = 1.0 + view.frame->step * std::min(0.75 * slope, 4.0);
                if (std::isfinite(nearest) && near < nearest - allowed) continue;
                // The edge's look reaches two pixels away, over which the
                // surface itself comes nearer by up to twice its slope.
                const double reach = 1.0 + view.frame->step * std::min(2.0 * slope, 8.0);
                if (NearAnEdge(view, c, r, near + std::max(allowed, reach))) continue;
                Candidate candidate;
                candidate.facing = facing;
                Sample(*view.frame, c, r, candidate.rgb);
                int at_ = std::min(found, kBlended);
                while (at_ > 0 && best[at_ - 1].facing < facing) {
                    if (at_ <= kBlended) best[at_] = best[at_ - 1];
                    --at_;
                }
                best[at_] = candidate;
                found = std::min(found + 1, kBlended + 1);
            }
            if (found == 0) continue;
            // Each frame weighs by how much better it faces the vertex than the
            // first one left out, so a frame comes in and goes out at weight 0.
            const double floor = found > kBlended ? best[kBlended].facing : kLeastFacing;
            const int used = std::min(found, kBlended);
            double sum[3] = {0, 0, 0}, total = 0;
            for (int k = 0; k < used; ++k) {
                const double weight = best[k].facing - floor + 1e-6;
                for (int c = 0; c < 3; ++c) sum[c] += weight * best[k].rgb[c];
                total += weight;
            }
            auto level = [&](double v) {
                return static_cast<uint8_t>(std::min(255.0, std::max(0.0, std::round(v / total))));
            };
            colours[i] = Colour{level(sum[0]), level(sum[1]), level(sum[2])};
            seenFlags[i] = 1;
        }
    });
    std::vector<bool> seen(seenFlags.begin(), seenFlags.end());
    FillUnseen(*mesh, &seen, &colours);
    mesh->colours = std::move(colours);
}

}  // namespace recon

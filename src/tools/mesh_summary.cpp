/*
 * Reduces a finished mesh to a few facts and words them as a line of text or a JSON object.
 * Summarise walks the triangles once for edges and volume, then the edge table for closedness and
 * the positions for the box. SummaryLine and SummaryJson only format its result, while RealScale
 * works alone on positions.
 */
#include "tools/mesh_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace mesh_files {

MeshSummary Summarise(const FileMesh& mesh) {
    MeshSummary summary;
    summary.triangles = mesh.triangles.size();
    std::unordered_map<uint64_t, int> directed;
    directed.reserve(mesh.triangles.size() * 3);
    // Each half passes through uint32_t so that b cannot sign-extend over a. Edge 1 to 2 gives
    // 0x0000000100000002 and its reverse 0x0000000200000001, so direction is kept.
    auto key = [](int32_t a, int32_t b) { return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b); };
    double volume = 0;
    for (const Triangle& t : mesh.triangles) {
        const int32_t v[3] = {t.a, t.b, t.c};
        for (int i = 0; i < 3; ++i) ++directed[key(v[i], v[(i + 1) % 3])];
        const Vec3& a = mesh.positions[t.a];
        const Vec3& b = mesh.positions[t.b];
        const Vec3& c = mesh.positions[t.c];
        // Signed volume of the tetrahedron from the origin to this triangle, a · (b × c) / 6.
        // Corners (1,0,0), (0,1,0), (0,0,1) give 1/6; outward winding makes a closed mesh's sum
        // positive.
        volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) +
                   double(a.y) * (double(b.z) * c.x - double(b.x) * c.z) +
                   double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
                  6.0;
    }
    summary.volume = volume;
    // Without triangles the loop below has nothing to refute, so an empty mesh must start as not
    // watertight.
    summary.watertight = !mesh.triangles.empty();
    for (const auto& entry : directed) {
        const int32_t a = static_cast<int32_t>(entry.first >> 32), b = static_cast<int32_t>(entry.first & 0xFFFFFFFFu);
        auto reverse = directed.find(key(b, a));
        // A count above 1 means that two triangles run along the edge in the same direction; a
        // missing reverse means an open border.
        if (entry.second != 1 || reverse == directed.end() || reverse->second != 1) {
            summary.watertight = false;
            break;
        }
    }
    // With no positions the size stays 0 instead of becoming minus infinity.
    if (!mesh.positions.empty()) {
        double low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (const Vec3& p : mesh.positions) {
            const double v[3] = {p.x, p.y, p.z};
            for (int i = 0; i < 3; ++i) {
                low[i] = std::min(low[i], v[i]);
                high[i] = std::max(high[i], v[i]);
            }
        }
        for (int i = 0; i < 3; ++i) summary.size[i] = high[i] - low[i];
    }
    return summary;
}

std::string SummaryLine(const MeshSummary& summary, const char* unit) {
    char line[256];
    std::snprintf(line, sizeof line, "%zu triangles, %s, %.4g x %.4g x %.4g %s, volume %.4g %s^3", summary.triangles,
                  summary.watertight ? "watertight" : "not watertight", summary.size[0], summary.size[1],
                  summary.size[2], unit, summary.volume, unit);
    return line;
}

std::string JsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string SummaryJson(const MeshSummary& summary, const char* unit) {
    std::string unitText;
    for (const char* c = unit; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') unitText += '\\';
        unitText += *c;
    }
    return "{\"triangles\": " + std::to_string(summary.triangles) +
           ", \"watertight\": " + (summary.watertight ? "true" : "false") + ", \"unit\": \"" + unitText +
           "\", \"size\": [" + JsonNumber(summary.size[0]) + ", " + JsonNumber(summary.size[1]) + ", " +
           JsonNumber(summary.size[2]) + "], \"volume\": " + JsonNumber(summary.volume) + "}";
}

double RealScale(const std::vector<Vec3>& positions, double heightMm, double unitsPerPixel) {
    if (heightMm > 0) {
        double low = INFINITY, high = -INFINITY;
        for (const Vec3& p : positions) {
            low = std::min(low, static_cast<double>(p.y));
            high = std::max(high, static_cast<double>(p.y));
        }
        // A height of 1800 over y from -50 to 150 gives 9. Flat or empty input has no height to
        // divide by and gives 1.
        return high > low ? heightMm / (high - low) : 1.0;
    }
    return unitsPerPixel > 0 ? unitsPerPixel : 1.0;
}

}  // namespace mesh_files

// The facts told after a scan and written in its report, against meshes and
// numbers worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <limits>

#include "tools/mesh_summary.h"

namespace {

// A 4 x 2 x 3 box from the origin, its triangles counter-clockwise seen from
// outside: volume 24.
mesh_files::FileMesh Box() {
    mesh_files::FileMesh mesh;
    for (int i = 0; i < 8; ++i) {
        mesh.positions.push_back(Vec3{(i & 1) ? 4.0f : 0.0f, (i & 2) ? 2.0f : 0.0f, (i & 4) ? 3.0f : 0.0f});
    }
    mesh.normals.resize(8);
    mesh.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return mesh;
}

TEST(MeshSummary, TrianglesClosureSizeAndVolume) {
    mesh_files::FileMesh open = Box();
    open.triangles.pop_back();
    mesh_files::FileMesh inward = Box();
    for (Triangle& t : inward.triangles) std::swap(t.b, t.c);
    mesh_files::FileMesh doubled = Box();  // one face twice: every edge of it in three triangles
    doubled.triangles.push_back(doubled.triangles[0]);
    struct Case {
        const char* name;
        mesh_files::FileMesh mesh;
        size_t triangles;
        bool watertight;
        double volume;
        const char* line;
    } cases[] = {
        {"box", Box(), 12, true, 24, "12 triangles, watertight, 4 x 2 x 3 mm, volume 24 mm^3"},
        // Each half of the face at x = 4 adds 4 (x times its area over 3).
        {"open", open, 11, false, 20, "11 triangles, not watertight, 4 x 2 x 3 mm, volume 20 mm^3"},
        // Closed still, but the volume tells it is turned inside out.
        {"inward", inward, 12, true, -24, "12 triangles, watertight, 4 x 2 x 3 mm, volume -24 mm^3"},
        // The face through the origin adds nothing.
        {"doubled", doubled, 13, false, 24, "13 triangles, not watertight, 4 x 2 x 3 mm, volume 24 mm^3"},
        {"empty", mesh_files::FileMesh(), 0, false, 0, "0 triangles, not watertight, 0 x 0 x 0 mm, volume 0 mm^3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const mesh_files::MeshSummary s = mesh_files::Summarise(c.mesh);
        EXPECT_EQ(s.triangles, c.triangles);
        EXPECT_EQ(s.watertight, c.watertight);
        EXPECT_NEAR(s.volume, c.volume, 1e-9);
        EXPECT_EQ(mesh_files::SummaryLine(s, "mm"), c.line);
    }
}

// JSON's number: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool IsJsonNumber(const std::string& text) {
    size_t i = 0;
    auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > from;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (i < text.size() && text[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < text.size() && text[i] == '.' && (++i, !digits())) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == text.size();
}

// The report is JSON whatever the numbers: six significant digits, and null
// for what JSON has no word for.
TEST(MeshSummary, JsonNumbersAreAlwaysJson) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* json;  // exactly, where no exponent is written
    } cases[] = {
        {0, "0"},          {-0.0, "-0"},   {1.5, "1.5"},       {159.5, "159.5"},    {-3.25, "-3.25"},
        {1278300, nullptr}, {1e-7, nullptr}, {-2.5e300, nullptr}, {4.9e-324, nullptr}, {0.1234567, "0.123457"},
        {std::nan(""), "null"}, {inf, "null"}, {-inf, "null"},
    };
    for (const Case& c : cases) {
        const std::string json = mesh_files::JsonNumber(c.value);
        if (c.json != nullptr) {
            EXPECT_EQ(json, c.json) << c.value;
            continue;
        }
        EXPECT_TRUE(IsJsonNumber(json)) << json;
        EXPECT_NEAR(std::strtod(json.c_str(), nullptr), c.value, std::fabs(c.value) * 1e-5) << json;
    }
    mesh_files::MeshSummary odd;
    odd.triangles = 3;
    odd.size[0] = std::nan("");
    odd.size[1] = inf;
    odd.size[2] = 2;
    odd.volume = -inf;
    EXPECT_EQ(mesh_files::SummaryJson(odd, "px"),
              "{\"triangles\": 3, \"watertight\": false, \"unit\": \"px\", \"size\": [null, null, 2], \"volume\": null}");
    EXPECT_EQ(mesh_files::SummaryJson(mesh_files::Summarise(Box()), "a \"b\\"),
              "{\"triangles\": 12, \"watertight\": true, \"unit\": \"a \\\"b\\\\\", \"size\": [4, 2, 3], \"volume\": 24}");
}

}  // namespace

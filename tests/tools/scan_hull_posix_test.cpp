// orvale-scan's hull method from the outside: rendered turntable videos of
// known solids, encoded by ffmpeg, scanned as a user scans them, the files
// read back by the independent reader.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/sample_video.h"
#include "support/turntable_render.h"
#include "tool_test_support.h"
#include "tools/gltf_writer.h"
#include "tools/png_writer.h"

#ifdef ORVALE_HAVE_TINYGLTF
#include <tiny_gltf.h>
#endif

namespace {

using tool_test::Quote;
using turntable::Solid;

// A tall box on the axis with a ball in front of it (towards the camera in
// frame 0) and a foot to the right, low down: no mirror or half turn of it
// looks the same.
turntable::Scene Figure() {
    turntable::Scene scene;
    scene.solids.push_back(Solid::Of(Solid::Kind::Box, {0, 0, 0}, 20, 70, 20));
    scene.solids.push_back(Solid::Of(Solid::Kind::Sphere, {0, 30, 35}, 18));
    scene.solids.push_back(Solid::Of(Solid::Kind::Box, {45, -55, 0}, 25, 12, 12));
    return scene;
}

// A red box with a blue ball on it, each at its full colour in every frame.
turntable::Scene TwoColours() {
    turntable::Scene scene;
    Solid box = Solid::Of(Solid::Kind::Box, {0, -25, 0}, 35, 40, 30);
    box.red = 220;
    box.green = 50;
    box.blue = 40;
    Solid ball = Solid::Of(Solid::Kind::Sphere, {0, 40, 0}, 30);
    ball.red = 60;
    ball.green = 90;
    ball.blue = 230;
    scene.solids = {box, ball};
    return scene;
}

struct Videos {
    tool_test::Scratch dir;
    bool ok = false;
    std::string error;
    std::string figure;     // 48 frames, counter-clockwise, MJPEG
    std::string clockwise;  // the same turning the other way, H.264
    std::string empty;      // black frames only
    std::string coloured;   // TwoColours, unshaded, MJPEG
};

Videos& SharedVideos() {
    static Videos* videos = [] {
        Videos* v = new Videos;
        turntable::Camera camera;
        v->figure = v->dir.File("figure.avi");
        v->clockwise = v->dir.File("clockwise.mp4");
        v->empty = v->dir.File("empty.avi");
        v->coloured = v->dir.File("coloured.avi");
        turntable::Camera flat;
        flat.shaded = false;
        auto coloured = turntable::RenderTurn(TwoColours(), flat, 36);
        auto ccw = turntable::RenderTurn(Figure(), camera, 48);
        camera.clockwise = true;
        auto cw = turntable::RenderTurn(Figure(), camera, 48);
        auto none = turntable::RenderTurn(turntable::Scene(), camera, 12);
        v->ok = turntable::EncodeVideo(*ccw, v->figure, "mjpeg", &v->error) &&
                turntable::EncodeVideo(*cw, v->clockwise, "libx264", &v->error) &&
                turntable::EncodeVideo(*none, v->empty, "mjpeg", &v->error) &&
                turntable::EncodeVideo(*coloured, v->coloured, "mjpeg", &v->error);
        return v;
    }();
    return *videos;
}

class ScanHullTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SharedVideos().ok) GTEST_SKIP() << "no test videos: " << SharedVideos().error;
    }
    tool_test::CommandResult Scan(const std::string& args) {
        return tool_test::Run(work, "cd " + Quote(work.path()) + " && " + Quote(tool_test::ScanTool()) + " " + args);
    }
    double Fact(const std::string& file, const char* name) {
        auto facts = Facts(file);
        return std::atof(facts[name].c_str());
    }
    std::map<std::string, std::string> Facts(const std::string& file) {
        auto found = facts_.find(file);
        if (found == facts_.end()) found = facts_.emplace(file, tool_test::Summarise(work, work.File(file))).first;
        return found->second;
    }
    tool_test::Scratch work;
    std::map<std::string, std::map<std::string, std::string>> facts_;
};

bool OneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1 && text.compare(0, 13, "orvale-scan: ") == 0;
}

TEST_F(ScanHullTest, TheDefaultIsTheHullInFileCoordinates) {
    const Videos& v = SharedVideos();
    for (const char* name : {"m.ply", "m.obj", "m.stl"}) {
        SCOPED_TRACE(name);
        auto r = Scan(Quote(v.figure) + " --resolution 96 -o " + name);
        ASSERT_EQ(r.status, 0) << r.err;
        // Not a terminal: no progress; the summary, then what the scan found.
        EXPECT_TRUE(OneLine(r.err.substr(0, r.err.find('\n') + 1))) << r.err;
        EXPECT_NE(r.err.find("\norvale-scan: 48 frames per turn (found)\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" px, volume "), std::string::npos) << r.err;
        auto facts = Facts(name);
        ASSERT_EQ(facts.count("error"), 0u) << facts["error"];
        EXPECT_EQ(facts["watertight"], "1");
        EXPECT_GT(Fact(name, "volume"), 0);
        // Pixels at the axis, y up, z towards the camera in frame 0: the
        // box's 40 x 140 x 40, the foot reaching x = 70 and y = -67, the ball
        // z = 53.
        EXPECT_NEAR(Fact(name, "min_y"), -70, 1.5);
        EXPECT_NEAR(Fact(name, "max_y"), 70, 1.5);
        EXPECT_NEAR(Fact(name, "max_x"), 70, 1.5);
        EXPECT_NEAR(Fact(name, "max_z"), 53, 1.5);
        EXPECT_NEAR(Fact(name, "min_z"), -20, 1.5);
    }
    // PLY and OBJ carry the surface's normals, outward.
    for (const char* name : {"m.ply", "m.obj"}) {
        EXPECT_GT(Fact(name, "faces_agreeing_with_normals"), 0.99 * Fact(name, "faces")) << name;
    }
}

// Each vertex of a face the frames see carries its solid's colour, as the
// independent reader finds it in PLY (binary and text) and OBJ; --no-color
// and STL carry none.
TEST_F(ScanHullTest, VerticesTakeTheColourOfTheFramesThatSeeThem) {
    const Videos& v = SharedVideos();
    const turntable::Scene scene = TwoColours();
    struct Case {
        const char* name;
        const char* options;
        bool coloured;
    } cases[] = {{"c.ply", "", true},           {"a.ply", "--ascii", true}, {"c.obj", "", true},
                 {"n.ply", "--no-color", false}, {"n.obj", "--no-color", false}, {"c.stl", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Scan(Quote(v.coloured) + " --resolution 64 -o " + c.name + " " + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Facts(c.name)["coloured"], c.coloured ? "1" : "0");
        if (!c.coloured) continue;
        tool_test::ReadMesh mesh = tool_test::Dump(work, work.File(c.name));
        ASSERT_TRUE(mesh.ok);
        const std::vector<uint8_t> colours = tool_test::DumpColours(work, work.File(c.name));
        ASSERT_EQ(colours.size() * 2, mesh.vertices.size());
        double sum = 0;
        int measured = 0;
        for (size_t i = 0; i < colours.size() / 3; ++i) {
            const float* p = &mesh.vertices[6 * i];
            const turntable::Point at{p[0], p[1], p[2]};
            const double box = scene.solids[0].Distance(at), ball = scene.solids[1].Distance(at);
            // On the true surface, away from where the solids meet, on faces
            // a level camera sees.
            if (std::fabs(p[4]) > 0.5f || std::min(box, ball) > 2 || std::max(box, ball) < 6) continue;
            const Solid& own = box < ball ? scene.solids[0] : scene.solids[1];
            sum += std::abs(colours[3 * i] - own.red) + std::abs(colours[3 * i + 1] - own.green) +
                   std::abs(colours[3 * i + 2] - own.blue);
            ++measured;
        }
        EXPECT_GT(measured, static_cast<int>(colours.size() / 3 / 3));
        EXPECT_LT(sum / (3.0 * measured), 8.0) << measured << " vertices";
        std::printf("[ colours  ] %s: mean %.2f levels over %d of %zu vertices\n", c.name, sum / (3.0 * measured),
                    measured, colours.size() / 3);
    }
}

#ifdef ORVALE_HAVE_TINYGLTF
// The same scan as .glb and .gltf, read by tinygltf, holds the PLY's
// vertices, normals, colours and triangles, closed.
TEST_F(ScanHullTest, GltfHoldsWhatThePlyHolds) {
    const Videos& v = SharedVideos();
    auto r = Scan(Quote(v.coloured) + " --resolution 48 -o m.ply");
    ASSERT_EQ(r.status, 0) << r.err;
    tool_test::ReadMesh ply = tool_test::Dump(work, work.File("m.ply"));
    ASSERT_TRUE(ply.ok);
    const std::vector<uint8_t> plyColours = tool_test::DumpColours(work, work.File("m.ply"));
    for (const char* name : {"m.glb", "m.gltf"}) {
        SCOPED_TRACE(name);
        auto g = Scan(Quote(v.coloured) + " --resolution 48 -o " + name);
        ASSERT_EQ(g.status, 0) << g.err;
        tinygltf::Model model;
        tinygltf::TinyGLTF loader;
        std::string error, warning;
        const std::string path = work.File(name);
        ASSERT_TRUE(std::string(name).back() == 'b' ? loader.LoadBinaryFromFile(&model, &error, &warning, path)
                                                   : loader.LoadASCIIFromFile(&model, &error, &warning, path))
            << error;
        ASSERT_EQ(model.meshes.size(), 1u);
        const tinygltf::Primitive& primitive = model.meshes[0].primitives.at(0);
        auto read = [&](int index, size_t size) {
            const tinygltf::Accessor& a = model.accessors.at(index);
            const tinygltf::BufferView& view = model.bufferViews.at(a.bufferView);
            std::vector<uint8_t> bytes(a.count * size);
            std::memcpy(bytes.data(), &model.buffers.at(view.buffer).data.at(view.byteOffset + a.byteOffset), bytes.size());
            return bytes;
        };
        const size_t vertices = ply.vertices.size() / 6;
        const std::vector<uint8_t> positions = read(primitive.attributes.at("POSITION"), 12);
        const std::vector<uint8_t> normals = read(primitive.attributes.at("NORMAL"), 12);
        const std::vector<uint8_t> colours = read(primitive.attributes.at("COLOR_0"), 12);
        const std::vector<uint8_t> corners = read(primitive.indices, 4);
        ASSERT_EQ(positions.size(), vertices * 12);
        ASSERT_EQ(colours.size(), vertices * 12);
        ASSERT_EQ(corners.size(), ply.faces.size() * 4);
        int colourMisses = 0;
        for (size_t i = 0; i < vertices; ++i) {
            float p[3], n[3], c[3];
            std::memcpy(p, &positions[12 * i], 12);
            std::memcpy(n, &normals[12 * i], 12);
            std::memcpy(c, &colours[12 * i], 12);
            for (int a = 0; a < 3; ++a) {
                ASSERT_EQ(p[a], ply.vertices[6 * i + a]) << i;
                ASSERT_EQ(n[a], ply.vertices[6 * i + 3 + a]) << i;
                colourMisses += gltf_files::LevelOf(c[a]) != plyColours[3 * i + a];
            }
        }
        EXPECT_EQ(colourMisses, 0);
        EXPECT_EQ(std::memcmp(corners.data(), ply.faces.data(), corners.size()), 0);
    }
}
#endif

// The summary line's numbers, from "N triangles, watertight, X x Y x Z UNIT,
// volume V UNIT^3".
struct Summary {
    long triangles = -1;
    bool watertight = false;
    double size[3] = {0, 0, 0};
    std::string unit;
    double volume = 0;
};

Summary ReadSummary(const std::string& line) {
    Summary s;
    char watertight[32] = {0}, unit[8] = {0};
    const int got = std::sscanf(line.c_str(), "orvale-scan: %ld triangles, %31[a-z ], %lf x %lf x %lf %7s volume %lf",
                                &s.triangles, watertight, &s.size[0], &s.size[1], &s.size[2], unit, &s.volume);
    if (got != 7) return Summary();
    s.watertight = std::string(watertight) == "watertight";
    s.unit = unit;
    if (!s.unit.empty() && s.unit.back() == ',') s.unit.pop_back();
    return s;
}

// --height and --scale give millimetres, glTF metres; the summary line tells
// the file's own triangles, closure, size and volume in its units.
TEST_F(ScanHullTest, RealSizeInMillimetresAndTheSummarySaysSo) {
    const Videos& v = SharedVideos();
    auto pixels = Scan(Quote(v.figure) + " --resolution 48 -o px.ply");
    ASSERT_EQ(pixels.status, 0) << pixels.err;
    const Summary inPixels = ReadSummary(pixels.err);
    ASSERT_EQ(inPixels.unit, "px") << pixels.err;
    EXPECT_EQ(inPixels.triangles, std::atol(Facts("px.ply")["faces"].c_str()));
    EXPECT_TRUE(inPixels.watertight);
    EXPECT_NEAR(inPixels.size[1], Fact("px.ply", "max_y") - Fact("px.ply", "min_y"), 0.01);
    EXPECT_NEAR(inPixels.volume, Fact("px.ply", "volume"), 1e-3 * inPixels.volume);
    const double height = inPixels.size[1];
    struct Case {
        const char* name;
        const char* options;
        double factor;  // millimetres per pixel
    } cases[] = {{"h.ply", "--height 100", 100 / height}, {"s.stl", "--scale 0.5", 0.5}, {"h.obj", "--height=35.5", 35.5 / height}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        auto r = Scan(Quote(v.figure) + " --resolution 48 -o " + c.name + " " + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        const Summary summary = ReadSummary(r.err);
        EXPECT_EQ(summary.unit, "mm") << r.err;
        EXPECT_EQ(summary.triangles, inPixels.triangles);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(summary.size[a], inPixels.size[a] * c.factor, 1e-3 * summary.size[a]);
        EXPECT_NEAR(summary.volume, inPixels.volume * c.factor * c.factor * c.factor, 1e-3 * summary.volume);
        EXPECT_NEAR(Fact(c.name, "max_y") - Fact(c.name, "min_y"), height * c.factor, 1e-3 * height * c.factor);
        EXPECT_NEAR(Fact(c.name, "max_x"), Fact("px.ply", "max_x") * c.factor, 1e-3 * Fact(c.name, "max_x"));
    }
#ifdef ORVALE_HAVE_TINYGLTF
    auto g = Scan(Quote(v.figure) + " --resolution 48 -o h.glb --height 100");
    ASSERT_EQ(g.status, 0) << g.err;
    const Summary inMetres = ReadSummary(g.err);
    EXPECT_EQ(inMetres.unit, "m") << g.err;
    EXPECT_NEAR(inMetres.size[1], 0.1, 1e-6);
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    ASSERT_TRUE(loader.LoadBinaryFromFile(&model, &error, &warning, work.File("h.glb"))) << error;
    const tinygltf::Accessor& position = model.accessors.at(model.meshes.at(0).primitives.at(0).attributes.at("POSITION"));
    EXPECT_NEAR(position.maxValues.at(1) - position.minValues.at(1), 0.1, 1e-6);
#endif
    // --quiet: nothing at all.
    auto quiet = Scan(Quote(v.figure) + " --resolution 48 -o q.ply --height 100 --quiet");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// --max-triangles and --flat-base, alone and with a real size, as the
// independent reader finds the files: closed, of the same shape, standing on
// a flat face at the bottom that faces straight down.
TEST_F(ScanHullTest, FewerTrianglesAndAFlatBase) {
    const Videos& v = SharedVideos();
    auto full = Scan(Quote(v.figure) + " --resolution 96 -o full.ply");
    ASSERT_EQ(full.status, 0) << full.err;
    const long fullFaces = std::atol(Facts("full.ply")["faces"].c_str());
    ASSERT_GT(fullFaces, 8000);
    const double volume = Fact("full.ply", "volume"), bottom = Fact("full.ply", "min_y");
    const double height = Fact("full.ply", "max_y") - bottom;
    struct Case {
        const char* name;
        const char* options;
        long most;       // triangles at most; 0: as many as the scan gives
        bool flat;
        double factor;   // millimetres per pixel
    } cases[] = {
        {"few.ply", "--max-triangles 4000", 4000, false, 1},
        {"flat.ply", "--flat-base", 0, true, 1},
        {"both.obj", "--flat-base --max-triangles=1500 --height 100", 1500, true, 100 / height},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        auto r = Scan(Quote(v.figure) + " --resolution 96 -o " + c.name + " " + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        const Summary summary = ReadSummary(r.err);
        EXPECT_TRUE(summary.watertight) << r.err;
        auto facts = Facts(c.name);
        EXPECT_EQ(facts["watertight"], "1");
        EXPECT_EQ(facts["euler"], Facts("full.ply")["euler"]);
        EXPECT_EQ(summary.triangles, std::atol(facts["faces"].c_str()));
        EXPECT_LE(summary.triangles, c.most > 0 ? c.most : fullFaces);
        if (c.most > 0) {
            EXPECT_GE(summary.triangles, c.most - 2);
        }
        const double f3 = c.factor * c.factor * c.factor;
        EXPECT_NEAR(Fact(c.name, "volume"), volume * f3, 0.03 * volume * f3);
        // The whole object's height sets the size, before the cut.
        EXPECT_NEAR(Fact(c.name, "max_y"), Fact("full.ply", "max_y") * c.factor, 0.01 * height * c.factor);
        if (!c.flat) {
            EXPECT_NEAR(Fact(c.name, "min_y"), bottom, 0.5);
            continue;
        }
        const tool_test::ReadMesh mesh = tool_test::Dump(work, work.File(c.name));
        ASSERT_TRUE(mesh.ok);
        auto y = [&](int32_t v) { return static_cast<double>(mesh.vertices[6 * v + 1]); };
        double base = INFINITY;
        for (int32_t v : mesh.faces) base = std::min(base, y(v));
        // About a grid cell (140 / 96 pixels) above the lowest point.
        EXPECT_GT(base - bottom * c.factor, 0.5 * c.factor);
        EXPECT_LT(base - bottom * c.factor, 3.0 * c.factor);
        size_t cap = 0, down = 0;
        double area = 0;
        for (size_t i = 0; i + 2 < mesh.faces.size(); i += 3) {
            const int32_t a = mesh.faces[i], b = mesh.faces[i + 1], d = mesh.faces[i + 2];
            ASSERT_GE(std::min({y(a), y(b), y(d)}), base);
            if (y(a) != base || y(b) != base || y(d) != base) continue;
            ++cap;
            const float* p = &mesh.vertices[6 * a];
            const float* q = &mesh.vertices[6 * b];
            const float* s = &mesh.vertices[6 * d];
            const double ny = double(q[2] - p[2]) * (s[0] - p[0]) - double(q[0] - p[0]) * (s[2] - p[2]);
            if (ny < 0) ++down;
            area -= ny / 2;
        }
        EXPECT_GT(cap, 0u);
        EXPECT_EQ(down, cap);
        // The box's 40 x 40 foot print (the other foot stands higher).
        EXPECT_NEAR(area, 1600 * c.factor * c.factor, 0.1 * 1600 * c.factor * c.factor);
    }
    // As few as a closed surface can have: a ball-like scan comes down to
    // four triangles, a tetrahedron, and still encloses the space it should.
    auto least = Scan(Quote(v.figure) + " --resolution 32 -o least.ply --max-triangles 4");
    ASSERT_EQ(least.status, 0) << least.err;
    EXPECT_EQ(least.err.find("warning"), std::string::npos) << least.err;
    EXPECT_EQ(Facts("least.ply")["faces"], "4");
    EXPECT_EQ(Facts("least.ply")["watertight"], "1");
    EXPECT_EQ(Facts("least.ply")["euler"], "2");
    // A flat disc on a coarse grid, its cell near its own height: the cut
    // stops at a quarter of its height.
    auto disc = turntable::RenderTurn(turntable::Scene{{Solid::Of(Solid::Kind::Cylinder, {0, 0, 0}, 60, 8)}},
                                      turntable::Camera(), 12);
    std::string error;
    ASSERT_TRUE(turntable::EncodeVideo(*disc, work.File("disc.avi"), "mjpeg", &error)) << error;
    auto plain = Scan("disc.avi --resolution 10 -o disc.ply");
    ASSERT_EQ(plain.status, 0) << plain.err;
    auto cut = Scan("disc.avi --resolution 10 -o cut.ply --flat-base");
    ASSERT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(Facts("cut.ply")["watertight"], "1");
    const double thick = Fact("disc.ply", "max_y") - Fact("disc.ply", "min_y");
    EXPECT_NEAR(Fact("cut.ply", "min_y") - Fact("disc.ply", "min_y"), thick / 4, 0.01 * thick);
    EXPECT_EQ(Fact("cut.ply", "max_y"), Fact("disc.ply", "max_y"));
    EXPECT_GT(Fact("least.ply", "volume"), 0);
}

// Filmed through a lens looking down, the scan tells that lens and tilt as
// found; given, they are told as given.
TEST_F(ScanHullTest, TheCameraIsFoundUnlessGiven) {
    turntable::Camera camera;
    camera.focal = 960;
    camera.pitch = 12;
    camera.samples = 2;
    auto frames = turntable::RenderTurn(Figure(), camera, 36);
    const std::string video = work.File("tilted.avi");
    std::string error;
    ASSERT_TRUE(turntable::EncodeVideo(*frames, video, "mjpeg", &error)) << error;

    auto found = Scan(Quote(video) + " --resolution 32 -o f.ply --report f.json");
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.err.find("\norvale-scan: camera pinhole, focal "), std::string::npos) << found.err;
    EXPECT_NE(found.err.find(" px, turning ccw (found), pitch "), std::string::npos) << found.err;
    EXPECT_NE(found.err.find(" degrees down (found)\n"), std::string::npos) << found.err;
    const std::string report = tool_test::ReadFile(work.File("f.json"));
    double focal = 0, pitch = 0;
    const size_t at = report.find("\"focal_px\": ");
    ASSERT_NE(at, std::string::npos) << report;
    ASSERT_EQ(std::sscanf(report.c_str() + at, "\"focal_px\": %lf, \"pitch_degrees\": %lf", &focal, &pitch), 2)
        << report;
    EXPECT_NEAR(focal, 960, 0.1 * 960);  // through MJPEG at 320 x 240; the finer checks are the search's own
    EXPECT_NEAR(pitch, 12, 1.0);
    EXPECT_NE(report.find("\"pitch_given\": false"), std::string::npos) << report;

    auto given = Scan(Quote(video) + " --resolution 32 -o g.ply --report g.json --focal 700 --pitch 5");
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_NE(given.err.find("camera pinhole, focal 700.0 px, turning ccw (given), pitch 5.0 degrees down (given)"),
              std::string::npos)
        << given.err;
    const std::string forced = tool_test::ReadFile(work.File("g.json"));
    EXPECT_NE(forced.find("\"focal_px\": 700, \"pitch_degrees\": 5, \"pitch_given\": true"), std::string::npos)
        << forced;

    // No lens at all, given against what the frames show.
    auto flat = Scan(Quote(video) + " --resolution 32 -o o.ply --report o.json --focal orthographic --pitch 0");
    ASSERT_EQ(flat.status, 0) << flat.err;
    EXPECT_NE(flat.err.find("camera orthographic, turning ccw (given), pitch 0.0 degrees down (given)"),
              std::string::npos)
        << flat.err;
    const std::string none = tool_test::ReadFile(work.File("o.json"));
    EXPECT_NE(none.find("\"model\": \"orthographic\", \"focal_px\": 0,"), std::string::npos) << none;
    EXPECT_NE(none.find("\"height\": 240, \"given\": true}"), std::string::npos) << none;
}

// --report writes what the scan found, each marked found or given, with the
// mesh's facts; a given option is what the report holds.
TEST_F(ScanHullTest, TheReportHoldsWhatWasFoundOrGiven) {
    const Videos& v = SharedVideos();
    auto found = Scan(Quote(v.figure) + " --resolution 32 --quiet -o f.ply --report f.json");
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.err, "");
    const std::string report = tool_test::ReadFile(work.File("f.json"));
    double column = 0, roll = 1, perTurn = 0;
    ASSERT_EQ(std::sscanf(report.c_str(), "{\n  \"axis\": {\"column\": %lf, \"roll_degrees\": %lf, \"given\": false},\n"
                                          "  \"turn\": {\"frames_per_turn\": %lf,",
                          &column, &roll, &perTurn),
              3)
        << report;
    EXPECT_NEAR(column, 159.5, 0.3);
    EXPECT_NEAR(roll, 0, 0.1);
    EXPECT_NEAR(perTurn, 48, 0.1);
    EXPECT_NE(report.find("\"frames_scanned\": 48, \"video_frames\": 48"), std::string::npos) << report;
    EXPECT_NE(report.find("\"model\": \"orthographic\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"pitch_degrees\": 0, \"pitch_given\": false"), std::string::npos) << report;
    EXPECT_NE(report.find("\"watertight\": true"), std::string::npos) << report;

    auto given = Scan(Quote(v.figure) +
                      " --resolution 32 -o g.ply --report g.json --axis 158 --turn-frames 40 --pitch 12.5");
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_NE(given.err.find("pitch 12.5 degrees down (given)"), std::string::npos) << given.err;
    const std::string forced = tool_test::ReadFile(work.File("g.json"));
    EXPECT_NE(forced.find("\"pitch_degrees\": 12.5, \"pitch_given\": true"), std::string::npos) << forced;
    EXPECT_NE(forced.find("\"axis\": {\"column\": 158, \"roll_degrees\": 0, \"given\": true}"), std::string::npos)
        << forced;
    EXPECT_NE(forced.find("\"frames_per_turn\": 40, \"frames_scanned\": 40, \"video_frames\": 48"),
              std::string::npos)
        << forced;

    // Impossible values are usage errors, and nothing is written.
    for (const char* bad : {"--turn-frames 2", "--turn-frames x", "--report - --turn-frames 9"}) {
        SCOPED_TRACE(bad);
        auto r = Scan(Quote(v.figure) + " -o bad.ply " + bad);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_FALSE(tool_test::Exists(work.File("bad.ply")));
        EXPECT_FALSE(tool_test::Exists(work.File("r.json")));
    }
}

TEST_F(ScanHullTest, TheSenseOfTheTurnDecidesTheMirror) {
    const Videos& v = SharedVideos();
    // Turning clockwise, scanned as such: the same figure, ball in front.
    auto right = Scan(Quote(v.clockwise) + " --resolution 64 --direction cw -o right.ply");
    ASSERT_EQ(right.status, 0) << right.err;
    EXPECT_NEAR(Fact("right.ply", "max_z"), 53, 2);
    EXPECT_NEAR(Fact("right.ply", "max_x"), 70, 2);
    // Taken for counter-clockwise, it is the figure's mirror: the ball behind.
    auto mirrored = Scan(Quote(v.clockwise) + " --resolution 64 -o mirrored.ply");
    ASSERT_EQ(mirrored.status, 0) << mirrored.err;
    EXPECT_NEAR(Fact("mirrored.ply", "min_z"), -53, 2);
    EXPECT_NEAR(Fact("mirrored.ply", "max_x"), 70, 2);
}

// Damaged, a video is an error naming its first bad frame; allowed, the hull
// leaves out the frames that do not decode, warns once, and carves the others
// from their own places in the turn: the figure comes out whole, where it is.
// Seen orthographically, a frame shows what the one half a turn away shows
// mirrored, so a gap whose other side is there, or the first half of a turn
// alone, loses nothing of the hull.
TEST_F(ScanHullTest, DamagedFramesAreLeftOutOnlyWhenAllowed) {
    if (!sample_video::ToolsAvailable()) GTEST_SKIP() << "ffmpeg, ffprobe or python3 missing";
    const Videos& v = SharedVideos();
    ASSERT_TRUE(sample_video::Damage(v.figure, work.File("gap.avi"), "noise 20 27"));
    // Its index at the start, as a cut file keeps it.
    ASSERT_TRUE(sample_video::Remux(v.clockwise, work.File("whole.mp4")));
    ASSERT_TRUE(sample_video::Damage(work.File("whole.mp4"), work.File("cut.mp4"), "cut 0.75"));
    ASSERT_EQ(unlink(work.File("whole.mp4").c_str()), 0);
    struct Case {
        const char* video;
        const char* options;
        const char* says;  // the error, and the warning's start
    } cases[] = {
        {"gap.avi", "", "gap.avi is damaged: frame 20 does not decode"},
        {"cut.mp4", " --direction cw", "cut.mp4 is damaged: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video);
        const std::string scan = std::string(c.video) + c.options + " --resolution 96 -o m.ply --report r.json";
        auto refused = Scan(scan);
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(OneLine(refused.err)) << refused.err;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("(--allow-damaged scans what can)"), std::string::npos) << refused.err;
        EXPECT_FALSE(tool_test::Exists(work.File("m.ply")));

        auto r = Scan(scan + " --allow-damaged");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string warning = std::string("orvale-scan: warning: ") + c.says;
        ASSERT_EQ(r.err.compare(0, warning.size(), warning), 0) << r.err;
        const std::string first = r.err.substr(0, r.err.find('\n') + 1);
        EXPECT_TRUE(OneLine(first)) << r.err;
        int skipped = 0, held = 0;
        ASSERT_EQ(std::sscanf(first.c_str() + first.find("; ") + 2, "%d of its %d frames skipped", &skipped, &held), 2)
            << first;
        EXPECT_EQ(held, 48);
        EXPECT_EQ(r.err.find("warning", warning.size()), std::string::npos) << r.err;  // once
        const std::string report = tool_test::ReadFile(work.File("r.json"));
        EXPECT_NE(report.find("\"damaged_frames_skipped\": " + std::to_string(skipped)), std::string::npos) << report;
        EXPECT_NE(report.find("\"frames_scanned\": 48"), std::string::npos) << report;
        if (std::string(c.video) == "gap.avi") {
            EXPECT_EQ(skipped, 8);
        } else {
            // Cut at three quarters of its bytes: still more than half the turn.
            EXPECT_GE(skipped, 4);
            EXPECT_LE(skipped, 24);
        }
        auto facts = tool_test::Summarise(work, work.File("m.ply"));
        ASSERT_EQ(facts.count("error"), 0u) << facts["error"];
        EXPECT_EQ(facts["watertight"], "1");
        const struct {
            const char* fact;
            double expected;
        } bounds[] = {{"min_y", -70}, {"max_y", 70}, {"max_x", 70}, {"max_z", 53}, {"min_z", -20}};
        for (const auto& b : bounds) EXPECT_NEAR(std::atof(facts[b.fact].c_str()), b.expected, 1.5) << b.fact;
        ASSERT_EQ(unlink(work.File("m.ply").c_str()), 0);
        ASSERT_EQ(unlink(work.File("r.json").c_str()), 0);
    }
    // Quiet, the warning is not told either.
    auto quiet = Scan("gap.avi --resolution 32 -o q.ply --allow-damaged -q");
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// Memory that runs out is one line and exit 1, never an abort, and nothing
// is written. The sanitizers reserve more address space than the limit allows.
TEST_F(ScanHullTest, MemoryThatRunsOutIsOneLineNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
#endif
    const Videos& v = SharedVideos();
    // A grid of 1024 cells a side needs about twice the 256 MiB allowed.
    auto r = tool_test::Run(work, "cd " + Quote(work.path()) + " && ulimit -v 262144 && ORVALE_THREADS=2 " +
                                      Quote(tool_test::ScanTool()) + " " + Quote(v.figure) +
                                      " --resolution 1024 -o m.ply --snapshot s.png");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "orvale-scan: out of memory\n");
    EXPECT_TRUE(tool_test::List(work.path()).empty());
}

TEST_F(ScanHullTest, TheSnapshotIsUprightAndAsFilmed) {
    const Videos& v = SharedVideos();
    auto r = Scan(Quote(v.figure) + " --snapshot s.png --mode gouraud");
    ASSERT_EQ(r.status, 0) << r.err;
    int width = 0, height = 0;
    std::string error;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(png_files::DecodeRgb(tool_test::ReadFile(work.File("s.png")), &width, &height, &rgb, &error)) << error;
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 240);
    int top = height, bottom = -1, left = width, right = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(y * width + x) * 3];
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    // Scaled to fit the view, taller than wide.
    EXPECT_GT(top, 0);
    EXPECT_LT(bottom, height - 1);
    EXPECT_GT(bottom - top, 150);
    EXPECT_GT(bottom - top, right - left);
    // Centred on the figure's box, the body and ball lie left of the middle
    // and only the foot, low down, reaches right of it.
    int upperRight = 0, lowerRight = 0;
    for (int y = 0; y < height; ++y)
        for (int x = width / 2 + 4; x < width; ++x) {
            const uint8_t* p = &rgb[(y * width + x) * 3];
            if (p[0] != 0 || p[1] != 0 || p[2] != 0) ++(y < (top + bottom) / 2 ? upperRight : lowerRight);
        }
    EXPECT_EQ(upperRight, 0);
    EXPECT_GT(lowerRight, 500);
}

TEST_F(ScanHullTest, NoObjectFoundWritesNothing) {
    const Videos& v = SharedVideos();
    auto r = Scan(Quote(v.empty) + " -o m.ply --snapshot s.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("no object found"), std::string::npos) << r.err;
    EXPECT_EQ(tool_test::List(work.path()), std::vector<std::string>{});
    // A threshold above everything the figure shows finds nothing either.
    auto high = Scan(Quote(v.figure) + " -o m.ply --threshold 254");
    EXPECT_EQ(high.status, 1);
    EXPECT_NE(high.err.find("no object found"), std::string::npos) << high.err;
    EXPECT_EQ(tool_test::List(work.path()), std::vector<std::string>{});
}

TEST_F(ScanHullTest, BadInputsEndWithOneLine) {
    const Videos& v = SharedVideos();
    ASSERT_TRUE(tool_test::WriteFile(work.File("noise.avi"), std::string(4096, '\x5a')));
    ASSERT_TRUE(tool_test::WriteFile(work.File("empty.avi"), ""));
    struct Case {
        std::string args;
        const char* says;
        int status = 1;
    } cases[] = {
        {"missing.avi -o m.ply", "No such file"},
        {"noise.avi -o m.ply", "noise.avi"},
        {"empty.avi -o m.ply", "empty"},
        {Quote(v.figure) + " -o missing/m.ply", "missing"},
        // Options that do not fit the video are usage errors, told once it is open.
        {Quote(v.figure) + " -o m.ply --axis 400", "the axis column 400 lies outside the 320-pixel-wide frame", 2},
        {Quote(v.figure) + " -o m.ply --turn-frames 500", "--turn-frames 500 is more than the video's", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = Scan(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(tool_test::Exists(work.File("m.ply")));
    }
}

TEST_F(ScanHullTest, OptionsOfOneMethodAreUsageErrorsWithTheOther) {
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"v.avi -o m.ply --method grid --resolution 64", "--resolution belongs to the hull method"},
        {"v.avi -o m.ply --threshold 40 --method grid", "--threshold belongs to the hull method"},
        {"v.avi -o m.ply --method grid --focal 800", "--focal"},
        {"v.avi -o m.ply --method grid --axis 100", "--axis"},
        {"v.avi -o m.ply --method grid --direction cw", "--direction"},
        {"v.avi -o m.ply --pitch 10 --method grid", "--pitch belongs to the hull method"},
        {"v.avi -o m.ply --method grid --no-color", "--no-color belongs to the hull method"},
        {"v.avi -o m.ply --method grid --height 100", "--height belongs to the hull method"},
        {"v.avi -o m.ply --scale 0.2 --method grid", "--scale belongs to the hull method"},
        {"v.avi -o m.ply --height 100 --scale 0.2", "give one"},
        {"v.avi -o m.ply --height 0", "above 0"},
        {"v.avi -o m.ply --scale -1", "above 0"},
        {"v.avi -o m.ply --height tall", "millimetres"},
        {"v.avi -o m.ply --no-weld", "--no-weld belongs to the grid method"},
        {"v.avi -o m.ply --fit --method hull", "--fit belongs to the grid method"},
        {"v.avi -o m.ply --method voxels", "--method must be hull or grid"},
        {"v.avi -o m.ply --resolution 4", "8 to 1024"},
        {"v.avi -o m.ply --resolution 2048", "8 to 1024"},
        {"v.avi -o m.ply --resolution 1.5", "8 to 1024"},
        {"v.avi -o m.ply --threshold 255", "0 to 254"},
        {"v.avi -o m.ply --threshold -3", "0 to 254"},
        {"v.avi -o m.ply --focal 0", "above 0"},
        {"v.avi -o m.ply --focal wide", "above 0"},
        {"v.avi -o m.ply --axis -1", "--axis"},
        {"v.avi -o m.ply --direction up", "ccw or cw"},
        {"v.avi -o m.ply --method grid --max-triangles 500", "--max-triangles belongs to the hull method"},
        {"v.avi -o m.ply --flat-base --method grid", "--flat-base belongs to the hull method"},
        {"v.avi -o m.ply --flat-base=1", "--flat-base takes no value"},
        {"v.avi -o m.ply --max-triangles 3", "4 or more"},
        {"v.avi -o m.ply --max-triangles many", "4 or more"},
        {"v.avi -o m.ply --max-triangles -100", "4 or more"},
        {"v.avi -o m.ply --max-triangles 2.5e3", "4 or more"},
        {"v.avi -o m.ply --pitch 61", "-60 to 60"},
        {"v.avi -o m.ply --pitch -75", "-60 to 60"},
        {"v.avi -o m.ply --pitch down", "-60 to 60"},
        {"v.avi -o m.ply --pitch nan", "-60 to 60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = Scan(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    auto help = Scan("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* says : {"--method hull", "--method grid", "pixels at the turntable axis", "y up",
                             "z towards the camera", "video device", "320 x 240"}) {
        EXPECT_NE(help.out.find(says), std::string::npos) << says;
    }
}

TEST_F(ScanHullTest, ProgressOnATerminalOnly) {
    if (tool_test::Run(work, "script -qc true /dev/null").status != 0) {
        GTEST_SKIP() << "no script(1) to give the tool a terminal";
    }
    const Videos& v = SharedVideos();
    const std::string tool = Quote(tool_test::ScanTool()) + " " + Quote(v.figure) + " --resolution 32 -o m.ply";
    auto shown = tool_test::Run(work, "cd " + Quote(work.path()) + " && script -qc " + Quote(tool) + " /dev/null");
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("reading frame 48 of 48"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("triangles from 48 frames"), std::string::npos) << shown.out;
    auto quiet = tool_test::Run(work, "cd " + Quote(work.path()) + " && script -qc " + Quote(tool + " -q") + " /dev/null");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
}

TEST_F(ScanHullTest, InterruptedScanWritesNothing) {
    const Videos& v = SharedVideos();
    const std::string out = work.File("m.ply");
    // One signal, or a second one close behind while the run is ending.
    struct Case {
        int signalNumber;
        int secondAfter;  // milliseconds, or -1 for none
    } cases[] = {{SIGINT, -1}, {SIGINT, 0}, {SIGHUP, 1}, {SIGTERM, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signalNumber)) + ", again after " + std::to_string(c.secondAfter));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            freopen("/dev/null", "w", stderr);
            execl(tool_test::ScanTool().c_str(), "orvale-scan", v.figure.c_str(), "--resolution", "1024", "-o",
                  out.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Once it hears the signal, well into the scan.
        EXPECT_TRUE(tool_test::WaitUntilCatching(child, c.signalNumber));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        kill(child, c.signalNumber);
        if (c.secondAfter >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.secondAfter));
            kill(child, c.signalNumber);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_FALSE(tool_test::Exists(out));
    }
}

}  // namespace

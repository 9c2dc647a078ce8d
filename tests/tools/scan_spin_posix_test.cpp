// orvale-scan --spin from the outside: a coloured turntable video scanned as
// a user scans it, the preview decoded back through the frame source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/frame_source.h"
#include "support/turntable_render.h"
#include "tool_test_support.h"

namespace {

using tool_test::Quote;
using turntable::Solid;

// A red post, a blue ball in front of it (towards the camera in frame 0),
// high up, and a green foot to the right, low down: each part tells by its
// colour where it went.
turntable::Scene Figure() {
    turntable::Scene scene;
    scene.solids.push_back(Solid::Of(Solid::Kind::Box, {0, 0, 0}, 20, 60, 20).Coloured(220, 50, 40));
    scene.solids.push_back(Solid::Of(Solid::Kind::Sphere, {0, 35, 40}, 16).Coloured(60, 90, 230));
    scene.solids.push_back(Solid::Of(Solid::Kind::Box, {50, -45, 0}, 20, 12, 12).Coloured(50, 200, 70));
    return scene;
}

struct Videos {
    tool_test::Scratch dir;
    bool ok = false;
    std::string error;
    std::string ccw, cw;  // the figure turning either way, unshaded, MJPEG
};

Videos& SharedVideos() {
    // Made once, removed at exit.
    static std::unique_ptr<Videos> videos = [] {
        std::unique_ptr<Videos> v(new Videos);
        turntable::Camera camera;
        camera.shaded = false;
        v->ccw = v->dir.File("ccw.avi");
        v->cw = v->dir.File("cw.avi");
        auto ccw = turntable::RenderTurn(Figure(), camera, 48);
        camera.clockwise = true;
        auto cw = turntable::RenderTurn(Figure(), camera, 48);
        v->ok = turntable::EncodeVideo(*ccw, v->ccw, "mjpeg", &v->error) &&
                turntable::EncodeVideo(*cw, v->cw, "mjpeg", &v->error);
        return v;
    }();
    return *videos;
}

enum Part { kPost, kBall, kFoot, kOther, kParts };

// Which part a pixel shows by its strongest channel; black is none.
int PartOf(const uint8_t* p) {
    const int r = p[0], g = p[1], b = p[2];
    if (r + g + b < 40) return -1;
    if (r > 2 * g && r > 2 * b) return kPost;
    if (b > 1.5 * r && b > 1.5 * g) return kBall;
    if (g > 1.5 * r && g > 1.5 * b) return kFoot;
    return kOther;
}

struct Spread {
    int count[kParts] = {};
    double column[kParts] = {};  // mean column of each part's pixels
    double row[kParts] = {};
};

Spread Look(const std::vector<uint8_t>& rgb, int width) {
    Spread s;
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        const int part = PartOf(&rgb[3 * i]);
        if (part < 0) continue;
        ++s.count[part];
        s.column[part] += static_cast<double>(i % width);
        s.row[part] += static_cast<double>(i / width);
    }
    for (int p = 0; p < kParts; ++p) {
        if (s.count[p] > 0) s.column[p] /= s.count[p], s.row[p] /= s.count[p];
    }
    return s;
}

struct Preview {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;
    std::string error;
};

Preview Decode(const std::string& path) {
    Preview p;
    auto source = video_frames::OpenFrameSource(path, &p.error);
    if (!source) return p;
    p.width = source->Width();
    p.height = source->Height();
    for (int k = 0; k < source->FrameCount(); ++k) {
        std::vector<uint8_t> rgb(static_cast<size_t>(p.width) * p.height * 3);
        if (!source->ReadFrame(k, rgb.data(), &p.error)) break;
        p.frames.push_back(rgb);
    }
    return p;
}

bool OneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1 && text.compare(0, 13, "orvale-scan: ") == 0;
}

class ScanSpinTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SharedVideos().ok) GTEST_SKIP() << "no test videos: " << SharedVideos().error;
    }
    tool_test::CommandResult Scan(const std::string& args) {
        return tool_test::Run(work, "cd " + Quote(work.path()) + " && " + Quote(tool_test::ScanTool()) + " " + args);
    }
    tool_test::Scratch work;
};

// Each format plays 64 frames of 320 x 240. Frame 0 shows the figure as
// filmed, upright, in its colours: the ball high, the foot low and to the
// right. A quarter turn on (frame 16) the ball, at the front in frame 0, has
// come round to the right, as the turntable turned.
TEST_F(ScanSpinTest, EachFormatPlaysTheTurnInColour) {
    for (const char* name : {"s.gif", "s.mp4", "s.webm"}) {
        SCOPED_TRACE(name);
        auto r = Scan(Quote(SharedVideos().ccw) + " --resolution 64 --spin " + name);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("\norvale-scan: preview ") + name + ": 64 frames of 320 x 240 at 20 a second, "),
                  std::string::npos)
            << r.err;
        const Preview p = Decode(work.File(name));
        ASSERT_EQ(p.frames.size(), 64u) << p.error;
        EXPECT_EQ(p.width, 320);
        EXPECT_EQ(p.height, 240);
        const Spread first = Look(p.frames[0], p.width);
        int object = 0;
        for (int part = 0; part < kParts; ++part) object += first.count[part];
        // The codecs blur colour at the parts' edges; the rest is one part's.
        std::printf("[ preview  ] %s: post %d, ball %d, foot %d, other %d pixels\n", name, first.count[kPost],
                    first.count[kBall], first.count[kFoot], first.count[kOther]);
        EXPECT_LT(first.count[kOther], object / 10) << "of " << object;
        EXPECT_GT(first.count[kPost], 4000);
        EXPECT_GT(first.count[kBall], 1000);
        EXPECT_GT(first.count[kFoot], 1000);
        EXPECT_LT(first.row[kBall], first.row[kPost]);
        EXPECT_GT(first.row[kFoot], first.row[kPost]);
        EXPECT_GT(first.column[kFoot], first.column[kPost] + 30);
        // Nearer the eye, the ball's centre lands a little farther out.
        EXPECT_NEAR(first.column[kBall], first.column[kPost], 6);
        const Spread quarter = Look(p.frames[16], p.width);
        EXPECT_GT(quarter.column[kBall], quarter.column[kPost] + 25);
    }
}

// Turning the other way (and told so) the preview turns the other way too;
// without colours it is the viewer's own grey Gouraud fill, whose red and
// blue share a gain below green's (all three equal in the ambient light).
TEST_F(ScanSpinTest, TheSenseOfTheTurnAndTheGreyFill) {
    auto r = Scan(Quote(SharedVideos().cw) + " --direction cw --resolution 64 --spin s.gif -q");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Preview p = Decode(work.File("s.gif"));
    ASSERT_EQ(p.frames.size(), 64u) << p.error;
    const Spread quarter = Look(p.frames[16], p.width);
    EXPECT_LT(quarter.column[kBall], quarter.column[kPost] - 25);

    auto grey = Scan(Quote(SharedVideos().ccw) + " --no-color --resolution 64 --spin g.gif -q");
    ASSERT_EQ(grey.status, 0) << grey.err;
    const Preview g = Decode(work.File("g.gif"));
    ASSERT_EQ(g.frames.size(), 64u) << g.error;
    int painted = 0, lit = 0;
    for (size_t i = 0; i < g.frames[0].size(); i += 3) {
        const uint8_t* px = &g.frames[0][i];
        if (px[0] == 0 && px[1] == 0 && px[2] == 0) continue;
        ++painted;
        ASSERT_EQ(px[0], px[2]) << "pixel " << i / 3;
        ASSERT_GE(px[1], px[0]) << "pixel " << i / 3;
        lit += px[1] > px[0];
    }
    EXPECT_GT(painted, 3000);
    EXPECT_GT(lit, painted / 2);
}

// The grid method's preview stands its mesh upright (the foot's reach lies
// in the lower half) and leaves the mesh file as it is without one.
TEST_F(ScanSpinTest, TheGridMethodToo) {
    auto plain = Scan(Quote(SharedVideos().cw) + " --method grid -o plain.ply -q");
    ASSERT_EQ(plain.status, 0) << plain.err;
    auto spun = Scan(Quote(SharedVideos().cw) + " --method grid -o spun.ply --spin s.gif -q");
    ASSERT_EQ(spun.status, 0) << spun.err;
    EXPECT_EQ(tool_test::ReadFile(work.File("plain.ply")), tool_test::ReadFile(work.File("spun.ply")));
    const Preview p = Decode(work.File("s.gif"));
    ASSERT_EQ(p.frames.size(), 64u) << p.error;
    // The widest row any frame paints.
    int widestRow = -1, widest = 0;
    for (int y = 0; y < p.height; ++y) {
        int width = 0;
        for (const auto& frame : p.frames) {
            int left = p.width, right = -1;
            for (int x = 0; x < p.width; ++x) {
                const uint8_t* px = &frame[(y * p.width + x) * 3];
                if (px[0] | px[1] | px[2]) left = std::min(left, x), right = std::max(right, x);
            }
            width = std::max(width, right - left);
        }
        if (width > widest) widest = width, widestRow = y;
    }
    EXPECT_GT(widestRow, p.height / 2);
}

TEST_F(ScanSpinTest, BadNamesAndPlacesWriteNothing) {
    const std::string video = Quote(SharedVideos().ccw);
    ASSERT_EQ(std::system(("mkdir " + Quote(work.File("taken.gif"))).c_str()), 0);
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {video + " --spin s.png -o m.ply", 2, "the preview 's.png' must end in .gif, .mp4 or .webm"},
        {video + " --spin s", 2, "must end in .gif, .mp4 or .webm"},
        {video + " -o m.ply --spin missing/s.gif", 1, "cannot write missing/s.gif: the directory missing does not exist"},
        {video + " -o m.ply --spin taken.gif", 1, "taken.gif: it is a directory"},
        {video + " -o m.ply --method grid --spin missing/s.webm", 1, "the directory missing does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = Scan(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(tool_test::List(work.path()), std::vector<std::string>{"taken.gif"});
    }
}

}  // namespace

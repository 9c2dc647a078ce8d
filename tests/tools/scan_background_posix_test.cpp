// orvale-scan --background from the outside: rendered videos of one scene on
// black and on a checked backdrop, encoded by ffmpeg, the backdrop scanned
// with its picture or a video of the empty turntable, the meshes read back by
// the independent reader and measured against the true surface.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/turntable_render.h"
#include "tool_test_support.h"
#include "tools/png_writer.h"

namespace {

using tool_test::Quote;
using turntable::Solid;

// A box with a ball on top, off the axis.
turntable::Scene BoxAndBall() {
    turntable::Scene scene;
    scene.solids.push_back(Solid::Of(Solid::Kind::Box, {10, -30, 5}, 35, 40, 30));
    scene.solids.push_back(Solid::Of(Solid::Kind::Sphere, {5, 35, 0}, 30));
    return scene;
}

turntable::Camera Checked(int contrast) {
    turntable::Camera camera;
    camera.background = 30;
    camera.checks = 10;
    camera.contrast = contrast;
    return camera;
}

struct Videos {
    tool_test::Scratch dir;
    bool ok = false;
    std::string error;
    // The scene on black and on checks (H.264, as phones film), on bright
    // checks (MJPEG).
    std::string black, textured, busy;
    std::string picture, video;  // the empty checked turntable as a PNG and as a video
    std::string smallPicture, smallVideo;  // the same at 160 x 120
};

bool EncodePicture(const turntable::Camera& camera, const std::string& path, std::string* error) {
    std::string png;
    return png_files::EncodeRgb(camera.width, camera.height, turntable::RenderBackdrop(camera), &png, error) &&
           tool_test::WriteFile(path, png);
}

Videos& SharedVideos() {
    static Videos* videos = [] {
        Videos* v = new Videos;
        v->black = v->dir.File("black.mp4");
        v->textured = v->dir.File("textured.mp4");
        v->busy = v->dir.File("busy.avi");
        v->picture = v->dir.File("empty.png");
        v->video = v->dir.File("empty.mp4");
        v->smallPicture = v->dir.File("small.png");
        v->smallVideo = v->dir.File("small.avi");
        const turntable::Camera checked = Checked(60);
        turntable::Camera small = checked;
        small.width = 160;
        small.height = 120;
        auto black = turntable::RenderTurn(BoxAndBall(), turntable::Camera(), 48);
        auto textured = turntable::RenderTurn(BoxAndBall(), checked, 48);
        auto busy = turntable::RenderTurn(BoxAndBall(), Checked(140), 24);
        auto empty = turntable::RenderTurn(turntable::Scene(), checked, 5);
        auto smallEmpty = turntable::RenderTurn(turntable::Scene(), small, 3);
        v->ok = turntable::EncodeVideo(*black, v->black, "libx264", &v->error) &&
                turntable::EncodeVideo(*textured, v->textured, "libx264", &v->error) &&
                turntable::EncodeVideo(*busy, v->busy, "mjpeg", &v->error) &&
                turntable::EncodeVideo(*empty, v->video, "libx264", &v->error) &&
                turntable::EncodeVideo(*smallEmpty, v->smallVideo, "mjpeg", &v->error) &&
                EncodePicture(checked, v->picture, &v->error) && EncodePicture(small, v->smallPicture, &v->error);
        return v;
    }();
    return *videos;
}

class ScanBackgroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!png_files::Available()) GTEST_SKIP() << "this build reads no PNG";
        if (!SharedVideos().ok) GTEST_SKIP() << "no test videos: " << SharedVideos().error;
    }
    tool_test::CommandResult Scan(const std::string& args) {
        return tool_test::Run(work, "cd " + Quote(work.path()) + " && " + Quote(tool_test::ScanTool()) + " " + args);
    }
    // The mesh file's distance to the scene's true surface.
    turntable::SurfaceDistance Measure(const std::string& file) {
        tool_test::ReadMesh mesh = tool_test::Dump(work, work.File(file));
        EXPECT_TRUE(mesh.ok) << file;
        std::vector<turntable::Point> points;
        for (size_t i = 0; i + 5 < mesh.vertices.size(); i += 6)
            points.push_back({mesh.vertices[i], mesh.vertices[i + 1], mesh.vertices[i + 2]});
        if (points.empty()) return turntable::SurfaceDistance{1e9, 1e9, 1e9, 1e9};
        return turntable::MeasureMesh(BoxAndBall(), points, mesh.faces);
    }
    tool_test::Scratch work;
};

// PNG's chunk check: CRC-32 (polynomial 0xEDB88320) of the chunk's type and
// data.
uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

bool OneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1 && text.compare(0, 13, "orvale-scan: ") == 0;
}

// On checks, with a picture or a video of the empty turntable, the mesh lies
// as close to the truth as the same scene's on black; the estimates say what
// told the object from the background.
TEST_F(ScanBackgroundTest, ACheckedBackdropWithItsPictureScansAsOnBlack) {
    const Videos& v = SharedVideos();
    auto black = Scan(Quote(v.black) + " --resolution 128 --no-color -o black.ply --report black.json");
    ASSERT_EQ(black.status, 0) << black.err;
    EXPECT_NE(black.err.find("\norvale-scan: threshold grey "), std::string::npos) << black.err;
    EXPECT_NE(tool_test::ReadFile(work.File("black.json")).find("\"threshold\": {\"by\": \"grey\", \"grey\": "),
              std::string::npos);
    const turntable::SurfaceDistance onBlack = Measure("black.ply");
    std::printf("[ background ] on black: mean %.4f worst %.3f px\n", onBlack.mean, onBlack.worst);
    struct Case {
        const char* what;
        std::string background;
    } cases[] = {{"picture", v.picture}, {"video", v.video}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = Scan(Quote(v.textured) + " --resolution 128 --no-color -o m.ply --report m.json --background " +
                      Quote(c.background));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("\norvale-scan: object where frames differ from the background by more than "),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(" (found)\n"), std::string::npos) << r.err;
        EXPECT_NE(tool_test::ReadFile(work.File("m.json"))
                      .find("\"threshold\": {\"by\": \"background\", \"difference\": "),
                  std::string::npos);
        const turntable::SurfaceDistance textured = Measure("m.ply");
        std::printf("[ background ] on checks with its %s: mean %.4f worst %.3f px\n", c.what, textured.mean,
                    textured.worst);
        EXPECT_LE(textured.mean, 1.1 * onBlack.mean);
        EXPECT_LE(textured.worst, onBlack.worst + 0.5);
    }
}

TEST_F(ScanBackgroundTest, ABusyBackdropWithoutItsPictureEndsWithOneLine) {
    const Videos& v = SharedVideos();
    auto r = Scan(Quote(v.busy) + " --resolution 64 -o m.ply --snapshot s.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("the background is too busy (give --background FILE"), std::string::npos) << r.err;
    EXPECT_EQ(tool_test::List(work.path()), std::vector<std::string>{});
    // The same backdrop with its picture scans.
    auto with = Scan(Quote(v.busy) + " --resolution 64 -o m.ply --background " + Quote(v.video));
    EXPECT_EQ(with.status, 0) << with.err;
}

TEST_F(ScanBackgroundTest, BadBackgroundsEndWithOneLine) {
    const Videos& v = SharedVideos();
    const std::string png = tool_test::ReadFile(v.picture);
    ASSERT_TRUE(tool_test::WriteFile(work.File("cut.png"), png.substr(0, png.size() / 2)));
    ASSERT_TRUE(tool_test::WriteFile(work.File("noise.bin"), std::string(4096, '\x5a')));
    ASSERT_TRUE(tool_test::WriteFile(work.File("nothing"), ""));
    ASSERT_EQ(mkdir(work.File("folder").c_str(), 0755), 0);
    // A PNG whose header claims 100000 x 100000 pixels: refused from its
    // header.
    std::string huge = png.substr(0, 33);
    const char size[4] = {'\x00', '\x01', '\x86', '\xa0'};
    for (int i = 0; i < 4; ++i) huge[16 + i] = huge[20 + i] = size[i];
    const uint32_t crc = Crc32(huge.substr(12, 17));
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    ASSERT_TRUE(tool_test::WriteFile(work.File("huge.png"), huge + png.substr(33)));
    // A file that starts as a PNG and is far larger than any of the frames'
    // size: refused before it is read.
    ASSERT_TRUE(tool_test::WriteFile(work.File("large.png"), png.substr(0, 8) + std::string(3 << 20, '\0')));
    struct Case {
        std::string background;
        const char* says;
    } cases[] = {
        {"missing.png", "cannot open the background missing.png: No such file"},
        {"folder", "the background folder is a directory, not a picture or a video"},
        {Quote(v.smallPicture), "small.png is 160 x 120, the video's frames are 320 x 240"},
        {Quote(v.smallVideo), "small.avi is 160 x 120, the video's frames are 320 x 240"},
        {"huge.png", "huge.png is 100000 x 100000, the video's frames are 320 x 240"},
        {"large.png", "large.png holds 3145736 bytes, far more than a 320 x 240 picture"},
        {"cut.png", "the background cut.png is not a PNG picture that can be read"},
        {"noise.bin", "the background noise.bin is neither a PNG picture nor a video that can be read"},
        {"nothing", "the background nothing is neither a PNG picture nor a video that can be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background);
        auto r = Scan(Quote(v.textured) + " --resolution 64 -o m.ply --background " + c.background);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(tool_test::Exists(work.File("m.ply")));
    }
    // A file this user may not read (root reads anything).
    if (geteuid() != 0) {
        ASSERT_TRUE(tool_test::WriteFile(work.File("locked.png"), png));
        ASSERT_EQ(chmod(work.File("locked.png").c_str(), 0), 0);
        auto r = Scan(Quote(v.textured) + " --resolution 64 -o m.ply --background locked.png");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find("cannot read the background locked.png: Permission denied"), std::string::npos) << r.err;
    }
    // A given threshold is a difference from the background: one above any
    // finds nothing.
    auto high = Scan(Quote(v.textured) + " --resolution 64 -o m.ply --threshold 254 --background " + Quote(v.picture));
    EXPECT_EQ(high.status, 1);
    EXPECT_TRUE(OneLine(high.err)) << high.err;
    EXPECT_NE(high.err.find("no frame shows anything that differs from the background by more than 254"),
              std::string::npos)
        << high.err;
    EXPECT_FALSE(tool_test::Exists(work.File("m.ply")));
    // With the grid method it is a usage error.
    auto grid = Scan(Quote(v.textured) + " -o m.ply --method grid --background " + Quote(v.picture));
    EXPECT_EQ(grid.status, 2);
    EXPECT_TRUE(OneLine(grid.err)) << grid.err;
    EXPECT_NE(grid.err.find("--background belongs to the hull method"), std::string::npos) << grid.err;
}

}  // namespace

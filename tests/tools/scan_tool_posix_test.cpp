// orvale-scan from the outside: videos made by tests/tools/make_test_video.py,
// the program run as a user runs it, its files read back independently.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/version.h"
#include "support/sample_video.h"
#include "tool_test_support.h"
#include "tools/mesh_writers.h"
#include "tools/png_writer.h"

// Runs the orvale-scan program as a separate process and judges it from outside, by its exit
// status, what it says on its two output streams and which files it leaves. SharedVideos encodes
// the input videos once; the fixture gives a test its own working folder with a private temporary
// directory inside. Scan and ScanGrid go through a shell and come back when the run has ended.
// Tests that must act on a live run use StartTool for its process id, WaitForFrames to pick the
// moment and Reap for the status. ExpectLeftBehind then compares the names left in both folders
// with an exact list.
extern char** environ;

namespace {

using tool_test::Quote;
using tool_test::Scratch;

// Videos shared by the tests, made once.
struct Videos {
    // Holds the videos themselves, apart from the working folder of the single tests, so that
    // their lists of left files do not have to name them.
    Scratch dir;
    // True once the four videos made up front have been encoded. It says nothing about `longer`.
    bool ok = false;
    std::string cylinder;  // 320 x 240: a box on the axis, rows 30..99
    std::string wide;      // 480 x 240: the same box 80 columns further right
    std::string large;     // 640 x 480: the same picture at twice the size
    std::string audio;     // sound and no picture
    std::string longer;    // 400 frames, for stopping mid-scan; made when first asked for
};

// The videos are made on the first call, and later calls get the same object. A failure is kept as
// well: `ok` stays false and the fixture skips its tests instead of trying to encode again.
Videos& SharedVideos() {
    static Videos* videos = [] {
        Videos* v = new Videos;
        std::string script = "python3 " + Quote(tool_test::SourceDir() + "/tests/tools/make_test_video.py") + " ";
        v->cylinder = v->dir.File("cylinder.avi");
        v->wide = v->dir.File("wide.avi");
        v->large = v->dir.File("large.avi");
        v->audio = v->dir.File("audio.avi");
        // Only the path is set here. The tests that need the 400 frames encode them into it, two
        // of them after checking whether another test has done so already.
        v->longer = v->dir.File("longer.avi");
        // The chain stops at the first video that fails. The boxes are left, top, right and
        // bottom, and show one scene: 200,30,280,100 moved 80 columns left is 120,30,200,100, and
        // 240,60,400,200 halved is the same.
        v->ok = tool_test::Run(v->dir, script + Quote(v->cylinder)).status == 0 &&
                tool_test::Run(v->dir, script + Quote(v->wide) + " --size 480x240 --box 200,30,280,100").status == 0 &&
                tool_test::Run(v->dir, script + Quote(v->large) + " --size 640x480 --box 240,60,400,200").status == 0 &&
                tool_test::Run(v->dir, script + Quote(v->audio) + " --audio-only").status == 0;
        return v;
    }();
    return *videos;
}

// One run of the tool in a working directory of its own, with a private
// temporary directory that must be empty afterwards.
class ScanToolTest : public ::testing::Test {
protected:
    // A skip or a failed assertion in SetUp keeps the test's body from running, so the bodies can
    // count on the shared videos and on work/tmp.
    void SetUp() override {
        if (!SharedVideos().ok) {
            GTEST_SKIP() << "ffmpeg or python3 is not available to make test videos";
        }
        // The directory has to exist before the tool starts, because TMPDIR points to it, and
        // ExpectLeftBehind counts on finding it under this name.
        ASSERT_EQ(mkdir(work.File("tmp").c_str(), 0700), 0);
    }
    // The shell changes to the working folder first, so relative names in `args` are read and
    // written there. `args` is pasted in unquoted: a caller quotes paths itself, and can add shell
    // syntax such as "2>&1 | cat".
    tool_test::CommandResult Scan(const std::string& args) {
        return tool_test::Run(work, "cd " + Quote(work.path()) + " && TMPDIR=" + Quote(work.File("tmp")) + " " +
                                        Quote(tool_test::ScanTool()) + " " + args);
    }
    // The window program's own mesh.
    tool_test::CommandResult ScanGrid(const std::string& args) { return Scan("--method grid " + args); }
    // The working directory holds exactly these names, the private temporary
    // directory nothing.
    void ExpectLeftBehind(std::vector<std::string> names) {
        // The list was passed by value, so it can be extended and sorted here. Both lists are
        // sorted because the order in which names are found does not matter. An empty list
        // therefore means a working folder that holds nothing but tmp.
        names.push_back("tmp");
        std::vector<std::string> found = tool_test::List(work.path());
        std::sort(found.begin(), found.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(found, names);
        EXPECT_TRUE(tool_test::List(work.File("tmp")).empty());
    }
    // GoogleTest builds a new fixture object for each test, so tests do not see one another's
    // files.
    Scratch work;
};

// The first newline must also be the last character: "orvale-scan: a\n" has 15 characters and its
// newline at 14. Text without a newline fails, as npos is not the last index, and so does a second
// line. The prefix is 13 characters long.
bool OneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1 && text.compare(0, 13, "orvale-scan: ") == 0;
}

// The three formats go through the same checks on facts read back from the file, so a writer that
// flips an axis or turns the triangles round in one format shows up under that name.
TEST_F(ScanToolTest, MeshFilesAreClosedUprightAndOutward) {
    const Videos& v = SharedVideos();
    for (const char* name : {"c.ply", "c.obj", "c.stl"}) {
        SCOPED_TRACE(name);
        auto r = ScanGrid(Quote(v.cylinder) + " -o " + name);
        ASSERT_EQ(r.status, 0) << r.err;
        auto facts = tool_test::Summarise(work, work.File(name));
        // The reader reports a failure under the key "error". The message after the assertion is
        // evaluated only if it fails, so looking the key up there does not add it to the facts of
        // a good file.
        ASSERT_EQ(facts.count("error"), 0u) << facts["error"];
        // Not a terminal: no progress, only the summary of the file.
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        // The summary must open with the number of triangles the independent reader counted. With
        // 128 faces the first 13 + 3 characters have to be "orvale-scan: 128".
        EXPECT_EQ(r.err.compare(0, 13 + facts["faces"].size(), "orvale-scan: " + facts["faces"]), 0) << r.err;
        EXPECT_NE(r.err.find(" triangles, watertight, "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" units, volume "), std::string::npos) << r.err;
        EXPECT_EQ(facts["watertight"], "1");
        // Vertices minus edges plus faces is 2 for one closed surface without holes through it; a
        // cube cut into triangles gives 8 - 18 + 12 = 2. A handle or a second piece would change
        // the number, though the mesh could still be watertight.
        EXPECT_EQ(facts["euler"], "2");
        // This is the "outward" of the test's name: triangles wound the other way round would turn
        // a signed volume negative.
        EXPECT_GT(std::atof(facts["volume"].c_str()), 0.0);
        // Rows 30..99 of the picture lie above its middle: with y up the
        // whole mesh has y > 0 (grid rows 3 to 9, surface half a cell out).
        EXPECT_GT(std::atof(facts["min_y"].c_str()), 20.0);
        EXPECT_LT(std::atof(facts["max_y"].c_str()), 100.0);
    }
    ExpectLeftBehind({"c.ply", "c.obj", "c.stl"});
}

TEST_F(ScanToolTest, UnweldedOutputWeldsToTheWeldedOutput) {
    // The unwelded file is the extraction itself: three vertices of its own
    // per triangle, in order. Taken back to model coordinates and welded, it
    // must give the welded file byte for byte.
    const Videos& v = SharedVideos();
    // All three runs scan the same video with the same method and differ only in how the mesh is
    // written, so differences between the files come from welding and format alone.
    auto welded = ScanGrid(Quote(v.cylinder) + " -o w.ply");
    auto raw = ScanGrid(Quote(v.cylinder) + " -o r.ply --no-weld");
    auto text = ScanGrid(Quote(v.cylinder) + " -o t.ply --no-weld --ascii");
    ASSERT_EQ(welded.status, 0) << welded.err;
    ASSERT_EQ(raw.status, 0) << raw.err;
    ASSERT_EQ(text.status, 0) << text.err;
    tool_test::ReadMesh read = tool_test::Dump(work, work.File("r.ply"));
    ASSERT_TRUE(read.ok);
    // The reader gives six floats a vertex, position then normal, and three indices a face.
    size_t vertices = read.vertices.size() / 6, faces = read.faces.size() / 3;
    ASSERT_GT(faces, 0u);
    // No vertex is shared: 100 triangles must come with exactly 300 vertices.
    ASSERT_EQ(vertices, faces * 3);
    std::vector<Vec3> positions(vertices), normals(vertices);
    for (size_t i = 0; i < vertices; ++i) {
        const float* f = &read.vertices[i * 6];
        // The file has y up and the model y down, so y changes sign in the position and in the
        // normal alike. Changing a sign is exact in floating point, which the comparison byte for
        // byte below depends on.
        positions[i] = Vec3{f[0], -f[1], f[2]};
        normals[i] = Vec3{f[3], -f[4], f[5]};
    }
    std::vector<Triangle> triangles(faces);
    for (size_t k = 0; k < faces; ++k) {
        triangles[k] = Triangle{read.faces[3 * k], read.faces[3 * k + 1], read.faces[3 * k + 2]};
        // The indices must simply count up, so triangle 2 uses vertices 6, 7 and 8. Welding
        // depends on the order it meets vertices in; a reordered file could hold the same surface
        // and still not give the same bytes.
        EXPECT_EQ(triangles[k].a, static_cast<int32_t>(3 * k));
        EXPECT_EQ(triangles[k].b, static_cast<int32_t>(3 * k + 1));
        EXPECT_EQ(triangles[k].c, static_cast<int32_t>(3 * k + 2));
    }
    mesh_files::FileMesh rewelded;
    std::string error;
    // SourceMesh is given bare pointers into the three vectors, which therefore have to stay alive
    // and unchanged until the call returns.
    ASSERT_TRUE(mesh_files::Welded(mesh_files::SourceMesh{positions.data(), normals.data(),
                                                          static_cast<int32_t>(vertices), triangles.data(),
                                                          static_cast<int32_t>(faces)},
                                   &rewelded, &error));
    // Both sides are whole files, so header, vertex order and index order must agree too, and not
    // just the shape.
    EXPECT_EQ(mesh_files::Serialise(rewelded, mesh_files::Format::PlyBinary), tool_test::ReadFile(work.File("w.ply")));
    // The text form carries the same floats.
    tool_test::ReadMesh fromText = tool_test::Dump(work, work.File("t.ply"));
    ASSERT_TRUE(fromText.ok);
    EXPECT_EQ(fromText.faces, read.faces);
    ASSERT_EQ(fromText.vertices.size(), read.vertices.size());
    // Comparing the bytes is stricter than comparing values: 0.0 and -0.0 differ here, and so does
    // a float whose decimal text has too few digits to give back the last bit.
    EXPECT_EQ(std::memcmp(fromText.vertices.data(), read.vertices.data(), read.vertices.size() * 4), 0);
}

// The snapshot's pixels, decoded.
std::vector<uint8_t> Picture(const std::string& path, int* width, int* height) {
    // The decoder's result and message are not handed on. The caller asserts the picture's size
    // before it looks at the pixels.
    std::vector<uint8_t> rgb;
    std::string error;
    png_files::DecodeRgb(tool_test::ReadFile(path), width, height, &rgb, &error);
    return rgb;
}

TEST_F(ScanToolTest, SnapshotsHoldOnlyTheColoursTheirFillCanMake) {
    const Videos& v = SharedVideos();
    // A map of one colour: the mapped fill paints that colour and nothing else.
    std::vector<uint8_t> mapRgb(256 * 256 * 3);
    // The mapped fill keeps five bits of a channel and widens them by repeating the top three
    // below. Red 0xA0 is 20 in five bits and comes back as 20 * 8 + 20 / 4 = 165, or 0xA5; green
    // stays at 24 and blue at 255. That is why the case below expects 0xA518FF and not the map's
    // own 0xA018FF.
    for (size_t i = 0; i < mapRgb.size(); i += 3) {
        mapRgb[i] = 0xA0;      // red 20 -> 165
        mapRgb[i + 1] = 0x18;  // green 3 -> 24
        mapRgb[i + 2] = 0xFF;  // blue 31 -> 255
    }
    std::string png, error;
    ASSERT_TRUE(png_files::EncodeRgb(256, 256, mapRgb, &png, &error));
    ASSERT_TRUE(tool_test::WriteFile(work.File("map.png"), png));
    struct Case {
        const char* args;
        int onlyColour;  // 0x00RRGGBB besides black, or -1 for any widened colour
    } cases[] = {
        {"--mode wireframe", 0xFFFFFF},
        {"--mode mapped --map map.png --turn 0.4", 0xA518FF},
        {"--turn 1.2 --roll=0.3", -1},
        {"--mode gouraud --turn -2", -1},
    };
    // Each case writes the same s.png over the one before, which is why a single picture is left
    // at the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = ScanGrid(Quote(v.cylinder) + " --snapshot s.png " + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        int width = 0, height = 0;
        std::vector<uint8_t> rgb = Picture(work.File("s.png"), &width, &height);
        ASSERT_EQ(width, 320);
        ASSERT_EQ(height, 240);
        int lit = 0, wrong = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            int colour = (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
            // Black is the background, so it is neither counted as lit nor held against the fill.
            if (colour == 0) {
                continue;
            }
            ++lit;
            // With one permitted colour the whole pixel is compared at once. The channel test
            // below runs for these cases as well, so one bad pixel can add more than one to
            // `wrong`.
            if (c.onlyColour >= 0) {
                wrong += colour != c.onlyColour;
            }
            for (int k = 0; k < 3; ++k) {
                uint8_t channel = rgb[i + k];
                // Keeps the top five bits and puts the top three of them below. 165 gives 160 + 5
                // and passes; 166 gives 165 again and is counted as wrong.
                wrong += channel != (((channel >> 3) << 3) | (channel >> 5));  // a widened 5-bit value
            }
        }
        // Without a least number of lit pixels an all-black picture would pass, since it has no
        // wrong ones.
        EXPECT_GT(lit, 500);
        EXPECT_EQ(wrong, 0);
    }
    ExpectLeftBehind({"map.png", "s.png"});
}

TEST_F(ScanToolTest, FitScalesAndCutsAroundTheMiddle) {
    const Videos& v = SharedVideos();
    auto reference = ScanGrid(Quote(v.cylinder) + " -o ref.ply");
    ASSERT_EQ(reference.status, 0) << reference.err;
    // 480 x 240 needs no scaling: cut 80 columns off each side it is the
    // cylinder video exactly.
    auto fitted = ScanGrid(Quote(v.wide) + " --fit -o wide.ply");
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    EXPECT_TRUE(OneLine(fitted.err)) << fitted.err;  // the summary, no warning
    EXPECT_NE(fitted.err.find(" triangles, watertight, "), std::string::npos) << fitted.err;
    EXPECT_EQ(tool_test::ReadFile(work.File("wide.ply")), tool_test::ReadFile(work.File("ref.ply")));
    // Without --fit the picture is taken as it comes, with a warning.
    auto unfitted = ScanGrid(Quote(v.wide) + " -o plain.ply");
    ASSERT_EQ(unfitted.status, 0) << unfitted.err;
    EXPECT_NE(unfitted.err.find("480 x 240"), std::string::npos) << unfitted.err;
    EXPECT_NE(unfitted.err.find("--fit"), std::string::npos);
    // The uncut picture must give another mesh; otherwise the equality above would not show that
    // --fit did anything.
    EXPECT_NE(tool_test::ReadFile(work.File("plain.ply")), tool_test::ReadFile(work.File("ref.ply")));
    // Twice the size is scaled down to the same scene: a closed, upright mesh.
    auto large = ScanGrid(Quote(v.large) + " --fit -o large.ply");
    ASSERT_EQ(large.status, 0) << large.err;
    auto facts = tool_test::Summarise(work, work.File("large.ply"));
    EXPECT_EQ(facts["watertight"], "1");
    EXPECT_GT(std::atof(facts["min_y"].c_str()), 20.0);
    ExpectLeftBehind({"ref.ply", "wide.ply", "plain.ply", "large.ply"});
}

TEST_F(ScanToolTest, NothingBrightRightOfTheAxisIsNoSurfaceAndWritesNothing) {
    // The sampler reads only the right half of the picture.
    std::string video = work.File("left.avi");
    // The box ends at column 150 and the middle of a picture 320 wide is at 160, so nothing bright
    // reaches the half that is sampled.
    ASSERT_EQ(tool_test::Run(work, "python3 " + Quote(tool_test::SourceDir() + "/tests/tools/make_test_video.py") +
                                       " " + Quote(video) + " --frames 6 --box 20,30,150,100")
                  .status,
              0);
    // An earlier file of the same name stays as it was.
    ASSERT_TRUE(tool_test::WriteFile(work.File("keep.ply"), "the earlier mesh"));
    // Three ways to lose something on failure: new files for mesh and picture, an earlier file
    // under the mesh's name, and standard output. The second also shows that --quiet does not
    // silence an error.
    for (const char* args : {"left.avi -o empty.ply --snapshot empty.png", "left.avi -o keep.ply --quiet",
                             "left.avi -o - --format ply"}) {
        SCOPED_TRACE(args);
        auto r = ScanGrid(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find("no surface found in left.avi"), std::string::npos) << r.err;
        // Standard output must stay empty, so a program reading the pipe gets no header or half a
        // mesh before the failure is known.
        EXPECT_EQ(r.out, "");
        ExpectLeftBehind({"left.avi", "keep.ply"});
    }
    EXPECT_EQ(tool_test::ReadFile(work.File("keep.ply")), "the earlier mesh");
}

// A named file and standard output must carry the same bytes, for both methods and all five
// formats. The named file is written first and serves as the expected value for the other two
// runs.
TEST_F(ScanToolTest, StandardOutputCarriesTheMeshFileBytesInTheFormatGiven) {
    const Videos& v = SharedVideos();
    const std::string video = Quote(v.cylinder);
    for (const char* method : {"hull", "grid"}) {
        // A coarse hull: the bytes are the point, not the surface.
        const std::string coarse = std::string(method) == "hull" ? "--resolution 48 " : "";
        const std::string run = std::string("--method ") + method + " " + video + " --quiet " + coarse;
        for (const char* format : {"ply", "obj", "stl", "glb", "gltf"}) {
            SCOPED_TRACE(std::string(method) + " " + format);
            const std::string named = std::string("mesh.") + format;
            auto file = Scan(run + "-o " + named);
            ASSERT_EQ(file.status, 0) << file.err;
            const std::string expected = tool_test::ReadFile(work.File(named));
            // Two empty outputs would be equal, so the expected bytes are checked before anything
            // is compared with them.
            ASSERT_FALSE(expected.empty());
            auto piped = Scan(run + "-o - --format " + format);
            EXPECT_EQ(piped.status, 0) << piped.err;
            EXPECT_EQ(piped.err, "");
            // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not two whole
            // binary meshes.
            EXPECT_TRUE(piped.out == expected) << piped.out.size() << " bytes, not " << expected.size();
            // --format wins over the name's extension.
            auto renamed = Scan(run + "-o other.ply --format " + format);
            // The name says ply and the option may say stl; the content must follow the option.
            EXPECT_EQ(renamed.status, 0) << renamed.err;
            EXPECT_TRUE(tool_test::ReadFile(work.File("other.ply")) == expected);
            // Both files go before the next format or method. A run that writes nothing then
            // cannot pass on the file of an earlier one, and the folder is empty at the end.
            ASSERT_EQ(std::remove(work.File(named).c_str()), 0);
            ASSERT_EQ(std::remove(work.File("other.ply").c_str()), 0);
        }
        // Text PLY too, and a picture beside the mesh on standard output.
        auto text = Scan(run + "-o - --format ply --ascii --snapshot s.png");
        EXPECT_EQ(text.status, 0) << text.err;
        // With the mesh on standard output, notes about the picture must not be mixed into it: the
        // stream has to begin with the PLY signature.
        EXPECT_EQ(text.out.compare(0, 4, "ply\n"), 0);
        EXPECT_NE(text.out.find("format ascii 1.0"), std::string::npos);
        EXPECT_TRUE(tool_test::Exists(work.File("s.png")));
        ASSERT_EQ(std::remove(work.File("s.png").c_str()), 0);
    }
    ExpectLeftBehind({});
}

// The grid's report holds the facts of the mesh its file holds (welded or
// not), in model units, also for a snapshot alone; --quiet says nothing.
TEST_F(ScanToolTest, TheGridsReportAndSummaryTellTheFilesMesh) {
    const Videos& v = SharedVideos();
    struct Case {
        const char* options;
        const char* file;  // what the reader checks the report against
        bool watertight;
    } cases[] = {{"-o w.ply --report w.json", "w.ply", true},
                 {"-o u.ply --no-weld --report u.json", "u.ply", false},
                 {"--snapshot s.png --report s.json", "w.ply", true}};
    // The order of the cases matters. The third writes no mesh, so its report is checked against
    // w.ply, which the first case left in the folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        auto r = ScanGrid(Quote(v.cylinder) + " " + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        auto facts = tool_test::Summarise(work, work.File(c.file));
        // The report's name is the last word of the options: "-o w.ply --report w.json" gives
        // "w.json". A new case must therefore end with it.
        const std::string json = std::string(c.options).substr(std::string(c.options).rfind(' ') + 1);
        const std::string report = tool_test::ReadFile(work.File(json));
        long triangles = -1;
        // The format below reads at most five letters, enough for "false", and adds a terminating
        // zero, so eight characters hold it.
        char watertight[8] = {0};
        double size[3] = {0, 0, 0}, volume = 0;
        // sscanf returns the number of values it stored, here six: the triangles, the watertight
        // word, three sizes and the volume. A key renamed or moved ahead of one of them stops the
        // reading early and gives a smaller number.
        ASSERT_EQ(std::sscanf(report.c_str(),
                              "{\n  \"mesh\": {\"triangles\": %ld, \"watertight\": %5[a-z], \"unit\": \"units\", "
                              "\"size\": [%lf, %lf, %lf], \"volume\": %lf},\n  \"method\": \"grid\"\n}\n",
                              &triangles, watertight, &size[0], &size[1], &size[2], &volume),
                  6)
            << report;
        EXPECT_EQ(triangles, std::atol(facts["faces"].c_str()));
        EXPECT_EQ(std::string(watertight), c.watertight ? "true" : "false");
        EXPECT_NE(r.err.find(c.watertight ? " triangles, watertight, " : " not watertight, "), std::string::npos) << r.err;
        // The reader gives no height, so it is worked out from the mesh's lowest and highest y.
        // The margin is a thousandth of the height because both sides come from printed decimals.
        EXPECT_NEAR(size[1], std::atof(facts["max_y"].c_str()) - std::atof(facts["min_y"].c_str()), 1e-3 * size[1]);
        // Only a closed mesh encloses a volume, so the unwelded file's is left out of the
        // comparison.
        if (c.watertight) {
            EXPECT_NEAR(volume, std::atof(facts["volume"].c_str()), 1e-4 * volume);
        }
    }
    auto quiet = ScanGrid(Quote(v.cylinder) + " -o q.ply --report q.json --quiet");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    // --quiet drops the summary from standard error; the report asked for by name must still be
    // written.
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(tool_test::Exists(work.File("q.json")));
}

// Both the video and the mesh have spaces in their names. If a name were split on the way, the run
// would fail or leave a file under a piece of it such as "out", which the exact list at the end
// does not allow.
TEST_F(ScanToolTest, PathWithSpacesIsTakenWhole) {
    const Videos& v = SharedVideos();
    std::string spaced = work.File("my turntable video.avi");
    ASSERT_EQ(std::system(("cp " + Quote(v.cylinder) + " " + Quote(spaced)).c_str()), 0);
    auto r = ScanGrid(Quote(spaced) + " -o " + Quote("out mesh.obj"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tool_test::Exists(work.File("out mesh.obj")));
    ExpectLeftBehind({"my turntable video.avi", "out mesh.obj"});
}

TEST_F(ScanToolTest, BadInputsEndWithOneLineAndNothingLeftBehind) {
    const Videos& v = SharedVideos();
    std::string good = tool_test::ReadFile(v.cylinder);
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); ++i) {
        // A fixed formula, so the bytes are the same in each run and a failure can be repeated:
        // byte 0 is 0 and byte 1 is 187.
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    ASSERT_TRUE(tool_test::WriteFile(work.File("noise.avi"), noise));
    ASSERT_TRUE(tool_test::WriteFile(work.File("empty.avi"), ""));
    // Cut from a video that is known to scan: one keeps two thirds of the bytes, the other just
    // the first 200.
    ASSERT_TRUE(tool_test::WriteFile(work.File("cut.avi"), good.substr(0, good.size() * 2 / 3)));
    ASSERT_TRUE(tool_test::WriteFile(work.File("header.avi"), good.substr(0, 200)));
    ASSERT_TRUE(tool_test::WriteFile(work.File("plain"), "x"));
    ASSERT_TRUE(tool_test::WriteFile(work.File("bad.qvr"), "QVR1"));
    ASSERT_EQ(mkdir(work.File("folder.avi").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(work.File("folder.ply").c_str(), 0755), 0);
    // A second name for `plain`. Comparing the two output paths as text would not find that they
    // lead to one file; the case that uses it needs the link resolved.
    ASSERT_EQ(symlink("plain", work.File("alias").c_str()), 0);
    std::string cylinder = Quote(v.cylinder);
    struct Case {
        std::string args;
        const char* says;
    } cases[] = {
        {"missing.avi -o m.ply", "No such file"},
        {Quote("no such video.avi") + " -o m.ply", "no such video.avi"},
        {"noise.avi -o m.ply", "not a video"},
        {"empty.avi -o m.ply", "empty"},
        {"cut.avi -o m.ply", "truncated"},
        {"header.avi -o m.ply", "truncated"},
        {Quote(v.audio) + " -o m.ply", "not a video"},
        {"folder.avi -o m.ply", "directory"},
        {cylinder + " -o missing/m.ply", "missing"},
        {cylinder + " -o plain/m.ply", "plain is not a directory"},
        {cylinder + " -o folder.ply", "directory"},
        {cylinder + " --snapshot missing/s.png", "missing"},
        {cylinder + " --snapshot s.png --mode mapped --map bad.qvr", "bad.qvr"},
        // One file named for two parts: only the last written would be kept.
        {cylinder + " -o m.ply --report ./m.ply", "both the mesh and the report"},
        {cylinder + " -o plain --format ply --report alias", "both the mesh and the report"},
        {cylinder + " -o " + cylinder + " --format ply", "both the video and the mesh"},
    };
    // The cases share one folder and none may change it, so the same list is expected after each.
    // This also means that a case that leaves a file makes the later ones fail with it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = ScanGrid(c.args);
        // Status 1 stands for a run that failed on its files; a command line that cannot be
        // understood ends with 2.
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        ExpectLeftBehind(
            {"noise.avi", "empty.avi", "cut.avi", "header.avi", "plain", "bad.qvr", "folder.avi", "folder.ply", "alias"});
        // `plain` is named as a folder in one case and as mesh and report together in another, so
        // its content is checked as well as its presence.
        EXPECT_EQ(tool_test::ReadFile(work.File("plain")), "x");
    }
}

// Runs a shell command in a mount namespace of its own where `folder` is a
// small file system with no space left; false when this system allows none.
bool FullFolderAvailable(const Scratch& work, const std::string& folder) {
    // Tries the mount alone. unshare -r makes the user root in a namespace of its own and -m keeps
    // the mount inside it, so the mount is gone when the shell ends and `folder` is untouched.
    return tool_test::Run(work, "unshare -rm sh -c " + Quote("mount -t tmpfs -o size=64k none " + Quote(folder)))
               .status == 0;
}
std::string OnFullFolder(const std::string& folder, const std::string& command) {
    // dd writes until the 64 KB are used up and then fails; "; true" inside the parentheses keeps
    // that failure from ending the && chain. `command` runs in the same shell, because outside it
    // the full file system does not exist. It is quoted again as part of the one word given to sh
    // -c.
    return "unshare -rm sh -c " + Quote("mount -t tmpfs -o size=64k none " + Quote(folder) + " && (dd if=/dev/zero of=" +
                                        Quote(folder + "/fill") + " bs=4k >/dev/null 2>&1; true) && " + command);
}

TEST_F(ScanToolTest, AFailedWriteLeavesEveryEarlierFileAsItWas) {
    const Videos& v = SharedVideos();
    ASSERT_EQ(mkdir(work.File("full").c_str(), 0755), 0);
    if (!FullFolderAvailable(work, work.File("full"))) {
        GTEST_SKIP() << "no mount namespace for a full file system";
    }
    ASSERT_TRUE(tool_test::WriteFile(work.File("keep.ply"), "the earlier mesh"));
    // A mode that a newly created file would not usually get, so the check at the end can tell a
    // mode that was kept from a default one.
    ASSERT_EQ(chmod(work.File("keep.ply").c_str(), 0640), 0);
    std::string scan = "cd " + Quote(work.path()) + " && TMPDIR=" + Quote(work.File("tmp")) + " " +
                       Quote(tool_test::ScanTool()) + " --method grid " + Quote(v.cylinder);
    // The snapshot cannot be written: the mesh, though written first, does
    // not replace the earlier one.
    auto r = tool_test::Run(work, OnFullFolder(work.File("full"), scan + " -o keep.ply --snapshot full/pic.png"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("full/pic.png"), std::string::npos) << r.err;
    EXPECT_EQ(tool_test::ReadFile(work.File("keep.ply")), "the earlier mesh");
    ExpectLeftBehind({"keep.ply", "full"});
    // The mount went with its namespace, so this looks at the real folder beneath it, where
    // neither the picture nor the filler may have landed.
    EXPECT_TRUE(tool_test::List(work.File("full")).empty());

    // Replaced, the file keeps its mode.
    r = Scan("--method grid " + Quote(v.cylinder) + " -o keep.ply --snapshot pic.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(tool_test::ReadFile(work.File("keep.ply")), "the earlier mesh");
    struct stat info;
    ASSERT_EQ(stat(work.File("keep.ply").c_str(), &info), 0);
    // The mask drops the bits for the file's type and leaves the permissions, to be compared with
    // the 0640 set above.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    ExpectLeftBehind({"keep.ply", "pic.png", "full"});
}

TEST_F(ScanToolTest, DamagedVideosAreErrorsNamingTheFirstBadFrame) {
    if (!sample_video::ToolsAvailable()) GTEST_SKIP() << "ffmpeg, ffprobe or python3 missing";
    // The undamaged videos are made in tmp to keep them out of the list of inputs. They have to be
    // deleted before the first scan, since ExpectLeftBehind wants tmp empty.
    std::string whole = work.File("tmp/whole.avi"), h264 = work.File("tmp/h264.avi"), mp4 = work.File("tmp/h264.mp4");
    ASSERT_TRUE(sample_video::Make(whole, "mjpeg", 36));
    ASSERT_TRUE(sample_video::Make(h264, "h264", 60));
    ASSERT_TRUE(sample_video::Remux(h264, mp4));
    ASSERT_TRUE(sample_video::Damage(whole, work.File("noise.avi"), "noise 15 35"));
    ASSERT_TRUE(sample_video::Damage(whole, work.File("index.avi"), "index"));
    ASSERT_TRUE(sample_video::Damage(mp4, work.File("cut.mp4"), "cut 0.5"));
    ASSERT_TRUE(sample_video::Damage(mp4, work.File("tail.mp4"), "tail 0.5"));
    for (const char* name : {"whole.avi", "h264.avi", "h264.mp4"}) {
        ASSERT_EQ(unlink(work.File(std::string("tmp/") + name).c_str()), 0);
    }
    const std::vector<std::string> inputs = {"noise.avi", "index.avi", "cut.mp4", "tail.mp4"};
    struct Case {
        const char* video;
        const char* method;
        const char* says;
    } cases[] = {
        {"noise.avi", "grid", "frame 15 cannot be read"}, {"noise.avi", "hull", "frame 15 does not decode"},
        {"index.avi", "grid", "frame 1 cannot be read"},  {"index.avi", "hull", "stream ends before frame 1"},
        {"cut.mp4", "grid", "cannot be read"},            {"cut.mp4", "hull", "stream ends before frame"},
        {"tail.mp4", "grid", "cannot be read"},           {"tail.mp4", "hull", "does not decode"},
    };
    // Each damaged video is scanned by both methods, which meet the damage at different points and
    // word it differently. The common part, one line with the video's name and "damaged", is
    // checked for both.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.video) + " " + c.method);
        auto r = Scan(std::string("--method ") + c.method + " " + c.video + " -o m.ply");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(c.video), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        std::vector<std::string> left = inputs;
        ExpectLeftBehind(left);
    }
    // Allowed, the grid scans it with a warning (then the summary).
    auto r = ScanGrid("noise.avi -o m.ply --allow-damaged");
    EXPECT_EQ(r.status, 0) << r.err;
    // Two lines are expected, the warning and the summary, so the text is cut after the first
    // newline and each piece must be a proper line. Without a newline, npos + 1 wraps round to 0,
    // the first piece is empty and the check fails.
    EXPECT_TRUE(OneLine(r.err.substr(0, r.err.find('\n') + 1))) << r.err;
    EXPECT_TRUE(OneLine(r.err.substr(r.err.find('\n') + 1))) << r.err;
    EXPECT_NE(r.err.find("warning: noise.avi is damaged: frame 15"), std::string::npos) << r.err;
    std::vector<std::string> left = inputs;
    left.push_back("m.ply");
    ExpectLeftBehind(left);
}

TEST_F(ScanToolTest, FramesThatCannotFitAreRefusedBeforeTheFirstIsWritten) {
    const Videos& v = SharedVideos();
    if (!FullFolderAvailable(work, work.File("tmp"))) {
        GTEST_SKIP() << "no mount namespace for a small file system";
    }
    // 25 frame files of 230 400 bytes on a file system of 1 MB.
    std::string scan = "cd " + Quote(work.path()) + " && TMPDIR=" + Quote(work.File("tmp")) + " " +
                       Quote(tool_test::ScanTool()) + " --method grid " + Quote(v.cylinder) + " -o m.ply";
    // The small file system is mounted over the tool's temporary directory in the same shell,
    // before the scan starts. A frame takes 320 * 240 * 3 = 230 400 bytes, so 25 of them need 5
    // 760 000, which the message gives as 6 MB.
    auto r = tool_test::Run(work, "unshare -rm sh -c " + Quote("mount -t tmpfs -o size=1m none " +
                                                               Quote(work.File("tmp")) + " && " + scan));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("The 25 frame files need 6 MB"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" MB free. The scan has not started."), std::string::npos) << r.err;
    ExpectLeftBehind({});
}

TEST_F(ScanToolTest, FitRefusesPicturesTooWideForTheDevice) {
    std::string script = "python3 " + Quote(tool_test::SourceDir() + "/tests/tools/make_test_video.py") + " ";
    // Eight rows grow to 240, a factor of 30, and 16000 columns become 480000. The other video's
    // factor is 12, which puts it just over the limit of 16384 where this one is far beyond it.
    ASSERT_EQ(tool_test::Run(work, script + Quote(work.File("flat.avi")) + " --frames 4 --size 16000x8 --box 7000,2,9000,6")
                  .status,
              0);
    ASSERT_EQ(tool_test::Run(work, script + Quote(work.File("low.avi")) + " --frames 4 --size 1400x20 --box 600,4,800,16")
                  .status,
              0);
    auto r = ScanGrid("flat.avi --fit -o m.ply");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("480000 pixels wide, more than the 16384"), std::string::npos) << r.err;
    // Both videos were made before the first run, so both are in the list although only one has
    // been scanned.
    ExpectLeftBehind({"flat.avi", "low.avi"});
    // 1400 x 20 scales to 16800 x 240; 16384 wide is the most drawn.
    r = ScanGrid("low.avi --fit -o m.ply");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("16800 pixels wide"), std::string::npos) << r.err;
}

TEST_F(ScanToolTest, UnusableTemporaryDirectoryIsReported) {
    const Videos& v = SharedVideos();
    // Built by hand because Scan would point TMPDIR to work/tmp. `nowhere` does not exist, and the
    // list at the end shows that the tool has not created it either.
    auto r = tool_test::Run(work, "cd " + Quote(work.path()) + " && TMPDIR=" + Quote(work.File("nowhere")) + " " +
                                      Quote(tool_test::ScanTool()) + " --method grid " + Quote(v.cylinder) + " -o m.ply");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("temporary directory"), std::string::npos) << r.err;
    ExpectLeftBehind({});
}

TEST_F(ScanToolTest, UsageHelpAndVersion) {
    auto usage = Scan("");
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(OneLine(usage.err)) << usage.err;
    // v.avi does not exist, yet the status must be 2 and not 1: the unknown option has to be
    // reported ahead of the missing video.
    auto unknown = Scan("v.avi -o m.ply --bogus");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("--bogus"), std::string::npos);
    auto help = Scan("--help");
    EXPECT_EQ(help.status, 0);
    // Compares the first 31 characters only, so the rest of the help text can change without
    // touching this test.
    EXPECT_EQ(help.out.compare(0, 31, "Usage: orvale-scan VIDEO [optio"), 0);
    auto version = Scan("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("orvale-scan ") + OrvaleVersion() + "\n");
    ExpectLeftBehind({});
}

TEST_F(ScanToolTest, ProgressOnATerminalOnlyAndNotWhenQuiet) {
    // Runs a command that does nothing, to find out whether script works here before the test
    // relies on it.
    if (tool_test::Run(work, "script -qc true /dev/null").status != 0) {
        GTEST_SKIP() << "no script(1) to give the tool a terminal";
    }
    const Videos& v = SharedVideos();
    // Standard error that is no terminal shows nothing; script(1) runs the
    // tool on a terminal of its own and copies what it shows.
    std::string tool = Quote(tool_test::ScanTool()) + " --method grid " + Quote(v.cylinder) + " -o m.ply";
    // The shell joins standard error to the pipe, so the summary arrives in `out`, and the tool
    // sees a pipe where a terminal could be.
    auto piped = ScanGrid(Quote(v.cylinder) + " -o m.ply 2>&1 | cat");
    EXPECT_TRUE(OneLine(piped.out)) << piped.out;  // the summary alone
    EXPECT_NE(piped.out.find(" triangles, watertight, "), std::string::npos) << piped.out;
    // script takes the command as a single string, so the quoted tool line is quoted once more as
    // a whole. ScanGrid cannot be used here, as script has to stand between the environment
    // settings and the tool.
    auto shown = tool_test::Run(work, "cd " + Quote(work.path()) + " && TMPDIR=" + Quote(work.File("tmp")) +
                                          " script -qc " + Quote(tool) + " /dev/null");
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("captured 25 frames"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("sampled 100%"), std::string::npos) << shown.out;
    auto quiet = tool_test::Run(work, "cd " + Quote(work.path()) + " && TMPDIR=" + Quote(work.File("tmp")) +
                                          " script -qc " + Quote(tool + " --quiet") + " /dev/null");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    // The same run on a terminal with --quiet: neither progress nor the summary may appear.
    EXPECT_EQ(quiet.out, "");
    ExpectLeftBehind({"m.ply"});
}

// The tool started as a user starts it: in the work folder, its private
// directory under work/tmp, standard error into errFd (or /dev/null).
pid_t StartTool(const Scratch& work, std::vector<std::string> args, int errFd = -1, int outFd = -1) {
    // Started directly and not through a shell, so the process id returned is the tool's own and
    // signals reach it. The string must live until posix_spawn has returned, since the environment
    // list only points into it.
    std::string tmpVariable = "TMPDIR=" + work.File("tmp");
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e) {
        // An inherited TMPDIR is left out, so the entry added below is the single one and there is
        // no question which of two would count.
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) environment.push_back(*e);
    }
    environment.push_back(&tmpVariable[0]);
    environment.push_back(nullptr);
    // The path goes in front before the pointers are taken; inserting later could move the strings
    // and leave argv pointing to their old places.
    args.insert(args.begin(), tool_test::ScanTool());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Carried out in the child ahead of the program's start, so the test's own directory does not
    // change. The tool's path has to hold from the working folder too.
    posix_spawn_file_actions_addchdir_np(&actions, work.path().c_str());
    if (errFd >= 0) {
        // The descriptor is copied in the child only. The caller's own stays open, and the caller
        // has to close it.
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    }
    pid_t child = -1;
    // posix_spawn returns an error number and may leave `child` unset on failure, so it is put
    // back to -1, which the callers' check for a value above 0 catches.
    if (posix_spawn(&child, args[0].c_str(), &actions, nullptr, argv.data(), environment.data()) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Frame files in the private directories under tmp (their notes left out).
int FramesInPrivateDirectories(const std::string& tmp) {
    int frames = 0;
    for (const std::string& sub : tool_test::List(tmp)) {
        for (const std::string& name : tool_test::List(tmp + "/" + sub)) {
            // A frame file's name has eight characters, four and then ".tmp"; the note .owner has
            // six and is not counted. The length is tested first because compare throws if it is
            // asked to start beyond the end of a shorter name.
            frames += name.size() == 8 && name.compare(4, 4, ".tmp") == 0;
        }
    }
    return frames;
}

// Waits until at least `frames` frame files exist; false if the tool ended first.
bool WaitForFrames(pid_t child, const std::string& tmp, int frames) {
    // 40000 rounds of 250 microseconds, so at least 10 seconds of waiting before it gives up.
    // After that the tool may still be running.
    for (int i = 0; i < 40000; ++i) {
        if (FramesInPrivateDirectories(tmp) >= frames) return true;
        int status = 0;
        // WNOHANG returns at once, with 0 while the tool runs. If it has ended, this call has
        // collected it: its id must not be signalled any more, and Reap would return -1.
        if (waitpid(child, &status, WNOHANG) == child) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    return false;
}

// The exit status, or 128 + the signal that ended it.
int Reap(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    // Follows the shell's way of telling a signal: SIGKILL is 9 and gives 137. -1 means there was
    // no such child to wait for, for example because it had been collected already.
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

TEST_F(ScanToolTest, SignalsAtAnyMomentEndTheRunAndTakeTheFramesAlong) {
    const Videos& v = SharedVideos();
    // Long enough for signals to arrive while frames are still being written.
    ASSERT_EQ(tool_test::Run(v.dir, "python3 " + Quote(tool_test::SourceDir() + "/tests/tools/make_test_video.py") +
                                        " " + Quote(v.longer) + " --frames 400")
                  .status,
              0);
    const int kNone = -1;
    struct Case {
        int signalNumber;
        int framesFirst;  // frame files written before the first signal; 401: all, the grid is being sampled
        int secondAfter;  // milliseconds from the first signal to a second one, or kNone
    } cases[] = {
        // Two Ctrl+C close together: the second comes during the clean-up.
        {SIGINT, 1, kNone},   {SIGINT, 1, 0},     {SIGINT, 1, 1},     {SIGINT, 150, 0},  {SIGINT, 150, 1},
        {SIGINT, 150, 5},     {SIGINT, 150, 20},  {SIGINT, 150, 50},  {SIGINT, 401, 1},  {SIGTERM, 1, kNone},
        {SIGTERM, 150, 1},    {SIGTERM, 401, 0},
        // The other signals that end a process.
        {SIGHUP, 1, kNone},   {SIGHUP, 150, 1},   {SIGHUP, 401, kNone}, {SIGQUIT, 150, kNone}, {SIGQUIT, 1, 1},
        {SIGUSR1, 150, kNone}, {SIGUSR1, 150, 0}, {SIGUSR2, 1, kNone}, {SIGALRM, 150, kNone}, {SIGALRM, 150, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signalNumber)) + " after " + std::to_string(c.framesFirst) +
                     " frames, again after " + std::to_string(c.secondAfter) + " ms");
        // Standard error goes to a file and not a pipe, so the tool cannot block on it while the
        // test sleeps or waits.
        std::string err = work.File("err.txt");
        int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(errFd, 0);
        pid_t child = StartTool(work, {"--method", "grid", v.longer, "-o", "m.ply"}, errFd);
        close(errFd);
        ASSERT_GT(child, 0);
        bool reached = WaitForFrames(child, work.File("tmp"), c.framesFirst);
        // Signals are sent only if the moment was reached. Otherwise WaitForFrames may have
        // collected the child, and its number could belong to another process.
        if (reached) {
            kill(child, c.signalNumber);
            if (c.secondAfter != kNone) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.secondAfter));
                // The child has not been waited for yet, so its id is still its own even if the
                // first signal has ended it by now.
                kill(child, c.signalNumber);
            }
        }
        int status = reached ? Reap(child) : -1;
        ASSERT_TRUE(reached) << "the scan ended before the moment";
        // 130 for each signal, not just SIGINT. A run simply ended by SIGTERM would give 128 + 15
        // = 143, so for the others this shows that the tool caught the signal and left by its own
        // exit.
        EXPECT_EQ(status, 130);
        // The whole text is compared, so a second signal during the clean-up must not bring a
        // second line.
        EXPECT_EQ(tool_test::ReadFile(err), "orvale-scan: interrupted\n");
        // Removed before ExpectLeftBehind, which would count it as something the tool left.
        unlink(err.c_str());
        EXPECT_FALSE(tool_test::Exists(work.File("m.ply")));
        ExpectLeftBehind({});
    }
}

TEST_F(ScanToolTest, AClosedPipeFailsTheWriteAndEndsNothing) {
    std::string video = work.File("left.avi");
    ASSERT_EQ(tool_test::Run(work, "python3 " + Quote(tool_test::SourceDir() + "/tests/tools/make_test_video.py") +
                                       " " + Quote(video) + " --frames 6 --box 20,30,150,100")
                  .status,
              0);
    // Standard error a pipe nobody reads any more (as in "2>&1 | head -n 1"):
    // the failure cannot be said, and the run still ends with its status.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // With the reading end closed before the start, the tool's first write to the pipe fails. The
    // test's writing end is closed after the start, as the child has its own copy.
    close(pipeEnds[0]);
    pid_t child = StartTool(work, {"--method", "grid", "left.avi", "-o", "empty.ply"}, pipeEnds[1]);
    close(pipeEnds[1]);
    ASSERT_GT(child, 0);
    // A run ended by SIGPIPE would give 128 + 13 = 141; 1 is the status of the scan that found no
    // surface.
    EXPECT_EQ(Reap(child), 1);
    EXPECT_FALSE(tool_test::Exists(work.File("empty.ply")));
    // Standard output a closed pipe for the mesh: one line, status 1, and the
    // picture that would have gone with it is not written either.
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    child = StartTool(work, {SharedVideos().cylinder, "-o", "-", "--format", "ply", "--snapshot", "s.png"}, errPipe[1],
                      pipeEnds[1]);
    close(pipeEnds[1]);
    // Needed for the loop below to finish: read reports the end only when every copy of the
    // writing end is closed, this one included.
    close(errPipe[1]);
    ASSERT_GT(child, 0);
    std::string said;
    char buffer[256];
    // Read to the end before Reap. The other way round, a child with more to say than the pipe
    // holds would wait for a reader while the test waits for the child.
    for (ssize_t n; (n = read(errPipe[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    close(errPipe[0]);
    EXPECT_EQ(Reap(child), 1);
    EXPECT_TRUE(OneLine(said)) << said;
    EXPECT_NE(said.find("standard output"), std::string::npos) << said;
    EXPECT_FALSE(tool_test::Exists(work.File("s.png")));
    // SIGPIPE sent as such changes nothing either.
    const Videos& v = SharedVideos();
    ASSERT_EQ(tool_test::Run(v.dir, "test -f " + Quote(v.longer) + " || python3 " +
                                        Quote(tool_test::SourceDir() + "/tests/tools/make_test_video.py") + " " +
                                        Quote(v.longer) + " --frames 400")
                  .status,
              0);
    child = StartTool(work, {"--method", "grid", v.longer, "-o", "m.ply"});
    ASSERT_GT(child, 0);
    // Here the signal comes from outside, with no broken pipe behind it, while frames are being
    // written. The scan has to go on, finish with 0 and write its mesh.
    if (WaitForFrames(child, work.File("tmp"), 1)) kill(child, SIGPIPE);
    EXPECT_EQ(Reap(child), 0);
    EXPECT_TRUE(tool_test::Exists(work.File("m.ply")));
    ExpectLeftBehind({"left.avi", "m.ply"});
}

TEST_F(ScanToolTest, ASignalIgnoredAtTheStartStaysIgnored) {
    // nohup and the like: a hangup must not end the run.
    const Videos& v = SharedVideos();
    // The inner shell gets the tool as $0 and the video as $1. A signal ignored with trap "" stays
    // ignored across exec, so the tool starts with SIGHUP ignored. One hangup is sent at once and
    // one 50 ms later, and wait passes on the tool's status.
    auto r = tool_test::Run(work, "cd " + Quote(work.path()) + " && TMPDIR=" + Quote(work.File("tmp")) +
                                      " sh -c 'trap \"\" HUP; exec \"$0\" --method grid \"$1\" -o m.ply & "
                                      "kill -HUP $!; sleep 0.05; kill -HUP $!; wait $!' " +
                                      Quote(tool_test::ScanTool()) + " " + Quote(v.cylinder));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tool_test::Exists(work.File("m.ply")));
    ExpectLeftBehind({"m.ply"});
}

TEST_F(ScanToolTest, AKilledRunsPrivateDirectoryGoesWithTheNextRunAndNothingElseDoes) {
    const Videos& v = SharedVideos();
    ASSERT_EQ(tool_test::Run(v.dir, "test -f " + Quote(v.longer) + " || python3 " +
                                        Quote(tool_test::SourceDir() + "/tests/tools/make_test_video.py") + " " +
                                        Quote(v.longer) + " --frames 400")
                  .status,
              0);
    const std::string tmp = work.File("tmp");
    // Killed outright: nothing in the program runs, its directory stays.
    pid_t killed = StartTool(work, {"--method", "grid", v.longer, "-o", "m.ply"});
    ASSERT_GT(killed, 0);
    // Twenty frames first, so the directory left behind holds files and not just its note.
    ASSERT_TRUE(WaitForFrames(killed, tmp, 20));
    kill(killed, SIGKILL);
    // 137 shows that the signal ended the run before it could clean up by itself.
    ASSERT_EQ(Reap(killed), 128 + SIGKILL);
    std::vector<std::string> left = tool_test::List(tmp);
    ASSERT_EQ(left.size(), 1u);
    const std::string stale = left[0];
    // Searching from position 0 backwards tests the start of the name only.
    ASSERT_EQ(stale.rfind("orvale-scan-", 0), 0u);

    // Look-alikes that are not a killed run's own directory: other names, a
    // link, a plain file, one without a note, another user's.
    auto copyStale = [&](const std::string& name) {
        // cp -a keeps owner, modes and times, and the note is copied too, so a copy differs from
        // the real leftover only in what the test changes about it.
        return tool_test::Run(work, "cp -a " + Quote(tmp + "/" + stale) + " " + Quote(tmp + "/" + name)).status == 0;
    };
    // The first three are ruled out by name: four characters after the prefix, seven, and an X
    // where the hyphen belongs. The others have six characters there, so something besides the
    // name's length has to save them.
    std::vector<std::string> kept = {"orvale-scan-keep", "orvale-scan-ABCDEFG", "orvale-scanX123456",
                                     "orvale-scan-NoNote", "orvale-scan-Linked", "orvale-scan-aFile1"};
    ASSERT_TRUE(copyStale("orvale-scan-keep"));
    ASSERT_TRUE(copyStale("orvale-scan-ABCDEFG"));
    ASSERT_TRUE(copyStale("orvale-scanX123456"));
    ASSERT_TRUE(copyStale("orvale-scan-NoNote"));
    ASSERT_EQ(unlink((tmp + "/orvale-scan-NoNote/.owner").c_str()), 0);
    ASSERT_EQ(mkdir(work.File("elsewhere").c_str(), 0700), 0);
    // Filled with the same files as the leftover, note included. A clean-up that followed the link
    // would find what it looks for and delete it in here.
    ASSERT_TRUE(tool_test::Run(work, "cp -a " + Quote(tmp + "/" + stale + "/.") + " " + Quote(work.File("elsewhere")))
                    .status == 0);
    ASSERT_EQ(symlink(work.File("elsewhere").c_str(), (tmp + "/orvale-scan-Linked").c_str()), 0);
    ASSERT_TRUE(tool_test::WriteFile(tmp + "/orvale-scan-aFile1", "mine"));
    // Giving a directory to another user takes root's rights, so this look-alike is made and
    // checked only then.
    if (geteuid() == 0) {
        ASSERT_TRUE(copyStale("orvale-scan-Others"));
        ASSERT_EQ(chown((tmp + "/orvale-scan-Others").c_str(), 4321, 4321), 0);
        kept.push_back("orvale-scan-Others");
    }
    // A run that is only paused is alive.
    pid_t paused = StartTool(work, {"--method", "grid", v.longer, "-o", "p.ply"});
    ASSERT_GT(paused, 0);
    std::string pausedDirectory;
    // The paused run's directory is the one that is neither the leftover nor a look-alike. It is
    // taken only once its note exists, as stopping the run earlier would leave a directory without
    // one. The wait ends after about 5 seconds.
    for (int i = 0; i < 20000 && pausedDirectory.empty(); ++i) {
        for (const std::string& name : tool_test::List(tmp)) {
            if (name != stale && std::find(kept.begin(), kept.end(), name) == kept.end() &&
                tool_test::Exists(tmp + "/" + name + "/.owner")) {
                pausedDirectory = name;
            }
        }
        if (pausedDirectory.empty()) std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    // SIGSTOP cannot be caught or ignored. The process stops but still exists, and its directory
    // must be treated as in use.
    kill(paused, SIGSTOP);
    ASSERT_FALSE(pausedDirectory.empty());

    // A run of the other method, which makes no folder of its own, clears it.
    auto r = Scan(Quote(v.cylinder) + " --method hull --resolution 64 -o m.ply");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(tool_test::Exists(tmp + "/" + stale));
    for (const std::string& name : kept) {
        EXPECT_TRUE(tool_test::Exists(tmp + "/" + name)) << name;
    }
    EXPECT_TRUE(tool_test::Exists(tmp + "/orvale-scan-keep/.owner"));
    // A directory that still exists could have been emptied, so the contents are looked at as
    // well.
    EXPECT_FALSE(tool_test::List(tmp + "/orvale-scan-NoNote").empty());
    // Both were copied from the same leftover, so equal counts mean that nothing was deleted
    // through the link.
    EXPECT_EQ(tool_test::List(work.File("elsewhere")).size(), tool_test::List(tmp + "/orvale-scan-keep").size());
    EXPECT_EQ(tool_test::ReadFile(tmp + "/orvale-scan-aFile1"), "mine");
    EXPECT_TRUE(tool_test::Exists(tmp + "/" + pausedDirectory + "/.owner"));

    // A stopped process does not act on SIGINT until it is continued. Sent first, the interrupt is
    // already waiting when SIGCONT arrives, and the run ends without writing p.ply.
    kill(paused, SIGINT);
    kill(paused, SIGCONT);
    EXPECT_EQ(Reap(paused), 130);
    EXPECT_FALSE(tool_test::Exists(tmp + "/" + pausedDirectory));
    // The tool rightly left these alone, so the test removes them itself before tmp is expected to
    // be empty. For the link, rm takes away the link and not its target, which is why `elsewhere`
    // is removed separately.
    for (const std::string& name : kept) {
        tool_test::Run(work, "rm -rf " + Quote(tmp + "/" + name));
    }
    tool_test::Run(work, "rm -rf " + Quote(work.File("elsewhere")));
    ExpectLeftBehind({"m.ply"});
}

}  // namespace

// orvale-scan's command line.
#include "tools/scan_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds argument lists to the command-line parser and checks the outcome it returns, the options
// it fills in and the error text it leaves. Parse puts a program name in front, so the parser sees
// its arguments from index 1 as it would from main. The list is taken by value, which keeps that
// insertion out of the callers' tables. No null pointer follows the last entry, so the parser has
// to stop by the count. The table-driven tests make a new ScanOptions and error string for each
// row, so one row's results can't satisfy the next.
ParseOutcome Parse(std::vector<const char*> args, ScanOptions* options, std::string* error) {
    args.insert(args.begin(), "orvale-scan");
    return ParseScanOptions(static_cast<int>(args.size()), args.data(), options, error);
}

// The video sits between options here, and values come both as the next argument and after an
// equals sign. "-0.25" begins with a dash and must still be read as the value of --roll. The
// outcome is an ASSERT because the fields say little once parsing has failed.
TEST(ScanOptions, ReadsEveryOptionInEitherSpelling) {
    ScanOptions o;
    std::string error;
    ASSERT_EQ(Parse({"--snapshot", "s.png", "my video.avi", "--turn=1.5", "--roll", "-0.25", "--mode", "mapped",
                     "--map=m.qvr", "-o", "x.ply", "--ascii", "--no-weld", "--fit", "--quiet", "--method", "grid"},
                    &o, &error),
              ParseOutcome::Run)
        << error;
    EXPECT_EQ(o.video, "my video.avi");
    EXPECT_EQ(o.output, "x.ply");
    EXPECT_EQ(o.snapshot, "s.png");
    // Exact comparison works for both angles because 1.5 and -0.25 are representable in binary
    // without rounding.
    EXPECT_EQ(o.turn, 1.5f);
    EXPECT_EQ(o.roll, -0.25f);
    EXPECT_EQ(o.mode, FillMode::Mapped);
    EXPECT_EQ(o.map, "m.qvr");
    EXPECT_TRUE(o.ascii);
    EXPECT_FALSE(o.weld);
    EXPECT_TRUE(o.fit);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.method, ScanOptions::Method::Grid);
}

TEST(ScanOptions, DefaultsAndModes) {
    struct Case {
        const char* mode;
        FillMode value;
    } cases[] = {{nullptr, FillMode::Flat},
                 {"flat", FillMode::Flat},
                 {"wireframe", FillMode::Wireframe},
                 {"gouraud", FillMode::Gouraud}};
    for (const Case& c : cases) {
        ScanOptions o;
        std::string error;
        // The snapshot gives the run something to write; a video alone is a usage error.
        std::vector<const char*> args = {"v.avi", "--snapshot", "a.png"};
        // The null row leaves --mode out altogether, so it checks the default rather than a parsed
        // value.
        if (c.mode) {
            args.push_back("--mode");
            args.push_back(c.mode);
        }
        ASSERT_EQ(Parse(args, &o, &error), ParseOutcome::Run) << error;
        EXPECT_EQ(o.mode, c.value);
        EXPECT_EQ(o.turn, 0.0f);
        EXPECT_EQ(o.roll, 0.0f);
        EXPECT_TRUE(o.weld);
        EXPECT_FALSE(o.fit);
    }
}

// An explicit format beats the extension: "mesh.ply" with "obj" keeps its name and yields obj. The
// value is matched in any case but stored in lower case, so "STL" becomes "stl". Without --format
// the field stays empty, even when the output is "mesh.obj".
TEST(ScanOptions, FormatNamesTheMeshFormatWhateverTheOutputIsCalled) {
    struct Case {
        std::vector<const char*> args;
        const char* output;
        const char* format;
    } cases[] = {
        {{"v.avi", "-o", "-", "--format", "ply"}, "-", "ply"},
        {{"v.avi", "--format=STL", "-o", "-"}, "-", "stl"},
        {{"v.avi", "-o", "mesh.ply", "--format", "obj"}, "mesh.ply", "obj"},
        {{"v.avi", "-o", "mesh", "--format", "ply", "--ascii"}, "mesh", "ply"},
        {{"v.avi", "-o", "mesh.obj"}, "mesh.obj", ""},
        // A video may still be called "-" (standard input is no video, but
        // that is for the run to say).
        {{"-", "-o", "-", "--format", "ply"}, "-", "ply"},
    };
    for (const Case& c : cases) {
        ScanOptions o;
        std::string error;
        ASSERT_EQ(Parse(c.args, &o, &error), ParseOutcome::Run) << error;
        EXPECT_EQ(o.output, c.output);
        EXPECT_EQ(o.format, c.format);
    }
}

// A preview alone is something to write, with either method; its name's
// extension, in any case, picks the format.
TEST(ScanOptions, SpinNamesThePreview) {
    // The dot in "dir.d" must not be mistaken for the start of the extension, and the name is
    // stored with its capitals intact.
    for (const char* name : {"s.gif", "dir.d/S.MP4", "s.WebM"}) {
        for (const char* method : {"hull", "grid"}) {
            ScanOptions o;
            std::string error;
            ASSERT_EQ(Parse({"a.avi", "--method", method, "--spin", name}, &o, &error), ParseOutcome::Run) << error;
            EXPECT_EQ(o.spin, name);
        }
    }
}

// The separator is consumed, not taken as the video, and what follows it is positional even though
// it starts with a dash.
TEST(ScanOptions, PathsThatLookLikeOptionsAfterDoubleDash) {
    ScanOptions o;
    std::string error;
    ASSERT_EQ(Parse({"-o", "m.stl", "--", "-odd.avi"}, &o, &error), ParseOutcome::Run) << error;
    EXPECT_EQ(o.video, "-odd.avi");
}

// --help succeeds without a video, and -h still wins when an unknown option follows it. Sharing
// one options object is fine because only the outcomes are compared.
TEST(ScanOptions, HelpAndVersionWinOverEverythingElse) {
    ScanOptions o;
    std::string error;
    EXPECT_EQ(Parse({"--help"}, &o, &error), ParseOutcome::Help);
    EXPECT_EQ(Parse({"v.avi", "-h", "--bogus"}, &o, &error), ParseOutcome::Help);
    EXPECT_EQ(Parse({"--version"}, &o, &error), ParseOutcome::Version);
}

TEST(ScanOptions, UsageErrorsSayWhatIsWrong) {
    struct Case {
        std::vector<const char*> args;
        // A fragment of the expected message, so the wording around it can change freely.
        const char* says;
    } cases[] = {
        {{}, "no video"},
        {{"-o", "m.ply"}, "no video"},
        {{"a.avi", "b.avi", "-o", "m.ply"}, "one video"},
        {{"a.avi"}, "nothing to write"},
        {{"a.avi", "-o", "m.off"}, ".ply, .obj, .stl, .glb, .gltf or .3mf"},
        {{"a.avi", "-o", "m.obj", "--ascii"}, "--ascii"},
        {{"a.avi", "--snapshot", "s.png", "--ascii"}, "--ascii"},
        {{"a.avi", "--snapshot", "s.png", "--no-weld", "--method", "grid"}, "--no-weld"},
        {{"a.avi", "-o", "m.ply", "--turn", "1"}, "go with --snapshot"},
        {{"a.avi", "--snapshot", "s.jpg"}, ".png"},
        {{"a.avi", "--snapshot", "s.png", "--turn", "abc"}, "radians"},
        {{"a.avi", "--snapshot", "s.png", "--roll", "1e99"}, "radians"},
        {{"a.avi", "--snapshot", "s.png", "--turn", "nan"}, "radians"},
        {{"a.avi", "--snapshot", "s.png", "--mode", "shiny"}, "--mode must be"},
        {{"a.avi", "--snapshot", "s.png", "--mode", "mapped"}, "needs --map"},
        {{"a.avi", "--snapshot", "s.png", "--map", "m.png"}, "--mode mapped"},
        {{"a.avi", "-o"}, "needs a value"},
        {{"a.avi", "--output="}, "needs a value"},
        {{"a.avi", "-o", "m.ply", "--fit=yes"}, "takes no value"},
        {{"a.avi", "-o", "m.ply", "--frobnicate"}, "unknown option --frobnicate"},
        // One mesh and one picture per run.
        {{"a.avi", "-o", "a.ply", "-o", "b.ply"}, "one mesh output at a time"},
        // A report goes to a file (which one file for two parts is, the run
        // finds out before the scan).
        {{"a.avi", "-o", "m.ply", "--report", "-"}, "needs a file name"},
        {{"a.avi", "-o", "a.ply", "--output=a.ply"}, "one mesh output at a time"},
        {{"a.avi", "--snapshot", "a.png", "--snapshot", "b.png"}, "one snapshot at a time"},
        {{"a.avi", "--spin", "a.gif", "--spin=b.mp4"}, "one preview at a time"},
        {{"a.avi", "--spin", "s.avi"}, "must end in .gif, .mp4 or .webm"},
        {{"a.avi", "--spin", "gif"}, "must end in .gif, .mp4 or .webm"},
        {{"a.avi", "--spin", "dir.gif/s"}, "must end in .gif, .mp4 or .webm"},
        {{"a.avi", "--spin", "-"}, "must end in .gif, .mp4 or .webm"},
        // Standard output has no name to pick a format by.
        {{"a.avi", "-o", "-"}, "needs --format"},
        {{"a.avi", "-o", "-", "--format", "off"}, "--format must be ply, obj, stl, glb, gltf or 3mf"},
        {{"a.avi", "-o", "m.ply", "--format", ".obj"}, "--format must be"},
        {{"a.avi", "-o", "m.ply", "--format="}, "needs a value"},
        {{"a.avi", "--snapshot", "s.png", "--format", "ply"}, "--format goes with -o"},
        {{"a.avi", "-o", "-", "--format", "obj", "--ascii"}, "--ascii"},
    };
    for (const Case& c : cases) {
        ScanOptions o;
        std::string error;
        std::string joined;
        for (const char* a : c.args) {
            joined += std::string(a) + " ";
        }
        // Names the failing row by its arguments, since all rows share the same assertions below.
        SCOPED_TRACE(joined);
        EXPECT_EQ(Parse(c.args, &o, &error), ParseOutcome::UsageError);
        // An empty message fails here too, because no row expects an empty fragment.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // Messages must stay on a single line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// Both phrases are matched literally, so rewording the help or wrapping a line inside one of them
// fails the test.
TEST(ScanOptions, HelpDocumentsTheCoordinatesAndTheWinding) {
    std::string help = ScanHelpText();
    EXPECT_NE(help.find("y = -(model y)"), std::string::npos);
    EXPECT_NE(help.find("counter-clockwise seen from outside"), std::string::npos);
}

}  // namespace

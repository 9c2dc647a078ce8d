// 3MF packages read back by lib3mf's own reader: a cube worked out by hand,
// and what orvale-scan writes from a rendered turn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/turntable_render.h"
#include "tool_test_support.h"
#include "tools/threemf_writer.h"

#ifdef ORVALE_HAVE_LIB3MF
#include <Model/COM/NMR_DLLInterfaces.h>
#endif

namespace {

#ifdef ORVALE_HAVE_LIB3MF

using namespace NMR;

// Deleter that lets one Handle type own each kind of lib3mf object used here: model, reader,
// iterator, mesh object and property handler. A raw pointer is wrapped as soon as the call that
// made it succeeds, so the early returns in ReadPackage release whatever exists by then, in
// reverse order of creation.
struct Release {
    void operator()(PLib3MFBase* instance) const {
        if (instance != nullptr) lib3mf_release(instance);
    }
};
using Handle = std::unique_ptr<PLib3MFBase, Release>;

// The one mesh object of a package as lib3mf reads it.
struct Read3mf {
    // Stays false on each early return of ReadPackage, so a half-filled result can't pass for a
    // good one. The error text is set only when the reader rejects the bytes; other failures leave
    // it empty.
    bool ok = false;
    std::string error;
    // The result of lib3mf_model_getunit is not checked; if it sets nothing, 99 remains and the
    // tests' comparison with millimetres fails.
    DWORD unit = 99;
    int objects = 0;
    std::vector<float> positions;   // x y z per vertex
    std::vector<DWORD> corners;     // a b c per triangle
    // Wider than a byte so that -1 can stand for a corner without a colour, which no uint8_t value
    // can equal.
    std::vector<int> colours;       // per triangle corner: r g b, or empty
};

// Loads a package from memory and flattens its first mesh object into plain arrays, keeping
// lib3mf's order of vertices and triangles, so the tests can compare index by index.
Read3mf ReadPackage(const std::string& bytes) {
    Read3mf read;
    PLib3MFModel* rawModel = nullptr;
    if (lib3mf_createmodel(&rawModel) != 0) return read;
    Handle model(rawModel);
    PLib3MFModelReader* rawReader = nullptr;
    if (lib3mf_model_queryreader(model.get(), "3mf", &rawReader) != 0) return read;
    Handle reader(rawReader);
    std::vector<BYTE> data(bytes.begin(), bytes.end());
    if (lib3mf_reader_readfrombuffer(reader.get(), data.data(), data.size()) != 0) {
        DWORD code = 0;
        LPCSTR message = nullptr;
        lib3mf_getlasterror(reader.get(), &code, &message);
        // The message is copied into a std::string here, while the reader that reported it is
        // still alive.
        read.error = message != nullptr ? message : "unreadable";
        return read;
    }
    lib3mf_model_getunit(model.get(), &read.unit);
    PLib3MFModelResourceIterator* rawObjects = nullptr;
    if (lib3mf_model_getmeshobjects(model.get(), &rawObjects) != 0) return read;
    Handle objects(rawObjects);
    BOOL more = false;
    // The return value tells whether the call worked, and more tells whether there is an object;
    // the loop needs both.
    while (lib3mf_resourceiterator_movenext(objects.get(), &more) == 0 && more) {
        PLib3MFModelResource* rawObject = nullptr;
        if (lib3mf_resourceiterator_getcurrent(objects.get(), &rawObject) != 0) return read;
        Handle object(rawObject);
        // Further mesh objects are counted but not read, so a package with two shows up as objects
        // == 2 while the arrays still hold only the first.
        if (++read.objects > 1) continue;
        DWORD vertices = 0, triangles = 0;
        lib3mf_meshobject_getvertexcount(object.get(), &vertices);
        lib3mf_meshobject_gettrianglecount(object.get(), &triangles);
        std::vector<MODELMESHVERTEX> v(vertices);
        std::vector<MODELMESHTRIANGLE> t(triangles);
        // With a count of zero the vector's data() may be null, so the call is left out and the
        // array stays empty.
        if ((vertices > 0 && lib3mf_meshobject_getvertices(object.get(), v.data(), vertices, nullptr) != 0) ||
            (triangles > 0 && lib3mf_meshobject_gettriangleindices(object.get(), t.data(), triangles, nullptr) != 0)) {
            return read;
        }
        for (const MODELMESHVERTEX& p : v) read.positions.insert(read.positions.end(), p.m_fPosition, p.m_fPosition + 3);
        for (const MODELMESHTRIANGLE& c : t) read.corners.insert(read.corners.end(), c.m_nIndices, c.m_nIndices + 3);
        PLib3MFPropertyHandler* rawProperties = nullptr;
        if (lib3mf_meshobject_createpropertyhandler(object.get(), &rawProperties) != 0) return read;
        Handle properties(rawProperties);
        for (DWORD k = 0; k < triangles; ++k) {
            eModelPropertyType type = MODELPROPERTYTYPE_NONE;
            lib3mf_propertyhandler_getpropertytype(properties.get(), k, &type);
            // A triangle without colour is passed over. If none has one, colours is never sized,
            // and its emptiness is how the tests recognise a plain mesh.
            if (type != MODELPROPERTYTYPE_COLOR) continue;
            MODELMESH_TRIANGLECOLOR_SRGB colour;
            if (lib3mf_propertyhandler_getcolor(properties.get(), k, &colour) != 0) return read;
            // Nine values per triangle: three corners of three channels. Green of corner 1 of
            // triangle 2 lands at 9 * 2 + 3 * 1 + 1 = 22. Triangles left uncoloured in a partly
            // coloured mesh keep -1. The size_t keeps the product from wrapping at 32 bits.
            if (read.colours.empty()) read.colours.resize(size_t{triangles} * 9, -1);
            for (int c = 0; c < 3; ++c) {
                read.colours[9 * k + 3 * c] = colour.m_Colors[c].m_Red;
                read.colours[9 * k + 3 * c + 1] = colour.m_Colors[c].m_Green;
                read.colours[9 * k + 3 * c + 2] = colour.m_Colors[c].m_Blue;
            }
        }
    }
    read.ok = true;
    return read;
}

// A 20 x 10 x 5 box from -2.5 up, every corner its own colour, faces outward.
mesh_files::FileMesh Box(bool coloured) {
    mesh_files::FileMesh mesh;
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the side on each axis: 1 for x, 2 for y, 4 for z. Corner 5 is (20,
        // 0, 2.5). These coordinates are exact in binary, so the read-back can be compared without
        // a tolerance.
        mesh.positions.push_back(Vec3{(i & 1) ? 20.0f : 0.0f, (i & 2) ? 10.0f : 0.0f, (i & 4) ? 2.5f : -2.5f});
        mesh.normals.push_back(Vec3{0, 0, 1});
        // Stays within a byte for all eight corners and differs at each: corner 7 gets (210, 115,
        // 14).
        if (coloured) mesh.colours.insert(mesh.colours.end(), {uint8_t(30 * i), uint8_t(255 - 20 * i), uint8_t(7 + i)});
    }
    // Two triangles per side, counter-clockwise seen from outside. For {0, 2, 1} the edges (0, 10,
    // 0) and (20, 0, 0) have the cross product (0, 0, -200), which points down, out of the bottom.
    mesh.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return mesh;
}

// Demands exact equality and the same order of vertices and triangles, so a writer that merged,
// sorted or rounded them would fail here.
TEST(ThreeMfWriter, LibThreeMfReadsBackTheMeshAndItsCornerColours) {
    for (bool coloured : {true, false}) {
        SCOPED_TRACE(coloured ? "coloured" : "plain");
        const mesh_files::FileMesh box = Box(coloured);
        std::string bytes, error;
        ASSERT_TRUE(threemf_files::Encode(box, &bytes, &error)) << error;
        ASSERT_EQ(bytes.compare(0, 2, "PK"), 0);  // a zip
        const Read3mf read = ReadPackage(bytes);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.unit, DWORD{MODELUNIT_MILLIMETER});
        EXPECT_EQ(read.objects, 1);
        ASSERT_EQ(read.positions.size(), 24u);
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(read.positions[3 * i], box.positions[i].x);
            EXPECT_EQ(read.positions[3 * i + 1], box.positions[i].y);
            EXPECT_EQ(read.positions[3 * i + 2], box.positions[i].z);
        }
        ASSERT_EQ(read.corners.size(), 36u);
        for (size_t k = 0; k < 12; ++k) {
            EXPECT_EQ(read.corners[3 * k], DWORD(box.triangles[k].a));
            EXPECT_EQ(read.corners[3 * k + 1], DWORD(box.triangles[k].b));
            EXPECT_EQ(read.corners[3 * k + 2], DWORD(box.triangles[k].c));
        }
        if (!coloured) {
            EXPECT_TRUE(read.colours.empty());
            continue;
        }
        ASSERT_EQ(read.colours.size(), 108u);
        for (size_t k = 0; k < 36; ++k) {
            // The mesh stores colours per vertex and the package per triangle corner, so the
            // expected value goes through the corner's index. Corner 1 of the first triangle is
            // vertex 2, whose colour starts at byte 6: (60, 215, 9).
            const uint8_t* rgb = &box.colours[3 * read.corners[k]];
            EXPECT_EQ(read.colours[3 * k], rgb[0]) << k;
            EXPECT_EQ(read.colours[3 * k + 1], rgb[1]) << k;
            EXPECT_EQ(read.colours[3 * k + 2], rgb[2]) << k;
        }
    }
}

// The same mesh gives the same bytes; another mesh other identifiers. An
// empty mesh is no 3MF object at all.
TEST(ThreeMfWriter, SameMeshSameBytesAndNoEmptyPackage) {
    std::string first, second, other, error;
    ASSERT_TRUE(threemf_files::Encode(Box(true), &first, &error)) << error;
    ASSERT_TRUE(threemf_files::Encode(Box(true), &second, &error)) << error;
    EXPECT_TRUE(first == second);
    mesh_files::FileMesh moved = Box(true);
    // A single coordinate goes from 20 to 21; counts, triangles and colours stay as they were.
    moved.positions[7].x = 21;
    ASSERT_TRUE(threemf_files::Encode(moved, &other, &error)) << error;
    EXPECT_FALSE(first == other);

    std::string none;
    EXPECT_FALSE(threemf_files::Encode(mesh_files::FileMesh(), &none, &error));
    EXPECT_NE(error.find("no triangles"), std::string::npos) << error;
    // A failed Encode must leave the caller's output string empty.
    EXPECT_TRUE(none.empty());
}

// A red box with a blue ball on it, unshaded, 24 frames through MJPEG.
bool TwoColourVideo(const std::string& path, std::string* error) {
    turntable::Scene scene;
    turntable::Solid box = turntable::Solid::Of(turntable::Solid::Kind::Box, {0, -25, 0}, 35, 40, 30);
    box = box.Coloured(220, 50, 40);
    scene.solids.push_back(box);
    scene.solids.push_back(turntable::Solid::Of(turntable::Solid::Kind::Sphere, {0, 40, 0}, 30).Coloured(60, 90, 230));
    turntable::Camera flat;
    flat.shaded = false;
    return turntable::EncodeVideo(*turntable::RenderTurn(scene, flat, 24), path, "mjpeg", error);
}

// orvale-scan's .3mf of a two-coloured turn: the PLY's mesh, in millimetres
// with --height, each corner its vertex's colour, for both methods.
TEST(ThreeMfWriter, TheScanToolsPackageHoldsWhatItsPlyHolds) {
    tool_test::Scratch work;
    std::string error;
    const std::string video = work.File("two.avi");
    ASSERT_TRUE(TwoColourVideo(video, &error)) << error;
    struct Case {
        const char* options;
        // Also the switch for the height check below, which runs only for values above 0.
        double height;  // millimetres; 0: as the PLY
    } cases[] = {{"--resolution 40", 0}, {"--resolution 40 --height 100", 100}, {"--method grid", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string run = tool_test::Quote(tool_test::ScanTool()) + " " + tool_test::Quote(video) + " --quiet " +
                                c.options;
        // The cases reuse the same two file names, so both exit codes are asserted before reading;
        // otherwise a failed run could be judged by the files of the case before.
        ASSERT_EQ(tool_test::Run(work, run + " -o " + tool_test::Quote(work.File("m.ply"))).status, 0);
        auto made = tool_test::Run(work, run + " -o " + tool_test::Quote(work.File("m.3mf")));
        ASSERT_EQ(made.status, 0) << made.err;
        const tool_test::ReadMesh ply = tool_test::Dump(work, work.File("m.ply"));
        ASSERT_TRUE(ply.ok);
        const std::vector<uint8_t> plyColours = tool_test::DumpColours(work, work.File("m.ply"));
        const Read3mf read = ReadPackage(tool_test::ReadFile(work.File("m.3mf")));
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.unit, DWORD{MODELUNIT_MILLIMETER});
        // The PLY dump holds six numbers per vertex with the position in the first three, the
        // package just three, hence the half here and the 6 * i below.
        ASSERT_EQ(read.positions.size(), ply.vertices.size() / 2);
        ASSERT_EQ(read.corners.size(), ply.faces.size());
        float low = INFINITY, high = -INFINITY;
        double worst = 0;
        for (size_t i = 0; i < read.positions.size() / 3; ++i) {
            for (int a = 0; a < 3; ++a) {
                const double d = std::fabs(read.positions[3 * i + a] - ply.vertices[6 * i + a]);
                // The error is absolute for coordinates up to 1 and relative beyond: at 50 the
                // limit of 1e-6 allows a difference of just under 0.00005.
                worst = std::max(worst, d / std::max(1.0, std::fabs(double(ply.vertices[6 * i + a]))));
            }
            // Height is measured along y, the second coordinate.
            low = std::min(low, read.positions[3 * i + 1]);
            high = std::max(high, read.positions[3 * i + 1]);
        }
        // Six decimals in the XML.
        EXPECT_LT(worst, 1e-6);
        if (c.height > 0) {
            EXPECT_NEAR(high - low, c.height, 1e-4);
        }
        // Stops at the first difference, because the colour check below uses the package's indices
        // to look up the PLY's colours and needs the same vertex numbering in both.
        for (size_t k = 0; k < read.corners.size(); ++k) ASSERT_EQ(read.corners[k], DWORD(ply.faces[k])) << k;
        // The grid has no colours; the hull's are the PLY's, corner by corner.
        ASSERT_EQ(read.colours.empty(), plyColours.empty());
        // Counted rather than expected one by one, so a wrong colouring gives one number instead
        // of a failure per channel. A corner left at -1 counts as a miss too.
        int misses = 0;
        for (size_t k = 0; k < read.colours.size() / 3; ++k) {
            for (int ch = 0; ch < 3; ++ch) misses += read.colours[3 * k + ch] != plyColours[3 * read.corners[k] + ch];
        }
        EXPECT_EQ(misses, 0);
    }
}

// -o - --format 3mf sends the file's bytes, with either method.
TEST(ThreeMfWriter, StandardOutputCarriesThePackagesBytes) {
    tool_test::Scratch work;
    std::string error;
    const std::string video = work.File("two.avi");
    ASSERT_TRUE(TwoColourVideo(video, &error)) << error;
    for (const char* method : {"--resolution 40", "--method grid"}) {
        SCOPED_TRACE(method);
        // Both runs start in the scratch directory with the same relative input name, and differ
        // only in where the output goes.
        const std::string run = "cd " + tool_test::Quote(work.path()) + " && " + tool_test::Quote(tool_test::ScanTool()) +
                                " two.avi --quiet " + method;
        auto file = tool_test::Run(work, run + " -o m.3mf");
        ASSERT_EQ(file.status, 0) << file.err;
        auto piped = tool_test::Run(work, run + " -o - --format 3mf");
        ASSERT_EQ(piped.status, 0) << piped.err;
        // Nothing may appear on the error stream either, with --quiet given.
        EXPECT_EQ(piped.err, "");
        const std::string expected = tool_test::ReadFile(work.File("m.3mf"));
        // Without this, two empty outputs would count as equal.
        EXPECT_FALSE(expected.empty());
        // Compared as a bool so that a failure prints the two sizes and not the binary contents.
        EXPECT_TRUE(piped.out == expected) << piped.out.size() << " bytes, not " << expected.size();
    }
}

#else

// The mesh passed is empty, yet the error must name the absent library, so that reason has to win
// over the complaint about missing triangles.
TEST(ThreeMfWriter, SaysItCannotWithoutLibThreeMf) {
    std::string bytes, error;
    EXPECT_FALSE(threemf_files::Available());
    EXPECT_FALSE(threemf_files::Encode(mesh_files::FileMesh(), &bytes, &error));
    EXPECT_NE(error.find("without lib3mf"), std::string::npos) << error;
}

#endif

}  // namespace

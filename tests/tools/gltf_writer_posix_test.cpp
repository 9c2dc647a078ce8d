// glTF files as tinygltf's own loader reads them back: counts, positions in
// metres, normals, colours and the triangles' corners.
#include "tools/gltf_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#ifdef ORVALE_HAVE_TINYGLTF
#include <tiny_gltf.h>
#endif

namespace {

TEST(GltfColours, SrgbLevelsComeBackFromLinear) {
    for (int level = 0; level < 256; ++level) {
        ASSERT_EQ(gltf_files::LevelOf(gltf_files::LinearOf(level)), level);
    }
    EXPECT_DOUBLE_EQ(gltf_files::LinearOf(0), 0.0);
    EXPECT_DOUBLE_EQ(gltf_files::LinearOf(255), 1.0);
    EXPECT_NEAR(gltf_files::LinearOf(128), 0.2158605, 1e-6);  // the sRGB curve's middle grey
}

#ifdef ORVALE_HAVE_TINYGLTF

// A closed tetrahedron, counter-clockwise seen from outside, each corner its
// own colour.
mesh_files::FileMesh Tetrahedron() {
    mesh_files::FileMesh mesh;
    mesh.positions = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}};
    for (const Vec3& p : mesh.positions) {
        const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        mesh.normals.push_back(length > 0 ? Vec3{p.x / length, p.y / length, p.z / length} : Vec3{-0.57735f, -0.57735f, -0.57735f});
    }
    mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    mesh.colours = {255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 64, 32};
    return mesh;
}

template <typename T>
std::vector<T> Read(const tinygltf::Model& model, int accessorIndex, int components) {
    const tinygltf::Accessor& accessor = model.accessors.at(accessorIndex);
    const tinygltf::BufferView& view = model.bufferViews.at(accessor.bufferView);
    const tinygltf::Buffer& buffer = model.buffers.at(view.buffer);
    std::vector<T> values(accessor.count * components);
    const size_t at = view.byteOffset + accessor.byteOffset;
    EXPECT_LE(at + values.size() * sizeof(T), buffer.data.size());
    std::memcpy(values.data(), &buffer.data[at], values.size() * sizeof(T));
    return values;
}

TEST(GltfWriter, TinygltfReadsBackWhatWasWritten) {
    struct Case {
        bool binary;
        double metresPerUnit;
        bool coloured;
    } cases[] = {{true, 1.0, true}, {false, 1.0, true}, {true, 0.001, true}, {false, 0.25, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.binary ? "glb" : "gltf") + " at " + std::to_string(c.metresPerUnit));
        mesh_files::FileMesh mesh = Tetrahedron();
        if (!c.coloured) mesh.colours.clear();
        std::string bytes, error;
        ASSERT_TRUE(gltf_files::Encode(mesh, c.binary, c.metresPerUnit, &bytes, &error)) << error;
        if (c.binary) {
            ASSERT_EQ(bytes.compare(0, 4, "glTF"), 0);
        } else {
            ASSERT_EQ(bytes.find("glTF"), std::string::npos);
            ASSERT_NE(bytes.find("\"version\": \"2.0\""), std::string::npos);
        }
        tinygltf::Model model;
        tinygltf::TinyGLTF loader;
        std::string warning;
        const bool loaded =
            c.binary ? loader.LoadBinaryFromMemory(&model, &error, &warning,
                                                   reinterpret_cast<const unsigned char*>(bytes.data()),
                                                   static_cast<unsigned>(bytes.size()))
                     : loader.LoadASCIIFromString(&model, &error, &warning, bytes.data(),
                                                  static_cast<unsigned>(bytes.size()), "");
        ASSERT_TRUE(loaded) << error;
        EXPECT_EQ(warning, "");
        ASSERT_EQ(model.meshes.size(), 1u);
        ASSERT_EQ(model.meshes[0].primitives.size(), 1u);
        const tinygltf::Primitive& primitive = model.meshes[0].primitives[0];
        EXPECT_EQ(primitive.mode, TINYGLTF_MODE_TRIANGLES);
        ASSERT_EQ(model.scenes.size(), 1u);
        ASSERT_EQ(model.scenes[0].nodes.size(), 1u);

        const int position = primitive.attributes.at("POSITION");
        EXPECT_EQ(model.accessors[position].componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
        const std::vector<float> positions = Read<float>(model, position, 3);
        ASSERT_EQ(positions.size(), 12u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(positions[3 * i], static_cast<float>(mesh.positions[i].x * c.metresPerUnit));
            EXPECT_FLOAT_EQ(positions[3 * i + 1], static_cast<float>(mesh.positions[i].y * c.metresPerUnit));
            EXPECT_FLOAT_EQ(positions[3 * i + 2], static_cast<float>(mesh.positions[i].z * c.metresPerUnit));
        }
        // The bounds that a loader needs: the box of the positions.
        ASSERT_EQ(model.accessors[position].maxValues.size(), 3u);
        EXPECT_FLOAT_EQ(static_cast<float>(model.accessors[position].maxValues[0]), static_cast<float>(100 * c.metresPerUnit));
        EXPECT_FLOAT_EQ(static_cast<float>(model.accessors[position].minValues[1]), 0.0f);

        const std::vector<float> normals = Read<float>(model, primitive.attributes.at("NORMAL"), 3);
        ASSERT_EQ(normals.size(), 12u);
        for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(normals[3 * i + 2], mesh.normals[i].z);

        ASSERT_EQ(primitive.attributes.count("COLOR_0"), c.coloured ? 1u : 0u);
        if (c.coloured) {
            const std::vector<float> colours = Read<float>(model, primitive.attributes.at("COLOR_0"), 3);
            ASSERT_EQ(colours.size(), 12u);
            for (size_t i = 0; i < 12; ++i) EXPECT_EQ(gltf_files::LevelOf(colours[i]), mesh.colours[i]) << i;
        }

        EXPECT_EQ(model.accessors[primitive.indices].componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
        const std::vector<uint32_t> corners = Read<uint32_t>(model, primitive.indices, 1);
        ASSERT_EQ(corners.size(), 12u);
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(corners[3 * k], static_cast<uint32_t>(mesh.triangles[k].a));
            EXPECT_EQ(corners[3 * k + 1], static_cast<uint32_t>(mesh.triangles[k].b));
            EXPECT_EQ(corners[3 * k + 2], static_cast<uint32_t>(mesh.triangles[k].c));
        }
    }
}

TEST(GltfWriter, AnEmptyMeshIsAnEmptyScene) {
    std::string bytes, error;
    ASSERT_TRUE(gltf_files::Encode(mesh_files::FileMesh(), true, 1.0, &bytes, &error)) << error;
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string warning;
    ASSERT_TRUE(loader.LoadBinaryFromMemory(&model, &error, &warning,
                                            reinterpret_cast<const unsigned char*>(bytes.data()),
                                            static_cast<unsigned>(bytes.size())))
        << error;
    EXPECT_TRUE(model.meshes.empty());
    EXPECT_EQ(model.scenes.size(), 1u);
}

#else

TEST(GltfWriter, SaysItIsMissing) {
    EXPECT_FALSE(gltf_files::Available());
    std::string bytes, error;
    EXPECT_FALSE(gltf_files::Encode(mesh_files::FileMesh(), true, 1.0, &bytes, &error));
    EXPECT_NE(error.find("without tinygltf"), std::string::npos);
}

#endif

}  // namespace

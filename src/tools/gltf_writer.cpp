/*
 * Builds a whole glTF model in memory from one mesh and hands back the serialised bytes. Encode
 * flattens positions, normals and colours into float arrays, and each array is appended to the
 * single buffer with a view and an accessor describing it; the indices follow. The primitive then
 * refers to those accessors by the numbers returned, so buffers[0] must exist before the first
 * append. Without ORVALE_HAVE_TINYGLTF, Encode only sets an error, while the sRGB conversions work
 * in either build.
 */
#include "tools/gltf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#ifdef ORVALE_HAVE_TINYGLTF
#include <tiny_gltf.h>
#endif

namespace gltf_files {

// The sRGB curve is a straight line near black and a power above it. Level 10 is 0.0392, under the
// break, and gives 0.0392 / 12.92 = 0.00304; level 11 is 0.0431 and takes the power.
double LinearOf(int level) {
    const double c = level / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Clamping first keeps the result within 0..255 whatever comes in. The break at 0.0031308 is the
// same point as in LinearOf seen from the linear side, so 0.00304 goes back to level 10.
int LevelOf(double linear) {
    linear = std::min(1.0, std::max(0.0, linear));
    const double c = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(c * 255));
}

#ifdef ORVALE_HAVE_TINYGLTF

bool Available() { return true; }

namespace {

// Appends floats to the buffer as a view of its own; the view's number.
int AddView(tinygltf::Model& model, const std::vector<float>& values, int target) {
    std::vector<unsigned char>& data = model.buffers[0].data;
    tinygltf::BufferView view;
    view.buffer = 0;
    // Everything put in the buffer is made of 4-byte values, so each view starts on a multiple of
    // four, as glTF asks of float and unsigned int data.
    view.byteOffset = data.size();
    view.byteLength = values.size() * sizeof(float);
    view.target = target;
    const size_t at = data.size();
    data.resize(at + view.byteLength);
    // With no values, &data[at] would index one past the end, hence the test.
    if (!values.empty()) std::memcpy(&data[at], values.data(), view.byteLength);
    model.bufferViews.push_back(view);
    return static_cast<int>(model.bufferViews.size() - 1);
}

// Bounds are asked for on positions only, where glTF requires min and max. The count is in
// vectors, not floats: 9 floats make 3.
int AddVec3Accessor(tinygltf::Model& model, const std::vector<float>& values, bool bounds) {
    tinygltf::Accessor accessor;
    accessor.bufferView = AddView(model, values, TINYGLTF_TARGET_ARRAY_BUFFER);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = TINYGLTF_TYPE_VEC3;
    accessor.count = values.size() / 3;
    if (bounds && !values.empty()) {
        accessor.minValues = {values[0], values[1], values[2]};
        accessor.maxValues = accessor.minValues;
        // i % 3 picks the axis, so value 7 is compared with the y bounds.
        for (size_t i = 0; i < values.size(); ++i) {
            accessor.minValues[i % 3] = std::min<double>(accessor.minValues[i % 3], values[i]);
            accessor.maxValues[i % 3] = std::max<double>(accessor.maxValues[i % 3], values[i]);
        }
    }
    model.accessors.push_back(accessor);
    return static_cast<int>(model.accessors.size() - 1);
}

bool Write(const tinygltf::Model& model, bool binary, std::string* bytes, std::string* error) {
    std::ostringstream out;
    tinygltf::TinyGLTF writer;
    // The last two flags are pretty-printing and binary: the text form is indented, the .glb is
    // not. On failure *bytes is left as it was.
    if (!writer.WriteGltfSceneToStream(&model, out, !binary, binary)) {
        *error = "the glTF file cannot be made";
        return false;
    }
    *bytes = out.str();
    return true;
}

}  // namespace

bool Encode(const mesh_files::FileMesh& mesh, bool binary, double metresPerUnit, std::string* bytes,
            std::string* error) {
    tinygltf::Model model;
    model.asset.version = "2.0";
    model.asset.generator = "orvale-scan";
    if (mesh.positions.empty() || mesh.triangles.empty()) {
        // Nothing found: a scene with nothing in it, as the other formats
        // write an empty mesh.
        tinygltf::Scene scene;
        scene.name = "nothing found";  // an object with no member is written as null
        model.scenes.push_back(scene);
        model.defaultScene = 0;
        return Write(model, binary, bytes, error);
    }
    model.buffers.resize(1);

    std::vector<float> positions, normals, colours;
    for (const Vec3& p : mesh.positions) {
        // The scaling is done in double and narrowed once, at the end.
        positions.insert(positions.end(), {static_cast<float>(p.x * metresPerUnit), static_cast<float>(p.y * metresPerUnit),
                                           static_cast<float>(p.z * metresPerUnit)});
    }
    for (const Vec3& n : mesh.normals) normals.insert(normals.end(), {n.x, n.y, n.z});
    // All attributes of a primitive must have the same count, so colours go in only when there are
    // exactly three bytes per vertex. Normals get the same test below, which also leaves out an
    // empty list.
    const bool coloured = mesh.colours.size() == mesh.positions.size() * 3;
    if (coloured) {
        for (uint8_t level : mesh.colours) colours.push_back(static_cast<float>(LinearOf(level)));
    }

    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.attributes["POSITION"] = AddVec3Accessor(model, positions, true);
    if (normals.size() == positions.size()) primitive.attributes["NORMAL"] = AddVec3Accessor(model, normals, false);
    if (coloured) primitive.attributes["COLOR_0"] = AddVec3Accessor(model, colours, false);

    // Indices last, as unsigned ints.
    {
        std::vector<unsigned char>& data = model.buffers[0].data;
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = data.size();
        view.byteLength = mesh.triangles.size() * 3 * sizeof(uint32_t);
        view.target = TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER;
        const size_t at = data.size();
        data.resize(at + view.byteLength);
        for (size_t k = 0; k < mesh.triangles.size(); ++k) {
            const uint32_t corners[3] = {static_cast<uint32_t>(mesh.triangles[k].a),
                                         static_cast<uint32_t>(mesh.triangles[k].b),
                                         static_cast<uint32_t>(mesh.triangles[k].c)};
            // Three 4-byte indices make 12 bytes a triangle. With four vertices and positions
            // alone, the indices start at byte 48 and triangle 2 is at 48 + 24 = 72.
            std::memcpy(&data[at + k * 12], corners, 12);
        }
        model.bufferViews.push_back(view);
        tinygltf::Accessor accessor;
        accessor.bufferView = static_cast<int>(model.bufferViews.size() - 1);
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        accessor.type = TINYGLTF_TYPE_SCALAR;
        // Counts corners, not triangles.
        accessor.count = mesh.triangles.size() * 3;
        model.accessors.push_back(accessor);
        primitive.indices = static_cast<int>(model.accessors.size() - 1);
    }

    // Without a texture, a plain material: the vertex colours show as they are.
    tinygltf::Material material;
    material.name = "scan";
    // glTF takes a missing metallicFactor as 1, full metal, so it has to be set to 0.
    material.pbrMetallicRoughness.metallicFactor = 0.0;
    material.pbrMetallicRoughness.roughnessFactor = 0.8;
    model.materials.push_back(material);
    primitive.material = 0;

    tinygltf::Mesh gltfMesh;
    gltfMesh.name = "scan";
    gltfMesh.primitives.push_back(primitive);
    model.meshes.push_back(gltfMesh);
    tinygltf::Node node;
    // The literal zeros for mesh, node, material and scene hold because each of those lists gets
    // exactly one entry here.
    node.mesh = 0;
    node.name = "scan";
    model.nodes.push_back(node);
    tinygltf::Scene scene;
    scene.nodes.push_back(0);
    model.scenes.push_back(scene);
    model.defaultScene = 0;

    return Write(model, binary, bytes, error);
}

#else

bool Available() { return false; }

bool Encode(const mesh_files::FileMesh&, bool, double, std::string*, std::string* error) {
    *error = "this build of orvale-scan cannot write glTF (it was made without tinygltf)";
    return false;
}

#endif

}  // namespace gltf_files

/*
 * Writes a mesh as a 3MF package in memory through lib3mf, when the build has that library;
 * otherwise encoding fails with a message that says so. The public entry refuses an empty mesh and
 * turns exceptions into error text, while the inner function does the work in the order the
 * objects depend on each other: model, mesh object, geometry, optional colours, build item,
 * writer. Identifiers are hashed from the mesh itself rather than drawn at random. The caller's
 * bytes are replaced only when the whole package has been written.
 */
#include "tools/threemf_writer.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#ifdef ORVALE_HAVE_LIB3MF
#include <Model/COM/NMR_DLLInterfaces.h>
#endif

namespace threemf_files {

#ifdef ORVALE_HAVE_LIB3MF

bool Available() { return true; }

namespace {

// Lets unique_ptr own lib3mf's objects. In the encoder each raw pointer goes into a Handle as soon
// as its creating call succeeds, so every early return releases what exists by then, the newest
// first and the model last.
struct Release {
    void operator()(NMR::PLib3MFBase* instance) const {
        if (instance != nullptr) NMR::lib3mf_release(instance);
    }
};
using Handle = std::unique_ptr<NMR::PLib3MFBase, Release>;

// lib3mf's own words for its last failure on `instance`, or what we tried.
std::string Why(NMR::PLib3MFBase* instance, const char* doing) {
    DWORD code = 0;
    LPCSTR message = nullptr;
    std::string why = std::string("cannot make the 3MF file: ") + doing;
    // Must be the instance the failed call was made on, since lib3mf keeps its last error there.
    // With null, or no message, the text ends after `doing`.
    if (instance != nullptr && NMR::lib3mf_getlasterror(instance, &code, &message) == 0 && message != nullptr &&
        *message != '\0') {
        why += " (" + std::string(message) + ")";
    }
    return why;
}

// A version-8 (made here) UUID from the mesh's bytes and a salt, so that the
// same mesh gives the same package.
std::string MeshUuid(const mesh_files::FileMesh& mesh, uint64_t salt) {
    // Two running 64-bit hashes make up the 128 bits. The salt enters both starting values, so one
    // mesh can give several different UUIDs.
    uint64_t h[2] = {0xcbf29ce484222325ull ^ salt, 0x84222325cbf29ce4ull ^ (salt * 31)};
    auto mix = [&](const void* data, size_t size) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            h[0] = (h[0] ^ bytes[i]) * 0x100000001b3ull;
            // The added shift of the old value makes this half evolve differently from the first.
            h[1] = (h[1] ^ bytes[i]) * 0x100000001b3ull + (h[1] >> 29);
        }
    };
    // The arrays are hashed as they lie in memory, so a change to the layout of Vec3 or Triangle
    // changes the UUIDs of every mesh.
    if (!mesh.positions.empty()) mix(mesh.positions.data(), mesh.positions.size() * sizeof(Vec3));
    if (!mesh.triangles.empty()) mix(mesh.triangles.data(), mesh.triangles.size() * sizeof(Triangle));
    if (!mesh.colours.empty()) mix(mesh.colours.data(), mesh.colours.size());
    // Only the top four bits of the third group and the top two of the fourth are overwritten: a
    // third group of 3abc becomes 8abc, and a fourth of ffff becomes bfff.
    h[0] = (h[0] & ~0xF000ull) | 0x8000ull;                      // version 8
    h[1] = (h[1] & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC variant
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(h[0] >> 32),
                  static_cast<unsigned>((h[0] >> 16) & 0xFFFF), static_cast<unsigned>(h[0] & 0xFFFF),
                  static_cast<unsigned>(h[1] >> 48), static_cast<unsigned long long>(h[1] & 0xFFFFFFFFFFFFull));
    return text;
}

bool EncodeWith(const mesh_files::FileMesh& mesh, std::string* bytes, std::string* error) {
    using namespace NMR;
    PLib3MFModel* rawModel = nullptr;
    if (lib3mf_createmodel(&rawModel) != 0) {
        *error = Why(nullptr, "lib3mf did not start");
        return false;
    }
    Handle model(rawModel);
    PLib3MFModelMeshObject* rawObject = nullptr;
    // Positions are passed on unscaled, so a reader takes one unit of the mesh as one millimetre.
    // lib3mf's calls return 0 on success.
    if (lib3mf_model_setunit(model.get(), MODELUNIT_MILLIMETER) != 0 ||
        lib3mf_model_addmeshobject(model.get(), &rawObject) != 0) {
        *error = Why(model.get(), "no mesh object");
        return false;
    }
    Handle object(rawObject);
    lib3mf_object_setnameutf8(object.get(), "scan");
    lib3mf_object_setuuidutf8(object.get(), MeshUuid(mesh, 1).c_str());

    std::vector<MODELMESHVERTEX> vertices(mesh.positions.size());
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        vertices[i].m_fPosition[0] = mesh.positions[i].x;
        vertices[i].m_fPosition[1] = mesh.positions[i].y;
        vertices[i].m_fPosition[2] = mesh.positions[i].z;
    }
    std::vector<MODELMESHTRIANGLE> triangles(mesh.triangles.size());
    for (size_t k = 0; k < mesh.triangles.size(); ++k) {
        // Indices must be from 0 up to the vertex count less one. The cast would make a negative
        // one huge, and the colour lookup below uses the same indices without a check.
        triangles[k].m_nIndices[0] = static_cast<DWORD>(mesh.triangles[k].a);
        triangles[k].m_nIndices[1] = static_cast<DWORD>(mesh.triangles[k].b);
        triangles[k].m_nIndices[2] = static_cast<DWORD>(mesh.triangles[k].c);
    }
    if (lib3mf_meshobject_setgeometry(object.get(), vertices.data(), static_cast<DWORD>(vertices.size()),
                                      triangles.data(), static_cast<DWORD>(triangles.size())) != 0) {
        *error = Why(object.get(), "the mesh was refused");
        return false;
    }

    // Colours need exactly three bytes per vertex, so 4 vertices need 12. With any other count the
    // mesh is written without them and no error is given.
    if (!mesh.positions.empty() && mesh.colours.size() == mesh.positions.size() * 3) {
        // Each corner its vertex's colour; the object as a whole the mean,
        // for readers that take one colour only (and the format wants one).
        std::vector<MODELMESH_TRIANGLECOLOR_SRGB> corners(mesh.triangles.size());
        for (size_t k = 0; k < mesh.triangles.size(); ++k) {
            const int32_t v[3] = {mesh.triangles[k].a, mesh.triangles[k].b, mesh.triangles[k].c};
            for (int c = 0; c < 3; ++c) {
                // Vertex 5 has its colour at bytes 15 to 17. Widening the index before the
                // multiplication keeps it from overflowing 32 bits.
                const uint8_t* rgb = &mesh.colours[3 * static_cast<size_t>(v[c])];
                corners[k].m_Colors[c] = MODELMESHCOLOR_SRGB{rgb[0], rgb[1], rgb[2], 255};
            }
        }
        uint64_t sum[3] = {0, 0, 0};
        for (size_t i = 0; i < mesh.colours.size(); ++i) sum[i % 3] += mesh.colours[i];
        const uint64_t n = mesh.positions.size();
        PLib3MFPropertyHandler* rawProperties = nullptr;
        PLib3MFDefaultPropertyHandler* rawDefault = nullptr;
        if (lib3mf_meshobject_createpropertyhandler(object.get(), &rawProperties) != 0) {
            *error = Why(object.get(), "no colours");
            return false;
        }
        Handle properties(rawProperties);
        if (lib3mf_propertyhandler_setgradientcolorarray(properties.get(), corners.data()) != 0) {
            *error = Why(properties.get(), "the colours were refused");
            return false;
        }
        if (lib3mf_object_createdefaultpropertyhandler(object.get(), &rawDefault) != 0) {
            *error = Why(object.get(), "no object colour");
            return false;
        }
        Handle defaults(rawDefault);
        // Adding n / 2 rounds the mean to the nearest: a sum of 5 over 2 vertices gives (5 + 1) /
        // 2 = 3. n is not zero here because positions were checked, and a mean of bytes fits a
        // BYTE.
        if (lib3mf_defaultpropertyhandler_setcolorrgb(defaults.get(), static_cast<BYTE>((sum[0] + n / 2) / n),
                                                      static_cast<BYTE>((sum[1] + n / 2) / n),
                                                      static_cast<BYTE>((sum[2] + n / 2) / n)) != 0) {
            *error = Why(defaults.get(), "the object colour was refused");
            return false;
        }
    }

    PLib3MFModelBuildItem* rawItem = nullptr;
    // A 3MF object is a mere resource until a build item places it; without one the package would
    // hold a mesh but nothing to print. Null means no transform.
    if (lib3mf_model_addbuilditem(model.get(), object.get(), nullptr, &rawItem) != 0) {
        *error = Why(model.get(), "nothing to build");
        return false;
    }
    Handle item(rawItem);
    // Salts 1, 2 and 3 keep the UUIDs of the object, the build item and the build apart within one
    // package.
    lib3mf_builditem_setuuidutf8(item.get(), MeshUuid(mesh, 2).c_str());
    lib3mf_model_setbuilduuidutf8(model.get(), MeshUuid(mesh, 3).c_str());

    PLib3MFModelWriter* rawWriter = nullptr;
    if (lib3mf_model_querywriter(model.get(), "3mf", &rawWriter) != 0) {
        *error = Why(model.get(), "no writer");
        return false;
    }
    Handle writer(rawWriter);
    ULONG64 size = 0;
    // The size is asked for first because the buffer must hold the whole package; a size of 0
    // counts as a failure.
    if (lib3mf_writer_getstreamsize(writer.get(), &size) != 0 || size == 0) {
        *error = Why(writer.get(), "the package cannot be written");
        return false;
    }
    std::string out(static_cast<size_t>(size), '\0');
    if (lib3mf_writer_writetobuffer(writer.get(), reinterpret_cast<BYTE*>(&out[0]), size) != 0) {
        *error = Why(writer.get(), "the package cannot be written");
        return false;
    }
    *bytes = std::move(out);
    return true;
}

}  // namespace

bool Encode(const mesh_files::FileMesh& mesh, std::string* bytes, std::string* error) {
    if (mesh.positions.empty() || mesh.triangles.empty()) {
        *error = "cannot make the 3MF file: the mesh has no triangles";
        return false;
    }
    // The vertex, triangle and colour arrays are copied for lib3mf, so a large mesh can run out of
    // memory. That is reported as an ordinary failure, and the handles are released while the
    // exception unwinds.
    try {
        return EncodeWith(mesh, bytes, error);
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
    } catch (...) {
        *error = "cannot make the 3MF file: lib3mf failed";
    }
    return false;
}

#else

bool Available() { return false; }

// Leaves the caller's bytes untouched and fails for every mesh, even an empty one.
bool Encode(const mesh_files::FileMesh&, std::string*, std::string* error) {
    *error = "this build of orvale-scan cannot write 3MF (it was made without lib3mf)";
    return false;
}

#endif

}  // namespace threemf_files

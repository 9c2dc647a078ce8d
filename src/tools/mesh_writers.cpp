/*
 * Turns the scan's raw mesh buffers into an indexed mesh in file coordinates, and that mesh into
 * the bytes of a PLY, OBJ or STL file. Unwelded and Welded both validate the source through
 * CheckSource before they touch their output, then map each point they take with
 * ToFileCoordinates. Serialise trusts the indices and the one-normal-per-position rule that they
 * establish, and builds the whole file in memory with the small append helpers. FormatForPath
 * picks the format from a name, and WriteFileAtomically puts finished bytes on disk.
 */
#include "tools/mesh_writers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "common/ascii.h"
#include "platform/tool_support.h"

namespace mesh_files {

namespace {

// Shifts fix the byte order as little-endian whatever the host uses: 0x01020304 is written as 04
// 03 02 01. Binary PLY and STL both depend on it.
void PutU32(std::string& out, uint32_t value) {
    char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                     static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
    out.append(bytes, 4);
}

void PutFloat(std::string& out, float value) {
    uint32_t bits;
    // Copying the bits avoids reading a float through an integer pointer, which the language does
    // not allow.
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

void PutVec(std::string& out, const Vec3& v) {
    PutFloat(out, v.x);
    PutFloat(out, v.y);
    PutFloat(out, v.z);
}

// Nine significant digits bring every float back bit for bit.
void AppendFloatText(std::string& out, float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    out += text;
}

void AppendVecText(std::string& out, const char* prefix, const Vec3& v) {
    out += prefix;
    AppendFloatText(out, v.x);
    out += ' ';
    AppendFloatText(out, v.y);
    out += ' ';
    AppendFloatText(out, v.z);
}

// Null buffers pass when their count is 0, so an empty mesh is valid. The buffer test must come
// before the loop, which reads the triangles. Once this returns true, callers can index positions
// and normals by any triangle corner without further tests.
bool CheckSource(const SourceMesh& source, std::string* error) {
    if (source.vertexCount < 0 || source.triangleCount < 0 ||
        (source.vertexCount > 0 && (source.positions == nullptr || source.normals == nullptr)) ||
        (source.triangleCount > 0 && source.triangles == nullptr)) {
        *error = "the mesh buffers are incomplete";
        return false;
    }
    for (int32_t k = 0; k < source.triangleCount; ++k) {
        const Triangle& t = source.triangles[k];
        if (t.a < 0 || t.a >= source.vertexCount || t.b < 0 || t.b >= source.vertexCount || t.c < 0 ||
            t.c >= source.vertexCount) {
            *error = "the mesh has a triangle whose vertex is not in the vertex list";
            return false;
        }
    }
    return true;
}

// Colours count only when there are exactly three bytes per position; a partial list is ignored as
// a whole. The header and the vertex loops ask this same question, so the declared properties
// match the data, and indexing colours at 3 * i stays in range.
bool HasColours(const FileMesh& mesh) {
    return !mesh.positions.empty() && mesh.colours.size() == mesh.positions.size() * 3;
}

// Writes a space before each value, so it can follow a vertex directly. With unit set, 51 becomes
// 0.2 and 255 becomes 1; otherwise the byte is written as a whole number.
void AppendColourText(std::string& out, const uint8_t* rgb, bool unit) {
    for (int i = 0; i < 3; ++i) {
        char text[16];
        if (unit) {
            std::snprintf(text, sizeof text, " %.6g", rgb[i] / 255.0);
        } else {
            std::snprintf(text, sizeof text, " %u", static_cast<unsigned>(rgb[i]));
        }
        out += text;
    }
}

// The properties are declared in the order in which Serialise writes them: position, normal, then
// colour. A reader finds the values by this order alone, so a change here needs the same change in
// both PLY branches.
std::string PlyHeader(const FileMesh& mesh, const char* format) {
    std::string out = "ply\nformat ";
    out += format;
    out += " 1.0\ncomment made by orvale-scan\n";
    out += "element vertex " + std::to_string(mesh.positions.size()) + "\n";
    out += "property float x\nproperty float y\nproperty float z\n";
    out += "property float nx\nproperty float ny\nproperty float nz\n";
    if (HasColours(mesh)) out += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    out += "element face " + std::to_string(mesh.triangles.size()) + "\n";
    out += "property list uchar int vertex_indices\nend_header\n";
    return out;
}

// Normalised cross product of the edges from p to q and p to r. For (0,0,0), (1,0,0), (0,1,0) it
// is (0,0,1); swapping q and r flips the sign.
Vec3 FacetNormal(const Vec3& p, const Vec3& q, const Vec3& r) {
    double ux = static_cast<double>(q.x) - p.x, uy = static_cast<double>(q.y) - p.y,
           uz = static_cast<double>(q.z) - p.z;
    double vx = static_cast<double>(r.x) - p.x, vy = static_cast<double>(r.y) - p.y,
           vz = static_cast<double>(r.z) - p.z;
    double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    double length = std::sqrt(cx * cx + cy * cy + cz * cz);
    // Written as a negation so that a NaN length is caught along with zero. Triangles without a
    // usable direction get a zero normal instead of a division that yields NaN.
    if (!(length > 0.0) || std::isinf(length)) {
        return Vec3{0.0f, 0.0f, 0.0f};
    }
    return Vec3{static_cast<float>(cx / length), static_cast<float>(cy / length), static_cast<float>(cz / length)};
}

// Buckets of twice the tolerance: a partner lies in the same bucket or a
// neighbouring one on each axis.
int64_t Bucket(float value) {
    // A bucket is 1/2048 wide, so 10 falls in bucket 20480. Floor keeps buckets equally wide
    // across zero: -0.0001 goes to -1, where truncation would put it in 0 and make that bucket
    // twice as wide.
    return static_cast<int64_t>(std::floor(static_cast<double>(value) / (2.0 * kWeldTolerance)));
}

uint64_t BucketKey(int64_t bx, int64_t by, int64_t bz) {
    // 21 bits per axis is ample for coordinates within a few hundred units.
    const uint64_t mask = (uint64_t{1} << 21) - 1;
    // The mask also makes negative numbers fit, -1 becoming 0x1FFFFF. Bucket numbers repeat every
    // 1024 units, so 0 and 1024 share a key; this cannot merge distant points, because Near
    // compares the real positions afterwards.
    return (static_cast<uint64_t>(bx) & mask) | ((static_cast<uint64_t>(by) & mask) << 21) |
           ((static_cast<uint64_t>(bz) & mask) << 42);
}

bool Near(const Vec3& a, const Vec3& b) {
    return std::fabs(a.x - b.x) <= kWeldTolerance && std::fabs(a.y - b.y) <= kWeldTolerance &&
           std::fabs(a.z - b.z) <= kWeldTolerance;
}

}  // namespace

// Applying the map twice gives the model coordinates back.
Vec3 ToFileCoordinates(const Vec3& model) { return Vec3{model.x, -model.y, model.z}; }

bool Unwelded(const SourceMesh& source, FileMesh* out, std::string* error) {
    if (!CheckSource(source, error)) {
        return false;
    }
    out->positions.resize(static_cast<size_t>(source.vertexCount));
    out->normals.resize(static_cast<size_t>(source.vertexCount));
    for (int32_t i = 0; i < source.vertexCount; ++i) {
        out->positions[i] = ToFileCoordinates(source.positions[i]);
        out->normals[i] = ToFileCoordinates(source.normals[i]);
    }
    // Vertices keep their numbers, so the triangles can be copied unchanged.
    out->triangles.assign(source.triangles, source.triangles + source.triangleCount);
    return true;
}

bool Welded(const SourceMesh& source, FileMesh* out, std::string* error) {
    if (!CheckSource(source, error)) {
        return false;
    }
    out->positions.clear();
    out->normals.clear();
    out->triangles.clear();
    std::unordered_map<uint64_t, std::vector<int32_t>> buckets;
    // Each stored vertex's number in the welded list, found once.
    std::vector<int32_t> weldedIndex(static_cast<size_t>(source.vertexCount), -1);
    // Returns the welded number for a stored vertex, adding a vertex when no kept one is near.
    // Points are compared with kept vertices only, so closeness does not chain: with x at 0,
    // 0.0002 and 0.0004, and y and z equal, the second joins the first, but the third is more than
    // 1/4096 from it and becomes a new vertex.
    auto weld = [&](int32_t stored) {
        if (weldedIndex[stored] >= 0) {
            return weldedIndex[stored];
        }
        Vec3 p = ToFileCoordinates(source.positions[stored]);
        int64_t bx = Bucket(p.x), by = Bucket(p.y), bz = Bucket(p.z);
        int32_t found = -1;
        // Looks through the 27 buckets around the point, since a partner can lie just over a
        // bucket's border. The first match ends all three loops, even if a later candidate would
        // be nearer.
        for (int dz = -1; dz <= 1 && found < 0; ++dz) {
            for (int dy = -1; dy <= 1 && found < 0; ++dy) {
                for (int dx = -1; dx <= 1 && found < 0; ++dx) {
                    auto it = buckets.find(BucketKey(bx + dx, by + dy, bz + dz));
                    if (it == buckets.end()) {
                        continue;
                    }
                    for (int32_t candidate : it->second) {
                        if (Near(out->positions[candidate], p)) {
                            found = candidate;
                            break;
                        }
                    }
                }
            }
        }
        if (found < 0) {
            found = static_cast<int32_t>(out->positions.size());
            out->positions.push_back(p);
            out->normals.push_back(ToFileCoordinates(source.normals[stored]));
            // The vertex is filed under its own bucket only; the search over neighbours makes
            // further entries unnecessary.
            buckets[BucketKey(bx, by, bz)].push_back(found);
        }
        weldedIndex[stored] = found;
        return found;
    };
    for (int32_t k = 0; k < source.triangleCount; ++k) {
        const Triangle& t = source.triangles[k];
        // Braces evaluate the calls from left to right, so vertices are numbered in order of first
        // use by the triangles, and stored vertices that no triangle names are left out. A
        // triangle dropped below may still have added its corners.
        Triangle w{weld(t.a), weld(t.b), weld(t.c)};
        if (w.a != w.b && w.b != w.c && w.c != w.a) {
            out->triangles.push_back(w);
        }
    }
    return true;
}

std::string Serialise(const FileMesh& mesh, Format format) {
    std::string out;
    switch (format) {
    case Format::PlyBinary:
        out = PlyHeader(mesh, "binary_little_endian");
        // 24 bytes are the six floats of position and normal, and 13 are a count byte with three
        // 4-byte indices. This is only a reservation; colours add three more bytes per vertex.
        out.reserve(out.size() + mesh.positions.size() * 24 + mesh.triangles.size() * 13);
        for (size_t i = 0; i < mesh.positions.size(); ++i) {
            PutVec(out, mesh.positions[i]);
            PutVec(out, mesh.normals[i]);
            if (HasColours(mesh)) out.append(reinterpret_cast<const char*>(&mesh.colours[3 * i]), 3);
        }
        for (const Triangle& t : mesh.triangles) {
            // The list's length as one byte, matching the uchar in the header's face property.
            out += '\x03';
            PutU32(out, static_cast<uint32_t>(t.a));
            PutU32(out, static_cast<uint32_t>(t.b));
            PutU32(out, static_cast<uint32_t>(t.c));
        }
        break;
    case Format::PlyAscii:
        out = PlyHeader(mesh, "ascii");
        for (size_t i = 0; i < mesh.positions.size(); ++i) {
            AppendVecText(out, "", mesh.positions[i]);
            AppendVecText(out, " ", mesh.normals[i]);
            if (HasColours(mesh)) AppendColourText(out, &mesh.colours[3 * i], false);
            out += '\n';
        }
        for (const Triangle& t : mesh.triangles) {
            out += "3 " + std::to_string(t.a) + ' ' + std::to_string(t.b) + ' ' + std::to_string(t.c) + '\n';
        }
        break;
    case Format::Obj:
        out = "# made by orvale-scan\n";
        for (size_t i = 0; i < mesh.positions.size(); ++i) {
            AppendVecText(out, "v ", mesh.positions[i]);
            if (HasColours(mesh)) AppendColourText(out, &mesh.colours[3 * i], true);
            out += '\n';
        }
        for (const Vec3& n : mesh.normals) {
            AppendVecText(out, "vn ", n);
            out += '\n';
        }
        for (const Triangle& t : mesh.triangles) {
            // One normal per position, with the same number; OBJ counts from 1.
            std::string a = std::to_string(t.a + 1), b = std::to_string(t.b + 1), c = std::to_string(t.c + 1);
            // Triangle 0, 1, 2 becomes "f 1//1 2//2 3//3"; the empty middle field says that there
            // is no texture coordinate.
            out += "f " + a + "//" + a + ' ' + b + "//" + b + ' ' + c + "//" + c + '\n';
        }
        break;
    case Format::Glb:
    case Format::Gltf:
    case Format::ThreeMf:
        break;
    case Format::Stl: {
        // The header must not begin with "solid", which marks the text form.
        std::string header = "binary STL made by orvale-scan";
        header.resize(80, '\0');
        out = header;
        PutU32(out, static_cast<uint32_t>(mesh.triangles.size()));
        // Each record is 50 bytes: a normal and three corners of 12 bytes each, then two bytes of
        // attribute count, written as zero.
        out.reserve(out.size() + mesh.triangles.size() * 50);
        for (const Triangle& t : mesh.triangles) {
            const Vec3& p = mesh.positions[t.a];
            const Vec3& q = mesh.positions[t.b];
            const Vec3& r = mesh.positions[t.c];
            PutVec(out, FacetNormal(p, q, r));
            PutVec(out, p);
            PutVec(out, q);
            PutVec(out, r);
            out.append(2, '\0');
        }
        break;
    }
    }
    return out;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
    return tool_support::WriteFileReplacing(path, bytes, error);
}

// Leaves *format untouched when it returns false, so a caller's default survives an unknown name.
bool FormatForPath(const std::string& path, bool ascii, Format* format) {
    std::string::size_type dot = path.rfind('.');
    std::string::size_type slash = path.find_last_of("/\\");
    // A dot before the last separator belongs to a directory: in "out.d/mesh" the dot is at 3 and
    // the slash at 5, so the name has no extension. Both slash kinds count on every platform.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return false;
    }
    std::string extension = AsciiLower(path.substr(dot + 1));
    if (extension == "ply") {
        *format = ascii ? Format::PlyAscii : Format::PlyBinary;
    } else if (extension == "obj") {
        *format = Format::Obj;
    } else if (extension == "stl") {
        *format = Format::Stl;
    } else if (extension == "glb") {
        *format = Format::Glb;
    } else if (extension == "gltf") {
        *format = Format::Gltf;
    } else if (extension == "3mf") {
        *format = Format::ThreeMf;
    } else {
        return false;
    }
    return true;
}

}  // namespace mesh_files

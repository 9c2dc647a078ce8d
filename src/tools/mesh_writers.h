// Mesh files from the scan's triangle list: PLY (binary little-endian or
// text), OBJ and binary STL.
//
// File coordinates are the model's with y negated: x = model x, y = -model y,
// z = model z, in model units (one grid cell is 10). Model y grows downward in
// the video picture, so files stand upright as filmed. Negating one axis is
// exact and mirrors the mesh, which also turns the extraction's inward winding
// outward: triangles keep their stored vertex order and face outward
// (counter-clockwise seen from outside) in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/vec3.h"
#include "common/triangle.h"

namespace mesh_files {

enum class Format { PlyBinary, PlyAscii, Obj, Stl, Glb, Gltf, ThreeMf };

// The mesh buffers as the extraction leaves them (read only).
struct SourceMesh {
    const Vec3* positions;
    const Vec3* normals;
    int32_t vertexCount;
    const Triangle* triangles;
    int32_t triangleCount;
};

// An indexed mesh in file coordinates.
struct FileMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;  // one per position
    std::vector<Triangle> triangles;
    // Red, green, blue per position, or empty: PLY and OBJ carry them.
    std::vector<uint8_t> colours;
};

// Model to file coordinates; the same map serves positions and normals.
Vec3 ToFileCoordinates(const Vec3& model);

// Every vertex and triangle as stored, in order, only the coordinates mapped.
// False (and *error set) when a triangle names a vertex that does not exist.
bool Unwelded(const SourceMesh& source, FileMesh* out, std::string* error);

// One vertex per distinct position, taking the first copy's position and
// normal in stored order. Copies of one crossing that the extraction computed
// from either end of its edge may differ in the last bits, so positions that
// lie within kWeldTolerance of each other on every axis count as one.
// Triangles that lose their area this way (two corners on one vertex) are
// left out; the others keep their stored order.
bool Welded(const SourceMesh& source, FileMesh* out, std::string* error);
constexpr float kWeldTolerance = 1.0f / 4096.0f;

// The file's bytes. PLY and OBJ carry the vertex normals; STL carries one
// facet normal per triangle, the unit cross product in stored winding. With
// colours, PLY vertices add uchar red, green and blue, and OBJ vertices the
// common "v x y z r g b" with each colour from 0 to 1.
// glTF and 3MF are made by gltf_files and threemf_files, not here: their
// bytes are empty.
std::string Serialise(const FileMesh& mesh, Format format);

// Writes the bytes to path through a temporary file in the same directory,
// renamed over path only when everything was written: a failed write leaves
// nothing behind and an earlier file untouched. False with *error set.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error);

// The format for an output name by its extension (.ply, .obj, .stl, .glb,
// .gltf, .3mf, any case); ascii chooses text PLY. False for any other name.
bool FormatForPath(const std::string& path, bool ascii, Format* format);

}  // namespace mesh_files

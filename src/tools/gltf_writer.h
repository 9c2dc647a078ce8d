// glTF 2.0 files through tinygltf: one mesh of positions, normals, vertex
// colours (COLOR_0, when the mesh has them) and triangle indices, as a binary
// .glb or a text .gltf with its buffer inside. A build made where tinygltf is
// missing (the Windows cross-builds) says so.
#pragma once

#include <string>

#include "tools/mesh_writers.h"

namespace gltf_files {

// Whether this build can write glTF at all.
bool Available();

// The mesh's file bytes. Positions are multiplied by metresPerUnit, since a
// glTF file is in metres; normals and colours are as given, colours turned
// from the frames' sRGB levels to the linear values glTF asks for. False with
// *error set when it cannot be written.
bool Encode(const mesh_files::FileMesh& mesh, bool binary, double metresPerUnit, std::string* bytes,
            std::string* error);

// sRGB level 0..255 to linear 0..1 and back (rounded).
double LinearOf(int level);
int LevelOf(double linear);

}  // namespace gltf_files

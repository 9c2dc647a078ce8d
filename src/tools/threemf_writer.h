// 3MF files (the 3-D printing package: a zip of XML) through lib3mf: one mesh
// object, its vertices and triangles, and with vertex colours a colour group
// that gives each triangle's corners their vertex's colour. A build made
// where lib3mf is missing (the Windows cross-builds) says so.
#pragma once

#include <string>

#include "tools/mesh_writers.h"

namespace threemf_files {

// Whether this build can write 3MF at all.
bool Available();

// The package's bytes. A 3MF file always names its unit: the numbers are
// written as they are and declared millimetres. The package is the same for
// the same mesh (its identifiers come from the mesh), so runs can be
// compared. False with *error set when it cannot be written (an empty mesh
// among them: a 3MF object needs triangles).
bool Encode(const mesh_files::FileMesh& mesh, std::string* bytes, std::string* error);

}  // namespace threemf_files

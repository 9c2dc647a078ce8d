// Facts about a finished mesh for the line orvale-scan prints after a hull
// scan, and the factor that gives it a real size.
#pragma once

#include <string>
#include <vector>

#include "common/vec3.h"
#include "tools/mesh_writers.h"

namespace mesh_files {

struct MeshSummary {
    size_t triangles = 0;
    bool watertight = false;  // every edge in two triangles, once each way
    double size[3] = {0, 0, 0};  // the bounding box's extent along x, y, z
    double volume = 0;           // enclosed, by the divergence theorem
};

MeshSummary Summarise(const FileMesh& mesh);

// "N triangles, watertight, X x Y x Z UNIT, volume V UNIT^3" in one line.
std::string SummaryLine(const MeshSummary& summary, const char* unit);

// A number as JSON has it: finite values in six significant digits, and
// null for what JSON cannot hold (NaN, infinities).
std::string JsonNumber(double value);

// The summary as a JSON object on one line: triangles, watertight, unit,
// size and volume.
std::string SummaryJson(const MeshSummary& summary, const char* unit);

// Millimetres per file unit: heightMm over the mesh's height when heightMm is
// above 0, else unitsPerPixel when above 0, else 1 (the files stay in
// pixels).
double RealScale(const std::vector<Vec3>& positions, double heightMm, double unitsPerPixel);

}  // namespace mesh_files

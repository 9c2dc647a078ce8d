// The pieces of orvale-scan's run that both methods share: what is read
// before the scan, the files' bytes, and their writing all or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/triangle.h"
#include "common/vec3.h"
#include "tools/mesh_writers.h"
#include "tools/scan_options.h"
#include "tools/spin_preview.h"

namespace scan_run {

constexpr int kExitInterrupted = 130;

// One line on standard error, after the program's name.
void Fail(const std::string& message);

// What is read and decided before the long scan.
struct ScanInputs {
    std::vector<uint16_t> map;
    mesh_files::Format format = mesh_files::Format::PlyBinary;
};
// The files' bytes, made while the frames still exist and written after.
struct ScanResults {
    std::string meshBytes;
    std::string pictureBytes;
    std::string reportBytes;
    std::string spinBytes;
    std::string spinSummary;  // told after the files are written
};

// The mesh file's bytes in the output's format.
bool EncodeMesh(const mesh_files::FileMesh& mesh, mesh_files::Format format, std::string* bytes, std::string* error,
                bool millimetres = false);

// One pass of the viewer loop into `pixels` (a 320 x 240 frame), as a PNG
// file's bytes.
bool DrawSnapshot(const ScanOptions& options, const ScanInputs& inputs, const Vec3* positions, const Vec3* normals,
                  int32_t vertexCount, const Triangle* triangles, int32_t triangleCount, uint16_t* pixels,
                  std::string* pictureBytes, std::string* error);

// The turning preview's bytes (and the line that tells of it) into results;
// 0, or the exit status after one line on standard error.
int MakeSpin(const ScanOptions& options, const spin_preview::Model& model, bool upsideDown, bool frontMovesRight,
             ScanResults* results);

// Writes the files, all or nothing: each is written whole beside its place
// before any replaces what is there, so a failure leaves every earlier file
// as it was. The exit status.
int WriteResults(const ScanOptions& options, const ScanResults& results);

// The hull method's scan from the video to the written files; the exit status.
int RunHullScan(const ScanOptions& options, const ScanInputs& inputs);

}  // namespace scan_run

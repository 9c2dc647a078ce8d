// What both methods write: the mesh file's bytes, the snapshot, and the files
// themselves, all or nothing.
#include "tools/scan_run.h"

#include <cstdio>
#include <cstring>

#include "common/frame_size.h"
#include "common/pixel555.h"
#include "platform/tool_support.h"
#include "tools/gltf_writer.h"
#include "tools/mesh_writers.h"
#include "tools/png_writer.h"
#include "tools/spin_preview.h"
#include "tools/threemf_writer.h"
#include "view/mesh_model.h"
#include "view/rasterizer.h"
#include "view/sine_table.h"

namespace scan_run {

void Fail(const std::string& message) { std::fprintf(stderr, "orvale-scan: %s\n", message.c_str()); }

// The mesh file's bytes in the output's format.
bool EncodeMesh(const mesh_files::FileMesh& mesh, mesh_files::Format format, std::string* bytes, std::string* error,
                bool millimetres) {
    if (format == mesh_files::Format::Glb || format == mesh_files::Format::Gltf) {
        return gltf_files::Encode(mesh, format == mesh_files::Format::Glb, millimetres ? 0.001 : 1.0, bytes, error);
    }
    if (format == mesh_files::Format::ThreeMf) return threemf_files::Encode(mesh, bytes, error);
    *bytes = mesh_files::Serialise(mesh, format);
    return true;
}

// One pass of the viewer loop into `pixels` (a 320 x 240 frame), as a PNG
// file's bytes.
bool DrawSnapshot(const ScanOptions& options, const ScanInputs& inputs, const Vec3* positions, const Vec3* normals,
                  int32_t vertexCount, const Triangle* triangles, int32_t triangleCount, uint16_t* pixels,
                  std::string* pictureBytes, std::string* error) {
    FillSineTable();  // the same values every time; the grid's scan fills it too
    MeshModel model;
    model.Build(positions, normals, vertexCount, triangles, triangleCount);
    Rasterizer rasterizer;
    rasterizer.SetTarget(pixels, inputs.map.empty() ? nullptr : inputs.map.data());
    rasterizer.mode = options.mode;
    // Black frame, rotation, draw.
    std::memset(pixels, 0, kFrameWidth * kFrameHeight * 2);
    model.SetRotation(options.turn, 0.0f, options.roll);
    model.Draw(rasterizer);
    std::vector<uint8_t> rgb = png_files::Widen555(pixels, kFrameWidth * kFrameHeight);
    if (!png_files::EncodeRgb(kFrameWidth, kFrameHeight, rgb, pictureBytes, error)) {
        *error = "cannot make the snapshot: " + *error;
        return false;
    }
    return true;
}

// The turning preview's bytes into results; 0, or the exit status.
int MakeSpin(const ScanOptions& options, const spin_preview::Model& model, bool upsideDown, bool frontMovesRight,
             ScanResults* results) {
    std::string error;
    switch (spin_preview::MakePreview(model, upsideDown, frontMovesRight, options.spin, &results->spinBytes,
                                      &results->spinSummary, &error)) {
    case spin_preview::Outcome::Made:
        return 0;
    case spin_preview::Outcome::Stopped:
        Fail("interrupted");
        return kExitInterrupted;
    case spin_preview::Outcome::Failed:
        break;
    }
    Fail(error);
    return 1;
}

// Writes the files, all or nothing: each is written whole beside its place
// before any replaces what is there, so a failure leaves every earlier file
// as it was. The exit status.
int WriteResults(const ScanOptions& options, const ScanResults& results) {
    struct Output {
        const std::string& path;
        const std::string& bytes;
        std::string staged;
    };
    Output outputs[] = {{options.output, results.meshBytes, {}},
                        {options.snapshot, results.pictureBytes, {}},
                        {options.report, results.reportBytes, {}},
                        {options.spin, results.spinBytes, {}}};
    std::string error;
    for (Output& output : outputs) {
        if (output.path == "-") {
            continue;  // written once every file is ready to take its place
        }
        if (!output.path.empty() && !tool_support::StageFile(output.path, output.bytes, &output.staged, &error)) {
            for (Output& other : outputs) {
                tool_support::DiscardStaged(other.staged);
            }
            Fail(error);
            return 1;
        }
    }
    if (options.output == "-" && !tool_support::WriteStandardOutput(results.meshBytes, &error)) {
        for (Output& output : outputs) {
            tool_support::DiscardStaged(output.staged);
        }
        Fail("cannot write the mesh to standard output: " + error);
        return 1;
    }
    int status = 0;
    for (Output& output : outputs) {
        if (output.staged.empty()) {
            continue;
        }
        if (status != 0) {
            tool_support::DiscardStaged(output.staged);
        } else if (!tool_support::ReplaceWithStaged(output.staged, output.path, &error)) {
            Fail(error);
            status = 1;
        }
    }
    return status;
}

}  // namespace scan_run

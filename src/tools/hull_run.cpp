// orvale-scan's hull method: the scan, what it found, and its files.
#include "tools/scan_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/frame_size.h"
#include "platform/frame_source.h"
#include "platform/tool_support.h"
#include "recon/flat_base.h"
#include "recon/hull.h"
#include "recon/simplify.h"
#include "tools/background_file.h"
#include "tools/mesh_summary.h"
#include "tools/mesh_writers.h"
#include "tools/spin_preview.h"

namespace scan_run {
namespace {

// The hull mesh in the viewer's model space, to be drawn like the grid's:
// centred, its bounding sphere at a radius of 80 (which the view's 240 rows
// hold from the eye's distance of 240), upright and as filmed. The viewer's
// projection turns x and y about, so model x = -file x and model y = file y;
// that mirror also gives the winding and face normals the viewer expects.
void HullToViewer(const recon::Mesh& mesh, std::vector<Vec3>* positions, std::vector<Vec3>* normals) {
    // The infinities let the first vertex set both ends. With no vertices the centre is not a
    // number, but the loops that would use it do not run.
    double low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Vec3& p : mesh.positions) {
        const double v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], v[a]);
            high[a] = std::max(high[a], v[a]);
        }
    }
    const double centre[3] = {0.5 * (low[0] + high[0]), 0.5 * (low[1] + high[1]), 0.5 * (low[2] + high[2])};
    // Measured from the middle of the bounding box to the farthest vertex. A 100 x 200 x 100 box
    // has a radius of 122.5, so the scale is 0.653 and its top lies 65.3 above the centre.
    double radius = 0;
    for (const Vec3& p : mesh.positions) {
        radius = std::max(radius, std::hypot(p.x - centre[0], p.y - centre[1], p.z - centre[2]));
    }
    // A mesh whose points all coincide has radius 0 and is left unscaled, which avoids a division
    // by zero.
    const double scale = radius > 0 ? 80.0 / radius : 1.0;
    // Order and count of the vertices are kept, so the mesh's triangle indices also fit the
    // converted arrays.
    positions->resize(mesh.positions.size());
    normals->resize(mesh.normals.size());
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        const Vec3& p = mesh.positions[i];
        (*positions)[i] = Vec3{static_cast<float>(-(p.x - centre[0]) * scale), static_cast<float>((p.y - centre[1]) * scale),
                               static_cast<float>((p.z - centre[2]) * scale)};
    }
    // The scale is the same on all axes and so does not bend directions: normals need only the
    // mirror in x and keep their length.
    for (size_t i = 0; i < mesh.normals.size(); ++i) {
        const Vec3& n = mesh.normals[i];
        (*normals)[i] = Vec3{-n.x, n.y, n.z};
    }
}

// One line of the hull scan's progress on the terminal, rewritten as it goes.
class HullProgressLine {
public:
    explicit HullProgressLine(bool shown) : shown_(shown) {}
    // Called again and again by the scan through the progress callback. Text is written only when
    // it differs from last_, the text now on the terminal.
    void Show(const char* stage, int done, int total) {
        if (!shown_) {
            return;
        }
        char line[96];
        // The stage is told by its exact text. A stage under another name is shown as a percentage
        // instead of a frame count.
        if (std::strcmp(stage, "reading frames") == 0) {
            std::snprintf(line, sizeof line, "reading frame %d of %d", done, total);
        } else {
            // The product is formed in 64 bits, so a large count cannot overflow it; a total of 0
            // shows 0%.
            std::snprintf(line, sizeof line, "%s %d%%", stage, total > 0 ? static_cast<int>(100LL * done / total) : 0);
        }
        // Many calls give the same text: 501 to 509 of 1000 are all 50%, and only the first is
        // written.
        if (line == last_) {
            return;
        }
        // The carriage return goes back to the start of the line, and padding to 40 columns covers
        // what a longer text left behind.
        std::fprintf(stderr, "\r%-40s", line);
        std::fflush(stderr);
        last_ = line;
    }
    // Ends the line with a result, or wipes it so that a message can follow.
    void Finish(const std::string& line) {
        // Does nothing when no line is showing. Clearing last_ at the end makes a second call
        // harmless, so once a warning has wiped the line, a later Finish prints nothing unless
        // Show has run in between.
        if (!shown_ || last_.empty()) {
            return;
        }
        if (line.empty()) {
            std::fprintf(stderr, "\r%-40s\r", "");
        } else {
            std::fprintf(stderr, "\r%-40s\n", line.c_str());
        }
        last_.clear();
    }

private:
    bool shown_;
    std::string last_;
};

// What the hull scan found, and whether each was given: told on standard
// error in a few lines, and written as JSON for scripts.
struct HullFindings {
    std::vector<std::string> lines;
    std::string json;
};

// The format must take exactly one double; text past 63 characters is cut.
std::string Printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Builds the terminal lines and the JSON from the same values. Whether a value was given is read
// from the options, not from the result, and the summary must already be in the unit named.
HullFindings DescribeHull(const ScanOptions& options, const recon::HullResult& result,
                          const mesh_files::MeshSummary& summary, const char* unit) {
    const char* axisHow = options.axisGiven ? "given" : "found";
    const char* turnHow = options.turnFrames > 0 ? "given" : "found";
    const char* cameraHow = options.focalGiven ? "given" : "found";
    // Any threshold from 0 up counts as given, so 0 is a real level and only a negative one means
    // that the scan chose it.
    const char* thresholdHow = options.threshold >= 0 ? "given" : "found";
    const recon::Camera& camera = result.camera;
    HullFindings f;
    f.lines.push_back("axis at column " + Printed("%.2f", camera.axisColumn) + ", roll " +
                      Printed("%.2f", camera.roll) + " degrees (" + axisHow + ")");
    std::string turn = std::to_string(result.frames) + " frames per turn (" + turnHow;
    // The measured turn need not be a whole number of frames. With 120 frames scanned and a turn
    // of 119.7, the line reads "120 frames per turn (found: 119.70)"; when both agree, the number
    // is told once.
    if (result.framesPerTurn != result.frames) {
        turn += ": " + Printed("%.2f", result.framesPerTurn);
    }
    turn += ")";
    if (result.videoFrames > result.frames) {
        turn += ", the first turn of " + std::to_string(result.videoFrames) + " frames";
    }
    if (result.closingFrameDropped) {
        turn += ", a closing frame dropped";
    }
    if (result.skippedFrames > 0) {
        turn += ", " + std::to_string(result.skippedFrames) + " damaged frames skipped";
    }
    f.lines.push_back(turn);
    // A focal length above 0 means a pinhole camera, anything else an orthographic one; the JSON
    // uses the same test. The pitch has its own given or found, since it can be set apart from the
    // focal length.
    f.lines.push_back(std::string("camera ") +
                      (camera.focal > 0 ? "pinhole, focal " + Printed("%.1f", camera.focal) + " px" : "orthographic") +
                      ", turning " + (camera.clockwise ? "cw" : "ccw") + " (" + cameraHow + "), pitch " +
                      Printed("%.1f", camera.pitch) + " degrees down (" + (options.pitchGiven ? "given" : "found") +
                      ")");
    f.lines.push_back((result.byBackground ? "object where frames differ from the background by more than "
                                           : "threshold grey ") +
                      std::to_string(result.threshold) + " (" + thresholdHow + ")");

    auto number = [](double value) { return mesh_files::JsonNumber(value); };
    // Returns a std::string so that it can be joined with + to the literals around it.
    auto given = [](bool g) { return std::string(g ? "true" : "false"); };
    std::string& j = f.json;
    j += "{\n";
    j += "  \"axis\": {\"column\": " + number(camera.axisColumn) + ", \"roll_degrees\": " + number(camera.roll) +
         ", \"given\": " + given(options.axisGiven) + "},\n";
    j += "  \"turn\": {\"frames_per_turn\": " + number(result.framesPerTurn) +
         ", \"frames_scanned\": " + std::to_string(result.frames) +
         ", \"video_frames\": " + std::to_string(result.videoFrames) +
         ", \"closing_frame_dropped\": " + given(result.closingFrameDropped) +
         ", \"damaged_frames_skipped\": " + std::to_string(result.skippedFrames) +
         ", \"given\": " + given(options.turnFrames > 0) + "},\n";
    j += "  \"camera\": {\"model\": \"" + std::string(camera.focal > 0 ? "pinhole" : "orthographic") +
         "\", \"focal_px\": " + number(camera.focal) + ", \"pitch_degrees\": " + number(camera.pitch) +
         ", \"pitch_given\": " + given(options.pitchGiven) + ", \"direction\": \"" + (camera.clockwise ? "cw" : "ccw") +
         "\", \"width\": " + std::to_string(camera.width) + ", \"height\": " + std::to_string(camera.height) +
         ", \"given\": " + given(options.focalGiven) + "},\n";
    // The leading std::string is needed: without it the + would be between a literal and the const
    // char* of the choice, which does not compile.
    j += std::string("  \"threshold\": {\"by\": ") + (result.byBackground ? "\"background\", \"difference\": "
                                                                       : "\"grey\", \"grey\": ") +
         std::to_string(result.threshold) + ", \"given\": " + given(options.threshold >= 0) + "},\n";
    j += "  \"mesh\": " + mesh_files::SummaryJson(summary, unit) + ",\n";
    j += "  \"method\": \"hull\"\n";
    j += "}\n";
    return f;
}

// --flat-base and --max-triangles, in pixels before any real size. The base
// is cut one grid cell up (the carving's cell: the turning radius or the
// height, whichever is longer, over the resolution), where the steps of the
// grid at the bottom end, but no more than a quarter of the height;
// simplifying after the cut keeps the base's plane.
bool ReshapeHull(const ScanOptions& options, recon::Mesh* mesh) {
    // Both steps share these options: the cut fills in the plane that simplifying must then keep.
    // Returns false only when the cut fails, after the message has been given.
    recon::SimplifyOptions fewer;
    if (options.flatBase) {
        double reach = 0, low = INFINITY, high = -INFINITY;
        for (const Vec3& p : mesh->positions) {
            // The turning axis is the line x = z = 0, so this is the farthest distance of a vertex
            // from it.
            reach = std::max(reach, std::hypot(double(p.x), double(p.z)));
            low = std::min(low, double(p.y));
            high = std::max(high, double(p.y));
        }
        // A flat object at a coarse resolution keeps at least most of itself.
        const double cell = std::min(std::max(2 * reach, high - low) / options.resolution, (high - low) / 4);
        fewer.planeY = recon::FlatBase(static_cast<float>(cell), mesh);
        // FlatBase answers with the height of the plane, or with not-a-number when the cut cannot
        // be closed. That must be caught here, before the value is used as a plane.
        if (std::isnan(fewer.planeY)) {
            Fail("--flat-base could not close the cut at the bottom of the mesh");
            return false;
        }
        fewer.keepPlane = true;
    }
    // A limit of 0 means none. Missing the limit is not a failure: the mesh is used with the
    // triangles it still has, and the warning is held back by the quiet option.
    if (options.maxTriangles > 0) {
        fewer.maxTriangles = static_cast<size_t>(options.maxTriangles);
        if (!recon::Simplify(fewer, mesh) && !options.quiet) {
            std::fprintf(stderr,
                         "orvale-scan: warning: the mesh keeps %zu triangles, not %d: fewer would tear its surface\n",
                         mesh->triangles.size(), options.maxTriangles);
        }
    }
    return true;
}

}  // namespace

// Returns the exit status: 1 for input or output that fails and for no object, 2 for an unfit
// video, kExitInterrupted for a stop. The mesh, picture and report bytes gather in results, and
// WriteResults comes after they are all made, so an error in encoding or drawing returns before
// it.
int RunHullScan(const ScanOptions& options, const ScanInputs& inputs) {
    std::string error;
    // Opened before the background, whose size is checked against the video's width and height.
    std::unique_ptr<video_frames::FrameSource> source = video_frames::OpenFrameSource(options.video, &error);
    if (!source) {
        Fail(error);
        return 1;
    }
    recon::BackgroundPicture background;
    if (!options.background.empty() &&
        !LoadBackground(options.background, source->Width(), source->Height(), &background, &error)) {
        Fail(error);
        return 1;
    }
    recon::HullOptions hull;
    // The scan gets a pointer to the local picture, which therefore has to stay in place until
    // ScanHull returns. A null pointer means no background.
    hull.background = options.background.empty() ? nullptr : &background;
    hull.resolution = options.resolution;
    hull.threshold = options.threshold;
    // Focal length and pitch are copied only when given; otherwise the defaults of HullOptions
    // stand. The threshold is passed on as it is, negative when not given.
    if (options.focalGiven) hull.focal = options.focal;
    if (options.pitchGiven) hull.pitch = options.pitch;
    hull.axisGiven = options.axisGiven;
    hull.axisColumn = options.axisColumn;
    hull.turnFrames = options.turnFrames;
    hull.clockwise = options.clockwise;
    hull.colour = options.colour;
    hull.skipDamaged = options.allowDamaged;

    // Rewriting a line makes sense only on a terminal; in a log file the carriage returns would
    // pile up as clutter.
    HullProgressLine progress(!options.quiet && tool_support::StandardErrorIsTerminal());
    recon::HullCallbacks callbacks;
    callbacks.progress = [&](const char* stage, int done, int total) { progress.Show(stage, done, total); };
    callbacks.stop = [] { return tool_support::StopRequested(); };
    recon::HullResult result;
    // Starts as Failed, so that when memory runs out and the assignment below never happens, the
    // failure branch reports "out of memory".
    recon::HullOutcome outcome = recon::HullOutcome::Failed;
    try {
        outcome = recon::ScanHull(*source, hull, callbacks, &result, &error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    // The frames are not needed after the scan, so the source is let go before the meshes and
    // pictures are made.
    source.reset();
    // Tested before the other outcomes, and against the stop request too: a stop that came as the
    // scan ended or failed is told as an interruption, not as an error.
    if (outcome == recon::HullOutcome::Stopped || tool_support::StopRequested()) {
        progress.Finish("");
        Fail("interrupted");
        return kExitInterrupted;
    }
    if (outcome == recon::HullOutcome::Unfit) {
        progress.Finish("");
        Fail(error);
        return 2;
    }
    if (outcome == recon::HullOutcome::Failed) {
        progress.Finish("");
        // The hint is added only where the option could help: a damaged frame was met and skipping
        // was not already allowed.
        if (!result.firstDamaged.empty() && !options.allowDamaged) {
            error += " (--allow-damaged scans what can)";
        }
        Fail(error.empty() ? options.video + " is not a video that can be read" : error);
        return 1;
    }
    if (result.skippedFrames > 0 && !options.quiet) {
        progress.Finish("");
        // The dropped closing frame is not in videoFrames, so it is added back to give the number
        // the file holds: 120 and a dropped one make 121.
        const int held = result.videoFrames + (result.closingFrameDropped ? 1 : 0);
        std::fprintf(stderr, "orvale-scan: warning: %s; %d of its %d frames skipped, the others scanned in their places\n",
                     result.firstDamaged.c_str(), result.skippedFrames, held);
    }
    // Comes after the damage warning, so a scan that skipped frames and found nothing tells both.
    // Two causes are kept apart: silhouettes that are all empty point to the threshold,
    // silhouettes that share no point to the axis or the focal length.
    if (outcome == recon::HullOutcome::NoObject) {
        progress.Finish("");
        if (result.silhouettesEmpty) {
            Fail("no object found in " + options.video + ": no frame shows anything " +
                 (result.byBackground ? "that differs from the background by more than "
                                      : "brighter than grey ") +
                 std::to_string(result.threshold) + " (--threshold sets the level)");
        } else {
            Fail("no object found in " + options.video +
                 ": no point lies inside the object in every frame (are --axis and --focal right?)");
        }
        return 1;
    }
    progress.Finish(std::to_string(result.mesh.triangles.size()) + " triangles from " +
                    std::to_string(result.frames) + " frames");

    // --height is the whole object's: measured before the base is cut.
    const double factor = mesh_files::RealScale(result.mesh.positions, options.heightMm, options.scale);
    // The mesh is changed in place, so the file, the pictures and the summary below all show the
    // cut and simplified one. The factor is already fixed by then, so the cut does not alter the
    // scale.
    if ((options.flatBase || options.maxTriangles > 0) && !ReshapeHull(options, &result.mesh)) {
        return 1;
    }

    ScanResults results;
    // Already in file coordinates and welded; in millimetres when asked.
    mesh_files::FileMesh mesh{result.mesh.positions, result.mesh.normals, result.mesh.triangles, {}};
    // Flattened to three bytes a vertex, the layout the glTF encoder and the spin test below count
    // on.
    for (const recon::Colour& c : result.mesh.colours) mesh.colours.insert(mesh.colours.end(), {c.red, c.green, c.blue});
    // Without a height or a scale the positions stay in pixels, and the factor is not used.
    const bool millimetres = options.heightMm > 0 || options.scale > 0;
    if (millimetres) {
        for (Vec3& p : mesh.positions) {
            p = Vec3{static_cast<float>(p.x * factor), static_cast<float>(p.y * factor), static_cast<float>(p.z * factor)};
        }
    }
    const bool gltf = !options.output.empty() &&
                      (inputs.format == mesh_files::Format::Glb || inputs.format == mesh_files::Format::Gltf);
    if (!options.output.empty() && !EncodeMesh(mesh, inputs.format, &results.meshBytes, &error, millimetres)) {
        Fail(error);
        return 1;
    }
    if (!options.snapshot.empty()) {
        std::vector<Vec3> positions, normals;
        // The snapshot does not depend on the real size, since HullToViewer brings any mesh to the
        // same radius.
        HullToViewer(result.mesh, &positions, &normals);
        std::vector<uint16_t> pixels(kFrameWidth * kFrameHeight);
        if (!DrawSnapshot(options, inputs, positions.data(), normals.data(), static_cast<int32_t>(positions.size()),
                          result.mesh.triangles.data(), static_cast<int32_t>(result.mesh.triangles.size()),
                          pixels.data(), &results.pictureBytes, &error)) {
            Fail(error);
            return 1;
        }
    }
    if (!options.spin.empty()) {
        std::vector<Vec3> positions, normals;
        HullToViewer(result.mesh, &positions, &normals);
        // Grey unless every vertex has its colour (--no-color gives none).
        const bool coloured = mesh.colours.size() == 3 * positions.size();
        // The model holds bare pointers into positions, normals, the colours and the triangles, so
        // none of these may be changed or go out of scope before MakeSpin returns.
        const spin_preview::Model model{positions.data(), normals.data(), coloured ? mesh.colours.data() : nullptr,
                                        static_cast<int32_t>(positions.size()), result.mesh.triangles.data(),
                                        static_cast<int32_t>(result.mesh.triangles.size())};
        const int status = MakeSpin(options, model, false, !options.clockwise, &results);
        // A status other than 0 ends the run before WriteResults is called.
        if (status != 0) return status;
    }
    // Taken from the scaled mesh, so sizes and volume are in millimetres or pixels at this point.
    mesh_files::MeshSummary summary = mesh_files::Summarise(mesh);
    const char* unit = millimetres ? "mm" : "px";
    if (gltf && millimetres) {
        // What the file holds: metres.
        for (double& s : summary.size) s /= 1000;
        summary.volume /= 1e9;
        unit = "m";
    }
    const HullFindings findings = DescribeHull(options, result, summary, unit);
    results.reportBytes = findings.json;
    const int status = WriteResults(options, results);
    // The findings are told only once the results have been written; after a failed write they are
    // left out and its status is returned.
    if (status == 0 && !options.quiet) {
        std::fprintf(stderr, "orvale-scan: %s\n", mesh_files::SummaryLine(summary, unit).c_str());
        for (const std::string& line : findings.lines) std::fprintf(stderr, "orvale-scan: %s\n", line.c_str());
        if (!results.spinSummary.empty()) std::fprintf(stderr, "orvale-scan: %s\n", results.spinSummary.c_str());
    }
    return status;
}

}  // namespace scan_run

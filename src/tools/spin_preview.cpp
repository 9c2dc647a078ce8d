/*
 * Turns a mesh into a short video of one full turn. The path's extension picks the video format
 * first, so a bad name fails before any drawing. One rasterizer and one pixel buffer then serve
 * every frame: clear, rotate, draw, widen to RGB. The frames are held in memory together and
 * encoded in one go, and the caller's bytes and summary are set only once that has succeeded.
 */
#include "tools/spin_preview.h"

#include <cstring>
#include <vector>

#include "common/ascii.h"
#include "common/frame_size.h"
#include "platform/tool_support.h"
#include "tools/png_writer.h"
#include "view/mesh_model.h"
#include "view/rasterizer.h"
#include "view/sine_table.h"

namespace spin_preview {

namespace {

// The viewer turns by whole steps of 1024 a turn, truncated toward zero: an
// angle in the middle of a step stays clear of rounding into the next.
const double kStepsPerRadian = 162.97466172610083;  // 1024 / 2 pi

// The half step goes away from zero on both sides: 16 gives 16.5 / 162.97 = 0.1012 radians, which
// truncates back to step 16, and -16 gives -16.5, which truncates to -16. Zero counts as positive
// and stays step 0.
float StepAngle(int steps) { return static_cast<float>((steps + (steps < 0 ? -0.5 : 0.5)) / kStepsPerRadian); }

}  // namespace

bool FormatForPath(const std::string& path, video_frames::VideoFormat* format) {
    const std::string::size_type dot = path.rfind('.');
    const std::string::size_type slash = path.rfind('/');
    // The dot must lie in the last path component with text on both sides: "a.b/clip", "clip." and
    // "out/.gif" are all turned down.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
        dot == 0 || path[dot - 1] == '/') {
        return false;
    }
    const std::string extension = AsciiLower(path.substr(dot + 1));
    using video_frames::VideoFormat;
    if (extension == "gif") {
        *format = VideoFormat::Gif;
    } else if (extension == "mp4") {
        *format = VideoFormat::Mp4;
    } else if (extension == "webm") {
        *format = VideoFormat::WebM;
    } else {
        return false;
    }
    return true;
}

Outcome MakePreview(const Model& model, bool upsideDown, bool frontMovesRight, const std::string& path,
                    std::string* bytes, std::string* summary, std::string* error) {
    video_frames::VideoFormat format;
    if (!FormatForPath(path, &format)) {
        *error = "the preview '" + path + "' must end in .gif, .mp4 or .webm";
        return Outcome::Failed;
    }
    FillSineTable();
    MeshModel mesh;
    mesh.Build(model.positions, model.normals, model.vertexCount, model.triangles, model.triangleCount);
    std::vector<uint16_t> pixels(kFrameWidth * kFrameHeight);
    Rasterizer rasterizer;
    rasterizer.SetTarget(pixels.data(), nullptr);
    rasterizer.mode = FillMode::Gouraud;
    rasterizer.vertexColours = model.colours;
    std::vector<std::vector<uint8_t>> frames;
    // 1024 / 64 = 16 steps. The last frame stands at step 63 * 16 = 1008, one frame short of the
    // start, so a looping player shows no frame twice.
    const int stepsPerFrame = 1024 / kFrames;
    // A positive turn brings the front towards the viewer's left.
    const int sense = frontMovesRight ? -1 : 1;
    for (int k = 0; k < kFrames; ++k) {
        if (tool_support::StopRequested()) {
            return Outcome::Stopped;
        }
        std::memset(pixels.data(), 0, pixels.size() * sizeof(uint16_t));
        // 512 steps are half of 1024, the half turn in the screen's plane that sets an upside-down
        // model upright.
        mesh.SetRotation(StepAngle(sense * stepsPerFrame * k), 0.0f, upsideDown ? StepAngle(512) : 0.0f);
        mesh.Draw(rasterizer);
        frames.push_back(png_files::Widen555(pixels.data(), static_cast<int>(pixels.size())));
    }
    video_frames::EncodedVideo video;
    if (!video_frames::EncodeVideo(format, kFrameWidth, kFrameHeight, kFramesPerSecond, frames, &video, error)) {
        *error = "cannot make the preview " + path + ": " + *error;
        return Outcome::Failed;
    }
    // A stop that came during encoding discards the finished video.
    if (tool_support::StopRequested()) {
        return Outcome::Stopped;
    }
    *bytes = std::move(video.bytes);
    *summary = "preview " + path + ": " + std::to_string(kFrames) + " frames of " + std::to_string(kFrameWidth) +
               " x " + std::to_string(kFrameHeight) + " at " + std::to_string(kFramesPerSecond) + " a second, " +
               video.codec + ", " + std::to_string(bytes->size()) + " bytes";
    return Outcome::Made;
}

}  // namespace spin_preview

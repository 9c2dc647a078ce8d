// The turning preview: the model drawn by the viewer's rasteriser once round
// its vertical axis, upright, in the Gouraud fill (in the vertices' colours
// when it has them), and encoded as a GIF, MP4 or WebM video.
#pragma once

#include <cstdint>
#include <string>

#include "common/triangle.h"
#include "common/vec3.h"
#include "platform/video_encoder.h"

namespace spin_preview {

// 16 of the viewer's 1024 angle steps a frame: one turn in 3.2 seconds.
constexpr int kFrames = 64;
constexpr int kFramesPerSecond = 20;

// The format a preview's name asks for, by its extension (.gif, .mp4, .webm,
// in any case); false for any other.
bool FormatForPath(const std::string& path, video_frames::VideoFormat* format);

// A mesh in the viewer's model space, with red, green, blue per vertex or
// no colours (null).
struct Model {
    const Vec3* positions;
    const Vec3* normals;
    const uint8_t* colours;
    int32_t vertexCount;
    const Triangle* triangles;
    int32_t triangleCount;
};

enum class Outcome { Made, Failed, Stopped };

// The frames of one turn, the front moving right (as a turntable turning
// counter-clockwise seen from above shows it) or left, encoded as `path`'s
// extension asks. A model that stands upside down in the view (the grid's) is
// rolled half a turn first. *summary says in a few words what was made.
Outcome MakePreview(const Model& model, bool upsideDown, bool frontMovesRight, const std::string& path,
                    std::string* bytes, std::string* summary, std::string* error);

}  // namespace spin_preview

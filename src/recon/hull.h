// The hull method from end to end: a video's frames, their silhouettes, the
// camera, the carving and the surface, as a mesh in file coordinates.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/frame_source.h"
#include "recon/camera.h"
#include "recon/frames.h"
#include "recon/mesh.h"
#include "recon/silhouette.h"

namespace recon {

struct HullOptions {
    static constexpr int kMaxResolution = 1024;
    int resolution = 256;     // grid cells along the object's longest side
    int threshold = -1;       // grey level the object is brighter than; -1: from the frames
    std::optional<double> focal;  // pixels; 0: orthographic; none: found from the silhouettes
    bool axisGiven = false;   // else found from the silhouettes (with the roll)
    double axisColumn = 0;
    double roll = 0;          // degrees, with axisGiven
    std::optional<double> pitch;  // degrees, positive: the camera looks down (within +-89); none: found
    double turnFrames = 0;    // frames of one turn, to a fraction; 0: found from the video
    bool clockwise = false;   // the turntable's sense seen from above
    bool colour = true;       // vertex colours from the frames
    bool skipDamaged = false;  // scan the frames that decode; the rest keep their places empty
    // The empty turntable, of the video's size: the object is then where a
    // frame differs from it by more than the threshold. Null: brighter.
    const BackgroundPicture* background = nullptr;
    static constexpr int kColourFrames = 36;  // frames that keep their colour, at most
};

struct HullCallbacks {
    // What the scan is doing and how far it got: done of total steps.
    std::function<void(const char* stage, int done, int total)> progress;
    // Asked often; true ends the scan soon with Stopped.
    std::function<bool()> stop;
};

// What the scan found beside the mesh.
struct HullResult {
    Mesh mesh;
    Camera camera;
    int frames = 0;  // frames of the turn
    int videoFrames = 0;      // frames read (after a closing frame dropped)
    double framesPerTurn = 0;  // as found, to a fraction of a frame; else `frames`
    bool closingFrameDropped = false;
    int threshold = 0;        // grey level, or difference from the background
    bool byBackground = false;
    bool silhouettesEmpty = false;  // NoObject because no frame shows anything at all
    int skippedFrames = 0;          // frames that did not decode, with skipDamaged
    std::string firstDamaged;       // the first frame that did not decode: its error
};

// Unfit: an option is out of range, or does not fit the video (an axis
// outside its frame, a turn longer than it): the caller's mistake, not the
// video's.
enum class HullOutcome { Done, NoObject, Stopped, Failed, Unfit };

// The silhouettes of a turn's grey frames, on the worker threads. Each grey
// frame is released once its silhouette is made. keepGoing(done, total) is
// asked on the calling thread as they come; false stops (false returned).
// A turn read against a background takes each frame's colour for its edges
// from `source` (the one it was read from), read again in order on the
// calling thread: false with *error set when a frame no longer reads.
bool MakeSilhouettes(TurnFrames* turn, int threshold, const std::function<bool(int, int)>& keepGoing,
                     std::vector<Silhouette>* silhouettes, video_frames::FrameSource* source = nullptr,
                     std::string* error = nullptr);

// The threshold of `options`, or the one the frames' grey levels give.
int ThresholdFor(const TurnFrames& turn, const HullOptions& options);

// Failed with *error set (one line) when the video cannot be read or the
// silhouettes fill the frame (a busy backdrop); Unfit, with *error, when an
// option does not fit it; NoObject when some frame shows nothing brighter
// than the threshold or no point lies inside every silhouette.
HullOutcome ScanHull(video_frames::FrameSource& source, const HullOptions& options, const HullCallbacks& callbacks,
                     HullResult* result, std::string* error);

}  // namespace recon

// The camera's lens and tilt found from the silhouettes themselves. Through the true
// camera, the ray through any point of a frame's outline touches the object,
// so it passes inside (or along) every other frame's outline at that point;
// through a wrong one the frames disagree and the rays pass outside them.
#pragma once

#include <functional>
#include <vector>

#include "recon/calibrate.h"
#include "recon/camera.h"
#include "recon/silhouette.h"

namespace recon {

struct CameraSearchOptions {
    int frames = 16;         // frames whose outlines are checked, spread over the turn
    int outlinePoints = 64;  // points checked per frame, spread along its outline
};

// Silhouette i of `upright` stands upright and shows frame places[i] of a
// turn of turnFrames (frame i when places is empty).
struct TurnSilhouettes {
    const std::vector<Silhouette>& upright;
    const std::vector<int>& places;
    double turnFrames;  // to a fraction of a frame
};

// How far, in pixels, the rays through the outlines of up to options.frames
// silhouettes, spread over the turn, pass outside the others' outlines
// through `camera` (its roll taken as 0): for each outline point, the least
// over the ray of the largest of the other frames' distances, at least 0;
// their mean. Near 0 for the true camera.
double Incoherence(const TurnSilhouettes& turn, const Camera& camera,
                   const CameraSearchOptions& options = CameraSearchOptions());

// The focal length (pixels; 0: orthographic) and the pitch (degrees) under
// which the silhouettes of one turn agree best, each unless told to keep the
// camera's own: focal lengths from half the frame's width to 16 times and
// orthographic, pitches from -20 to 40 degrees; one alone on a grid, its best
// narrowed to well under a percent; both on a grid of the two, then in
// turns. Level and orthographic unless a tilt or a lens brings the outlines
// closer by over a hundredth of a pixel. keepGoing(done, total) is asked between
// candidates; false stops the search (false returned).
struct CameraFound {
    double focal = 0;
    double pitch = 0;
    double incoherence = 0;   // pixels, at that camera
    double orthographic = 0;  // pixels, at focal 0 and that pitch
};
// With `place`, the camera sees the silhouettes moved by it (held upright
// about another axis than camera's: PlacementOf).
bool FindCamera(const TurnSilhouettes& turn, const Camera& camera, bool findFocal, bool findPitch,
                const CameraSearchOptions& options, const std::function<bool(int, int)>& keepGoing,
                CameraFound* found, const Placement* place = nullptr);

// The axis (its column and roll, as filmed) under which the silhouettes of
// a turn agree best through `camera` (whose own column and roll are not
// used), searched near `start` and near `start` level; the silhouettes of
// `turn` stand upright about `held` (roll 0: as filmed). Where frames are
// missing, the union of the others is no longer symmetric about the axis,
// but the rays through them still meet only at the true one.
// keepGoing as for FindCamera.
struct AxisFound {
    AxisLine axis;
    double incoherence = 0;  // pixels, at that axis
    double atStart = 0;      // pixels, at `start`
};
bool RefineAxis(const TurnSilhouettes& turn, const AxisLine& held, const Camera& camera, const AxisLine& start,
                const CameraSearchOptions& options, const std::function<bool(int, int)>& keepGoing,
                AxisFound* found);

}  // namespace recon

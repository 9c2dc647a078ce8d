// Turntable videos of shapes whose true surface is known exactly, and the
// distance of a mesh to that surface: the truth that the hull method's
// accuracy is measured against.
//
// Coordinates are those of the hull method's files: units are pixels at the
// turntable axis; x to the right, y up, z towards the camera, as the object
// stands in frame 0; the origin on the turntable axis at the height of the
// frame's middle row.
//
// Pictures: pixel (column c, row r) has its centre at image point (c, r), so a
// W x H frame spans [-0.5, W - 0.5] x [-0.5, H - 0.5] and its middle is
// ((W - 1) / 2, (H - 1) / 2).
//
// Frame k of F shows the object turned by 2 pi k / F about the y axis:
// counter-clockwise seen from above (the front, +z, moves to the right, +x)
// unless `clockwise`. A point p of the object is at Ry(+-2 pi k / F) p, with
// Ry(a) (x, y, z) = (x cos a + z sin a, y, -x sin a + z cos a).
//
// Orthographic (focal 0): image point (axisColumn + x, midRow - y).
// Pinhole with focal f: the camera's centre is at (midColumn - axisColumn, 0, f)
// looking along -z, principal point the frame's middle:
//   u = midColumn + f (x - (midColumn - axisColumn)) / (f - z)
//   v = midRow - f y / (f - z)
// so a point on the axis at height 0 lands on column axisColumn, and one unit
// is one pixel at the axis's depth.
//
// Pitch (degrees, positive: looking down): the whole rig above, camera and
// rays, turned about the x axis so that the view direction (0, 0, -1) becomes
// (0, -sin pitch, -cos pitch); a pinhole's centre goes to
// (midColumn - axisColumn, f sin pitch, f cos pitch). The origin still lands
// on (axisColumn, midRow).
//
// Roll (degrees): the picture above turned by `roll` about the image point
// (axisColumn, midRow), clockwise on the screen, so that for a positive roll
// the axis's top leans to the right: image point p shows the unrolled point
// q = c + R(-roll) (p - c), c = (axisColumn, midRow).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/frame_source.h"

namespace turntable {

struct Point {
    double x = 0, y = 0, z = 0;
};

// A solid with an exact signed distance (negative inside).
struct Solid {
    enum class Kind { Sphere, Box, Cylinder, Torus };
    Kind kind = Kind::Sphere;
    Point centre;
    // Sphere: radius. Box: half sizes along x, y, z. Cylinder (upright): radius
    // and half height. Torus (ring in the horizontal plane): major and minor
    // radius.
    double a = 0, b = 0, c = 0;
    uint8_t red = 255, green = 255, blue = 255;  // its colour under full light

    // A white solid of `kind` at `centre` with the sizes above.
    static Solid Of(Kind kind, Point centre, double a, double b = 0, double c = 0) {
        Solid s;
        s.kind = kind;
        s.centre = centre;
        s.a = a;
        s.b = b;
        s.c = c;
        return s;
    }
    // The same solid in another colour.
    Solid Coloured(uint8_t r, uint8_t g, uint8_t bl) const {
        Solid s = *this;
        s.red = r;
        s.green = g;
        s.blue = bl;
        return s;
    }

    double Distance(const Point& p) const;
};

// A union of solids.
struct Scene {
    std::vector<Solid> solids;

    double Distance(const Point& p) const;
    // A box that holds the whole scene: min and max corners.
    void Bounds(Point* low, Point* high) const;
};

struct Camera {
    int width = 320;
    int height = 240;
    double focal = 0;        // 0: orthographic
    double axisColumn = -1;  // image column of the axis; -1: the middle
    bool clockwise = false;
    double roll = 0;         // degrees, see above
    double pitch = 0;        // degrees, positive looks down; see above
    int samples = 4;         // anti-aliasing: samples x samples per pixel
    uint8_t background = 0;  // grey level behind the object
    // A backdrop fixed to the camera, as a wall or a cloth: checks of
    // `checks` pixels (0: none), the light ones `contrast` levels above the
    // dark ones (less in green and blue), with a fixed grain of a few levels.
    // Each pixel is one colour, so the empty picture shows what a frame shows
    // where the object leaves a pixel bare.
    int checks = 0;
    int contrast = 60;
    bool shaded = true;      // false: every visible point at its solid's full colour
};

// One frame of F at turn k, as rows of red, green, blue from the top. The
// object is lit from the camera's side so that every visible point is well
// above the background.
std::vector<uint8_t> RenderFrame(const Scene& scene, const Camera& camera, int k, int frameCount);

// The empty turntable as this camera sees it: the backdrop alone.
std::vector<uint8_t> RenderBackdrop(const Camera& camera);

// Frames held in memory, read through the same interface as a video.
class MemoryFrames : public video_frames::FrameSource {
public:
    MemoryFrames(int width, int height, std::vector<std::vector<uint8_t>> frames);
    int Width() const override;
    int Height() const override;
    int FrameCount() const override;
    bool ReadFrame(int index, uint8_t* rgb, std::string* error) override;

private:
    int width_, height_;
    std::vector<std::vector<uint8_t>> frames_;
};

// One whole turn of `frameCount` frames; with `closingFrame` one more that
// repeats frame 0, as a camera that stops a moment late makes.
std::unique_ptr<MemoryFrames> RenderTurn(const Scene& scene, const Camera& camera, int frameCount,
                                         bool closingFrame = false);

// Encodes frames with the ffmpeg tool into `path` (container by extension) at
// 25 frames a second; codec as ffmpeg names it (mjpeg, libx264, ffv1,
// rawvideo, ...), those with a quantiser scale at a good one. False with
// *error set (one line) and no file left when it failed. POSIX only: on
// Windows it always fails.
bool EncodeVideo(video_frames::FrameSource& frames, const std::string& path, const std::string& codec,
                 std::string* error);

// How far a triangle mesh lies from the scene's surface, both ways: mesh
// points to the surface, and surface points to the mesh, each spread evenly
// over the area. Triangles are index triples into positions. Surface points
// inside another solid are not part of the surface. Where solids overlap, a
// mesh point inside both is measured to the nearer of their own surfaces.
struct SurfaceDistance {
    double meanMeshToTruth = 0;
    double meanTruthToMesh = 0;
    double mean = 0;   // the two means averaged
    double worst = 0;  // largest distance either way
};
SurfaceDistance MeasureMesh(const Scene& scene, const std::vector<Point>& positions,
                            const std::vector<int32_t>& triangleIndices);

// What silhouettes cannot show: the distance of the scene's own visual hull
// (for this camera and frame count) to its surface, measured as above. A hull
// method's error on a scene with concavities is judged above this floor.
// The hull is found by casting rays at the scene, not from pictures; points
// outside the frame are outside it. Its worst is the largest at the sampled
// points, so it may fall a little short of the true largest.
SurfaceDistance VisualHullFloor(const Scene& scene, const Camera& camera, int frameCount);

}  // namespace turntable

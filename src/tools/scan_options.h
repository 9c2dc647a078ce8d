// The command line of orvale-scan.
#pragma once

#include <string>

#include "view/fill_mode.h"

struct ScanOptions {
    std::string video;
    std::string output;    // mesh file ("-": standard output)
    std::string format;    // --format as given; else the extension picks it
    bool ascii = false;    // text PLY
    bool weld = true;
    std::string snapshot;  // PNG of one viewer pass
    std::string spin;      // GIF, MP4 or WebM of the model turning once
    float turn = 0.0f;     // radians about the screen's vertical axis
    float roll = 0.0f;     // radians in the plane of the screen
    FillMode mode = FillMode::Flat;
    std::string map;       // 256 x 256 QVR1 or PNG picture for the mapped fill
    bool fit = false;
    bool quiet = false;
    bool allowDamaged = false;  // scan what decodes of a damaged video

    // Which mesh: the visual hull from every frame (the default), or the
    // window program's own grid.
    enum class Method { Hull, Grid };
    Method method = Method::Hull;
    // The hull method's settings.
    int resolution = 256;     // grid cells along the object's longest side
    int threshold = -1;       // grey level; -1: chosen from the video
    double focal = 0;         // pixels; 0: orthographic
    bool focalGiven = false;  // else found from the video
    bool pitchGiven = false;  // else the camera looks level
    double pitch = 0;         // degrees, positive: the camera looks down
    bool axisGiven = false;   // else found from the silhouettes
    double axisColumn = 0;
    double turnFrames = 0;    // frames of one turn, to a fraction; 0: found from the video
    std::string report;       // JSON of what the scan found
    std::string background;   // picture or video of the empty turntable
    bool clockwise = false;   // the turntable's sense seen from above
    bool colour = true;       // vertex colours in PLY and OBJ
    // Real size: the model's height in millimetres, or millimetres per pixel
    // at the axis; 0: the files stay in pixels.
    double heightMm = 0;
    double scale = 0;
    bool flatBase = false;   // cut flat at the bottom to stand on
    int maxTriangles = 0;    // 0: as many as the scan gives
};

enum class ParseOutcome { Run, Help, Version, UsageError };

// Reads argv[1..argc-1]. On UsageError, *error says what was wrong in one line.
ParseOutcome ParseScanOptions(int argc, const char* const* argv, ScanOptions* options, std::string* error);

// The text of --help.
const char* ScanHelpText();

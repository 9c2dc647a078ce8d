/*
 * Turns the command line into a checked ScanOptions, or into one line of error text for the caller
 * to print. One pass over argv fills a local copy and judges each value by itself; rules that tie
 * options together wait until the pass is over, so they do not depend on the order of typing. The
 * small parsers refuse a text by returning false with their target untouched, and their caller
 * words the message. The first failure ends the parse. The help text repeats the limits enforced
 * here, so the two have to change together.
 */
#include "tools/scan_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "tools/mesh_writers.h"
#include "tools/spin_preview.h"
#include "tools/threemf_writer.h"

namespace {

// Accepts a text only if strtof consumes all of it and the result is finite: "1.5" and "-0.2"
// pass, "1.5rad", "nan" and "inf" do not. The target is written only on success.
bool ParseAngle(const std::string& text, float* value) {
    // strtof on an empty text stops at once on the terminating zero, which the test below would
    // take for a complete number, 0.
    if (text.empty()) {
        return false;
    }
    // strtof sets errno on a range error but never clears it, so a value left by an earlier call
    // would make a good number fail.
    errno = 0;
    char* end = nullptr;
    float parsed = std::strtof(text.c_str(), &end);
    // A text with no number in it leaves end at its start, so the *end test refuses that as well
    // as trailing characters. "1e99" is too large for a float and is caught through errno.
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

// Matches the whole word and its case, so "Flat" is refused. On failure the mode keeps its earlier
// value.
bool ParseMode(const std::string& text, FillMode* mode) {
    static const struct {
        const char* name;
        FillMode mode;
    } kModes[] = {{"flat", FillMode::Flat},
                  {"wireframe", FillMode::Wireframe},
                  {"gouraud", FillMode::Gouraud},
                  {"mapped", FillMode::Mapped}};
    for (const auto& entry : kModes) {
        if (text == entry.name) {
            *mode = entry.mode;
            return true;
        }
    }
    return false;
}

// ParseAngle's rules in double precision. It checks no range: the callers do that after the value
// is stored, which is harmless because they store into a copy that is dropped on error.
bool ParseNumber(const std::string& text, double* value) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

// Takes digits only, so a sign, a space or a decimal point is refused, and low and high are both
// allowed values. Leading zeros count towards the length: "0008" is 8, but ten digits fail
// whatever their value.
bool ParseWhole(const std::string& text, int low, int high, int* value) {
    // Nine digits reach at most 999999999, which fits a 32-bit int, so atoi below cannot overflow.
    // An empty text has no bad character to find and needs its own test.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    int parsed = std::atoi(text.c_str());
    if (parsed < low || parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}

// The ending is compared in lower case, so "shot.PNG" passes.
bool EndsWithPng(const std::string& path) {
    // For a shorter path, size() - 4 would wrap round to a huge position and substr would throw.
    if (path.size() < 4) {
        return false;
    }
    return AsciiLower(path.substr(path.size() - 4)) == ".png";
}

}  // namespace

// Fills options only when it returns Run and error only when it returns UsageError. Arguments are
// read left to right and the first one that decides the outcome wins: "--help --bogus" gives the
// help, "--bogus --help" a usage error.
ParseOutcome ParseScanOptions(int argc, const char* const* argv, ScanOptions* options, std::string* error) {
    // Work goes into a copy, so a parse that fails halfway leaves the caller's options as they
    // were.
    ScanOptions parsed;
    // The saw flags record that an option was typed, which its value cannot show: "--turn 0" may
    // look just like no --turn at all.
    bool sawTurn = false, sawRoll = false, sawMode = false, onlyPaths = false;
    // Options of one method only, as given, for the check against the other.
    std::string hullOnly, gridOnly;
    // Only counted here and judged after the loop, so that a --help later on the line is still
    // reached.
    int videos = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and an empty argument count as video names, and after "--" so does everything
        // else, which lets a file name start with a dash.
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
            parsed.video = arg;
            ++videos;
            continue;
        }
        if (arg == "--") {
            onlyPaths = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        std::string::size_type equals = arg.find('=');
        // Only long options are split, and at the first equals sign: "--map=a=b.png" gives the
        // name "--map" and the value "a=b.png". "-o=x" stays whole and ends as an unknown option.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            inlineValue = true;
        }
        if (name == "-h" || name == "--help") {
            return ParseOutcome::Help;
        }
        if (name == "--version") {
            return ParseOutcome::Version;
        }
        // Options without a value. A new flag needs an entry here and a line in the block below
        // that acts on it; with the entry alone it would be accepted and do nothing.
        static const char* const kFlags[] = {"--ascii", "--no-weld",      "--fit", "--quiet",
                                             "-q",      "--no-color",     "--allow-damaged",
                                             "--flat-base"};
        bool isFlag = false;
        for (const char* flag : kFlags) {
            isFlag = isFlag || name == flag;
        }
        if (isFlag) {
            // inlineValue is tested rather than value, so "--ascii=" with nothing after the sign
            // is refused too.
            if (inlineValue) {
                *error = name + " takes no value";
                return ParseOutcome::UsageError;
            }
            if (name == "--ascii") parsed.ascii = true;
            if (name == "--no-weld") parsed.weld = false;
            if (name == "--fit") parsed.fit = true;
            if (name == "--allow-damaged") parsed.allowDamaged = true;
            // Keeps the first grid option typed, to be named in the message if the hull method
            // turns out to be chosen. --allow-damaged is recorded in neither string because it
            // serves both methods.
            if ((name == "--no-weld" || name == "--fit") && gridOnly.empty()) {
                gridOnly = name;
            }
            if (name == "--quiet" || name == "-q") parsed.quiet = true;
            if (name == "--flat-base") {
                parsed.flatBase = true;
                if (hullOnly.empty()) hullOnly = name;
            }
            if (name == "--no-color") {
                parsed.colour = false;
                if (hullOnly.empty()) hullOnly = name;
            }
            continue;
        }
        // Options that need a value. Each name here must have its own branch in the chain below,
        // since the last branch takes whatever is left as an angle.
        static const char* const kValued[] = {"-o",         "--output",   "--snapshot", "--turn",
                                              "--roll",     "--mode",     "--map",      "--method",
                                              "--resolution", "--threshold", "--focal",   "--axis",
                                              "--direction", "--format",  "--height",   "--scale",
                                              "--turn-frames", "--report", "--max-triangles", "--spin",
                                              "--pitch", "--background"};
        bool isValued = false;
        for (const char* option : kValued) {
            isValued = isValued || name == option;
        }
        // The message quotes arg, not name, so the user sees the text as typed, with its "=value"
        // part.
        if (!isValued) {
            *error = "unknown option " + arg;
            return ParseOutcome::UsageError;
        }
        // The next argument is taken whatever it looks like. That is how "--pitch -5" gets a
        // negative number, and it also means that "-o --quiet" names a file "--quiet".
        if (!inlineValue) {
            if (i + 1 >= argc) {
                *error = name + " needs a value";
                return ParseOutcome::UsageError;
            }
            // Advancing i uses the argument up; otherwise the next round would read the value as a
            // video name or an option.
            value = argv[++i];
        }
        if (name == "-o" || name == "--output") {
            // One mesh per run: a second name is a mistake, not a change of mind.
            if (!parsed.output.empty()) {
                *error = "one mesh output at a time (-o " + parsed.output + " and -o " + value + ")";
                return ParseOutcome::UsageError;
            }
            parsed.output = value;
        } else if (name == "--snapshot") {
            // An empty string means not given yet. That holds because an empty value is refused at
            // the end of this same round.
            if (!parsed.snapshot.empty()) {
                *error = "one snapshot at a time (--snapshot " + parsed.snapshot + " and --snapshot " + value + ")";
                return ParseOutcome::UsageError;
            }
            parsed.snapshot = value;
        } else if (name == "--spin") {
            if (!parsed.spin.empty()) {
                *error = "one preview at a time (--spin " + parsed.spin + " and --spin " + value + ")";
                return ParseOutcome::UsageError;
            }
            parsed.spin = value;
        } else if (name == "--format") {
            // Lower case, so "--format STL" works. Unlike the output names above, a repeated
            // --format simply replaces the one before.
            parsed.format = AsciiLower(value);
        } else if (name == "--map") {
            parsed.map = value;
        } else if (name == "--method") {
            if (value == "hull") {
                parsed.method = ScanOptions::Method::Hull;
            } else if (value == "grid") {
                parsed.method = ScanOptions::Method::Grid;
            } else {
                *error = "--method must be hull or grid, not '" + value + "'";
                return ParseOutcome::UsageError;
            }
        } else if (name == "--report") {
            // "-" would otherwise pass as an ordinary name, while for -o it means standard output.
            if (value == "-") {
                *error = "--report needs a file name, not - (standard output is for the mesh)";
                return ParseOutcome::UsageError;
            }
            parsed.report = value;
        } else if (name == "--max-triangles") {
            // Noted even if --method grid has not been seen yet; the clash is judged after the
            // loop.
            if (hullOnly.empty()) hullOnly = name;
            // Four make the smallest closed surface.
            if (!ParseWhole(value, 4, 999999999, &parsed.maxTriangles)) {
                *error = "--max-triangles needs a whole number of triangles, 4 or more, not '" + value + "'";
                return ParseOutcome::UsageError;
            }
        } else if (name == "--background") {
            if (hullOnly.empty()) hullOnly = name;
            parsed.background = value;
        } else if (name == "--height" || name == "--scale") {
            if (hullOnly.empty()) hullOnly = name;
            // Both options take a number above 0 and differ only in the field they fill and the
            // wording of the error. The later check for giving both relies on a given value being
            // above 0.
            double* target = name == "--height" ? &parsed.heightMm : &parsed.scale;
            if (!ParseNumber(value, target) || !(*target > 0)) {
                *error = name + (name == "--height" ? " needs the object's height in millimetres above 0"
                                                    : " needs millimetres per pixel above 0") +
                         ", not '" + value + "'";
                return ParseOutcome::UsageError;
            }
        } else if (name == "--resolution" || name == "--threshold" || name == "--focal" || name == "--axis" ||
                   name == "--direction" || name == "--turn-frames" || name == "--pitch") {
            if (hullOnly.empty()) hullOnly = name;
            if (name == "--resolution" && !ParseWhole(value, 8, 1024, &parsed.resolution)) {
                *error = "--resolution needs a whole number of cells from 8 to 1024, not '" + value + "'";
                return ParseOutcome::UsageError;
            }
            // 254 is the highest threshold because the object must be brighter than it: in 8-bit
            // grey, nothing is brighter than 255.
            if (name == "--threshold" && !ParseWhole(value, 0, 254, &parsed.threshold)) {
                *error = "--threshold needs a grey level from 0 to 254, not '" + value + "'";
                return ParseOutcome::UsageError;
            }
            if (name == "--focal") {
                // A telecentric lens, or footage from far off: the word, as 0
                // is no focal length.
                if (value == "orthographic") {
                    // 0 stands for the orthographic camera. A typed "--focal 0" is refused below,
                    // so 0 together with focalGiven can only have come from the word.
                    parsed.focal = 0;
                } else if (!ParseNumber(value, &parsed.focal) || !(parsed.focal > 0)) {
                    *error = "--focal needs a focal length in pixels above 0 or 'orthographic', not '" + value + "'";
                    return ParseOutcome::UsageError;
                }
                // Tells an orthographic camera that was asked for, stored as 0, from no --focal at
                // all.
                parsed.focalGiven = true;
            }
            if (name == "--pitch") {
                // Beyond this a turntable is filmed from nearly above: not a turn's video.
                if (!ParseNumber(value, &parsed.pitch) || !(std::fabs(parsed.pitch) <= 60)) {
                    *error = "--pitch needs degrees from -60 to 60 (positive: the camera looks down), not '" +
                             value + "'";
                    return ParseOutcome::UsageError;
                }
                // 0 degrees is a valid pitch, so the number alone could not show that it was
                // given.
                parsed.pitchGiven = true;
            }
            if (name == "--axis") {
                // Column 0 is allowed. There is no upper limit here, as parsing does not know the
                // frame's width.
                if (!ParseNumber(value, &parsed.axisColumn) || parsed.axisColumn < 0) {
                    *error = "--axis needs a column of the frame (0 or more), not '" + value + "'";
                    return ParseOutcome::UsageError;
                }
                parsed.axisGiven = true;
            }
            // Fractions are allowed: 90.5 passes, 2.9 does not. Both limits, 3 and 1000000, are
            // themselves accepted.
            if (name == "--turn-frames" &&
                (!ParseNumber(value, &parsed.turnFrames) || parsed.turnFrames < 3 || parsed.turnFrames > 1000000)) {
                *error = "--turn-frames needs a number of frames, 3 or more, not '" + value + "'";
                return ParseOutcome::UsageError;
            }
            if (name == "--direction") {
                if (value != "ccw" && value != "cw") {
                    *error = "--direction must be ccw or cw, not '" + value + "'";
                    return ParseOutcome::UsageError;
                }
                // Only the two words get this far, so anything that is not "cw" is "ccw".
                parsed.clockwise = value == "cw";
            }
        } else if (name == "--mode") {
            if (!ParseMode(value, &parsed.mode)) {
                *error = "--mode must be flat, wireframe, gouraud or mapped, not '" + value + "'";
                return ParseOutcome::UsageError;
            }
            // Set for "--mode flat" too, so that naming a mode without --snapshot is reported
            // whichever mode it is.
            sawMode = true;
        } else {
            // Only --turn and --roll get here, because every other name in kValued has a branch
            // above.
            float* angle = name == "--turn" ? &parsed.turn : &parsed.roll;
            if (!ParseAngle(value, angle)) {
                *error = name + " needs a number of radians, not '" + value + "'";
                return ParseOutcome::UsageError;
            }
            (name == "--turn" ? sawTurn : sawRoll) = true;
        }
        // Catches the options that take any text, such as -o, --map and --background; the number
        // and word options have already refused an empty value with their own message. Without
        // this, "--map=" would look the same as no --map.
        if (value.empty()) {
            *error = name + " needs a value";
            return ParseOutcome::UsageError;
        }
    }

    // Done after the loop because --method may come last: "--focal 900 --method grid" and the
    // reverse order give the same error.
    if (parsed.method == ScanOptions::Method::Grid && !hullOnly.empty()) {
        *error = hullOnly + " belongs to the hull method, not --method grid";
        return ParseOutcome::UsageError;
    }
    if (parsed.method == ScanOptions::Method::Hull && !gridOnly.empty()) {
        *error = gridOnly + " belongs to the grid method: add --method grid";
        return ParseOutcome::UsageError;
    }
    if (parsed.heightMm > 0 && parsed.scale > 0) {
        *error = "--height and --scale both set the size: give one";
        return ParseOutcome::UsageError;
    }
    if (videos == 0) {
        *error = "no video named";
        return ParseOutcome::UsageError;
    }
    if (videos > 1) {
        *error = "only one video at a time";
        return ParseOutcome::UsageError;
    }
    // --report does not count as output here, so a run that asks for a report alone is refused.
    if (parsed.output.empty() && parsed.snapshot.empty() && parsed.spin.empty()) {
        *error = "nothing to write: give -o FILE, --snapshot FILE.png and/or --spin FILE.gif";
        return ParseOutcome::UsageError;
    }
    // Filled only because FormatForPath needs somewhere to put its answer; the test is whether the
    // ending is known, and the value is not used again.
    video_frames::VideoFormat spinFormat;
    if (!parsed.spin.empty() && !spin_preview::FormatForPath(parsed.spin, &spinFormat)) {
        *error = "the preview '" + parsed.spin + "' must end in .gif, .mp4 or .webm";
        return ParseOutcome::UsageError;
    }
    if (!parsed.spin.empty() && !video_frames::CanEncodeVideo()) {
        *error = "--spin is not available on Windows (this build has no video encoders)";
        return ParseOutcome::UsageError;
    }
    // Stays unset when there is no mesh output. The checks below that read it test parsed.output
    // first, and that order must be kept.
    mesh_files::Format format;
    if (!parsed.format.empty()) {
        // A format is named as the extension it stands for.
        if (parsed.output.empty()) {
            *error = "--format goes with -o";
            return ParseOutcome::UsageError;
        }
        // The name is tried as the extension of a made-up file: "stl" becomes "mesh.stl". A dot is
        // refused first, or "x.stl" would become "mesh.x.stl" and pass on its last part.
        if (parsed.format.find('.') != std::string::npos ||
            !mesh_files::FormatForPath("mesh." + parsed.format, parsed.ascii, &format)) {
            *error = "--format must be ply, obj, stl, glb, gltf or 3mf, not '" + parsed.format + "'";
            return ParseOutcome::UsageError;
        }
    } else if (parsed.output == "-") {
        *error = "-o - (standard output) needs --format ply, obj, stl, glb, gltf or 3mf";
        return ParseOutcome::UsageError;
    } else if (!parsed.output.empty() && !mesh_files::FormatForPath(parsed.output, parsed.ascii, &format)) {
        *error = "the output '" + parsed.output + "' must end in .ply, .obj, .stl, .glb, .gltf or .3mf (or give --format)";
        return ParseOutcome::UsageError;
    }
    // Covers both ways of asking for 3MF, by --format or by the file's extension, since either one
    // has set format by now.
    if (!parsed.output.empty() && format == mesh_files::Format::ThreeMf && !threemf_files::Available()) {
        *error = "this build of orvale-scan cannot write 3MF (it was made without lib3mf)";
        return ParseOutcome::UsageError;
    }
    // ascii was passed to FormatForPath above, so text PLY shows up as a format of its own.
    // Anything else with --ascii, or no mesh at all, is an error rather than a flag quietly
    // ignored.
    if (parsed.ascii && (parsed.output.empty() || format != mesh_files::Format::PlyAscii)) {
        *error = "--ascii applies to PLY output only";
        return ParseOutcome::UsageError;
    }
    if (!parsed.weld && parsed.output.empty()) {
        *error = "--no-weld applies to mesh output (-o) only";
        return ParseOutcome::UsageError;
    }
    // The map needs no saw flag: an empty value was refused in the loop, so a non-empty string
    // means that --map was given.
    if (parsed.snapshot.empty() && (sawTurn || sawRoll || sawMode || !parsed.map.empty())) {
        *error = "--turn, --roll, --mode and --map go with --snapshot";
        return ParseOutcome::UsageError;
    }
    if (!parsed.snapshot.empty() && !EndsWithPng(parsed.snapshot)) {
        *error = "the snapshot '" + parsed.snapshot + "' must end in .png";
        return ParseOutcome::UsageError;
    }
    // This test and the next make mapped mode and the map file require each other. A snapshot with
    // --map but another mode is an error, not a silent switch to mapped.
    if (parsed.mode == FillMode::Mapped && parsed.map.empty()) {
        *error = "--mode mapped needs --map FILE";
        return ParseOutcome::UsageError;
    }
    if (parsed.mode != FillMode::Mapped && !parsed.map.empty()) {
        *error = "--map goes with --mode mapped";
        return ParseOutcome::UsageError;
    }
    *options = parsed;
    // The copy above is the only write to the caller's options, so Run means that every check has
    // passed.
    return ParseOutcome::Run;
}

// Returns one string literal joined from the pieces, which lasts for the whole run and must not be
// freed. Ranges such as 8 to 1024, 0 to 254 and -60 to 60 are typed out here by hand, as they are
// in the error messages, so a changed limit in ParseScanOptions has to be changed in all three
// places.
const char* ScanHelpText() {
    return "Usage: orvale-scan VIDEO [options]\n"
           "Scans a video of an object turning once on a turntable into a triangle mesh,\n"
           "without a window.\n"
           "\n"
           "Methods:\n"
           "  --method hull       (the default) the visual hull: every frame's silhouette\n"
           "                      (what is brighter than a threshold) carves a grid, and\n"
           "                      the surface is placed between grid points; the video at\n"
           "                      its own size, frame k of F turned by k/F of a turn\n"
           "  --method grid       the window program's own mesh, exactly: a 32 x 24 x 24\n"
           "                      grid of 10-pixel cells, each decided from one frame of a\n"
           "                      320 x 240 picture, the axis at the middle column\n"
           "\n"
           "Output (at least one):\n"
           "  -o, --output FILE   write the mesh, - for standard output; the extension\n"
           "                      picks the format unless --format says: .ply (binary\n"
           "                      little-endian), .obj, .stl (binary), .glb (binary\n"
           "                      glTF 2.0), .gltf (text glTF, its data inside) or .3mf\n"
           "                      (3MF for printing, declared in millimetres: without\n"
           "                      --height or --scale a pixel, or a grid unit, is\n"
           "                      written as a millimetre)\n"
           "  --format FORMAT     the mesh's format whatever its name: ply, obj, stl,\n"
           "                      glb, gltf or 3mf (needed with -o -)\n"
           "  --snapshot FILE.png\n"
           "                      draw one viewer pass, the pixels the viewer shows (the\n"
           "                      hull mesh scaled to fit the 320 x 240 view, upright)\n"
           "  --spin FILE.gif|.mp4|.webm\n"
           "                      the model turning once, upright, in the viewer's\n"
           "                      Gouraud fill with the vertex colours: 64 frames of\n"
           "                      320 x 240 at 20 a second (GIF, H.264 MP4 or VP9 WebM;\n"
           "                      not in the Windows build)\n"
           "  --ascii             text PLY instead of binary\n"
           "  --report FILE.json  the mesh's triangles, closure, size and volume in the\n"
           "                      file's units, and for the hull method what the scan\n"
           "                      found (axis, roll, frames per turn, camera, threshold);\n"
           "                      unless --quiet a summary line and those findings are\n"
           "                      told on standard error\n"
           "\n"
           "Damaged videos:\n"
           "  --allow-damaged     scan a damaged video (a frame that does not decode, a\n"
           "                      stream shorter than its header says) with a warning:\n"
           "                      the hull leaves such frames out, the others keeping\n"
           "                      their places in the turn; in the grid each repeats the\n"
           "                      frame before it. Without it a damaged video is an error\n"
           "                      naming its first bad frame, with either method\n"
           "\n"
           "Hull method:\n"
           "  --resolution N      grid cells along the object's longest side, 8 to 1024\n"
           "                      (default 256)\n"
           "  --threshold N       the object is brighter than grey N (0 to 254); by default\n"
           "                      the video's own grey levels choose it\n"
           "  --background FILE   a PNG picture or a video of the empty turntable, taken\n"
           "                      with the same camera at the video's size: the object is\n"
           "                      where a frame's colour differs from it (by more than\n"
           "                      --threshold, if given), for a backdrop that is not\n"
           "                      plainly darker than the object\n"
           "  --focal PX          a pinhole camera of this focal length in pixels, its\n"
           "                      principal point the frame's middle, looking at the\n"
           "                      axis; --focal orthographic for none (by default\n"
           "                      orthographic or a pinhole, whichever makes the\n"
           "                      frames' outlines agree, and its focal length)\n"
           "  --pitch DEG         the camera looks down on the turntable by DEG degrees,\n"
           "                      -60 to 60 (by default the tilt under which the frames'\n"
           "                      outlines agree)\n"
           "  --axis COLUMN       the image column of the turntable axis, upright (by\n"
           "                      default found from the silhouettes, with its roll)\n"
           "  --direction ccw|cw  the turntable's sense seen from above (default ccw)\n"
           "  --height MM         scale the model so that its height is MM millimetres (the\n"
           "                      object's own, measured); the files are then in\n"
           "                      millimetres (glTF in metres)\n"
           "  --scale MM_PER_PX   millimetres per pixel at the axis, the same otherwise\n"
           "                      (without either, the files are in pixels)\n"
           "  --max-triangles N   at most N triangles (4 or more): edges collapse where\n"
           "                      that moves the surface least, and it stays closed\n"
           "  --flat-base         cut a grid cell's thickness (at most a quarter of the\n"
           "                      height) off the bottom and close it flat, so the\n"
           "                      model stands on a face (--height is still the\n"
           "                      whole object's)\n"
           "  --no-color          no vertex colours (by default PLY and OBJ vertices take\n"
           "                      the colour of the frames that face them best; glTF\n"
           "                      and 3MF carry them too)\n"
           "  --turn-frames N     N frames make one turn, a fraction allowed (by default\n"
           "                      found from the silhouettes; a longer video gives its\n"
           "                      first turn)\n"
           "  A last frame that repeats the first (a turn and one frame) is dropped.\n"
           "  On Windows, orvale-scan.exe reads the frames through the system's\n"
           "  video device, at 320 x 240 if that is all it gives.\n"
           "\n"
           "Grid method:\n"
           "  --no-weld           write the extraction's own triangle list unchanged:\n"
           "                      three vertices of its own per triangle, in order\n"
           "                      (PLY and OBJ are otherwise welded: one vertex per\n"
           "                      distinct position, so a closed surface is watertight)\n"
           "  --fit               scale a video of another size to a height of 240 and\n"
           "                      cut it to 320 wide around its middle\n"
           "\n"
           "Snapshot:\n"
           "  --turn RADIANS      turn about the screen's vertical axis (default 0)\n"
           "  --roll RADIANS      roll in the plane of the screen (default 0)\n"
           "  --mode MODE         flat (default), wireframe, gouraud or mapped\n"
           "  --map FILE          the 256 x 256 QVR1 or PNG picture for --mode mapped\n"
           "\n"
           "  -q, --quiet         no progress on the terminal\n"
           "  -h, --help          this text\n"
           "  --version           the version\n"
           "\n"
           "Hull file coordinates: units are pixels at the turntable axis; x to the\n"
           "right, y up, z towards the camera, as the object stands in frame 0; the\n"
           "origin on the axis at the height of the frame's middle row. The mesh is\n"
           "welded and closed, its triangles counter-clockwise seen from outside, with\n"
           "unit normals; with the right --direction it is the object, not its mirror.\n"
           "\n"
           "Grid file coordinates: x = model x, y = -(model y), z = model z, in model\n"
           "units (a grid cell is 10; the mesh lies within x -160..150, y -110..120,\n"
           "z -120..110). Model y grows downward in the picture, so the mesh stands\n"
           "upright as filmed (y up). Negating y is exact; it mirrors the model, which\n"
           "turns the viewer's inward winding outward: triangles keep their stored\n"
           "vertex order and face outward (counter-clockwise seen from outside).\n"
           "Normals map the same way. Frame files go to a private temporary directory,\n"
           "removed on every way out.\n"
           "\n"
           "Environment: ORVALE_THREADS=N runs the hull method on N threads (1 to 256;\n"
           "by default one per core).\n"
           "\n"
           "Exit status: 0 success, 1 bad input or no object found, 2 usage error,\n"
           "130 interrupted.\n";
}

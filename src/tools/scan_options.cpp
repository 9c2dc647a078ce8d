#include "tools/scan_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "tools/mesh_writers.h"

namespace {

bool ParseAngle(const std::string& text, float* value) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    float parsed = std::strtof(text.c_str(), &end);
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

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

bool EndsWithPng(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    return AsciiLower(path.substr(path.size() - 4)) == ".png";
}

}  // namespace

ParseOutcome ParseScanOptions(int argc, const char* const* argv, ScanOptions* options, std::string* error) {
    ScanOptions parsed;
    bool sawTurn = false, sawRoll = false, sawMode = false, onlyPaths = false;
    int videos = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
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
        static const char* const kFlags[] = {"--ascii", "--no-weld", "--fit", "--quiet", "-q"};
        bool isFlag = false;
        for (const char* flag : kFlags) {
            isFlag = isFlag || name == flag;
        }
        if (isFlag) {
            if (inlineValue) {
                *error = name + " takes no value";
                return ParseOutcome::UsageError;
            }
            if (name == "--ascii") parsed.ascii = true;
            if (name == "--no-weld") parsed.weld = false;
            if (name == "--fit") parsed.fit = true;
            if (name == "--quiet" || name == "-q") parsed.quiet = true;
            continue;
        }
        static const char* const kValued[] = {"-o", "--output", "--snapshot", "--turn", "--roll", "--mode", "--map"};
        bool isValued = false;
        for (const char* option : kValued) {
            isValued = isValued || name == option;
        }
        if (!isValued) {
            *error = "unknown option " + arg;
            return ParseOutcome::UsageError;
        }
        if (!inlineValue) {
            if (i + 1 >= argc) {
                *error = name + " needs a value";
                return ParseOutcome::UsageError;
            }
            value = argv[++i];
        }
        if (name == "-o" || name == "--output") {
            parsed.output = value;
        } else if (name == "--snapshot") {
            parsed.snapshot = value;
        } else if (name == "--map") {
            parsed.map = value;
        } else if (name == "--mode") {
            if (!ParseMode(value, &parsed.mode)) {
                *error = "--mode must be flat, wireframe, gouraud or mapped, not '" + value + "'";
                return ParseOutcome::UsageError;
            }
            sawMode = true;
        } else {
            float* angle = name == "--turn" ? &parsed.turn : &parsed.roll;
            if (!ParseAngle(value, angle)) {
                *error = name + " needs a number of radians, not '" + value + "'";
                return ParseOutcome::UsageError;
            }
            (name == "--turn" ? sawTurn : sawRoll) = true;
        }
        if (value.empty()) {
            *error = name + " needs a value";
            return ParseOutcome::UsageError;
        }
    }

    if (videos == 0) {
        *error = "no video named";
        return ParseOutcome::UsageError;
    }
    if (videos > 1) {
        *error = "only one video at a time";
        return ParseOutcome::UsageError;
    }
    if (parsed.output.empty() && parsed.snapshot.empty()) {
        *error = "nothing to write: give -o FILE and/or --snapshot FILE.png";
        return ParseOutcome::UsageError;
    }
    mesh_files::Format format;
    if (!parsed.output.empty() && !mesh_files::FormatForPath(parsed.output, parsed.ascii, &format)) {
        *error = "the output '" + parsed.output + "' must end in .ply, .obj or .stl";
        return ParseOutcome::UsageError;
    }
    if (parsed.ascii && (parsed.output.empty() || format != mesh_files::Format::PlyAscii)) {
        *error = "--ascii applies to PLY output only";
        return ParseOutcome::UsageError;
    }
    if (!parsed.weld && parsed.output.empty()) {
        *error = "--no-weld applies to mesh output (-o) only";
        return ParseOutcome::UsageError;
    }
    if (parsed.snapshot.empty() && (sawTurn || sawRoll || sawMode || !parsed.map.empty())) {
        *error = "--turn, --roll, --mode and --map go with --snapshot";
        return ParseOutcome::UsageError;
    }
    if (!parsed.snapshot.empty() && !EndsWithPng(parsed.snapshot)) {
        *error = "the snapshot '" + parsed.snapshot + "' must end in .png";
        return ParseOutcome::UsageError;
    }
    if (parsed.mode == FillMode::Mapped && parsed.map.empty()) {
        *error = "--mode mapped needs --map FILE";
        return ParseOutcome::UsageError;
    }
    if (parsed.mode != FillMode::Mapped && !parsed.map.empty()) {
        *error = "--map goes with --mode mapped";
        return ParseOutcome::UsageError;
    }
    *options = parsed;
    return ParseOutcome::Run;
}

const char* ScanHelpText() {
    return "Usage: orvale-scan VIDEO [options]\n"
           "Scans a video of an object turning once on a turntable (320 x 240, the\n"
           "turntable axis at the middle column) into a triangle mesh, without a window.\n"
           "\n"
           "Output (at least one):\n"
           "  -o, --output FILE   write the mesh; the extension picks the format:\n"
           "                      .ply (binary little-endian), .obj, .stl (binary)\n"
           "  --snapshot FILE.png draw one viewer pass, the pixels the viewer shows\n"
           "\n"
           "Mesh:\n"
           "  --ascii             text PLY instead of binary\n"
           "  --no-weld           write the extraction's own triangle list unchanged:\n"
           "                      three vertices of its own per triangle, in order\n"
           "                      (PLY and OBJ are otherwise welded: one vertex per\n"
           "                      distinct position, so a closed surface is watertight)\n"
           "\n"
           "Snapshot:\n"
           "  --turn RADIANS      turn about the screen's vertical axis (default 0)\n"
           "  --roll RADIANS      roll in the plane of the screen (default 0)\n"
           "  --mode MODE         flat (default), wireframe, gouraud or mapped\n"
           "  --map FILE          the 256 x 256 QVR1 or PNG picture for --mode mapped\n"
           "\n"
           "Video:\n"
           "  --fit               scale a video of another size to a height of 240 and\n"
           "                      cut it to 320 wide around its middle\n"
           "\n"
           "  -q, --quiet         no progress on the terminal\n"
           "  -h, --help          this text\n"
           "  --version           the version\n"
           "\n"
           "File coordinates: x = model x, y = -(model y), z = model z, in model units\n"
           "(a grid cell is 10; the mesh lies within x -160..150, y -110..120,\n"
           "z -120..110). Model y grows downward in the picture, so the mesh stands\n"
           "upright as filmed (y up). Negating y is exact; it mirrors the model, which\n"
           "turns the viewer's inward winding outward: triangles keep their stored\n"
           "vertex order and face outward (counter-clockwise seen from outside).\n"
           "Normals map the same way.\n"
           "\n"
           "Frame files go to a private temporary directory, removed on every way out.\n"
           "Exit status: 0 success, 1 bad input, 2 usage error, 130 interrupted.\n";
}

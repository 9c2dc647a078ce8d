// What the tools' tests share: running commands, the independent mesh reader,
// scratch directories and meshes made by the real surface extraction.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scan/voxel_grid.h"

namespace tool_test {

// The build names both trees; the environment may point elsewhere.
inline std::string SourceDir() {
    const char* dir = std::getenv("ORVALE_SOURCE_DIR");
    return dir ? dir : ORVALE_TOOLS_TEST_SOURCE_DIR;
}
inline std::string BinaryDir() {
    const char* dir = std::getenv("ORVALE_BINARY_DIR");
    return dir ? dir : ORVALE_TOOLS_TEST_BINARY_DIR;
}
inline std::string ScanTool() { return BinaryDir() + "/src/tools/orvale-scan"; }

// Single quotes for the shell; the tests' own paths only.
inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

struct CommandResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // standard output
    std::string err;  // standard error
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

inline bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Names in a directory, "." and ".." left out.
inline std::vector<std::string> List(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.push_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    return names;
}

// A scratch directory removed with everything in it.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/orvale-tool-test-XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() {
        if (!path_.empty()) {
            std::system(("rm -rf " + Quote(path_)).c_str());
        }
    }
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a shell command with its outputs caught in files of the scratch dir.
inline CommandResult Run(const Scratch& scratch, const std::string& command) {
    std::string out = scratch.File(".out"), err = scratch.File(".err");
    int raw = std::system((command + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
    CommandResult result;
    if (WIFEXITED(raw)) {
        result.status = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        result.status = 128 + WTERMSIG(raw);
    }
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return result;
}

// Waits until the process catches the signal (its handlers are in place, as
// /proc tells); false if it does not within about ten seconds or has ended.
inline bool WaitUntilCatching(pid_t pid, int signalNumber) {
    for (int i = 0; i < 2000; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.compare(0, 7, "SigCgt:") == 0) {
                unsigned long long caught = std::strtoull(line.c_str() + 7, nullptr, 16);
                if ((caught >> (signalNumber - 1)) & 1u) {
                    return true;
                }
            }
        }
        if (!status.is_open() && i > 0) {
            return false;
        }
        usleep(5000);
    }
    return false;
}

// The independent reader's facts about a mesh file, key to value.
inline std::map<std::string, std::string> Summarise(const Scratch& scratch, const std::string& file) {
    CommandResult r = Run(scratch, "python3 " + Quote(SourceDir() + "/tests/tools/mesh_check.py") + " summary " +
                                       Quote(file));
    std::map<std::string, std::string> facts;
    std::istringstream words(r.out);
    std::string word;
    while (words >> word) {
        std::string::size_type eq = word.find('=');
        if (eq != std::string::npos) {
            facts[word.substr(0, eq)] = word.substr(eq + 1);
        }
    }
    if (r.status != 0) {
        facts["error"] = r.err;
    }
    return facts;
}

// The mesh as the independent reader sees it.
struct ReadMesh {
    std::vector<float> vertices;  // x y z nx ny nz per vertex
    std::vector<int32_t> faces;   // a b c per face
    bool ok = false;
};

inline ReadMesh Dump(const Scratch& scratch, const std::string& file) {
    std::string out = scratch.File(".dump");
    CommandResult r = Run(scratch, "python3 " + Quote(SourceDir() + "/tests/tools/mesh_check.py") + " dump " +
                                       Quote(file) + " " + Quote(out));
    ReadMesh mesh;
    std::string bytes = ReadFile(out);
    unlink(out.c_str());
    if (r.status != 0 || bytes.size() < 8) {
        return mesh;
    }
    int32_t counts[2];
    std::memcpy(counts, bytes.data(), 8);
    size_t need = 8 + static_cast<size_t>(counts[0]) * 24 + static_cast<size_t>(counts[1]) * 12;
    if (bytes.size() != need) {
        return mesh;
    }
    mesh.vertices.resize(static_cast<size_t>(counts[0]) * 6);
    mesh.faces.resize(static_cast<size_t>(counts[1]) * 3);
    std::memcpy(mesh.vertices.data(), bytes.data() + 8, mesh.vertices.size() * 4);
    std::memcpy(mesh.faces.data(), bytes.data() + 8 + mesh.vertices.size() * 4, mesh.faces.size() * 4);
    mesh.ok = true;
    return mesh;
}

// The vertex colours as the independent reader sees them: red, green, blue
// per vertex; empty when the file has none.
inline std::vector<uint8_t> DumpColours(const Scratch& scratch, const std::string& file) {
    std::string out = scratch.File(".colours");
    CommandResult r = Run(scratch, "python3 " + Quote(SourceDir() + "/tests/tools/mesh_check.py") + " colours " +
                                       Quote(file) + " " + Quote(out));
    std::string bytes = ReadFile(out);
    unlink(out.c_str());
    int32_t count = 0;
    if (r.status != 0 || bytes.size() < 4) return {};
    std::memcpy(&count, bytes.data(), 4);
    if (bytes.size() != 4 + static_cast<size_t>(count) * 3) return {};
    return std::vector<uint8_t>(bytes.begin() + 4, bytes.end());
}

inline uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// A filled ball of grey 200 around the grid centre, radius in cells, taken
// through the real marching cubes: a closed surface in the extraction's own
// layout and winding.
inline std::unique_ptr<VoxelGrid> ExtractBall(float radius) {
    std::unique_ptr<VoxelGrid> grid(new VoxelGrid);
    grid->Allocate(32, 24, 24, 10);
    for (int z = 0; z < 24; ++z) {
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 32; ++x) {
                float dx = x - 16.0f, dy = y - 12.0f, dz = z - 12.0f;
                bool in = dx * dx + dy * dy + dz * dz < radius * radius;
                int index = x + 32 * y + 768 * z;
                grid->density[index] = in ? 200.0f : 0.0f;
                grid->inside[index] = in ? 1 : 0;
            }
        }
    }
    grid->Polygonise();
    return grid;
}

// A ball whose grey falls off from 255 at the centre to 0 at the radius, in
// whole numbers as the sampler gives them. Crossings computed from the two
// ends of a grid edge then differ in their last bits.
inline std::unique_ptr<VoxelGrid> ExtractGradedBall(float radius) {
    std::unique_ptr<VoxelGrid> grid(new VoxelGrid);
    grid->Allocate(32, 24, 24, 10);
    for (int z = 0; z < 24; ++z) {
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 32; ++x) {
                float dx = x - 16.0f, dy = y - 12.0f, dz = z - 12.0f;
                float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                float grey = std::floor(255.0f * (1.0f - d / radius));
                grey = grey < 0.0f ? 0.0f : grey;
                int index = x + 32 * y + 768 * z;
                grid->density[index] = grey;
                grid->inside[index] = grey > 32.0f ? 1 : 0;
            }
        }
    }
    grid->Polygonise();
    return grid;
}

}  // namespace tool_test

#include "support/sample_video.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace sample_video {
namespace {

// Single-quoted for the shell; the paths are our own temporary ones.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string SourceDir() {
    if (const char* dir = std::getenv("ORVALE_SOURCE_DIR")) {
        return dir;
    }
    // tests/support/ lies two levels under the source root.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
}

bool Run(const std::string& command) {
    int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Capture(const std::string& command, bool* ok) {
    std::string out;
    *ok = false;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    int status = pclose(pipe);
    *ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvale-video-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) {
        path_ = name.data();
    }
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

bool Make(const std::string& path, const std::string& codec, int frames) {
    return Run("python3 " + Quote(SourceDir() + "/tools/make_video.py") + " " + Quote(path) + " --codec " +
               Quote(codec) + " --frames " + std::to_string(frames));
}

bool Damage(const std::string& source, const std::string& target, const std::string& how) {
    return Run("python3 " + Quote(SourceDir() + "/tools/damage_video.py") + " " + Quote(source) + " " + Quote(target) +
               " " + how);
}

bool Remux(const std::string& source, const std::string& target) {
    return Run("ffmpeg -nostdin -v error -y -i " + Quote(source) + " -c copy -movflags +faststart " + Quote(target));
}

std::vector<uint8_t> DecodeBgr(const std::string& path, bool everyPicture) {
    bool ok = false;
    std::string bytes = Capture("ffmpeg -nostdin -v error -i " + Quote(path) +
                                    (everyPicture ? " -fps_mode passthrough" : "") + " -f rawvideo -pix_fmt bgr24 -",
                                &ok);
    return ok ? std::vector<uint8_t>(bytes.begin(), bytes.end()) : std::vector<uint8_t>();
}

int ProbeFrameCount(const std::string& path) {
    bool ok = false;
    std::string text = Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                               "stream=nb_read_frames -of csv=p=0 " + Quote(path), &ok);
    if (!ok || text.empty()) {
        return -1;
    }
    return std::atoi(text.c_str());
}

bool ToolsAvailable() {
    return Run("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null && command -v python3 >/dev/null");
}

}  // namespace sample_video

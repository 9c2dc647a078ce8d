// Sample turntable videos made at run time by tools/make_video.py, and what
// the ffmpeg tool decodes from them, for tests and benchmarks of the video
// device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sample_video {

// A directory of its own under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes a video of `frames` frames with the codec (cinepak, msvideo1, mjpeg,
// raw, mpeg4, h264) to `path`. False when the generator failed.
bool Make(const std::string& path, const std::string& codec, int frames);

// A damaged copy of a video, made by tools/damage_video.py: `how` is its
// arguments after the two paths ("noise 15 35", "tail 0.5", "cut 0.5",
// "index"). False when the script failed.
bool Damage(const std::string& source, const std::string& target, const std::string& how);

// The same stream in another container, chosen by the target's extension
// (an MP4's index at its start), copied without coding again.
bool Remux(const std::string& source, const std::string& target);

// Every frame as the ffmpeg tool decodes it to rows of blue, green, red
// (`ffmpeg -i path -f rawvideo -pix_fmt bgr24 -`), frames one after another.
// The tool makes the output's frame rate constant, repeating or dropping
// pictures where timestamps leave gaps; `everyPicture` has it pass each decoded
// picture once instead.
std::vector<uint8_t> DecodeBgr(const std::string& path, bool everyPicture = false);

// The number of frames ffprobe counts by decoding; -1 when it failed.
int ProbeFrameCount(const std::string& path);

// Whether the ffmpeg and ffprobe tools and python3 can be run.
bool ToolsAvailable();

}  // namespace sample_video

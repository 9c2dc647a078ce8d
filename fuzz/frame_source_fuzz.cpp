// Arbitrary files through the frame source, as orvale-scan's hull method and
// the video device read them: open, then every frame of a small picture,
// out of order once. The seeds are small well-formed AVI and MP4 files, so
// the mutations are damaged videos.
#include "platform/frame_source.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string g_path;

// Bounds that keep one input quick: frames read, and pixels per frame.
const int kMaxFrames = 40;
const int64_t kMaxPixels = int64_t(1) << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = getenv("TMPDIR");
    g_path = std::string(dir != nullptr ? dir : "/tmp") + "/orvale-frames-fuzz-" + std::to_string(getpid()) + ".avi";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    FILE* f = fopen(g_path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(input, 1, size, f) != size) abort();
    fclose(f);

    std::string error;
    std::unique_ptr<video_frames::FrameSource> source = video_frames::OpenFrameSource(g_path, &error);
    if (source != nullptr) {
        const int width = source->Width(), height = source->Height();
        if (width <= 0 || height <= 0 || source->FrameCount() <= 0) abort();  // an open source has frames
        if (int64_t(width) * height <= kMaxPixels) {
            std::vector<uint8_t> rgb(size_t(width) * height * 3);
            const int count = source->FrameCount() < kMaxFrames ? source->FrameCount() : kMaxFrames;
            for (int k = 0; k < count; ++k) source->ReadFrame(k, rgb.data(), &error);
            for (int k = count - 1; k >= 0; k -= 3) source->ReadFrame(k, rgb.data(), &error);
        }
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        abort();  // a refusal is one line
    }
    remove(g_path.c_str());
    return 0;
}

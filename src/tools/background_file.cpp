/*
 * Fills a background picture from a file that may be a PNG or a video, telling them apart by the
 * first bytes and not by the file name. The path is checked first for existence, kind and read
 * access. A PNG is then decoded here against the wanted width and height, while any other content
 * goes through a frame source to recon::BackgroundFromVideo.
 */
#include "tools/background_file.h"

#include <cstdio>

#include "platform/frame_source.h"
#include "platform/tool_support.h"
#include "tools/map_picture.h"
#include "tools/png_writer.h"

namespace {

std::string SizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

// Whether the file starts as a PNG picture does; false when it cannot be read.
bool StartsAsPng(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char head[8];
    // A file shorter than eight bytes gives a smaller count, and only those bytes go into the
    // string, so unset parts of head are not compared.
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return png_files::HasSignature(std::string(head, got));
}

}  // namespace

bool LoadBackground(const std::string& path, int width, int height, recon::BackgroundPicture* background,
                    std::string* error) {
    const tool_support::PathInfo info = tool_support::LookAt(path);
    if (info.kind == tool_support::PathKind::Missing) {
        *error = "cannot open the background " + path + ": " + info.why;
        return false;
    }
    if (info.kind == tool_support::PathKind::Directory) {
        *error = "the background " + path + " is a directory, not a picture or a video";
        return false;
    }
    // This has to come before StartsAsPng, since opening a FIFO for reading can block until
    // something writes to it.
    if (info.kind != tool_support::PathKind::File) {
        *error = "the background " + path + " is not a regular file (a FIFO or device), not a picture or a video";
        return false;
    }
    std::string why;
    if (!tool_support::CanRead(path, &why)) {
        *error = "cannot read the background " + path + ": " + why;
        return false;
    }
    const std::string videoSize = ", the video's frames are " + SizeText(width, height);
    if (StartsAsPng(path)) {
        if (!png_files::Available()) {
            *error = "the background " + path +
                     " is a PNG picture, which this build of orvale-scan cannot read (it was made without libpng); "
                     "give a video of the empty turntable instead";
            return false;
        }
        // Any PNG of this size fits: 16-bit RGBA rows unpacked, with room.
        const uint64_t limit = uint64_t{8} * width * height + (uint64_t{1} << 20);
        std::string bytes;
        if (!ReadPictureFile(path, limit, "far more than a " + SizeText(width, height) + " picture", &bytes, error))
            return false;
        // Both start at 0 because a failed decode picks its message by them: either above 0
        // reports the two sizes, otherwise why is given.
        int w = 0, h = 0;
        if (!png_files::DecodeRgb(bytes, &w, &h, &background->rgb, &why, width, height)) {
            *error = w > 0 || h > 0 ? "the background " + path + " is " + SizeText(w, h) + videoSize
                                    : "the background " + path + " is not a PNG picture that can be read (" + why + ")";
            return false;
        }
        background->width = w;
        background->height = h;
        return true;
    }
    std::unique_ptr<video_frames::FrameSource> source = video_frames::OpenFrameSource(path, &why);
    if (!source) {
        // Drops a leading path so the message does not name it twice: with path "bg.avi", "bg.avi:
        // no frames" loses 8 characters and leaves "no frames". A shorter why simply does not
        // match.
        if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
        *error = "the background " + path + " is neither a PNG picture nor a video that can be read (" + why + ")";
        return false;
    }
    return recon::BackgroundFromVideo(*source, path, width, height, background, error);
}

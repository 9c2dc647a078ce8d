// The map picture for the mapped fill, read with bounds.
#include "tools/map_picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "assets/qvr_header.h"
#include "common/pixel555.h"
#include "platform/tool_support.h"
#include "tools/png_writer.h"

namespace {

// The largest map file read: a 256 x 256 picture in any form either format
// allows (16-bit RGBA PNG rows, unpacked) fits with room to spare.
const uint64_t kMaxMapBytes = 4u << 20;

}  // namespace

// Judges the path by its kind and size before opening it, because opening a FIFO could wait for a
// writer without end. On failure *bytes may be untouched or hold part of the file, so it is of use
// only when this returns true.
bool ReadPictureFile(const std::string& path, uint64_t limit, const std::string& tooLarge, std::string* bytes,
                     std::string* error) {
    tool_support::PathInfo info = tool_support::LookAt(path);
    if (info.kind == tool_support::PathKind::Missing) {
        *error = "cannot open " + path + ": " + info.why;
        return false;
    }
    if (info.kind == tool_support::PathKind::Directory) {
        *error = path + " is a directory, not a file";
        return false;
    }
    if (info.kind != tool_support::PathKind::File) {
        *error = path + " is not a regular file (a FIFO or device), not a picture";
        return false;
    }
    // A file of exactly the limit is accepted.
    if (info.size > limit) {
        *error = path + " holds " + std::to_string(info.size) + " bytes, " + tooLarge;
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes->clear();
    char buffer[65536];
    size_t got;
    // The size seen earlier may be out of date, so it is tested again before each read. Reading
    // ends at most one buffer past the limit: with a limit of 4194304 bytes, no more than 4259840
    // are held.
    while (bytes->size() <= limit && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes->append(buffer, got);
    }
    // fread gives 0 both at the end and on an error, and only ferror tells them apart; it has to
    // be asked before the file is closed.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *error = "cannot read " + path;
        return false;
    }
    if (bytes->size() > limit) {
        *error = path + " grew past " + std::to_string(limit) + " bytes while it was read";
        return false;
    }
    return true;
}

namespace {

const unsigned char* Bytes(const std::string& bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

// The checks run in the order that later steps need: a whole header, then the size, then the reach
// of the pixels. Only then is *map touched.
bool DecodeQvrMap(const std::string& bytes, const std::string& path, std::vector<uint16_t>* map, std::string* error) {
    QvrHeader header;
    if (!QvrHeader::Read(Bytes(bytes), bytes.size(), &header)) {
        *error = path + " is not a QVR1 picture: it ends inside its header";
        return false;
    }
    const int32_t width = header.width;
    const int32_t height = header.height;
    // The sign of the height gives the row order, so both signs are accepted. The message negates
    // in 64 bits, since the lowest 32-bit value has no positive counterpart.
    if (width != 256 || (height != 256 && height != -256)) {
        *error = path + " is " + std::to_string(width) + " x " + std::to_string(height < 0 ? -int64_t{height} : height) +
                 ", the map must be 256 x 256";
        return false;
    }
    // The loops below index the bytes without any test of their own and rest on this one.
    if (!header.PixelsFit(bytes.size())) {
        *error = path + " is not a QVR1 picture: its pixels reach past its end";
        return false;
    }
    // Rows are stepped by the header's own row length, not by an assumed 512 bytes.
    const size_t rowBytes = static_cast<size_t>(header.RowBytes());
    map->assign(256 * 256, 0);
    for (int v = 0; v < 256; ++v) {
        // A positive height stores the rows from the bottom of the picture.
        size_t row = height > 0 ? 255 - v : v;
        for (int u = 0; u < 256; ++u) {
            // With a positive height, v = 0 and u = 3 read at offset + 255 * rowBytes + 6, in the
            // last stored row.
            size_t at = header.offset + row * rowBytes + static_cast<size_t>(u) * 2;
            // Low byte first: 0x34 then 0x12 make 0x1234. The casts to uint8_t keep a byte of 0x80
            // or more from being widened as a negative number.
            unsigned word = static_cast<uint8_t>(bytes[at]) | (static_cast<unsigned>(static_cast<uint8_t>(bytes[at + 1])) << 8);
            (*map)[static_cast<size_t>(v) * 256 + u] = static_cast<uint16_t>(word & kPixel555Bits);
        }
    }
    return true;
}

}  // namespace

// The bytes decide the format, not the file's name. Whatever lacks the QVR1 tag goes on to the PNG
// decoder, whose refusal also serves for files of neither kind.
bool LoadMapPicture(const std::string& path, std::vector<uint16_t>* map, std::string* error) {
    std::string bytes;
    if (!ReadPictureFile(path, kMaxMapBytes, "far more than a 256 x 256 map", &bytes, error)) {
        return false;
    }
    if (QvrHeader::Tagged(Bytes(bytes), bytes.size())) {
        return DecodeQvrMap(bytes, path, map, error);
    }
    // Asked before decoding, so that a real PNG in a build without libpng is told apart from a
    // file that is no picture.
    if (png_files::HasSignature(bytes) && !png_files::Available()) {
        *error = path + " is a PNG picture, which this build of orvale-scan cannot read (it was made without libpng); "
                        "give the map as a QVR1 picture";
        return false;
    }
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::string why;
    if (!png_files::DecodeRgb(bytes, &width, &height, &rgb, &why, 256, 256)) {
        // Both start at 0, so a value above 0 after a failure means that the decoder got as far as
        // the size, and the size is what gets reported.
        if (width > 0 || height > 0) {
            *error = path + " is " + std::to_string(width) + " x " + std::to_string(height) +
                     ", the map must be 256 x 256";
        } else {
            *error = path + " is neither a QVR1 nor a PNG picture (" + why + ")";
        }
        return false;
    }
    // A successful decode does not prove the size, and a caller indexing by V * 256 + U needs rows
    // of exactly 256 pixels.
    if (width != 256 || height != 256) {
        *error = path + " is " + std::to_string(width) + " x " + std::to_string(height) + ", the map must be 256 x 256";
        return false;
    }
    *map = png_files::Narrow555(rgb);
    return true;
}

// LZSS decoding of arbitrary packed bytes into an output of arbitrary room.
// Input: two bytes of packed length, two bytes of room, then the stream.
// Checks, beyond the sanitizers: the decoder never writes past its room, and
// a smaller room gives a prefix of what a room large enough for anything
// gives.
#include "assets/data_archive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> DecodeWithRoom(const uint8_t* stream, size_t streamSize, int packedLength,
                                    int room) {
    std::vector<uint8_t> out(static_cast<size_t>(room) + 16, 0xA5);
    // fmemopen wants a buffer it may write to.
    std::vector<uint8_t> copy(stream, stream + streamSize);
    FILE* f = copy.empty() ? fopen("/dev/null", "rb") : fmemopen(copy.data(), copy.size(), "rb");
    if (f == nullptr) abort();
    // A fresh archive each time: positions 4078 to 4095 of the window keep
    // what an earlier call left there.
    DataArchive archive;
    archive.AttachStream(f);
    archive.Decode(packedLength, out.data(), room);
    archive.AttachStream(nullptr);
    fclose(f);
    for (size_t i = static_cast<size_t>(room); i < out.size(); ++i)
        if (out[i] != 0xA5) abort();  // written past the room
    out.resize(static_cast<size_t>(room));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 4) return 0;
    // A length a little below zero up to well past the stream.
    int packedLength = static_cast<int>(input[0] | (input[1] << 8)) - 8;
    int room = input[2] | (input[3] << 8);
    const uint8_t* stream = input + 4;
    size_t streamSize = size - 4;

    std::vector<uint8_t> small = DecodeWithRoom(stream, streamSize, packedLength, room);
    // Room for anything: packed data expands at most ninefold.
    int ample = 9 * (packedLength > 0 ? packedLength : 0) + 18;
    if (ample > room) {
        std::vector<uint8_t> large = DecodeWithRoom(stream, streamSize, packedLength, ample);
        // Bytes the small room got must be the start of the large result; the
        // rest of the small room is untouched fill when decoding ended early.
        size_t n = 0;
        while (n < small.size() && n < large.size() && small[n] == large[n]) ++n;
        for (size_t i = n; i < small.size(); ++i)
            if (small[i] != 0xA5) abort();
    }
    return 0;
}

#include "assets/data_archive.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

const int kRingSize = 4096;
const int kRingMask = kRingSize - 1;
// The window's start: everything below the first write position is zero.
const int kRingStart = 4078;

}  // namespace

// ---------------------------------------------------------------- GlobalBuffer

GlobalBuffer::GlobalBuffer() : memory(nullptr), size(0) {}

GlobalBuffer::~GlobalBuffer() { Free(); }

void* GlobalBuffer::Alloc(int bytes) {
    if (memory != nullptr) Free();
    size = bytes;
    // A negative count is no size at all; passed on it would wrap to a huge one.
    memory = bytes < 0 ? nullptr : GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(bytes));
    return memory;
}

int GlobalBuffer::Free() {
    if (memory == nullptr) return 0;
    // GlobalFree hands back null on success and the block itself on failure.
    memory = GlobalFree(memory);
    return 1;
}

void* GlobalBuffer::Memory() { return memory; }

int GlobalBuffer::Size() { return size; }

// ---------------------------------------------------------------- DataArchive

// The window starts zeroed so that a first Decode never reads undefined bytes
// from positions 4078 to 4095; Decode itself clears only the rest, and later
// calls see there what earlier ones left.
DataArchive::DataArchive() : buffer(nullptr), file(nullptr), isOpen(0), busyFlag(&ownBusy), ownBusy(0), ring() {}

DataArchive::~DataArchive() {
    if (!isOpen) return;
    if (file != nullptr) fclose(file);
    if (buffer != nullptr) {
        delete buffer;
        buffer = nullptr;
    }
}

int DataArchive::Open(const char* name) { return 1; }

void DataArchive::AttachStream(FILE* stream) { file = stream; }

void DataArchive::WaitWhileBusy() {
    while (*busyFlag != 0) Sleep(1);
}

void DataArchive::Decode(int packedLength, unsigned char* output, int outputSize) {
    if (file == nullptr) return;

    memset(ring, 0, kRingStart);
    int r = kRingStart;
    unsigned int flags = 0;
    int consumed = 0;
    int written = 0;

    // Takes the next packed byte; -1 once the packed length is used up (that
    // byte is dropped) or the stream has ended.
    auto next = [&]() -> int {
        int c = fgetc(file);
        if (c == EOF) return -1;
        if (++consumed > packedLength) return -1;
        return c;
    };
    // Stores one output byte; false once the output is full.
    auto put = [&](unsigned char v) -> bool {
        if (written >= outputSize) return false;
        output[written++] = v;
        ring[r] = v;
        r = (r + 1) & kRingMask;
        return true;
    };

    for (;;) {
        WaitWhileBusy();
        flags >>= 1;
        if ((flags & 0x100) == 0) {
            int c = next();
            if (c < 0) return;
            flags = static_cast<unsigned int>(c) | 0xFF00;
        }
        if (flags & 1) {
            int c = next();
            if (c < 0) return;
            if (!put(static_cast<unsigned char>(c))) return;
        } else {
            int b1 = next();
            if (b1 < 0) return;
            int b2 = next();
            if (b2 < 0) return;
            int p = b1 | ((b2 & 0xF0) << 4);
            int n = (b2 & 0x0F) + 3;
            // Byte by byte: a reference may repeat what it has just written.
            for (int k = 0; k < n; ++k) {
                if (!put(ring[(p + k) & kRingMask])) return;
            }
        }
    }
}

int DataArchive::LoadFile(const char* path, GlobalBuffer** holder) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return 0;

    long end = -1;
    if (fseek(f, 0, SEEK_END) == 0) end = ftell(f);
    // A size that the 32-bit count cannot hold (or none at all, as for a
    // directory) is a file we cannot load: nothing is allocated.
    if (end < 0 || end > INT_MAX) {
        fclose(f);
        return 0;
    }
    int size = static_cast<int>(end);
    rewind(f);

    GlobalBuffer* loaded = new (std::nothrow) GlobalBuffer();
    if (loaded == nullptr) {
        fclose(f);
        return 0;
    }
    *holder = loaded;
    void* block = loaded->Alloc(size);

    WaitWhileBusy();
    if (block == nullptr) {
        // The buffer stays with the caller, empty, as after an empty file.
        fclose(f);
        return 0;
    }
    if (size > 0) fread(block, static_cast<size_t>(size), 1, f);
    fclose(f);
    return size;
}

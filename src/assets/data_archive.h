// Fixed global memory blocks and the framework's data archive.
#pragma once

#include "platform/platform.h"

#include <cstdio>

// One block of fixed global memory and the size last asked for. Only the
// archive's whole-file loader and the picture loader use it.
class GlobalBuffer {
public:
    GlobalBuffer();
    ~GlobalBuffer();
    GlobalBuffer(const GlobalBuffer&) = delete;
    GlobalBuffer& operator=(const GlobalBuffer&) = delete;

    // Replaces the block; null when the allocation failed (the size is kept
    // all the same).
    void* Alloc(int bytes);
    // 0 when no block is held, else 1; a block the system refuses to release
    // stays held.
    int Free();
    void* Memory();
    int Size();

private:
    HGLOBAL memory;
    int size;
};

class DataArchive {
public:
    DataArchive();
    ~DataArchive();
    DataArchive(const DataArchive&) = delete;
    DataArchive& operator=(const DataArchive&) = delete;

    // Accepts any name and opens nothing: the archive stays closed.
    int Open(const char* name);

    // Kept for the archive's full interface; neither program calls these.
    //
    // Decodes LZSS data from the archive's stream into output, which has room
    // for outputSize bytes. Reads until more than packedLength bytes have been
    // taken (the last one is dropped), and stops early when the output is
    // full or the stream ends. Without a stream it reads and writes nothing.
    void Decode(int packedLength, unsigned char* output, int outputSize);
    // Reads the whole file into a new GlobalBuffer stored through holder and
    // returns its size; 0 when it cannot be opened, is empty, or its block
    // cannot be had (see data_archive.cpp for what holder holds then).
    int LoadFile(const char* path, GlobalBuffer** holder);

    // For tests and tools only: gives Decode a stream to read. The archive
    // does not own it and never closes it; null takes it away again.
    void AttachStream(FILE* stream);

private:
    void WaitWhileBusy();

    GlobalBuffer* buffer;
    FILE* file;
    int isOpen;
    volatile int* busyFlag;
    int ownBusy;
    unsigned char ring[4096];
};

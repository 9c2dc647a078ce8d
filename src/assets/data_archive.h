// Fixed global memory blocks and the framework's data archive.
#pragma once

#include "platform/platform.h"

#include <cstdio>

class GlobalBuffer {
public:
    GlobalBuffer();
    ~GlobalBuffer();
    GlobalBuffer(const GlobalBuffer&) = delete;
    GlobalBuffer& operator=(const GlobalBuffer&) = delete;

    void* Alloc(int bytes);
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

    int Open(const char* name);
    // Decodes LZSS data from the archive's stream into output, which has room
    // for outputSize bytes; decoding stops there.
    void Decode(int packedLength, unsigned char* output, int outputSize);
    int LoadFile(const char* path, GlobalBuffer** holder);

private:
    GlobalBuffer* buffer;
    FILE* file;
    int isOpen;
    volatile int* busyFlag;
    int ownBusy;
    unsigned char ring[4096];
};

// The viewer's copy of the scanned mesh with its rotation. Each Draw turns
// the vertices, re-sorts the triangles far to near starting from the order
// of the frame before, and hands them to the rasteriser.
#pragma once

#include <cstdint>

#include "common/vec3.h"
#include "common/triangle.h"

class Rasterizer;

class MeshModel {
public:
    MeshModel();
    ~MeshModel();
    MeshModel(const MeshModel&) = delete;
    MeshModel& operator=(const MeshModel&) = delete;

    // Copies the arrays; the caller keeps its own. A second call replaces
    // the copies. If memory runs out the model is left empty.
    void Build(const Vec3* positions, const Vec3* normals, int32_t vertexCount, const Triangle* triangles,
               int32_t triangleCount);

    // Angles in radians, each taken in 1024 steps per turn.
    void SetRotation(float angleY, float angleX, float angleZ);

    void Draw(Rasterizer& rasterizer);

    // The first half of Draw: turns the vertices (the normals too when
    // withNormals) and sorts the triangles far to near. False, with nothing
    // done, when the scratch arrays cannot be had.
    bool TurnAndSort(bool withNormals);

    Vec3* positions;
    Vec3* normals;
    Triangle* triangles;
    int32_t vertexCount;
    int32_t triangleCount;
    float rotation[9];  // column by column: r0..r2 take x, r3..r5 y, r6..r8 z
    int32_t ownsArrays;

    // The vertices as the last Draw turned them (normals only for the fills
    // that read them). Kept from call to call so that a pass allocates
    // nothing.
    Vec3* turnedPositions;
    Vec3* turnedNormals;

private:
    void FreeArrays();
    void FreeSortScratch();
    bool ReserveScratch();
    void SortByDepth();
    bool BucketSort();
    bool RadixSort();

    struct SortItem {
        float key;
        uint32_t place;
    };

    float* sortKeys;
    uint64_t* radixItems;
    SortItem* sortItems;
    uint32_t* bucketOf;
    uint32_t* bucketStarts;
    Triangle* sortedTriangles;
    int32_t scratchVertices;
    int32_t scratchTriangles;
};

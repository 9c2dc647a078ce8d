#include "view/mesh_model.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "view/rasterizer.h"
#include "view/sine_table.h"

namespace {

// 1024 steps per turn, truncated toward zero, low ten bits kept: negative
// angles wrap (-0.01 gives -1, index 1023).
int32_t AngleIndex(float angle) {
    const double steps = static_cast<double>(angle) * 162.97466172610083;  // 1024 / 2 pi
    // Out of range (or NaN) the processor's conversion gives the 64-bit
    // minimum, whose low bits are 0.
    if (!(std::fabs(steps) < 9.2e18)) {
        return 0;
    }
    return static_cast<int32_t>(static_cast<int64_t>(steps) & 1023);
}

}  // namespace

MeshModel::MeshModel()
    : positions(nullptr),
      normals(nullptr),
      triangles(nullptr),
      vertexCount(0),
      triangleCount(0),
      rotation{},
      ownsArrays(0),
      turnedPositions(nullptr),
      turnedNormals(nullptr),
      sortKeys(nullptr),
      scratchVertices(0),
      scratchTriangles(0) {}

MeshModel::~MeshModel() {
    FreeArrays();
    delete[] turnedPositions;
    delete[] turnedNormals;
    delete[] sortKeys;
}

void MeshModel::FreeArrays() {
    if (ownsArrays) {
        delete[] positions;
        delete[] normals;
        delete[] triangles;
    }
    positions = nullptr;
    normals = nullptr;
    triangles = nullptr;
    vertexCount = 0;
    triangleCount = 0;
    ownsArrays = 0;
}

void MeshModel::Build(const Vec3* sourcePositions, const Vec3* sourceNormals, int32_t sourceVertexCount,
                      const Triangle* sourceTriangles, int32_t sourceTriangleCount) {
    FreeArrays();
    const int32_t vertices = sourceVertexCount > 0 ? sourceVertexCount : 0;
    const int32_t faces = sourceTriangleCount > 0 ? sourceTriangleCount : 0;
    Vec3* newPositions = vertices ? new (std::nothrow) Vec3[vertices] : nullptr;
    Vec3* newNormals = vertices ? new (std::nothrow) Vec3[vertices] : nullptr;
    Triangle* newTriangles = faces ? new (std::nothrow) Triangle[faces] : nullptr;
    if ((vertices && (!newPositions || !newNormals)) || (faces && !newTriangles)) {
        // Out of memory: an empty model that draws nothing.
        delete[] newPositions;
        delete[] newNormals;
        delete[] newTriangles;
        return;
    }
    for (int32_t i = 0; i < vertices; ++i) {
        newPositions[i] = sourcePositions[i];
        newNormals[i] = sourceNormals[i];
    }
    for (int32_t i = 0; i < faces; ++i) {
        newTriangles[i] = sourceTriangles[i];
    }
    positions = newPositions;
    normals = newNormals;
    triangles = newTriangles;
    vertexCount = vertices;
    triangleCount = faces;
    ownsArrays = 1;
}

void MeshModel::SetRotation(float angleY, float angleX, float angleZ) {
    const int32_t kY = AngleIndex(angleY);
    const int32_t kX = AngleIndex(angleX);
    const int32_t kZ = AngleIndex(angleZ);
    const float sy = SineTable[kY], cy = SineTable[kY + 256];
    const float sx = SineTable[kX], cx = SineTable[kX + 256];
    const float sz = SineTable[kZ], cz = SineTable[kZ + 256];
    rotation[0] = sy * sx * sz + cy * cz;
    rotation[1] = cx * sz;
    rotation[2] = cy * sx * sz - sy * cz;
    rotation[3] = sy * sx * cz - cy * sz;
    rotation[4] = cx * cz;
    rotation[5] = cy * sx * cz + sy * sz;
    rotation[6] = sy * cx;
    rotation[7] = -sx;
    rotation[8] = cy * cx;
}

bool MeshModel::ReserveScratch() {
    if (vertexCount > scratchVertices) {
        Vec3* newPositions = new (std::nothrow) Vec3[vertexCount]();
        Vec3* newNormals = new (std::nothrow) Vec3[vertexCount]();
        if (!newPositions || !newNormals) {
            delete[] newPositions;
            delete[] newNormals;
            return false;
        }
        delete[] turnedPositions;
        delete[] turnedNormals;
        turnedPositions = newPositions;
        turnedNormals = newNormals;
        scratchVertices = vertexCount;
    }
    if (triangleCount > scratchTriangles) {
        float* newKeys = new (std::nothrow) float[triangleCount];
        if (!newKeys) {
            return false;
        }
        delete[] sortKeys;
        sortKeys = newKeys;
        scratchTriangles = triangleCount;
    }
    return true;
}

void MeshModel::Draw(Rasterizer& rasterizer) {
    if (!ReserveScratch()) {
        return;
    }
    const float r0 = rotation[0], r1 = rotation[1], r2 = rotation[2];
    const float r3 = rotation[3], r4 = rotation[4], r5 = rotation[5];
    const float r6 = rotation[6], r7 = rotation[7], r8 = rotation[8];
    for (int32_t i = 0; i < vertexCount; ++i) {
        const Vec3 p = positions[i];
        turnedPositions[i].x = r0 * p.x + r3 * p.y + r6 * p.z;
        turnedPositions[i].y = r1 * p.x + r4 * p.y + r7 * p.z;
        turnedPositions[i].z = r2 * p.x + r5 * p.y + r8 * p.z;
    }
    // Only the smooth fills read the vertex normals.
    if (rasterizer.mode == Gouraud || rasterizer.mode == Mapped) {
        for (int32_t i = 0; i < vertexCount; ++i) {
            const Vec3 n = normals[i];
            turnedNormals[i].x = r0 * n.x + r3 * n.y + r6 * n.z;
            turnedNormals[i].y = r1 * n.x + r4 * n.y + r7 * n.z;
            turnedNormals[i].z = r2 * n.x + r5 * n.y + r8 * n.z;
        }
    }

    // Insertion sort on the depth of each triangle's first vertex, far (small
    // z) first. Only strictly greater keys move, so equal keys keep the order
    // of the frame before; the model turns by small steps, so few move.
    for (int32_t i = 0; i < triangleCount; ++i) {
        sortKeys[i] = turnedPositions[triangles[i].a].z;
    }
    for (int32_t i = 1; i < triangleCount; ++i) {
        const float key = sortKeys[i];
        if (!(sortKeys[i - 1] > key)) {
            continue;
        }
        const Triangle moving = triangles[i];
        int32_t j = i;
        while (j >= 1 && sortKeys[j - 1] > key) {
            sortKeys[j] = sortKeys[j - 1];
            triangles[j] = triangles[j - 1];
            --j;
        }
        sortKeys[j] = key;
        triangles[j] = moving;
    }

    rasterizer.DrawTriangles(turnedPositions, turnedNormals, triangles, triangleCount);
}

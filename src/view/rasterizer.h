// The viewer's software renderer: draws triangles into a 320 x 240 frame
// buffer of 16-bit pixels (5 bits each of red, green, blue, red highest).
#pragma once

#include <cstdint>
#include <cstring>

#include "common/frame_size.h"
#include "common/triangle.h"
#include "common/vec3.h"
#include "view/fill_mode.h"


// A projected vertex in frame-buffer pixels; may lie far off the screen.
struct ScreenPoint {
    int32_t x;
    int32_t y;
};

class Rasterizer {
public:
    static constexpr int kWidth = kFrameWidth;
    static constexpr int kHeight = kFrameHeight;

    Rasterizer();

    // The rasteriser keeps both pointers and owns neither buffer. map is
    // 256 x 256 pixels, or null.
    void SetTarget(uint16_t* frameBuffer, const uint16_t* map);

    // Draws the triangles in array order. 0 when no frame buffer is set.
    int32_t DrawTriangles(const Vec3* positions, const Vec3* normals, const Triangle* triangles,
                          int32_t triangleCount);

    // The colour of an intensity (0 or more) in the flat and Gouraud fills.
    uint16_t ShadeColour(double intensity) const;

    void DrawWireframe(const ScreenPoint points[3]);
    void FillFlat(const ScreenPoint points[3], const Vec3& faceNormal);
    void ScanEdge(int32_t xa, int32_t ya, int32_t xb, int32_t yb);
    void FillGouraud(const ScreenPoint points[3], const Vec3 vertexNormals[3]);
    void ScanEdgeGouraud(int32_t xa, int32_t ya, float shadeA, int32_t xb, int32_t yb, float shadeB);
    void FillMapped(const ScreenPoint points[3], const Vec3 vertexNormals[3], const uint16_t* texels);
    // The Gouraud fill in the vertices' own colours (red, green, blue each),
    // lit by a white light; DrawTriangles takes it in Gouraud mode when
    // vertexColours is set.
    void FillGouraudColour(const ScreenPoint points[3], const Vec3 vertexNormals[3], const uint8_t* colours[3]);
    void ScanEdgeMapped(int32_t xa, int32_t ya, int32_t ua, int32_t va, int32_t xb, int32_t yb, int32_t ub,
                        int32_t vb);

    // Scratch rows for one triangle at a time.
    int32_t rowMax[kHeight];
    int32_t rowMin[kHeight];
    float rowShadeMin[kHeight];
    float rowShadeMax[kHeight];
    int32_t rowUMin[kHeight];
    int32_t rowUMax[kHeight];
    int32_t rowVMin[kHeight];
    int32_t rowVMax[kHeight];

    uint16_t* frameBuffer;
    const uint16_t* map;
    FillMode mode;  // the driver writes it between frames
    Vec3 lightDir;
    Vec3 viewDir;
    float redScale;
    float greenScale;
    float blueScale;
    float ambient;
    // Red, green, blue per vertex for the Gouraud fill, or null for its grey
    // levels (the window program's look).
    const uint8_t* vertexColours = nullptr;

private:
    void DrawEdge(int32_t xa, int32_t ya, int32_t xb, int32_t yb);
    struct FlatTriangle {
        ScreenPoint a, b, c;  // top to bottom
        int32_t stepAC, stepAB, stepBC;
        uint16_t colour;
    };
    static void SetUpFlat(const ScreenPoint points[3], uint16_t colour, FlatTriangle& out);
    void PaintFlat(const FlatTriangle& triangle);
    // PaintFlat over a list, with PaintFlat taken inline.
    void PaintFlats(const FlatTriangle* triangles, int32_t count);
    // The fills as DrawTriangles calls them, the target and shades ready.
    // With kExactTables false each row is painted as its ends are found and
    // the row tables are left alone: DrawTriangles does not show them.
    template <bool kExactTables>
    void DrawGouraud(const ScreenPoint points[3], const Vec3& normal0, const Vec3& normal1, const Vec3& normal2);
    void PaintGouraudRow(int32_t y, int32_t lo, float atLo, int32_t hi, float step);
    void PaintGouraudRows(int32_t first, int32_t last);
    void WalkGouraud(int32_t xa, int32_t ya, float shadeA, int32_t xb, int32_t yb, float shadeB, int32_t xstep,
                     float istep);
    void WalkMapped(int32_t xa, int32_t ya, int32_t ua, int32_t va, int32_t xb, int32_t yb, int32_t ub, int32_t vb);
    int32_t SetUpFaces(const Vec3* positions, const Vec3* normals, const Triangle* triangles, int32_t count,
                       int32_t ahead, float light[256], int32_t kept[], ScreenPoint screen[][3]) const;

    // ShadeColour by table where the colour is the same over a whole cell
    // of intensities, 2048 cells to one unit of intensity from 0 up to 2;
    // kMixedCell where it changes inside the cell. Made again whenever the
    // gains or the ambient term have changed.
    static constexpr int kShadeCellsPerUnit = 2048;
    static constexpr int kShadeCells = 2 * kShadeCellsPerUnit;
    static constexpr uint16_t kMixedCell = 0xFFFF;  // no colour has bit 15 set
    void PrepareShades();
    uint16_t Shade(double intensity) const {
        // 0 <= intensity < 2 in one comparison of the bits; -0 goes the long
        // way, to the colour of 0.
        uint64_t bits;
        std::memcpy(&bits, &intensity, sizeof bits);
        if (bits < 0x4000000000000000ull) {
            // A product with a power of two and its truncation are exact.
            const uint16_t colour = shadeTable[static_cast<int32_t>(intensity * kShadeCellsPerUnit)];
            if (colour != kMixedCell) {
                return colour;
            }
        }
        return ShadeColour(intensity);
    }
    uint16_t shadeTable[kShadeCells];
    float rowStep[kHeight];  // the Gouraud fill's intensity step per row
    uint32_t shadeGains[4];  // the bits of the gains and ambient term the table holds
    bool shadesReady;
};

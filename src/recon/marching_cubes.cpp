// The grid is walked in blocks of 8 x 8 x 8 cubes, one block per task. The
// cubes are numbered on the grid padded by one outside point each side, so the
// border cubes close the surface like any other. Cube block B spans padded
// points 8B .. 8B + 8, which are grid points 8B - 1 .. 8B + 7: the last point of
// field block B - 1 and the points of field block B, so a block of cubes needs
// only its eight field blocks, and one whose field blocks are all uniform on
// the same side holds no surface and is skipped at once.
//
// A block makes the vertices of the crossed edges it owns (those starting at
// one of its own 8^3 points) and refers to edges starting on its far faces by
// their key; once every block's vertex count is known the keys are looked up
// in the neighbours' sorted lists, which welds the mesh across block borders.
#include "recon/marching_cubes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "recon/mc_cases.h"
#include "recon/parallel.h"

namespace recon {
namespace {

constexpr int kB = BlockField::kBlock;
constexpr int kL = kB + 1;  // local points per axis
constexpr int kLocalPoints = kL * kL * kL;

// A crossing this close to a grid point is moved off it, so that two vertices
// never share a position.
constexpr float kMinFraction = 1.0f / 1024.0f;

struct EdgeStart {
    int offset[3];  // the edge's lower corner in the cube
    int axis;
};

constexpr EdgeStart MakeEdgeStart(int e) {
    EdgeStart s{{0, 0, 0}, 0};
    const int* a = kCornerOffset[kEdgeCorners[e][0]];
    const int* b = kCornerOffset[kEdgeCorners[e][1]];
    for (int i = 0; i < 3; ++i) {
        s.offset[i] = a[i] < b[i] ? a[i] : b[i];
        if (a[i] != b[i]) {
            s.axis = i;
        }
    }
    return s;
}

struct BlockOutput {
    std::vector<float> positions;   // x, y, z per owned vertex
    std::vector<uint64_t> keys;     // the owned vertices' edge keys, ascending
    std::vector<int32_t> corners;   // per triangle corner: own vertex, or -1 - foreign entry
    std::vector<uint64_t> foreign;  // edge keys owned by a neighbour
    std::vector<uint8_t> foreignSide;  // which neighbour: bit a set for +1 along axis a
    int64_t vertexBase = 0;
    int64_t triangleBase = 0;
    std::vector<int32_t> resolved;  // foreign entries as global vertex numbers
};

struct Grid {
    const BlockField* field;
    GridPlacement placement;
    int size[3];
    int64_t padded[3];   // points per axis with the outside border
    int cubeBlocks[3];   // blocks of cubes per axis

    uint64_t Key(int64_t px, int64_t py, int64_t pz, int axis) const {
        return static_cast<uint64_t>(((pz * padded[1] + py) * padded[0] + px) * 3 + axis);
    }
};

// Which field block and which point in it local point l of cube block b is
// along one axis; block -1 for a point beyond the grid.
struct AxisSource {
    int block[kL];
    int within[kL];
};

AxisSource SourcesAlong(const Grid& grid, int axis, int b) {
    AxisSource s;
    for (int l = 0; l < kL; ++l) {
        int p = kB * b - 1 + l;
        if (p < 0 || p >= grid.size[axis]) {
            s.block[l] = -1;
            s.within[l] = 0;
        } else {
            s.block[l] = p / kB;
            s.within[l] = p % kB;
        }
    }
    return s;
}

// True when the cubes of cube block (bx, by, bz) may hold surface.
bool MayHoldSurface(const Grid& grid, int bx, int by, int bz) {
    const BlockField& field = *grid.field;
    const int b[3] = {bx, by, bz};
    bool inside = false;
    bool outside = false;
    for (int a = 0; a < 3; ++a) {
        if (kB * b[a] - 1 < 0 || kB * b[a] + 7 >= grid.size[a]) {
            outside = true;  // some local point is beyond the grid
        }
    }
    for (int dz = -1; dz <= 0; ++dz) {
        for (int dy = -1; dy <= 0; ++dy) {
            for (int dx = -1; dx <= 0; ++dx) {
                int fx = bx + dx, fy = by + dy, fz = bz + dz;
                if (fx < 0 || fy < 0 || fz < 0 || fx >= field.Blocks(0) || fy >= field.Blocks(1) ||
                    fz >= field.Blocks(2)) {
                    continue;
                }
                int block = field.BlockIndex(fx, fy, fz);
                if (field.IsDense(block)) {
                    return true;
                }
                if (field.Uniform(block) < 0) {
                    inside = true;
                } else {
                    outside = true;
                }
            }
        }
    }
    return inside && outside;
}

void Gather(const Grid& grid, int bx, int by, int bz, float* values) {
    const BlockField& field = *grid.field;
    AxisSource sx = SourcesAlong(grid, 0, bx);
    AxisSource sy = SourcesAlong(grid, 1, by);
    AxisSource sz = SourcesAlong(grid, 2, bz);
    float outside = field.Outside();
    for (int lz = 0; lz < kL; ++lz) {
        for (int ly = 0; ly < kL; ++ly) {
            float* row = values + kL * (ly + kL * lz);
            if (sz.block[lz] < 0 || sy.block[ly] < 0) {
                std::fill(row, row + kL, outside);
                continue;
            }
            for (int lx = 0; lx < kL; ++lx) {
                if (sx.block[lx] < 0) {
                    row[lx] = outside;
                    continue;
                }
                int block = field.BlockIndex(sx.block[lx], sy.block[ly], sz.block[lz]);
                row[lx] = field.IsDense(block)
                              ? field.Dense(block)[sx.within[lx] + kB * (sy.within[ly] + kB * sz.within[lz])]
                              : field.Uniform(block);
            }
        }
    }
}

void PolygoniseBlock(const Grid& grid, int bx, int by, int bz, BlockOutput* out) {
    float values[kLocalPoints];
    Gather(grid, bx, by, bz, values);
    uint8_t inside[kLocalPoints];
    for (int i = 0; i < kLocalPoints; ++i) {
        inside[i] = values[i] < 0 ? 1 : 0;
    }
    const int b[3] = {bx, by, bz};
    const int stride[3] = {1, kL, kL * kL};
    const double cell = grid.placement.cell;
    const double origin[3] = {grid.placement.x, grid.placement.y, grid.placement.z};

    // Own crossed edges, in key order: z, y, x, then axis.
    int32_t vertexOf[kB * kB * kB * 3];
    for (int lz = 0; lz < kB; ++lz) {
        for (int ly = 0; ly < kB; ++ly) {
            for (int lx = 0; lx < kB; ++lx) {
                int at = lx + kL * (ly + kL * lz);
                int own = 3 * (lx + kB * (ly + kB * lz));
                const int l[3] = {lx, ly, lz};
                for (int a = 0; a < 3; ++a) {
                    int next = at + stride[a];
                    if (l[a] + 1 >= kL || inside[at] == inside[next]) {
                        vertexOf[own + a] = -1;
                        continue;
                    }
                    float va = values[at];
                    float vb = values[next];
                    float t = va / (va - vb);
                    t = std::min(std::max(t, kMinFraction), 1.0f - kMinFraction);
                    vertexOf[own + a] = static_cast<int32_t>(out->keys.size());
                    for (int i = 0; i < 3; ++i) {
                        double p = kB * b[i] - 1 + l[i] + (i == a ? t : 0.0f);
                        out->positions.push_back(static_cast<float>(origin[i] + cell * p));
                    }
                    out->keys.push_back(grid.Key(kB * bx + lx, kB * by + ly, kB * bz + lz, a));
                }
            }
        }
    }

    static constexpr EdgeStart kStart[12] = {
        MakeEdgeStart(0), MakeEdgeStart(1), MakeEdgeStart(2),  MakeEdgeStart(3),
        MakeEdgeStart(4), MakeEdgeStart(5), MakeEdgeStart(6),  MakeEdgeStart(7),
        MakeEdgeStart(8), MakeEdgeStart(9), MakeEdgeStart(10), MakeEdgeStart(11),
    };
    int corner[8];
    for (int i = 0; i < 8; ++i) {
        corner[i] = kCornerOffset[i][0] * stride[0] + kCornerOffset[i][1] * stride[1] + kCornerOffset[i][2] * stride[2];
    }
    int end[3];
    for (int a = 0; a < 3; ++a) {
        // Cubes of the padded grid: lower corners 0 .. size.
        end[a] = std::min(kB, static_cast<int>(grid.padded[a] - 1) - kB * b[a]);
    }
    for (int lz = 0; lz < end[2]; ++lz) {
        for (int ly = 0; ly < end[1]; ++ly) {
            for (int lx = 0; lx < end[0]; ++lx) {
                const uint8_t* c = inside + lx + kL * (ly + kL * lz);
                int index = c[corner[0]] | c[corner[1]] << 1 | c[corner[2]] << 2 | c[corner[3]] << 3 |
                            c[corner[4]] << 4 | c[corner[5]] << 5 | c[corner[6]] << 6 | c[corner[7]] << 7;
                if (index == 0 || index == 255) {
                    continue;
                }
                const int8_t* row = CubeTriangles(index);
                for (int k = 0; row[k] >= 0; ++k) {
                    const EdgeStart& s = kStart[row[k]];
                    int ex = lx + s.offset[0], ey = ly + s.offset[1], ez = lz + s.offset[2];
                    if (ex < kB && ey < kB && ez < kB) {
                        out->corners.push_back(vertexOf[3 * (ex + kB * (ey + kB * ez)) + s.axis]);
                    } else {
                        out->corners.push_back(-1 - static_cast<int32_t>(out->foreign.size()));
                        out->foreign.push_back(grid.Key(kB * bx + ex, kB * by + ey, kB * bz + ez, s.axis));
                        out->foreignSide.push_back(static_cast<uint8_t>((ex >= kB ? 1 : 0) | (ey >= kB ? 2 : 0) |
                                                                        (ez >= kB ? 4 : 0)));
                    }
                }
            }
        }
    }
}

}  // namespace

Mesh MarchingCubes(const BlockField& field, const GridPlacement& placement) {
    Grid grid;
    grid.field = &field;
    grid.placement = placement;
    for (int a = 0; a < 3; ++a) {
        grid.size[a] = field.Size(a);
        grid.padded[a] = static_cast<int64_t>(grid.size[a]) + 2;
        // Cubes have lower corners 0 .. size on the padded grid.
        grid.cubeBlocks[a] = (grid.size[a] + 1 + kB - 1) / kB;
    }
    const int cbx = grid.cubeBlocks[0], cby = grid.cubeBlocks[1], cbz = grid.cubeBlocks[2];
    const int64_t cubeBlockCount = static_cast<int64_t>(cbx) * cby * cbz;

    // The blocks that may hold surface, in order.
    std::vector<int32_t> slotOf(static_cast<std::size_t>(cubeBlockCount), -1);
    std::vector<int64_t> busy;
    {
        std::vector<uint8_t> may(static_cast<std::size_t>(cubeBlockCount), 0);
        ParallelFor(cbz * cby, 16, [&](int begin, int end) {
            for (int row = begin; row < end; ++row) {
                int by = row % cby, bz = row / cby;
                for (int bx = 0; bx < cbx; ++bx) {
                    may[bx + static_cast<int64_t>(cbx) * row] = MayHoldSurface(grid, bx, by, bz) ? 1 : 0;
                }
            }
        });
        for (int64_t i = 0; i < cubeBlockCount; ++i) {
            if (may[i] != 0) {
                slotOf[i] = static_cast<int32_t>(busy.size());
                busy.push_back(i);
            }
        }
    }
    const int slots = static_cast<int>(busy.size());
    std::vector<BlockOutput> outputs(slots);
    ParallelFor(slots, 4, [&](int begin, int end) {
        for (int s = begin; s < end; ++s) {
            int64_t i = busy[s];
            int bx = static_cast<int>(i % cbx);
            int by = static_cast<int>((i / cbx) % cby);
            int bz = static_cast<int>(i / (static_cast<int64_t>(cbx) * cby));
            PolygoniseBlock(grid, bx, by, bz, &outputs[s]);
        }
    });

    int64_t vertices = 0, triangles = 0;
    for (BlockOutput& out : outputs) {
        out.vertexBase = vertices;
        out.triangleBase = triangles;
        vertices += static_cast<int64_t>(out.keys.size());
        triangles += static_cast<int64_t>(out.corners.size() / 3);
    }
    if (vertices > INT32_MAX || triangles > INT32_MAX) {
        throw std::bad_alloc();
    }

    Mesh mesh;
    mesh.positions.resize(static_cast<std::size_t>(vertices));
    mesh.normals.assign(static_cast<std::size_t>(vertices), Vec3{0, 0, 0});
    mesh.triangles.resize(static_cast<std::size_t>(triangles));

    // Foreign corners become the neighbours' vertex numbers.
    ParallelFor(slots, 8, [&](int begin, int end) {
        for (int s = begin; s < end; ++s) {
            BlockOutput& out = outputs[s];
            int64_t i = busy[s];
            int bx = static_cast<int>(i % cbx);
            int by = static_cast<int>((i / cbx) % cby);
            int bz = static_cast<int>(i / (static_cast<int64_t>(cbx) * cby));
            out.resolved.resize(out.foreign.size());
            for (std::size_t f = 0; f < out.foreign.size(); ++f) {
                int side = out.foreignSide[f];
                int64_t neighbour = (bx + (side & 1)) +
                                    static_cast<int64_t>(cbx) * ((by + ((side >> 1) & 1)) + static_cast<int64_t>(cby) * (bz + ((side >> 2) & 1)));
                const BlockOutput& other = outputs[slotOf[neighbour]];
                auto at = std::lower_bound(other.keys.begin(), other.keys.end(), out.foreign[f]);
                out.resolved[f] = static_cast<int32_t>(other.vertexBase + (at - other.keys.begin()));
            }
            for (std::size_t v = 0; v < out.keys.size(); ++v) {
                mesh.positions[out.vertexBase + v] =
                    Vec3{out.positions[3 * v], out.positions[3 * v + 1], out.positions[3 * v + 2]};
            }
            for (std::size_t t = 0; t < out.corners.size() / 3; ++t) {
                int32_t k[3];
                for (int j = 0; j < 3; ++j) {
                    int32_t c = out.corners[3 * t + j];
                    k[j] = c >= 0 ? static_cast<int32_t>(out.vertexBase + c) : out.resolved[-1 - c];
                }
                mesh.triangles[out.triangleBase + t] = Triangle{k[0], k[1], k[2]};
            }
            std::vector<float>().swap(out.positions);
        }
    });

    // Area-weighted normals: a block adds its faces into its own vertices at
    // once and keeps what belongs to a neighbour's for a second pass, so no two
    // threads write one vertex.
    std::vector<std::vector<std::pair<int32_t, Vec3>>> deferred(slots);
    ParallelFor(slots, 8, [&](int begin, int end) {
        for (int s = begin; s < end; ++s) {
            const BlockOutput& out = outputs[s];
            int64_t own0 = out.vertexBase;
            int64_t own1 = out.vertexBase + static_cast<int64_t>(out.keys.size());
            for (std::size_t t = 0; t < out.corners.size() / 3; ++t) {
                const Triangle& tri = mesh.triangles[out.triangleBase + t];
                const Vec3& a = mesh.positions[tri.a];
                const Vec3& b = mesh.positions[tri.b];
                const Vec3& c = mesh.positions[tri.c];
                float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
                float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
                Vec3 n{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
                for (int32_t v : {tri.a, tri.b, tri.c}) {
                    if (v >= own0 && v < own1) {
                        Vec3& sum = mesh.normals[v];
                        sum.x += n.x;
                        sum.y += n.y;
                        sum.z += n.z;
                    } else {
                        deferred[s].push_back({v, n});
                    }
                }
            }
        }
    });
    for (const auto& list : deferred) {
        for (const auto& item : list) {
            Vec3& sum = mesh.normals[item.first];
            sum.x += item.second.x;
            sum.y += item.second.y;
            sum.z += item.second.z;
        }
    }
    ParallelFor(static_cast<int>(vertices), 4096, [&](int begin, int end) {
        for (int v = begin; v < end; ++v) {
            Vec3& n = mesh.normals[v];
            double length = std::sqrt(static_cast<double>(n.x) * n.x + static_cast<double>(n.y) * n.y +
                                      static_cast<double>(n.z) * n.z);
            if (length > 0) {
                n = Vec3{static_cast<float>(n.x / length), static_cast<float>(n.y / length),
                         static_cast<float>(n.z / length)};
            } else {
                n = Vec3{0, 0, 1};
            }
        }
    });
    return mesh;
}

}  // namespace recon

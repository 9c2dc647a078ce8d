// A scalar field on the points of a grid, negative inside, kept in blocks of
// 8 x 8 x 8 points: a block away from the surface holds one value for all its
// points, only blocks near the surface hold a value per point. That keeps a
// 1024^3 grid to the memory of its surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace recon {

class BlockField {
public:
    static constexpr int kBlock = 8;
    static constexpr int kBlockPoints = kBlock * kBlock * kBlock;

    BlockField() = default;
    // sizeX x sizeY x sizeZ points (each at least 1), every block uniform at
    // `outside` (> 0), the value points beyond the grid have too.
    BlockField(int sizeX, int sizeY, int sizeZ, float outside);

    int Size(int axis) const { return size_[axis]; }
    int Blocks(int axis) const { return blocks_[axis]; }
    int BlockCount() const { return static_cast<int>(dense_.size()); }
    int BlockIndex(int bx, int by, int bz) const { return bx + blocks_[0] * (by + blocks_[1] * bz); }
    float Outside() const { return outside_; }

    // Before Layout: a block is uniform at a value, or marked to hold one value
    // per point. Different blocks may be set from different threads.
    void SetUniform(int block, float value) { uniform_[block] = value; }
    void MarkDense(int block) { dense_[block] = 1; }

    // Gives every marked block its storage (values unset). After this, Dense
    // is the block's values, point (x, y, z) of the block at x + 8 (y + 8 z),
    // including points past the grid's end, which are ignored.
    void Layout();

    bool IsDense(int block) const { return offset_.empty() ? dense_[block] != 0 : offset_[block] >= 0; }
    float Uniform(int block) const { return uniform_[block]; }
    float* Dense(int block) { return values_.get() + offset_[block]; }
    const float* Dense(int block) const { return values_.get() + offset_[block]; }

    // The value at a grid point; Outside() beyond the grid. After Layout.
    float At(int x, int y, int z) const;

    std::size_t DenseBlockCount() const { return denseCount_; }
    // The memory the field holds, in bytes.
    std::size_t Bytes() const;

private:
    int size_[3] = {0, 0, 0};
    int blocks_[3] = {0, 0, 0};
    float outside_ = 1;
    std::vector<float> uniform_;
    std::vector<uint8_t> dense_;
    std::vector<int64_t> offset_;  // into values_, -1 for a uniform block
    std::unique_ptr<float[]> values_;  // left unset: the carving writes every point
    std::size_t valueCount_ = 0;
    std::size_t denseCount_ = 0;
};

}  // namespace recon

/*
 * Keeps a grid's values in blocks, with storage per point only for marked ones. The constructor
 * makes every block uniform; Layout then turns the marks into offsets within one shared array,
 * which At needs to find a value.
 */
#include "recon/block_field.h"

namespace recon {

BlockField::BlockField(int sizeX, int sizeY, int sizeZ, float outside) : outside_(outside) {
    size_[0] = sizeX;
    size_[1] = sizeY;
    size_[2] = sizeZ;
    for (int a = 0; a < 3; ++a) {
        // Rounded up: 17 points take 3 blocks, the last reaching past the grid.
        blocks_[a] = (size_[a] + kBlock - 1) / kBlock;
    }
    std::size_t count = static_cast<std::size_t>(blocks_[0]) * blocks_[1] * blocks_[2];
    uniform_.assign(count, outside);
    dense_.assign(count, 0);
}

void BlockField::Layout() {
    offset_.assign(dense_.size(), -1);
    int64_t next = 0;
    for (std::size_t b = 0; b < dense_.size(); ++b) {
        if (dense_[b] != 0) {
            // With blocks 0 and 2 of three marked, the offsets are 0, -1 and 512.
            offset_[b] = next;
            next += kBlockPoints;
        }
    }
    denseCount_ = static_cast<std::size_t>(next / kBlockPoints);
    valueCount_ = static_cast<std::size_t>(next);
    values_.reset(new float[valueCount_]);
}

float BlockField::At(int x, int y, int z) const {
    if (x < 0 || y < 0 || z < 0 || x >= size_[0] || y >= size_[1] || z >= size_[2]) {
        return outside_;
    }
    int block = BlockIndex(x / kBlock, y / kBlock, z / kBlock);
    if (offset_[block] < 0) {
        return uniform_[block];
    }
    // Point (10, 3, 0) is in block 1, at 2 + 8 * 3 = 26.
    return Dense(block)[(x % kBlock) + kBlock * ((y % kBlock) + kBlock * (z % kBlock))];
}

std::size_t BlockField::Bytes() const {
    return uniform_.size() * sizeof(float) + dense_.size() + offset_.size() * sizeof(int64_t) +
           valueCount_ * sizeof(float);
}

}  // namespace recon

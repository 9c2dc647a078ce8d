// The marching-cubes tables, checked by what they must satisfy rather than
// by a second copy of them.
#include <gtest/gtest.h>

#include <vector>

#include "common/mc_tables.h"
#include "scan/voxel_grid.h"

namespace {

int CrossedEdges(int cubeIndex) {
    int mask = 0;
    for (int e = 0; e < 12; ++e) {
        int a = (cubeIndex >> kCubeEdge[e][0]) & 1;
        int b = (cubeIndex >> kCubeEdge[e][1]) & 1;
        if (a != b) {
            mask |= 1 << e;
        }
    }
    return mask;
}

std::vector<int> RowEntries(int cubeIndex) {
    std::vector<int> entries;
    for (int k = 0; k < 16 && TriangleTable[cubeIndex][k] != -1; ++k) {
        entries.push_back(TriangleTable[cubeIndex][k]);
    }
    return entries;
}

TEST(EdgeTable, QuotedEntries) {
    const uint16_t first[16] = {0x000, 0x109, 0x203, 0x30a, 0x406, 0x50f, 0x605, 0x70c,
                                0x80c, 0x905, 0xa0f, 0xb06, 0xc0a, 0xd03, 0xe09, 0xf00};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(EdgeTable[i], first[i]) << "entry " << i;
    }
    EXPECT_EQ(EdgeTable[255], 0);
}

TEST(EdgeTable, SetsExactlyTheEdgesWhoseCornersDiffer) {
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(EdgeTable[c], CrossedEdges(c)) << "cube index " << c;
        EXPECT_EQ(EdgeTable[c] & 0xf000, 0);
    }
}

TEST(TriangleTable, QuotedRows) {
    struct Row {
        int cubeIndex;
        std::vector<int> entries;
    };
    const Row rows[] = {
        {0, {}},
        {1, {0, 8, 3}},
        {2, {0, 1, 9}},
        {3, {1, 8, 3, 9, 8, 1}},
        {4, {1, 2, 10}},
        {8, {3, 11, 2}},
        {15, {9, 8, 10, 10, 8, 11}},
        {253, {0, 9, 1}},
        {254, {0, 3, 8}},
        {255, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(RowEntries(row.cubeIndex), row.entries) << "row " << row.cubeIndex;
    }
}

TEST(TriangleTable, RowsAreWholeTrianglesEndedByMinusOne) {
    int triangles = 0;
    for (int c = 0; c < 256; ++c) {
        std::vector<int> entries = RowEntries(c);
        ASSERT_EQ(entries.size() % 3, 0u) << "row " << c;
        ASSERT_LE(entries.size(), 15u) << "row " << c;
        for (size_t k = entries.size(); k < 16; ++k) {
            EXPECT_EQ(TriangleTable[c][k], -1) << "row " << c << " entry " << k;
        }
        for (int e : entries) {
            EXPECT_GE(e, 0);
            EXPECT_LT(e, 12);
        }
        triangles += static_cast<int>(entries.size() / 3);
    }
    EXPECT_EQ(triangles, 820);
}

TEST(TriangleTable, EachRowUsesExactlyItsCrossedEdges) {
    for (int c = 0; c < 256; ++c) {
        int used = 0;
        for (int e : RowEntries(c)) {
            used |= 1 << e;
        }
        EXPECT_EQ(used, EdgeTable[c]) << "row " << c;
    }
}

TEST(TriangleTable, NoTriangleRepeatsAnEdge) {
    for (int c = 0; c < 256; ++c) {
        std::vector<int> entries = RowEntries(c);
        for (size_t k = 0; k < entries.size(); k += 3) {
            EXPECT_NE(entries[k], entries[k + 1]) << "row " << c;
            EXPECT_NE(entries[k + 1], entries[k + 2]) << "row " << c;
            EXPECT_NE(entries[k], entries[k + 2]) << "row " << c;
        }
    }
}

}  // namespace

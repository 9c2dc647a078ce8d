// The hull's cube cases: the shared marching-cubes table (common/mc_tables.h)
// with every triangle wound the other way round, which faces it outward on the
// hull's field.
#include "recon/mc_cases.h"

#include <utility>

#include "common/mc_tables.h"

namespace recon {
namespace {

struct OutwardCases {
    int8_t rows[256][16];

    OutwardCases() {
        for (int i = 0; i < 256; ++i) {
            for (int k = 0; k < 16; ++k) {
                rows[i][k] = TriangleTable[i][k];
            }
            for (int k = 0; k + 2 < 16 && rows[i][k] >= 0; k += 3) {
                std::swap(rows[i][k + 1], rows[i][k + 2]);
            }
        }
    }
};

}  // namespace

const int8_t* CubeTriangles(int index) {
    static const OutwardCases cases;
    return cases.rows[index];
}

}  // namespace recon

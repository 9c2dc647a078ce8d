#include "view/sine_table.h"

#include "common/portable_math.h"

float SineTable[1280];

void FillSineTable() {
    const double step = 0.006135923151542565;  // 2 pi / 1024
    for (int i = 0; i < 1280; ++i) {
        SineTable[i] = static_cast<float>(PortableSin(i * step));
    }
}

// Sines in 1024 steps per turn, with a quarter turn more so that the cosine
// of any index k is entry k + 256 without wrapping.
#pragma once

extern float SineTable[1280];

// Fills all 1280 entries; calling it again gives the same values.
void FillSineTable();

// The picture of the empty turntable that --background names.
#pragma once

#include <string>

#include "recon/background.h"

// A PNG picture (told by its first bytes) or a video of the empty turntable,
// which must be width x height like the scanned video: a picture as it is, a
// video as the median of some of its frames. Sizes are checked from the
// file's header before its pixels are read. False with *error set (one line
// naming the path) otherwise.
bool LoadBackground(const std::string& path, int width, int height, recon::BackgroundPicture* background,
                    std::string* error);

// The main of every test program: what the tests expect of their surroundings,
// unless the caller set it otherwise, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

void Default(const char* name, const char* value) {
#ifdef _WIN32
    if (std::getenv(name) == nullptr) {
        _putenv_s(name, value);
    }
#else
    setenv(name, value, 0);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // No display for unit tests: windows exist in memory only.
    Default("SDL_VIDEODRIVER", "dummy");
    Default("SDL_AUDIODRIVER", "dummy");
    Default("ORVALE_SOURCE_DIR", ORVALE_SOURCE_DIR);
    Default("ORVALE_BINARY_DIR", ORVALE_BINARY_DIR);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

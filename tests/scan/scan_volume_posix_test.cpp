// The frame store and the sampler, run against a real window under the
// dummy video driver, with a scripted video device as the frame source.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_window.h"
#include "app/pump.h"
#include "app/scan_app.h"
#include "assets/data_archive.h"
#include "gfx/surface_set.h"
#include "platform/posix/testing.h"
#include "scan/scan_volume.h"
#include "video/avi_player.h"

namespace {

namespace fs = std::filesystem;

const int kFrameBytes = 320 * 240 * 3;

// Byte k of the picture the scripted device draws for frame f.
uint8_t PatternByte(int frame, int k) { return static_cast<uint8_t>(frame * 37 + k * 7 + (k / 960)); }

std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string FrameName(int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d.tmp", frame);
    return name;
}

// A frame file whose pixel (row, column) is grey(row, column) in all three bytes.
void WriteGreyFrame(const std::string& path, const std::function<int(int, int)>& grey) {
    std::vector<uint8_t> bytes(kFrameBytes);
    for (int row = 0; row < 240; ++row) {
        for (int column = 0; column < 320; ++column) {
            uint8_t value = static_cast<uint8_t>(grey(row, column));
            uint8_t* p = &bytes[(row * 320 + column) * 3];
            p[0] = p[1] = p[2] = value;
        }
    }
    WriteWhole(path, bytes);
}

class ScanVolumeTest : public ::testing::Test {
protected:
    void SetUp() override { Begin(); }
    void TearDown() override { End(); }

    // A fresh directory, window and volume, for each case of a table.
    void Restart() {
        End();
        Begin();
    }

    void Begin() {
        seeks.clear();
        onSeek = nullptr;
        posix_testing::Reset();
        posix_testing::UseVirtualClock(true);
        posix_testing::AnswerMessageBoxes(IDOK);
        char base[] = "/tmp/orvale-scan-test-XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        directory = base;
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous = here;
        ASSERT_EQ(chdir(directory.c_str()), 0);

        RegisterAppWindowClass(nullptr);
        window = std::make_unique<AppWindow>("Orvale");
        ASSERT_NE(window->hwnd, nullptr);
        ASSERT_NE(window->surfaces, nullptr);
        window->surfaces->CreateSurface(320, 240, 1, 24);
        ASSERT_NE(window->surfaces->SurfaceBits(1), nullptr);
        volume = std::make_unique<ScanVolume>(window.get());
        posix_testing::ClearMessageBoxes();
    }

    void End() {
        volume.reset();
        if (window != nullptr) {
            // The window gives up its surfaces and archive only when closing
            // is confirmed; do it for the windows that stay open.
            if (window->surfaces != nullptr) {
                window->surfaces->Release();
                delete window->surfaces;
                window->surfaces = nullptr;
            }
            delete window->archive;
            window->archive = nullptr;
        }
        window.reset();
        posix_testing::ScriptMci({});
        posix_testing::Reset();
        if (!previous.empty()) {
            EXPECT_EQ(chdir(previous.c_str()), 0);
            previous.clear();
        }
        if (!directory.empty()) {
            std::error_code ignored;
            fs::remove_all(directory, ignored);
            directory.clear();
        }
    }

    // Names in the test's directory.
    std::set<std::string> Listing(const std::string& where = ".") {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    static std::set<std::string> FrameNames(int count) {
        std::set<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.insert(FrameName(i));
        }
        return names;
    }

    // The video device answers every command; MCI_UPDATE paints the pattern
    // of the frame last sought into slot 1. onSeek runs at each seek.
    void ScriptVideo() {
        posix_testing::ScriptMci([this](MCIDEVICEID, UINT message, DWORD_PTR, DWORD_PTR block) -> MCIERROR {
            if (message == MCI_SEEK) {
                int frame = static_cast<int>(reinterpret_cast<MCI_SEEK_PARMS*>(block)->dwTo);
                seeks.push_back(frame);
                if (onSeek) {
                    onSeek(frame);
                }
            } else if (message == MCI_UPDATE && window->surfaces != nullptr) {
                uint8_t* bits = static_cast<uint8_t*>(window->surfaces->SurfaceBits(1));
                for (int k = 0; k < kFrameBytes; ++k) {
                    bits[k] = PatternByte(seeks.back(), k);
                }
            }
            return 0;
        });
    }

    std::unique_ptr<AviPlayer> ScriptedPlayer() {
        ScriptVideo();
        auto player = std::make_unique<AviPlayer>(window->hwnd, window->title);
        player->deviceId = 1;  // as if opened
        return player;
    }

    void ExpectFrameFile(const std::string& path, int frame) {
        std::vector<uint8_t> bytes = ReadWhole(path);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(kFrameBytes)) << path;
        for (int k = 0; k < kFrameBytes; ++k) {
            ASSERT_EQ(bytes[k], PatternByte(frame, k)) << path << " byte " << k;
        }
    }

    std::string directory;
    std::string previous;
    std::unique_ptr<AppWindow> window;
    std::unique_ptr<ScanVolume> volume;
    std::vector<int> seeks;
    std::function<void(int)> onSeek;
};

TEST_F(ScanVolumeTest, SetupFixesTheGridAndCanBeRepeated) {
    ASSERT_EQ(volume->Setup(5, 320, 240), 1);
    ASSERT_EQ(volume->Setup(7, 320, 240), 1);
    EXPECT_EQ(volume->buffersAllocated, 1);
    EXPECT_EQ(volume->sizeX, 32);
    EXPECT_EQ(volume->sizeY, 24);
    EXPECT_EQ(volume->sizeZ, 24);
    EXPECT_EQ(volume->cellSize, 10);
    EXPECT_EQ(volume->frameCount, 7);
    EXPECT_EQ(volume->frameWidth, 320);
    EXPECT_EQ(volume->frameHeight, 240);
    EXPECT_EQ(volume->framesCaptured, 0);
    EXPECT_NE(volume->positions, nullptr);
    EXPECT_NE(volume->normals, nullptr);
    EXPECT_NE(volume->triangles, nullptr);
}

TEST_F(ScanVolumeTest, CaptureStoresFramesZeroToN) {
    for (int n : {0, 3}) {
        volume = std::make_unique<ScanVolume>(window.get());
        seeks.clear();
        auto player = ScriptedPlayer();
        volume->Setup(n, 320, 240);
        ASSERT_EQ(volume->CaptureFrames(*player), 1);
        EXPECT_EQ(volume->framesCaptured, 1);
        EXPECT_EQ(Listing(), FrameNames(n + 1)) << "N = " << n;
        std::vector<int> expectedSeeks;
        for (int i = 0; i <= n; ++i) {
            expectedSeeks.push_back(i);
            ExpectFrameFile(FrameName(i), i);
        }
        EXPECT_EQ(seeks, expectedSeeks);
        EXPECT_TRUE(posix_testing::MessageBoxes().empty());
        volume.reset();
        EXPECT_TRUE(Listing().empty()) << "N = " << n;
    }
}

TEST_F(ScanVolumeTest, CaptureShowsEachFrameInTheWindow) {
    auto player = ScriptedPlayer();
    volume->Setup(2, 320, 240);
    ASSERT_EQ(volume->CaptureFrames(*player), 1);
    int width = 0, height = 0;
    std::vector<uint32_t> shown = posix_testing::WindowPixels(window->hwnd, &width, &height);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 240);
    // Top left pixel of frame 2: blue, green, red bytes.
    uint32_t expected = (uint32_t(PatternByte(2, 2)) << 16) | (uint32_t(PatternByte(2, 1)) << 8) | PatternByte(2, 0);
    EXPECT_EQ(shown[0], expected);
}

TEST_F(ScanVolumeTest, NegativeCountStoresNothing) {
    auto player = ScriptedPlayer();
    volume->Setup(-1, 320, 240);
    EXPECT_EQ(volume->CaptureFrames(*player), 1);
    EXPECT_EQ(volume->framesCaptured, 1);
    EXPECT_TRUE(seeks.empty());
    EXPECT_TRUE(Listing().empty());
}

TEST_F(ScanVolumeTest, EscapeStopsCaptureBeforeStoringThatFrame) {
    auto player = ScriptedPlayer();
    onSeek = [](int frame) {
        if (frame == 2) {
            posix_testing::FeedKey(SDLK_ESCAPE, true);
        }
    };
    volume->Setup(5, 320, 240);
    EXPECT_EQ(volume->CaptureFrames(*player), 1);
    EXPECT_EQ(seeks, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Listing(), FrameNames(2));
    // Frame 2 was drawn into slot 1 but the window still shows frame 1.
    int width = 0, height = 0;
    std::vector<uint32_t> shown = posix_testing::WindowPixels(window->hwnd, &width, &height);
    ASSERT_FALSE(shown.empty());
    uint32_t frameOne = (uint32_t(PatternByte(1, 2)) << 16) | (uint32_t(PatternByte(1, 1)) << 8) | PatternByte(1, 0);
    EXPECT_EQ(shown[0], frameOne);
    volume.reset();
    EXPECT_TRUE(Listing().empty());
}

TEST_F(ScanVolumeTest, QuitEndsCaptureWithFailure) {
    struct Case {
        const char* how;
        std::function<void()> quit;
    };
    const Case cases[] = {
        {"quit message", [] { PostQuitMessage(0); }},
        {"window closed and confirmed", [] { posix_testing::FeedClose(); }},
    };
    for (const Case& c : cases) {
        Restart();
        auto player = ScriptedPlayer();
        onSeek = [&c](int frame) {
            if (frame == 2) {
                c.quit();
            }
        };
        volume->Setup(5, 320, 240);
        EXPECT_EQ(volume->CaptureFrames(*player), 0) << c.how;
        EXPECT_EQ(Listing(), FrameNames(2)) << c.how;
        player.reset();
        volume.reset();
        EXPECT_TRUE(Listing().empty()) << c.how;
    }
}

TEST_F(ScanVolumeTest, NameInTheWayIsLeftAloneAndReported) {
    struct Case {
        const char* what;
        std::function<void()> make;  // puts something at 0002.tmp
        std::function<void()> check; // that it is untouched
    };
    const std::vector<uint8_t> userBytes = {'m', 'i', 'n', 'e'};
    const Case cases[] = {
        {"a file", [&] { WriteWhole("0002.tmp", userBytes); },
         [&] { EXPECT_EQ(ReadWhole("0002.tmp"), userBytes); }},
        {"a link to a file",
         [&] {
             WriteWhole("target", userBytes);
             ASSERT_EQ(symlink("target", "0002.tmp"), 0);
         },
         [&] {
             EXPECT_TRUE(fs::is_symlink("0002.tmp"));
             EXPECT_EQ(ReadWhole("target"), userBytes);
         }},
        {"a dangling link",
         [&] { ASSERT_EQ(symlink("nowhere", "0002.tmp"), 0); },
         [&] {
             EXPECT_TRUE(fs::is_symlink("0002.tmp"));
             EXPECT_FALSE(fs::exists("nowhere"));
         }},
    };
    for (const Case& c : cases) {
        Restart();
        c.make();
        std::set<std::string> before = Listing();
        auto player = ScriptedPlayer();
        volume->Setup(5, 320, 240);
        EXPECT_EQ(volume->CaptureFrames(*player), 0) << c.what;
        // Capture stopped at the name; frames 0 and 1 are gone already.
        EXPECT_EQ(seeks, (std::vector<int>{0, 1, 2})) << c.what;
        EXPECT_EQ(Listing(), before) << c.what;
        c.check();
        const auto& boxes = posix_testing::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes[0].owner, window->hwnd);
        EXPECT_EQ(boxes[0].caption, "Orvale");
        EXPECT_NE(boxes[0].text.find("0002.tmp"), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("already exists"), std::string::npos) << boxes[0].text;
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
        EXPECT_STREQ(volume->FailureText(), boxes[0].text.c_str());
        player.reset();
        volume.reset();
        EXPECT_EQ(Listing(), before) << c.what;
        c.check();
    }
}

TEST_F(ScanVolumeTest, DestroyedWithoutCaptureLeavesFilesOfTheSameNames) {
    WriteGreyFrame("0000.tmp", [](int, int) { return 1; });
    WriteGreyFrame("0001.tmp", [](int, int) { return 2; });
    volume->Setup(1, 320, 240);
    volume.reset();
    EXPECT_EQ(Listing(), FrameNames(2));
}

TEST_F(ScanVolumeTest, FrameThatCannotBeMadeIsReported) {
    auto player = ScriptedPlayer();
    volume->SetFrameDirectory("no-such-directory");
    volume->Setup(3, 320, 240);
    EXPECT_EQ(volume->CaptureFrames(*player), 0);
    const auto& boxes = posix_testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("no-such-directory/0000.tmp"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("could not be created"), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(Listing().empty());
}

TEST_F(ScanVolumeTest, DirectoryWithoutWritePermissionIsReported) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    ASSERT_EQ(mkdir("locked", 0555), 0);
    auto player = ScriptedPlayer();
    volume->SetFrameDirectory("locked");
    volume->Setup(3, 320, 240);
    EXPECT_EQ(volume->CaptureFrames(*player), 0);
    ASSERT_EQ(posix_testing::MessageBoxes().size(), 1u);
    EXPECT_TRUE(Listing("locked").empty());
}

// A file-size limit below one frame stands for a full disk: the write
// fails part way and the partial file goes.
TEST_F(ScanVolumeTest, FrameThatCannotBeWrittenIsReportedAndRemoved) {
    auto player = ScriptedPlayer();
    volume->Setup(3, 320, 240);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = volume->CaptureFrames(*player);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, 0);
    const auto& boxes = posix_testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("0000.tmp could not be written"), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(Listing().empty());
}

TEST_F(ScanVolumeTest, FramesGoToTheChosenDirectory) {
    ASSERT_EQ(mkdir("frames", 0755), 0);
    auto player = ScriptedPlayer();
    volume->SetFrameDirectory("frames");
    volume->Setup(1, 320, 240);
    ASSERT_EQ(volume->CaptureFrames(*player), 1);
    EXPECT_EQ(Listing("frames"), FrameNames(2));
    ExpectFrameFile("frames/0001.tmp", 1);
    EXPECT_EQ(volume->ReadFrameGrey(0, 1), (PatternByte(1, 0) + PatternByte(1, 1) + PatternByte(1, 2)) / 3);
    volume.reset();
    EXPECT_EQ(Listing(), (std::set<std::string>{"frames"}));
    EXPECT_TRUE(Listing("frames").empty());
}

TEST_F(ScanVolumeTest, ReadFrameGreyIsTheMeanRoundedDown) {
    struct Case {
        int offset;
        uint8_t blue, green, red;
        int grey;
    };
    const Case cases[] = {
        {0, 10, 20, 31, 20},                       // 61 / 3
        {(120 * 320 + 200) * 3, 255, 255, 254, 254},  // 764 / 3
        {kFrameBytes - 3, 255, 255, 255, 255},     // the last pixel
        {960, 0, 0, 2, 0},
    };
    volume->Setup(0, 320, 240);
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(kFrameBytes, 0x77);
        bytes[c.offset] = c.blue;
        bytes[c.offset + 1] = c.green;
        bytes[c.offset + 2] = c.red;
        WriteWhole("0000.tmp", bytes);
        volume->CloseFrameFiles();
        EXPECT_EQ(volume->ReadFrameGrey(c.offset, 0), c.grey) << "offset " << c.offset;
        // The whole frame is in slot 1.
        EXPECT_EQ(std::memcmp(window->surfaces->SurfaceBits(1), bytes.data(), kFrameBytes), 0);
    }
}

TEST_F(ScanVolumeTest, FramesThatCannotBeReadAreDark) {
    volume->Setup(10000, 320, 240);
    WriteGreyFrame("10000.tmp", [](int, int) { return 90; });
    WriteWhole("0003.tmp", std::vector<uint8_t>(kFrameBytes - 1, 200));  // one byte short
    EXPECT_EQ(volume->ReadFrameGrey(960, 10000), 90);  // five-digit name
    EXPECT_EQ(volume->ReadFrameGrey(960, 3), 0);
    EXPECT_EQ(volume->ReadFrameGrey(960, 4), 0);      // no file
    EXPECT_EQ(volume->ReadFrameGrey(-3, 10000), 0);   // outside the frame
    EXPECT_EQ(volume->ReadFrameGrey(kFrameBytes - 2, 10000), 0);
}

// The sampler with stored frames: frame g uniformly grey 40 + g, so that a
// voxel's density tells which frame it read.
class SamplerTest : public ScanVolumeTest {
protected:
    void StoreNumberedFrames(int n, int last) {
        for (int g = 0; g <= last; ++g) {
            WriteGreyFrame(FrameName(g), [g](int, int) { return 40 + g; });
        }
        volume->Setup(n, 320, 240);
    }
    float Density(int x, int y, int z) { return volume->density[x + 32 * y + 768 * z]; }
    int Inside(int x, int y, int z) { return volume->inside[x + 32 * y + 768 * z]; }
};

TEST_F(SamplerTest, AngleChoosesTheFrame) {
    struct Voxel {
        int x, z;
        int frame;  // -1: outside the picture, grey 0
    };
    struct Case {
        int n;
        std::vector<Voxel> voxels;
    };
    const Case cases[] = {
        {100,
         {
             {0, 0, -1},    // r = 200, column 360
             {16, 12, 51},  // the axis: theta = pi, f = 50
             {31, 12, 51},  // dx > 0 on the axis line: theta = pi too
             {1, 12, 100},  // dz = 0, dx < 0: theta = 2 pi, f = N
             {15, 12, 100},
             {0, 12, -1},   // r = 160, column 320
             {19, 16, 36},  // dx 30, dz -40: theta = pi + atan2(-40, 30)
         }},
        // f = 12 = N - 1 on the half line: frame N is read all the same.
        {13, {{1, 12, 13}, {15, 12, 13}, {16, 12, 7}}},
        {0, {{16, 12, 0}, {1, 12, 0}, {19, 16, 0}, {0, 0, -1}}},
    };
    for (const Case& c : cases) {
        Restart();
        StoreNumberedFrames(c.n, c.n);
        ASSERT_EQ(volume->SampleVolume(), 1);
        EXPECT_EQ(window->progressCount, 18432);
        for (const Voxel& v : c.voxels) {
            for (int y : {0, 11, 23}) {
                float expected = v.frame < 0 ? 0.0f : float(40 + v.frame);
                EXPECT_EQ(Density(v.x, y, v.z), expected) << "N " << c.n << " voxel " << v.x << "," << y << "," << v.z;
                EXPECT_EQ(Inside(v.x, y, v.z), v.frame < 0 ? 0 : 1);
            }
        }
    }
}

TEST_F(SamplerTest, RadiusChoosesTheColumnAndHeightTheRow) {
    // Frame 0 (N = 0) grey by column right of the middle, then by row.
    struct Voxel {
        int x, y, z;
        float density;
    };
    struct Case {
        const char* what;
        std::function<int(int, int)> grey;
        std::vector<Voxel> voxels;
    };
    auto byColumn = [](int, int column) { return column >= 160 ? column - 160 + 1 : 0; };
    auto byRow = [](int row, int) { return row + 1; };
    const Case cases[] = {
        {"column",
         byColumn,
         {{16, 5, 12, 1.0f},     // r 0
          {17, 5, 13, 15.0f},    // dx 10, dz -10: r = trunc(14.14) = 14
          {19, 5, 16, 51.0f},    // dx 30, dz -40: r = 50
          {28, 5, 12, 121.0f},   // r 120
          {1, 5, 12, 151.0f},    // r 150
          {0, 5, 12, 0.0f}}},    // r 160: column 320
        {"row", byRow, {{16, 0, 12, 1.0f}, {16, 7, 12, 71.0f}, {16, 23, 12, 231.0f}, {5, 23, 3, 231.0f}}},
    };
    for (const Case& c : cases) {
        Restart();
        WriteGreyFrame(FrameName(0), c.grey);
        volume->Setup(0, 320, 240);
        ASSERT_EQ(volume->SampleVolume(), 1);
        for (const Voxel& v : c.voxels) {
            EXPECT_EQ(Density(v.x, v.y, v.z), v.density) << c.what << " voxel " << v.x << "," << v.y << "," << v.z;
        }
    }
}

TEST_F(SamplerTest, InsideMeansAbove32) {
    for (int grey : {32, 33}) {
        Restart();
        WriteGreyFrame(FrameName(0), [grey](int, int) { return grey; });
        volume->Setup(0, 320, 240);
        ASSERT_EQ(volume->SampleVolume(), 1);
        EXPECT_EQ(Density(16, 3, 12), float(grey));
        EXPECT_EQ(Inside(16, 3, 12), grey > 32 ? 1 : 0);
        EXPECT_EQ(Density(0, 3, 0), 0.0f);
        EXPECT_EQ(Inside(0, 3, 0), 0);
    }
}

TEST_F(SamplerTest, MissingFramesAreDark) {
    // Capture ended after frame 50 of 100.
    StoreNumberedFrames(100, 50);
    ASSERT_EQ(volume->SampleVolume(), 1);
    EXPECT_EQ(Density(16, 4, 12), 0.0f);  // frame 51
    EXPECT_EQ(Density(1, 4, 12), 0.0f);   // frame 100
    EXPECT_EQ(Density(16, 4, 23), 66.0f); // dz -110: theta = pi / 2, f 25, frame 26
    EXPECT_EQ(window->progressCount, 18432);
}

TEST_F(SamplerTest, EscapeLeavesTheRestDarkAndOutside) {
    StoreNumberedFrames(4, 4);
    for (int i = 0; i < 18432; ++i) {
        volume->density[i] = 99.0f;
        volume->inside[i] = 1;
    }
    posix_testing::FeedKey(SDLK_ESCAPE, true);
    ASSERT_EQ(volume->SampleVolume(), 1);
    EXPECT_LT(window->progressCount, 18432);
    for (int i = 0; i < 18432; ++i) {
        ASSERT_EQ(volume->density[i], 0.0f) << i;
        ASSERT_EQ(volume->inside[i], 0) << i;
    }
}

TEST_F(SamplerTest, QuitEndsSamplingWithFailure) {
    struct Case {
        const char* how;
        std::function<void()> quit;
    };
    const Case cases[] = {
        {"quit message", [] { PostQuitMessage(0); }},
        {"window closed and confirmed", [] { posix_testing::FeedClose(); }},
    };
    for (const Case& c : cases) {
        Restart();
        StoreNumberedFrames(4, 4);
        c.quit();
        EXPECT_EQ(volume->SampleVolume(), 0) << c.how;
        EXPECT_EQ(window->progressCount, 0) << c.how;
    }
}

TEST_F(SamplerTest, ExtractSurfaceMeshesTheSampledGrid) {
    // A bright band right of the axis: a drum about the turntable axis.
    WriteGreyFrame(FrameName(0), [](int row, int column) { return column < 220 && row >= 50 && row < 180 ? 200 : 0; });
    volume->Setup(0, 320, 240);
    ASSERT_EQ(volume->SampleVolume(), 1);
    EXPECT_EQ(volume->ExtractSurface(), 1);
    EXPECT_GT(volume->triangleCount, 0);
    EXPECT_EQ(volume->vertexCount, 3 * volume->triangleCount);
    for (int v = 0; v < volume->vertexCount; ++v) {
        const Vec3& n = volume->normals[v];
        ASSERT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f, 1e-5f);
    }
}

}  // namespace

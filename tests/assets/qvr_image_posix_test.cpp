// QVR1 pictures: loading through the window's archive, the error boxes, and
// drawing into a 16-bit memory DC as StretchDIBits reads the rows.
#include "app/app_window.h"
#include "app/scan_app.h"
#include "assets/qvr_image.h"
#include "platform/posix/testing.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const char kTitle[] = "Orvale";

void PutLe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A QVR1 file: the header, filler up to the pixel offset, then the rows in
// file order, each padded to 4 bytes. The unread header words hold junk.
struct QvrLayout {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::vector<uint16_t>> fileRows;  // rows as stored
    uint32_t offset = 24;
    const char* tag = "QVR1";
};

Bytes QvrFile(const QvrLayout& s) {
    Bytes b(24, 0);
    memcpy(b.data(), s.tag, 4);
    PutLe32(b, 4, 0xDEADBEEF);
    PutLe32(b, 8, s.offset);
    PutLe32(b, 12, static_cast<uint32_t>(s.width));
    PutLe32(b, 16, static_cast<uint32_t>(s.height));
    PutLe32(b, 20, 0xCAFEF00D);
    if (s.offset > b.size()) b.resize(s.offset, 0xEE);
    for (const auto& row : s.fileRows) {
        size_t start = b.size();
        for (uint16_t p : row) {
            b.push_back(static_cast<uint8_t>(p & 0xFF));
            b.push_back(static_cast<uint8_t>(p >> 8));
        }
        while ((b.size() - start) % 4 != 0) b.push_back(0);
    }
    return b;
}

// The picture used for drawing, top row first: pixel (x, y) is 0x0100 * (y + 1)
// + x + 1, all with bit 15 clear.
const int kPicW = 3;
const int kPicH = 3;
uint16_t PicturePixel(int x, int y) { return static_cast<uint16_t>(0x0100 * (y + 1) + x + 1); }

QvrLayout Picture(bool topDown) {
    QvrLayout s;
    s.width = kPicW;
    s.height = topDown ? -kPicH : kPicH;
    for (int i = 0; i < kPicH; ++i) {
        int y = topDown ? i : kPicH - 1 - i;
        std::vector<uint16_t> row;
        for (int x = 0; x < kPicW; ++x) row.push_back(PicturePixel(x, y));
        s.fileRows.push_back(row);
    }
    return s;
}

// An 8 x 6 16-bit top-down DIB section in a memory DC, cleared to zero.
class Target {
public:
    Target() {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 16;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<uint8_t*>(bits);
        dc_ = CreateCompatibleDC(nullptr);
        old_ = SelectObject(dc_, bitmap_);
        memset(bits_, 0, kStride * kHeight);
    }
    ~Target() {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    HDC Dc() const { return dc_; }
    bool Valid() const { return dc_ != nullptr && bits_ != nullptr; }
    uint16_t At(int x, int y) const {
        const uint8_t* p = bits_ + y * kStride + x * 2;
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    bool AllZero() const {
        for (int i = 0; i < kStride * kHeight; ++i)
            if (bits_[i] != 0) return false;
        return true;
    }

    static const int kWidth = 8;
    static const int kHeight = 6;
    static const int kStride = 16;

private:
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    HDC dc_ = nullptr;
    uint8_t* bits_ = nullptr;
};

// The expected target after copying picture pixels (xSrc.., ySrc..) in
// picture rows counted from the top, w x h, to (xDest, yDest).
void ExpectCopied(const Target& t, int xDest, int yDest, int w, int h, int xSrc, int yTop) {
    for (int y = 0; y < Target::kHeight; ++y) {
        for (int x = 0; x < Target::kWidth; ++x) {
            uint16_t expected = 0;
            if (x >= xDest && x < xDest + w && y >= yDest && y < yDest + h)
                expected = PicturePixel(xSrc + x - xDest, yTop + y - yDest);
            EXPECT_EQ(t.At(x, y), expected) << "at " << x << "," << y;
        }
    }
}

class QvrImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        posix_testing::AnswerMessageBoxes(IDOK);
        RegisterAppWindowClass(g_instance);
        // Kept for the whole run: the window owns its surfaces and archive
        // until a confirmed close, which these tests never make.
        static AppWindow* shared = new AppWindow(kTitle);
        window_ = shared;
    }

    void SetUp() override {
        posix_testing::AnswerMessageBoxes(IDOK);
        posix_testing::ClearMessageBoxes();
        char pattern[] = "/tmp/orvale-qvr-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string Write(const std::string& name, const Bytes& bytes) {
        std::string p = (dir_ / name).string();
        FILE* f = fopen(p.c_str(), "wb");
        if (f != nullptr) {
            if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return p;
    }
    std::string PathOf(const std::string& name) { return (dir_ / name).string(); }

    // Exactly one error box, with this text, owned by the window and captioned
    // with its title.
    void ExpectOneErrorBox(const std::string& text) {
        const auto& boxes = posix_testing::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(boxes[0].caption, kTitle);
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(boxes[0].owner, window_->hwnd);
        EXPECT_NE(boxes[0].owner, nullptr);
    }

    static AppWindow* window_;
    fs::path dir_;
};

AppWindow* QvrImageTest::window_ = nullptr;

TEST_F(QvrImageTest, DrawingBeforeAnyLoadDrawsNothing) {
    Target t;
    ASSERT_TRUE(t.Valid());
    QvrImage image(window_);
    EXPECT_EQ(image.Draw(t.Dc(), 0, 0), 0);
    EXPECT_EQ(image.DrawPart(t.Dc(), 0, 0, 2, 2, 0, 0), 0);
    EXPECT_TRUE(t.AllZero());
    EXPECT_TRUE(posix_testing::MessageBoxes().empty());
}

TEST_F(QvrImageTest, LoadsAndDrawsTheWholePictureInEitherRowOrder) {
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        Bytes file = QvrFile(Picture(topDown));
        std::string path = Write("picture.qvr", file);
        QvrImage image(window_);
        ASSERT_EQ(image.Load(path.c_str()), 1);
        EXPECT_TRUE(posix_testing::MessageBoxes().empty());
        // The pixels are the file's own bytes from the offset on.
        ASSERT_NE(image.Bits(), nullptr);
        EXPECT_EQ(memcmp(image.Bits(), file.data() + 24, file.size() - 24), 0);

        Target t;
        ASSERT_TRUE(t.Valid());
        EXPECT_EQ(image.Draw(t.Dc(), 2, 1), 1);
        ExpectCopied(t, 2, 1, kPicW, kPicH, 0, 0);
    }
}

TEST_F(QvrImageTest, DrawPartCountsTheSourceRowFromTheBottomOfABottomUpPicture) {
    struct Case {
        int xDest, yDest, w, h, xSrc, ySrc;
        int yTopBottomUp;  // first picture row (from the top) for each order
        int yTopTopDown;
    };
    // ySrc counts from the bottom in both orders, except that a top-down
    // picture read from ySrc 0 is read from its top (as the system's GDI does).
    const Case cases[] = {
        {0, 0, 2, 1, 1, 0, 2, 0},  // one row: the bottom row, or the top row
        {4, 1, 2, 2, 1, 0, 1, 0},
        {1, 3, 3, 2, 0, 1, 0, 0},
        {5, 2, 1, 1, 2, 2, 0, 0},
    };
    for (bool topDown : {false, true}) {
        std::string path = Write("picture.qvr", QvrFile(Picture(topDown)));
        QvrImage image(window_);
        ASSERT_EQ(image.Load(path.c_str()), 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (topDown ? "top-down" : "bottom-up") << " src " << c.xSrc << ","
                                              << c.ySrc << " " << c.w << "x" << c.h);
            Target t;
            ASSERT_TRUE(t.Valid());
            EXPECT_EQ(image.DrawPart(t.Dc(), c.xDest, c.yDest, c.w, c.h, c.xSrc, c.ySrc), 1);
            ExpectCopied(t, c.xDest, c.yDest, c.w, c.h, c.xSrc, topDown ? c.yTopTopDown : c.yTopBottomUp);
        }
    }
}

TEST_F(QvrImageTest, AcceptsPixelsThatEndExactlyAtTheEndOfTheFile) {
    struct Case {
        const char* name;
        QvrLayout layout;
    };
    QvrLayout gap = Picture(false);
    gap.offset = 40;  // filler between header and pixels
    QvrLayout one;
    one.width = 1;
    one.height = 1;
    one.fileRows = {{0x7FFF}};  // one pixel and two bytes of padding
    QvrLayout even;
    even.width = 2;
    even.height = -2;
    even.fileRows = {{1, 2}, {3, 4}};  // rows need no padding
    const Case cases[] = {{"gap", gap}, {"one pixel", one}, {"even width", even}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = QvrFile(c.layout);
        std::string path = Write("ok.qvr", file);
        QvrImage image(window_);
        EXPECT_EQ(image.Load(path.c_str()), 1);
        ASSERT_NE(image.Bits(), nullptr);
        EXPECT_EQ(memcmp(image.Bits(), file.data() + c.layout.offset, file.size() - c.layout.offset), 0);
    }
    EXPECT_TRUE(posix_testing::MessageBoxes().empty());
}

TEST_F(QvrImageTest, RefusesMalformedFilesWithOneBoxAndNoPicture) {
    struct Case {
        const char* name;
        Bytes file;
    };
    std::vector<Case> cases;
    auto with = [](void (*change)(QvrLayout&)) {
        QvrLayout s = Picture(false);
        change(s);
        return QvrFile(s);
    };
    cases.push_back({"other tag", with([](QvrLayout& s) { s.tag = "QVR2"; })});
    cases.push_back({"lower-case tag", with([](QvrLayout& s) { s.tag = "qvr1"; })});
    cases.push_back({"tag with a terminator", with([](QvrLayout& s) { s.tag = "QV\0\0"; })});
    {
        Bytes b = QvrFile(Picture(false));
        b.resize(23);
        cases.push_back({"shorter than the header", b});
        b.resize(4);
        cases.push_back({"tag alone", b});
    }
    {
        Bytes b = QvrFile(Picture(false));
        b.pop_back();
        cases.push_back({"last row one byte short", b});
    }
    cases.push_back({"negative width", with([](QvrLayout& s) { s.width = -3; })});
    cases.push_back({"zero width", with([](QvrLayout& s) { s.width = 0; })});
    cases.push_back({"zero height", with([](QvrLayout& s) { s.height = 0; })});
    cases.push_back({"lowest height", with([](QvrLayout& s) { s.height = INT_MIN; })});
    cases.push_back({"huge width", with([](QvrLayout& s) { s.width = INT_MAX; })});
    cases.push_back({"huge height", with([](QvrLayout& s) { s.height = 0x40000000; })});
    cases.push_back({"huge negative height", with([](QvrLayout& s) { s.height = -0x40000000; })});
    {
        Bytes b = QvrFile(Picture(false));
        PutLe32(b, 8, static_cast<uint32_t>(b.size() + 1));
        cases.push_back({"offset past the end", b});
        PutLe32(b, 8, 0xFFFFFFFF);
        cases.push_back({"offset far past the end", b});
        PutLe32(b, 8, 28);
        cases.push_back({"pixels shifted past the end", b});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posix_testing::ClearMessageBoxes();
        std::string path = Write("bad.qvr", c.file);
        QvrImage image(window_);
        EXPECT_EQ(image.Load(path.c_str()), 0);
        ExpectOneErrorBox("Dont QVR1 File!\n" + path);
        Target t;
        ASSERT_TRUE(t.Valid());
        EXPECT_EQ(image.Draw(t.Dc(), 0, 0), 0);
        EXPECT_EQ(image.DrawPart(t.Dc(), 0, 0, 2, 2, 0, 0), 0);
        EXPECT_TRUE(t.AllZero());
    }
}

TEST_F(QvrImageTest, AMissingOrEmptyFileIsReportedAsNotOpen) {
    std::string missing = PathOf("missing.qvr");
    std::string empty = Write("empty.qvr", {});
    for (const std::string& path : {missing, empty}) {
        SCOPED_TRACE(path);
        posix_testing::ClearMessageBoxes();
        QvrImage image(window_);
        EXPECT_EQ(image.Load(path.c_str()), 0);
        ExpectOneErrorBox("file not open! QVRLoad\n" + path);
        Target t;
        EXPECT_EQ(image.Draw(t.Dc(), 0, 0), 0);
    }
}

TEST_F(QvrImageTest, ALongPathIsCutSoTheTextFitsIn255Characters) {
    std::string path = "/nonexistent/" + std::string(400, 'p');
    QvrImage image(window_);
    EXPECT_EQ(image.Load(path.c_str()), 0);
    std::string message = "file not open! QVRLoad\n";
    ExpectOneErrorBox(message + path.substr(0, 255 - message.size()));
}

TEST_F(QvrImageTest, EachLoadReplacesTheLastPicture) {
    // Two good pictures one after the other, then a bad file: the second
    // picture is drawn, and after the failure there is none.
    QvrLayout first;
    first.width = 1;
    first.height = 1;
    first.fileRows = {{0x1111}};
    std::string firstPath = Write("first.qvr", QvrFile(first));
    std::string secondPath = Write("second.qvr", QvrFile(Picture(true)));
    std::string badPath = Write("bad.qvr", Bytes{'Q', 'V', 'R'});

    QvrImage image(window_);
    ASSERT_EQ(image.Load(firstPath.c_str()), 1);
    ASSERT_EQ(image.Load(secondPath.c_str()), 1);
    {
        Target t;
        EXPECT_EQ(image.Draw(t.Dc(), 0, 0), 1);
        ExpectCopied(t, 0, 0, kPicW, kPicH, 0, 0);
    }
    EXPECT_TRUE(posix_testing::MessageBoxes().empty());
    EXPECT_EQ(image.Load(badPath.c_str()), 0);
    ExpectOneErrorBox("Dont QVR1 File!\n" + badPath);
    Target t;
    EXPECT_EQ(image.Draw(t.Dc(), 0, 0), 0);
    EXPECT_TRUE(t.AllZero());
}

}  // namespace

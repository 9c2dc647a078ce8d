#include "assets/data_archive.h"
#include "support/lzss_pack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// A name no other test process picks at the same time.
std::string UniqueName(const std::string& stem) {
    static const unsigned long long run = (static_cast<unsigned long long>(std::random_device()()) << 32) ^
                                          std::random_device()();
    static int serial = 0;
    return "orvale-" + stem + "-" + std::to_string(run) + "-" + std::to_string(++serial);
}

// A stream holding the given bytes, read from the start; a named file in the
// temporary directory (tmpfile() is not dependable on every system).
class Stream {
public:
    explicit Stream(const Bytes& bytes) {
        path_ = (fs::temp_directory_path() / UniqueName("stream")).string();
        FILE* w = fopen(path_.c_str(), "wb");
        if (w != nullptr) {
            if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), w);
            fclose(w);
            file_ = fopen(path_.c_str(), "rb");
        }
    }
    ~Stream() {
        if (file_ != nullptr) fclose(file_);
        remove(path_.c_str());
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    FILE* get() const { return file_; }

private:
    std::string path_;
    FILE* file_ = nullptr;
};

// A fresh directory for the files of one test, removed afterwards.
class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() / UniqueName("assets");
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string File(const std::string& name, const Bytes& bytes) const {
        std::string p = (path_ / name).string();
        FILE* f = fopen(p.c_str(), "wb");
        if (f != nullptr) {
            if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return p;
    }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Room for the decoder with a fence after it: bytes past `room` must stay 0xCD.
struct Output {
    explicit Output(int room) : room(room), bytes(static_cast<size_t>(room) + 32, 0xCD) {}
    Bytes Written(int count) const { return Bytes(bytes.begin(), bytes.begin() + count); }
    bool FenceIntact(int from) const {
        for (size_t i = static_cast<size_t>(from); i < bytes.size(); ++i)
            if (bytes[i] != 0xCD) return false;
        return true;
    }
    int room;
    Bytes bytes;
};

// ---------------------------------------------------------------- GlobalBuffer

TEST(GlobalBuffer, AllocRecordsTheSizeAndFreeReleasesTheBlock) {
    GlobalBuffer buffer;
    EXPECT_EQ(buffer.Memory(), nullptr);
    EXPECT_EQ(buffer.Size(), 0);
    EXPECT_EQ(buffer.Free(), 0);  // nothing held

    void* block = buffer.Alloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(buffer.Memory(), block);
    EXPECT_EQ(buffer.Size(), 100);
    memset(block, 0x5A, 100);  // the whole block is ours (the sanitizer run checks)

    void* second = buffer.Alloc(7);  // replaces the first block
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(buffer.Size(), 7);

    EXPECT_EQ(buffer.Free(), 1);
    EXPECT_EQ(buffer.Memory(), nullptr);
    EXPECT_EQ(buffer.Size(), 7);  // Free leaves the size alone
    EXPECT_EQ(buffer.Free(), 0);
}

TEST(GlobalBuffer, ANegativeSizeIsAFailedAllocationThatStillRecordsTheSize) {
    GlobalBuffer buffer;
    ASSERT_NE(buffer.Alloc(16), nullptr);
    EXPECT_EQ(buffer.Alloc(-1), nullptr);
    EXPECT_EQ(buffer.Memory(), nullptr);
    EXPECT_EQ(buffer.Size(), -1);
    EXPECT_EQ(buffer.Free(), 0);
}

// ---------------------------------------------------------------- Decode

struct DecodeCase {
    const char* name;
    Bytes stream;       // packed bytes and whatever follows them
    int packedLength;
    Bytes expected;     // decoded output
    long streamAfter;   // stream position after the call
};

Bytes Repeat(uint8_t value, int count) { return Bytes(static_cast<size_t>(count), value); }

Bytes Counting(int from, int to) {
    Bytes b;
    for (int v = from; v <= to; ++v) b.push_back(static_cast<uint8_t>(v));
    return b;
}

std::vector<DecodeCase> DecodeCases() {
    std::vector<DecodeCase> cases;
    cases.push_back({"LengthZeroTakesOneByte", {0x12, 0x34}, 0, {}, 1});
    // A literal at 4078, then a reference to 4078 of length 5 that keeps
    // copying the byte it has just written.
    cases.push_back({"SelfOverlappingReference", {0x01, 0x41, 0xEE, 0xF2, 0x99, 0x77}, 4, Repeat(0x41, 6), 5});
    // Position 0, length 18: straight out of the cleared window.
    cases.push_back({"ReferenceIntoClearedWindow", {0x00, 0x00, 0x0F, 0x55}, 3, Repeat(0x00, 18), 4});
    {
        Bytes s = {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01};
        cases.push_back({"EightLiterals", s, 9, Bytes(s.begin() + 1, s.begin() + 9), 10});
    }
    {
        // 21 literals 1..21 fill window positions 4078..4095 and 0..2; a
        // reference to 4094 of length 5 then reads 4094, 4095, 0, 1, 2.
        Bytes s = {0xFF};
        Bytes lits = Counting(1, 8);
        s.insert(s.end(), lits.begin(), lits.end());
        s.push_back(0xFF);
        lits = Counting(9, 16);
        s.insert(s.end(), lits.begin(), lits.end());
        s.push_back(0x1F);  // five literals, then a reference
        lits = Counting(17, 21);
        s.insert(s.end(), lits.begin(), lits.end());
        s.push_back(0xFE);  // low eight bits of 4094
        s.push_back(0xF2);  // top nibble 0xF, length 5
        int packed = static_cast<int>(s.size());
        s.push_back(0x00);  // taken and dropped
        s.push_back(0x00);
        Bytes expected = Counting(1, 21);
        Bytes tail = {17, 18, 19, 20, 21};
        expected.insert(expected.end(), tail.begin(), tail.end());
        cases.push_back({"ReferenceAcrossTheWrap", s, packed, expected, packed + 1});
    }
    // A stream that ends before the packed length is used stops where it ends.
    cases.push_back({"StreamEndsEarly", {0xFF, 1, 2, 3}, 9, {1, 2, 3}, 4});
    cases.push_back({"EmptyStream", {}, 5, {}, 0});
    // A negative length behaves as zero: one byte taken.
    cases.push_back({"NegativeLength", {0xFF, 1}, -3, {}, 1});
    return cases;
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, DecodesAndLeavesTheStreamOnePastThePackedData) {
    const DecodeCase& c = GetParam();
    Stream streamFile(c.stream);
    FILE* f = streamFile.get();
    ASSERT_NE(f, nullptr);
    DataArchive archive;
    archive.AttachStream(f);
    Output out(64);
    archive.Decode(c.packedLength, out.bytes.data(), out.room);
    EXPECT_EQ(out.Written(static_cast<int>(c.expected.size())), c.expected);
    EXPECT_TRUE(out.FenceIntact(static_cast<int>(c.expected.size())));
    EXPECT_EQ(ftell(f), c.streamAfter);
    archive.AttachStream(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeTable, ::testing::ValuesIn(DecodeCases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(Decode, StopsWhenTheOutputIsFull) {
    struct Case {
        Bytes stream;
        int packedLength;
        int room;
        Bytes expected;
    };
    const Case cases[] = {
        {{0x01, 0x41, 0xEE, 0xF2, 0x00}, 4, 3, Repeat(0x41, 3)},   // inside a reference
        {{0x01, 0x41, 0xEE, 0xF2, 0x00}, 4, 6, Repeat(0x41, 6)},   // exactly enough
        {{0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 9, 5, {1, 2, 3, 4, 5}},   // among literals
        {{0x00, 0x00, 0x0F}, 3, 0, {}},                            // no room at all
    };
    for (const Case& c : cases) {
        Stream streamFile(c.stream);
        FILE* f = streamFile.get();
        ASSERT_NE(f, nullptr);
        DataArchive archive;
        archive.AttachStream(f);
        Output out(c.room);
        archive.Decode(c.packedLength, out.bytes.data(), out.room);
        EXPECT_EQ(out.Written(c.room), c.expected);
        EXPECT_TRUE(out.FenceIntact(c.room)) << "room " << c.room;
        archive.AttachStream(nullptr);
    }
}

TEST(Decode, WithoutAStreamWritesNothing) {
    DataArchive archive;
    Output out(32);
    archive.Decode(10, out.bytes.data(), out.room);
    EXPECT_TRUE(out.FenceIntact(0));
}

TEST(Decode, EveryCallStartsWithAClearedWindowAndANewFlagByte) {
    // The first call leaves its literals in window positions 0 to 2 and ends in
    // the middle of a group; the second must see zeros there and read a flag
    // byte of its own.
    Bytes s = {0xFF};
    for (int v = 1; v <= 8; ++v) s.push_back(static_cast<uint8_t>(v));
    s.push_back(0xFF);
    for (int v = 9; v <= 16; ++v) s.push_back(static_cast<uint8_t>(v));
    s.push_back(0x1F);
    for (int v = 17; v <= 21; ++v) s.push_back(static_cast<uint8_t>(v));
    int firstLength = static_cast<int>(s.size());
    s.push_back(0xAA);  // dropped by the first call
    Bytes second = {0x00, 0x00, 0x0F, 0xBB};
    s.insert(s.end(), second.begin(), second.end());

    Stream streamFile(s);
    FILE* f = streamFile.get();
    ASSERT_NE(f, nullptr);
    DataArchive archive;
    archive.AttachStream(f);
    Output first(64);
    archive.Decode(firstLength, first.bytes.data(), first.room);
    EXPECT_EQ(first.Written(21), Counting(1, 21));
    Output out(64);
    archive.Decode(3, out.bytes.data(), out.room);
    EXPECT_EQ(out.Written(18), Repeat(0x00, 18));
    EXPECT_TRUE(out.FenceIntact(18));
    EXPECT_EQ(ftell(f), static_cast<long>(s.size()));
    archive.AttachStream(nullptr);
}

TEST(Decode, WindowEndIsZeroAtFirstAndKeepsWhatAnEarlierCallLeft) {
    // Position 4078 onward is read before anything is written there: a new
    // archive has zeros, and a second call sees the first call's bytes,
    // since only positions 0 to 4077 are cleared.
    Bytes s = {0x07, 'x', 'y', 'z'};  // three literals at 4078..4080
    int firstLength = static_cast<int>(s.size());
    s.push_back(0x00);  // dropped
    Bytes ref = {0x00, 0xEE, 0xF0};  // position 4078, length 3
    int refLength = static_cast<int>(ref.size());
    s.insert(s.end(), ref.begin(), ref.end());

    Stream streamFile(s);
    FILE* f = streamFile.get();
    ASSERT_NE(f, nullptr);
    {
        DataArchive fresh;
        Stream refFile(ref);
        FILE* g = refFile.get();
        ASSERT_NE(g, nullptr);
        fresh.AttachStream(g);
        Output out(8);
        fresh.Decode(refLength, out.bytes.data(), out.room);
        EXPECT_EQ(out.Written(3), Repeat(0, 3));
        fresh.AttachStream(nullptr);
    }
    DataArchive archive;
    archive.AttachStream(f);
    Output first(8);
    archive.Decode(firstLength, first.bytes.data(), first.room);
    EXPECT_EQ(first.Written(3), (Bytes{'x', 'y', 'z'}));
    Output second(8);
    archive.Decode(refLength, second.bytes.data(), second.room);
    EXPECT_EQ(second.Written(3), (Bytes{'x', 'y', 'z'}));
    EXPECT_TRUE(second.FenceIntact(3));
    archive.AttachStream(nullptr);
}

// ---------------------------------------------------------------- round trip

Bytes RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes b(count);
    for (uint8_t& v : b) v = static_cast<uint8_t>(random() & 0xFF);
    return b;
}

Bytes Repetitive(size_t count, uint32_t seed) {
    // Runs, short repeating phrases and copies of what came before, at
    // distances up to beyond the window.
    std::mt19937 random(seed);
    Bytes b;
    while (b.size() < count) {
        switch (random() % 4) {
        case 0:
            b.insert(b.end(), 1 + random() % 40, static_cast<uint8_t>(random()));
            break;
        case 1: {
            Bytes phrase(2 + random() % 5);
            for (uint8_t& v : phrase) v = static_cast<uint8_t>('a' + random() % 26);
            for (int n = 1 + static_cast<int>(random() % 10); n > 0; --n) b.insert(b.end(), phrase.begin(), phrase.end());
            break;
        }
        case 2:
            if (b.size() > 20) {
                size_t from = random() % (b.size() - 10);
                size_t length = 3 + random() % 30;
                for (size_t k = 0; k < length; ++k) b.push_back(b[from + k]);
            }
            break;
        default:
            b.push_back(static_cast<uint8_t>(random()));
        }
    }
    b.resize(count);
    return b;
}

TEST(Decode, GivesBackWhatThePackerPacked) {
    struct Case {
        const char* name;
        Bytes data;
        bool compresses;  // to half the size or less: references were used
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"one byte", {0x42}, false},
        {"zeros", Repeat(0, 5000), true},
        {"random", RandomBytes(6000, 1), false},
        {"repetitive", Repetitive(12000, 2), true},
        {"repetitive, other seed", Repetitive(9000, 3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed = test_support::LzssPack(c.data);
        if (c.compresses) {
            EXPECT_LE(packed.size() * 2, c.data.size());
        }
        Bytes stream = packed;
        stream.push_back(0xEE);  // taken and dropped
        stream.push_back(0xEE);
        Stream streamFile(stream);
        FILE* f = streamFile.get();
        ASSERT_NE(f, nullptr);
        DataArchive archive;
        archive.AttachStream(f);
        int size = static_cast<int>(c.data.size());
        Output out(size);
        archive.Decode(static_cast<int>(packed.size()), out.bytes.data(), size);
        EXPECT_TRUE(out.Written(size) == c.data);
        EXPECT_TRUE(out.FenceIntact(size));
        EXPECT_EQ(ftell(f), static_cast<long>(packed.size()) + 1);
        archive.AttachStream(nullptr);
    }
}

// ---------------------------------------------------------------- LoadFile

TEST(LoadFile, AMissingFileGivesZeroAndLeavesThePointerAlone) {
    TempDir dir;
    DataArchive archive;
    GlobalBuffer sentinel;
    GlobalBuffer* holder = &sentinel;
    EXPECT_EQ(archive.LoadFile(dir.Path("absent.qvr").c_str(), &holder), 0);
    EXPECT_EQ(holder, &sentinel);
}

TEST(LoadFile, AnEmptyFileGivesZeroAndAnEmptyBuffer) {
    TempDir dir;
    std::string path = dir.File("empty.bin", {});
    DataArchive archive;
    GlobalBuffer* holder = nullptr;
    EXPECT_EQ(archive.LoadFile(path.c_str(), &holder), 0);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->Size(), 0);
    delete holder;
}

TEST(LoadFile, ReadsTheWholeFileIntoABlockOfItsSize) {
    TempDir dir;
    for (size_t n : {size_t(1), size_t(24), size_t(4097), size_t(70001)}) {
        SCOPED_TRACE(n);
        Bytes contents = RandomBytes(n, static_cast<uint32_t>(n));
        std::string path = dir.File("data.bin", contents);
        DataArchive archive;
        GlobalBuffer* holder = nullptr;
        EXPECT_EQ(archive.LoadFile(path.c_str(), &holder), static_cast<int>(n));
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->Size(), static_cast<int>(n));
        ASSERT_NE(holder->Memory(), nullptr);
        const uint8_t* block = static_cast<const uint8_t*>(holder->Memory());
        EXPECT_TRUE(Bytes(block, block + n) == contents);
        delete holder;
    }
}

}  // namespace

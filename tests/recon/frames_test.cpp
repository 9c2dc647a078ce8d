// Reading a turn: grey levels, the closing frame that repeats the first,
// stopping and failing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "recon/frames.h"
#include "recon_test_support.h"
#include "support/turntable_render.h"

namespace {

// A bright square going round off the axis, seen from the side, with a
// little noise in every frame; optionally one more frame that shows turn 0
// again.
class TurningSquare : public video_frames::FrameSource {
public:
    TurningSquare(int frames, bool closing, double radius = 30, int failAt = -1)
        : frames_(frames), closing_(closing), radius_(radius), failAt_(failAt) {}
    int Width() const override { return 96; }
    int Height() const override { return 48; }
    int FrameCount() const override { return frames_ + (closing_ ? 1 : 0); }
    bool ReadFrame(int index, uint8_t* rgb, std::string* error) override {
        if (index == failAt_) {
            *error = "square.avi: frame " + std::to_string(index) + " is a broken packet";
            return false;
        }
        const int k = index % frames_;
        const double x = 48 + radius_ * std::sin(2 * 3.14159265358979 * k / frames_);
        std::mt19937 random(index);
        std::uniform_int_distribution<int> noise(0, 3);
        for (int r = 0; r < 48; ++r)
            for (int c = 0; c < 96; ++c) {
                const bool in = std::fabs(c - x) < 8 && r >= 16 && r < 32;
                const int level = (in ? 230 : 10) + noise(random);
                for (int i = 0; i < 3; ++i) rgb[(r * 96 + c) * 3 + i] = static_cast<uint8_t>(level);
            }
        return true;
    }

private:
    int frames_;
    bool closing_;
    double radius_;
    int failAt_;
};

TEST(Frames, GreyWeighsColoursAsCodecsDo) {
    EXPECT_EQ(recon::GreyOf(0, 0, 0), 0);
    EXPECT_EQ(recon::GreyOf(255, 255, 255), 255);
    EXPECT_EQ(recon::GreyOf(255, 0, 0), 77);   // (77 * 255 + 128) / 256
    EXPECT_EQ(recon::GreyOf(0, 255, 0), 149);  // (150 * 255 + 128) / 256
    EXPECT_EQ(recon::GreyOf(0, 0, 255), 29);
}

TEST(Frames, DifferenceIgnoresNoise) {
    const std::vector<uint8_t> a = {10, 10, 10, 10}, b = {16, 4, 30, 10};
    // 6 and 6 are noise; 20 counts 14 past it.
    EXPECT_DOUBLE_EQ(recon::FrameDifference(a.data(), b.data(), 4), 14.0 / 4);
}

TEST(Frames, ClosingFrameNeedsAMargin) {
    struct Case {
        double closing;
        std::vector<double> steps;
        double besideJoin;
        bool expected;
    };
    const Case cases[] = {
        {0.1, {5, 6, 5, 7}, 0, true},    // the same view again
        {5.5, {5, 6, 5, 7}, 0, false},   // one more step of the turn
        {2.5, {5, 6, 5, 7}, 0, false},   // merely alike: not within the margin
        {0, {0, 0, 0}, 0, false},        // nothing moves: keep every frame
        {0, {4}, 0, false},              // too short to tell
        {0.1, {1, 6, 5, 1}, 1, true},    // slow at the join, and the same view
        {0.8, {1, 6, 5, 1}, 1, false},   // slow at the join: one small step more
        {0.8, {5, 6, 5, 7}, 9, true},    // fast at the join: the usual step rules
    };
    for (const Case& c : cases)
        EXPECT_EQ(recon::IsClosingFrame(c.closing, c.steps, c.besideJoin), c.expected) << c.closing;
}

TEST(Frames, ReadTurnDropsOnlyARealClosingFrame) {
    struct Case {
        const char* what;
        int frames;
        bool closing;
        double radius;
        int kept;
    };
    const Case cases[] = {
        {"a closing frame", 24, true, 30, 24},
        {"no closing frame", 24, false, 30, 24},
        {"few frames, a closing frame", 4, true, 30, 4},
        {"few frames: the last one is a step away", 4, false, 30, 4},
        {"a standing square: every frame alike", 10, false, 0, 10},
    };
    for (const Case& c : cases) {
        TurningSquare source(c.frames, c.closing, c.radius);
        recon::TurnFrames turn;
        std::string error;
        ASSERT_EQ(recon::ReadTurn(source, &turn, nullptr, &error), recon::ReadOutcome::Done) << c.what;
        EXPECT_EQ(static_cast<int>(turn.grey.size()), c.kept) << c.what;
        EXPECT_EQ(turn.closingFrameDropped, c.closing) << c.what;
        EXPECT_EQ(turn.width, 96);
        EXPECT_EQ(turn.height, 48);
    }
}

TEST(Frames, RenderedTurnsWithAndWithoutAClosingFrame) {
    using turntable::Solid;
    struct Case {
        const char* what;
        turntable::Scene scene;
        turntable::Camera camera;
        int frames;
    };
    // A large cylinder on the axis with a small ball going round it: each
    // frame looks much like the one before, the last one much like the first.
    turntable::Scene ball = recon_test::OneSolid(Solid::Kind::Cylinder, {0, 0, 0}, 60, 80);
    ball.solids.push_back(Solid::Of(Solid::Kind::Sphere, {0, 20, 70}, 8));
    // A box whose outline hardly moves over the turn's last step, much less
    // than over most steps: the last frame is still no repeat of the first.
    turntable::Camera lens;
    lens.focal = 420;
    lens.axisColumn = 159.5 + 12;
    const Case cases[] = {
        {"ball round a cylinder", ball, turntable::Camera(), 36},
        {"box through a lens", recon_test::OneSolid(Solid::Kind::Box, {30, 5, -20}, 30, 40, 20), lens, 40},
    };
    for (const Case& c : cases) {
        for (bool closing : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (closing ? ", closing frame" : ""));
            auto frames = turntable::RenderTurn(c.scene, c.camera, c.frames, closing);
            recon::TurnFrames turn;
            std::string error;
            ASSERT_EQ(recon::ReadTurn(*frames, &turn, nullptr, &error), recon::ReadOutcome::Done) << error;
            EXPECT_EQ(static_cast<int>(turn.grey.size()), c.frames);
            EXPECT_EQ(turn.closingFrameDropped, closing);
        }
    }
}

TEST(Frames, ReadTurnStopsWhenAskedAndFailsWithOneLine) {
    TurningSquare source(12, false);
    recon::TurnFrames turn;
    std::string error;
    int asked = 0;
    auto stopAtFive = [&](int read, int total) {
        ++asked;
        EXPECT_EQ(total, 12);
        return read < 5;
    };
    EXPECT_EQ(recon::ReadTurn(source, &turn, stopAtFive, &error), recon::ReadOutcome::Stopped);
    EXPECT_EQ(asked, 5);

    TurningSquare broken(12, false, 30, 7);
    EXPECT_EQ(recon::ReadTurn(broken, &turn, nullptr, &error), recon::ReadOutcome::Failed);
    EXPECT_EQ(error, "square.avi: frame 7 is a broken packet");  // the source's own words, once
}

// Skipped, a damaged frame leaves a gap: every other frame keeps its number,
// steps and the closing frame are judged across neighbours only, and colour
// stays with the frames it was meant for.
TEST(Frames, ReadTurnSkipsDamagedFramesKeepingTheOthersNumbers) {
    struct Case {
        const char* what;
        std::set<int> bad;
        std::vector<int> numbers;  // of the 25 frames, a closing one among them
        bool closingDropped;
        std::vector<int> colour;   // 8 wanted: frames k * 25 / 8
    };
    auto except = [](std::set<int> gone, int count) {
        std::vector<int> kept;
        for (int k = 0; k < count; ++k)
            if (gone.count(k) == 0) kept.push_back(k);
        return kept;
    };
    const Case cases[] = {
        {"a run in the middle", {5, 6, 7}, except({5, 6, 7}, 24), true, {0, 3, 9, 12, 15, 18, 21}},
        {"the first frame", {0}, except({0}, 25), false, {3, 6, 9, 12, 15, 18, 21}},
        {"the closing frame itself", {24}, except({}, 24), false, {0, 3, 6, 9, 12, 15, 18, 21}},
        {"every other frame", {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23},
         except({1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}, 25), false, {0, 6, 12, 18}},  // no step to judge by
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TurningSquare square(24, true);
        recon_test::WithBadFrames source(square, c.bad);
        recon::TurnFrames turn;
        turn.skipDamaged = true;
        turn.colourFramesWanted = 8;
        std::string error;
        ASSERT_EQ(recon::ReadTurn(source, &turn, nullptr, &error), recon::ReadOutcome::Done) << error;
        EXPECT_EQ(turn.frameNumbers, c.numbers);
        EXPECT_EQ(turn.grey.size(), c.numbers.size());
        EXPECT_EQ(turn.closingFrameDropped, c.closingDropped);
        EXPECT_EQ(turn.videoFrames, c.closingDropped ? 24 : 25);
        EXPECT_EQ(turn.skipped, static_cast<int>(c.bad.size()));
        EXPECT_EQ(turn.firstDamaged, "v.avi is damaged: frame " + std::to_string(*c.bad.begin()) + " does not decode");
        std::vector<int> colour;
        for (const recon::ColourFrame& f : turn.colour) colour.push_back(f.frame);
        EXPECT_EQ(colour, c.colour);
    }
    // Nothing decodes: a failure, naming the first frame.
    TurningSquare square(6, false);
    recon_test::WithBadFrames none(square, {0, 1, 2, 3, 4, 5});
    recon::TurnFrames turn;
    turn.skipDamaged = true;
    std::string error;
    EXPECT_EQ(recon::ReadTurn(none, &turn, nullptr, &error), recon::ReadOutcome::Failed);
    EXPECT_EQ(error, "v.avi is damaged: frame 0 does not decode, and no other frame decodes either");
    // Not asked to skip: the first bad frame fails the read.
    recon_test::WithBadFrames some(square, {4, 2});
    recon::TurnFrames strict;
    EXPECT_EQ(recon::ReadTurn(some, &strict, nullptr, &error), recon::ReadOutcome::Failed);
    EXPECT_EQ(error, "v.avi is damaged: frame 2 does not decode");
}

}  // namespace

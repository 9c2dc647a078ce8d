// The player's commands against a scripted device: exact command numbers, flag
// words, parameter blocks, pauses and warning boxes.
#include "platform/posix/testing.h"
#include "platform/platform.h"
#include "support/cp932.h"
#include "video/avi_player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using posix_testing::MciCommands;
using posix_testing::MciRecord;
using posix_testing::MessageBoxes;

// The words that name a failed step in the warning boxes' captions.
const std::string kAcquire = Cp932("ＡＶＩ確保");
const std::string kRect = Cp932("ＡＶＩレクト設定");
const std::string kPlay = Cp932("ＡＶＩ演奏");
const std::string kReplay = Cp932("ＡＶＩ再演奏");
const std::string kRelease = Cp932("ＡＶＩ開放");

// Typed UINT so that it can key `fail` and be compared with a record's message without mixing
// signed and unsigned.
const UINT kCommand400 = 0x400;

// A device that answers from a table: every command succeeds unless its
// number is in `fail`; opens fail `openFailures` times first (-1: always).
struct ScriptedDevice {
    // Each refused open lowers a positive count by one, so the setting is used up as it goes. A
    // negative count is never lowered and so never reaches 0.
    int openFailures = 0;
    MCIERROR openError = MCIERR_FILE_NOT_FOUND;
    MCIDEVICEID id = 7;
    DWORD length = 42;
    // Keyed by command number. An entry holding 0 answers success, just like a missing one, so a
    // table of cases can store its error unconditionally. MCI_OPEN never gets this far:
    // openFailures and openError alone decide it.
    std::map<UINT, MCIERROR> fail;

    // The device id and the flags are ignored, so commands sent to device 0 or to one already
    // closed are answered too. Tests check the id in the recorded command instead.
    MCIERROR operator()(MCIDEVICEID, UINT message, DWORD_PTR, DWORD_PTR param) {
        if (message == MCI_OPEN) {
            if (openFailures != 0) {
                if (openFailures > 0) --openFailures;
                // A refused open returns before wDeviceID is written, so the caller's block keeps
                // whatever id it held.
                return openError;
            }
            reinterpret_cast<MCI_DGV_OPEN_PARMS*>(param)->wDeviceID = id;
            return 0;
        }
        // The length is written before the error table is looked up, so a failing status command
        // still leaves 42 in the block. A caller that ignores the error code would take it for a
        // real length.
        if (message == MCI_STATUS) {
            reinterpret_cast<MCI_STATUS_PARMS*>(param)->dwReturn = length;
        }
        auto found = fail.find(message);
        return found == fail.end() ? 0 : found->second;
    }
};

// Turns the recorded bytes back into a typed block. A wrong size is reported but does not stop the
// test; copying the smaller of the two sizes stays inside both buffers, and the bytes not covered
// stay 0.
template <class Block>
Block As(const MciRecord& record) {
    Block block;
    EXPECT_EQ(record.block.size(), sizeof block);
    std::memset(&block, 0, sizeof block);
    std::memcpy(&block, record.block.data(), std::min(record.block.size(), sizeof block));
    return block;
}

// Takes the whole object, padding included. Expected blocks must therefore be cleared with memset
// before their fields are set, or a comparison could fail on bytes that belong to no field.
template <class Block>
std::vector<uint8_t> Bytes(const Block& block) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&block);
    return std::vector<uint8_t>(bytes, bytes + sizeof block);
}

// The text a warning box should carry, asked of the same MCI call rather than written out here.
// The buffer starts empty, so a code without a text can be compared with an empty string.
std::string ErrorText(MCIERROR code) {
    char text[256] = "";
    mciGetErrorStringA(code, text, 255);
    return text;
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Each test gets a fresh fixture and with it a fresh `device`. The player's MCI commands are
// answered by that script and recorded, so a test sets up `device`, drives a player, then reads
// the lists of commands and message boxes.
class PlayerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        posix_testing::Reset();
        // Elapsed times are compared for equality, 1250 ms for example, which only holds if
        // nothing but the player's own pauses moves the clock.
        posix_testing::UseVirtualClock(true);
        posix_testing::AnswerMessageBoxes(IDOK);
        WNDCLASSA windowClass;
        std::memset(&windowClass, 0, sizeof windowClass);
        windowClass.lpfnWndProc = PlainProc;
        windowClass.lpszClassName = "PlayerTest";
        RegisterClassA(&windowClass);
        owner = CreateWindowExA(0, "PlayerTest", title, WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                nullptr, nullptr);
        other = CreateWindowExA(0, "PlayerTest", "other", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
        // The lambda reaches `device` through the fixture, so a change a test makes to the script
        // takes effect from the next command, even with a player already open. It must not be
        // called once the fixture is gone.
        posix_testing::ScriptMci([this](MCIDEVICEID d, UINT m, DWORD_PTR f, DWORD_PTR p) { return device(d, m, f, p); });
        posix_testing::RecordMci(true);
    }
    void TearDown() override { posix_testing::Reset(); }

    // The block Open must send, with the two text pointers checked apart.
    void ExpectOpenBlock(const MciRecord& record, const char* path) {
        EXPECT_EQ(record.device, 0u);
        EXPECT_EQ(record.message, unsigned(MCI_OPEN));
        // Written as a number, the flag word is pinned bit for bit: one flag more or less fails
        // the test.
        EXPECT_EQ(record.flags, DWORD_PTR(0x32202));
        MCI_DGV_OPEN_PARMS sent = As<MCI_DGV_OPEN_PARMS>(record);
        // In this helper a failed ASSERT only leaves the helper; the calling test carries on.
        ASSERT_NE(sent.lpstrDeviceType, nullptr);
        EXPECT_STREQ(sent.lpstrDeviceType, "AVIVideo");
        // Compares addresses, not text: the command must carry the very pointer given to Open, and
        // a copy of the path would fail. The device type above is compared by its characters, so
        // that pointer must still be readable after Open has returned.
        EXPECT_EQ(static_cast<const char*>(sent.lpstrElementName), path);
        MCI_DGV_OPEN_PARMS expected;
        std::memset(&expected, 0, sizeof expected);
        expected.dwStyle = WS_CHILD;
        expected.hWndParent = owner;
        // With the two pointers cleared, the rest must match byte for byte. The expected wDeviceID
        // is 0 although the script writes 7 there on success, so the check relies on the record
        // holding the block as it was sent, not as it was answered.
        sent.lpstrDeviceType = nullptr;
        sent.lpstrElementName = nullptr;
        EXPECT_EQ(Bytes(sent), Bytes(expected));
    }

    // The id is a parameter because a player that has closed its device usually holds 0 by the
    // time the record is checked.
    void ExpectClose(const MciRecord& record, MCIDEVICEID id) {
        EXPECT_EQ(record.device, id);
        EXPECT_EQ(record.message, unsigned(MCI_CLOSE));
        EXPECT_EQ(record.flags, DWORD_PTR(MCI_WAIT));
        EXPECT_TRUE(record.block.empty());  // null block
    }

    // Opens through the script and forgets the commands that took.
    void OpenPlayer(AviPlayer& player, int notifyMode = 0) {
        // A failed ASSERT here ends only this helper, not the test that called it. On success the
        // list is emptied, so tests count commands from the first one after the open.
        ASSERT_EQ(player.Open(path, notifyMode), 1);
        posix_testing::ClearMciCommands();
    }

    // The caption format expected of the player: its title, one space, then the word for the
    // failed step.
    std::string Caption(const std::string& word) const { return std::string(title) + " " + word; }

    const char* title = "Orvale";
    const char* path = "clip.avi";
    HWND owner = nullptr;
    // A window distinct from `owner`, passed to HandleNotify so that a test can tell whether the
    // player used the window it was given or its own.
    HWND other = nullptr;
    ScriptedDevice device;
};

// Open tries at most five times and pauses 250 ms after each failure, the last included. With 4
// failures the fifth try succeeds after 1000 ms; with 5 it gives up after 1250 ms and returns 0.
TEST_F(PlayerCommands, OpenRetriesWithPausesOfAQuarterSecond) {
    struct Case {
        int failures;  // -1: never opens
        int sends;
        int result;
    } cases[] = {{0, 1, 1}, {1, 2, 1}, {4, 5, 1}, {5, 5, 0}, {-1, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        posix_testing::ClearMciCommands();
        device.openFailures = c.failures;
        AviPlayer player(owner, title);
        DWORD start = GetTickCount();
        EXPECT_EQ(player.Open(path, 3), c.result);
        // The mode is stored even when the open fails, while the device id is then 0.
        EXPECT_EQ(player.notifyMode, 3);
        EXPECT_EQ(player.deviceId, c.result ? device.id : 0u);
        // A successful open ends the tries, so result 1 means exactly one send succeeded: 5 sends
        // with result 1 are 4 failures, 5 sends with result 0 are 5.
        int failed = c.sends - c.result;
        EXPECT_EQ(GetTickCount() - start, DWORD(250 * failed));
        const std::vector<MciRecord>& sent = MciCommands();
        ASSERT_EQ(sent.size(), size_t(c.sends));
        for (int i = 0; i < c.sends; ++i) {
            ExpectOpenBlock(sent[i], path);
            EXPECT_EQ(sent[i].tick - start, DWORD(250 * i));  // a pause after each failure
        }
        EXPECT_TRUE(MessageBoxes().empty());
        posix_testing::ClearMciCommands();
        if (!c.result) {
            // Nothing is open: the queries send nothing.
            EXPECT_EQ(player.FrameCount(), 0);
            EXPECT_EQ(player.RenderFrame(nullptr, 0), 0);
            EXPECT_TRUE(MciCommands().empty());
        }
        player.deviceId = 0;  // the script holds nothing to close
    }
}

// A pending quit message makes Open return 0 after a single command, although the script answers
// that command with success. deviceId keeps its earlier value, 0 or 3, and no warning box appears.
TEST_F(PlayerCommands, QuitMessagePendingAtOpen) {
    for (MCIDEVICEID earlier : {0u, 3u}) {
        AviPlayer player(owner, title);
        player.deviceId = earlier;
        // Posted anew in each round, so neither round depends on whether the one before took the
        // message off the queue.
        PostQuitMessage(0);
        EXPECT_EQ(player.Open(path, 0), 0);
        EXPECT_EQ(player.deviceId, earlier);
        ASSERT_EQ(MciCommands().size(), 1u);
        EXPECT_TRUE(MessageBoxes().empty());
        player.deviceId = 0;
        posix_testing::ClearMciCommands();
    }
}

// The script writes 42 in both calls, so the 0 from the second shows that FrameCount goes by the
// error code and not by the returned length.
TEST_F(PlayerCommands, FrameCountAsksForTheLength) {
    AviPlayer player(owner, title);
    OpenPlayer(player);
    EXPECT_EQ(player.FrameCount(), 42);
    device.fail[MCI_STATUS] = MCIERR_UNSUPPORTED_FUNCTION;  // writes a length all the same
    EXPECT_EQ(player.FrameCount(), 0);

    const std::vector<MciRecord>& sent = MciCommands();
    ASSERT_EQ(sent.size(), 2u);
    MCI_STATUS_PARMS expected;
    std::memset(&expected, 0, sizeof expected);
    expected.dwCallback = reinterpret_cast<DWORD_PTR>(owner);
    expected.dwItem = MCI_STATUS_LENGTH;
    for (const MciRecord& record : sent) {
        EXPECT_EQ(record.device, device.id);
        EXPECT_EQ(record.message, unsigned(MCI_STATUS));
        EXPECT_EQ(record.flags, DWORD_PTR(0x102));
        // dwReturn is expected to be 0 in both records, since the block is compared as it was
        // before the device filled in the length.
        EXPECT_EQ(record.block, Bytes(expected));
    }
}

// A refused seek ends RenderFrame with 0 and no update is sent. Once the seek has succeeded the
// result is 1, even when the update fails, as the second case shows.
TEST_F(PlayerCommands, RenderFrameSeeksThenUpdates) {
    HDC dc = reinterpret_cast<HDC>(0x1000);  // the script never looks at it
    MCI_SEEK_PARMS seek;
    std::memset(&seek, 0, sizeof seek);
    seek.dwCallback = reinterpret_cast<DWORD_PTR>(owner);
    seek.dwTo = 17;
    MCI_DGV_UPDATE_PARMS update;
    std::memset(&update, 0, sizeof update);
    update.dwCallback = reinterpret_cast<DWORD_PTR>(owner);
    update.hDC = dc;

    struct Case {
        MCIERROR seekError, updateError;
        int result;
        size_t sends;
    } cases[] = {{0, 0, 1, 2}, {0, MCIERR_INVALID_DEVICE_ID, 1, 2}, {MCIERR_OUTOFRANGE, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seekError);
        AviPlayer player(owner, title);
        OpenPlayer(player);
        // Both entries are overwritten in each round, so no error carries over from the case
        // before; 0 stands for success.
        device.fail[MCI_SEEK] = c.seekError;
        device.fail[MCI_UPDATE] = c.updateError;
        EXPECT_EQ(player.RenderFrame(dc, 17), c.result);
        const std::vector<MciRecord>& sent = MciCommands();
        ASSERT_EQ(sent.size(), c.sends);
        EXPECT_EQ(sent[0].device, device.id);
        EXPECT_EQ(sent[0].message, unsigned(MCI_SEEK));
        EXPECT_EQ(sent[0].flags, DWORD_PTR(0xA));
        EXPECT_EQ(sent[0].block, Bytes(seek));
        if (c.sends == 2) {
            EXPECT_EQ(sent[1].device, device.id);
            EXPECT_EQ(sent[1].message, unsigned(MCI_UPDATE));
            EXPECT_EQ(sent[1].flags, DWORD_PTR(0x20000));
            EXPECT_EQ(sent[1].block, Bytes(update));
        }
        player.deviceId = 0;
        posix_testing::ClearMciCommands();
    }
}

// The result runs opposite to Open and Play: 1 when the device answers with an error, 0 when it
// accepts. The command is sent even when the player holds device 0.
TEST_F(PlayerCommands, Command400GoesToTheCurrentDeviceEvenWhenNone) {
    struct Case {
        MCIDEVICEID held;
        MCIERROR answer;
        int result;
    } cases[] = {{0, MCIERR_INVALID_DEVICE_ID, 1}, {7, MCIERR_UNRECOGNIZED_COMMAND, 1}, {7, 0, 0}};
    for (const Case& c : cases) {
        AviPlayer player(owner, title);
        // Set by hand instead of through Open, so the command under test is the only one recorded.
        player.deviceId = c.held;
        device.fail[kCommand400] = c.answer;
        EXPECT_EQ(player.SendCommand400(), c.result);
        ASSERT_EQ(MciCommands().size(), 1u);
        const MciRecord& record = MciCommands()[0];
        EXPECT_EQ(record.device, c.held);
        EXPECT_EQ(record.message, kCommand400);
        EXPECT_EQ(record.flags, DWORD_PTR(3));
        EXPECT_EQ(record.block, std::vector<uint8_t>(12, 0));
        // The destructor runs after the list is cleared. A device id left here would add a close
        // to the next round, which expects exactly one command.
        player.deviceId = 0;
        posix_testing::ClearMciCommands();
    }
}

// The second Close finds no device, sends nothing and still returns 1. `playing` is set by hand to
// show that Close resets it.
TEST_F(PlayerCommands, CloseOnceThenNothing) {
    AviPlayer player(owner, title);
    OpenPlayer(player);
    player.playing = 1;
    EXPECT_EQ(player.Close(), 1);
    EXPECT_EQ(player.Close(), 1);
    ASSERT_EQ(MciCommands().size(), 1u);
    ExpectClose(MciCommands()[0], device.id);
    EXPECT_EQ(player.deviceId, 0u);
    EXPECT_EQ(player.playing, 0);
    EXPECT_TRUE(MessageBoxes().empty());
}

// A refused close is reported to the user but changes nothing else: Close returns 1 and drops the
// device id and the playing flag as it does on success.
TEST_F(PlayerCommands, FailedCloseShowsAWarningAndStillForgetsTheDevice) {
    AviPlayer player(owner, title);
    OpenPlayer(player);
    player.playing = 1;
    device.fail[MCI_CLOSE] = MCIERR_DEVICE_LOCKED;
    EXPECT_EQ(player.Close(), 1);
    EXPECT_EQ(player.deviceId, 0u);
    EXPECT_EQ(player.playing, 0);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    const posix_testing::MessageBoxRecord& box = MessageBoxes()[0];
    EXPECT_EQ(box.owner, owner);
    EXPECT_EQ(box.caption, Caption(kRelease));
    EXPECT_EQ(box.text, ErrorText(MCIERR_DEVICE_LOCKED));
    // Without this, two empty texts would satisfy the comparison above and prove nothing.
    EXPECT_FALSE(box.text.empty());
    EXPECT_EQ(box.type, UINT(MB_ICONWARNING));
}

// Unlike Close, the destructor shows no box when the device refuses, and it closes even while
// `enabled` is 0.
TEST_F(PlayerCommands, DestructorClosesQuietly) {
    device.fail[MCI_CLOSE] = MCIERR_DEVICE_LOCKED;
    {
        AviPlayer player(owner, title);
        OpenPlayer(player);
        player.enabled = 0;  // looks at no flag
    }
    ASSERT_EQ(MciCommands().size(), 1u);
    ExpectClose(MciCommands()[0], device.id);
    EXPECT_TRUE(MessageBoxes().empty());
    posix_testing::ClearMciCommands();
    { AviPlayer idle(owner, title); }
    // A player that never held a device sends nothing when it is destroyed.
    EXPECT_TRUE(MciCommands().empty());
}

// Play first closes the device already held, then opens, places and plays, in that order. The mode
// given to Play replaces the 2 stored by the earlier open.
TEST_F(PlayerCommands, PlayPlacesThenPlaysWithNotification) {
    AviPlayer player(owner, title);
    OpenPlayer(player, 2);
    EXPECT_EQ(player.Play(path, 1, 10, 20, 160, 120), 1);
    EXPECT_EQ(player.playing, 1);
    EXPECT_EQ(player.notifyMode, 1);
    EXPECT_EQ(player.deviceId, device.id);

    const std::vector<MciRecord>& sent = MciCommands();
    ASSERT_EQ(sent.size(), 4u);
    ExpectClose(sent[0], device.id);  // the device held before
    ExpectOpenBlock(sent[1], path);
    MCI_DGV_PUT_PARMS put;
    std::memset(&put, 0, sizeof put);
    // The four numbers go into the rectangle exactly as given to Play: 160 and 120 land in right
    // and bottom unchanged, not added to 10 and 20 to make 170 and 140.
    put.rc = RECT{10, 20, 160, 120};
    EXPECT_EQ(sent[2].device, device.id);
    EXPECT_EQ(sent[2].message, unsigned(MCI_PUT));
    EXPECT_EQ(sent[2].flags, DWORD_PTR(0x610002));
    EXPECT_EQ(sent[2].block, Bytes(put));
    MCI_PLAY_PARMS play;
    std::memset(&play, 0, sizeof play);
    play.dwCallback = reinterpret_cast<DWORD_PTR>(owner);
    EXPECT_EQ(sent[3].device, device.id);
    EXPECT_EQ(sent[3].message, unsigned(MCI_PLAY));
    // Notification without waiting: the command need not last as long as the video, and the window
    // in dwCallback is told when playing ends.
    EXPECT_EQ(sent[3].flags, DWORD_PTR(MCI_NOTIFY));
    EXPECT_EQ(sent[3].block, Bytes(play));
    EXPECT_TRUE(MessageBoxes().empty());
}

// When placing or playing fails, Play closes the device it has just opened, shows one box for the
// failed step and returns 0. `enabled` stays 1, so the player can be used again, unlike after a
// failed open.
TEST_F(PlayerCommands, PlayFailuresCloseWithAWarning) {
    struct Case {
        UINT failing;
        MCIERROR error;
        std::string word;
    } cases[] = {{MCI_PUT, MCIERR_NO_WINDOW, kRect}, {MCI_PLAY, MCIERR_HARDWARE, kPlay}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        device.fail.clear();
        device.fail[c.failing] = c.error;
        device.fail[MCI_CLOSE] = MCIERR_DEVICE_LOCKED;  // ignored: no second box
        posix_testing::ClearMessageBoxes();
        posix_testing::ClearMciCommands();
        AviPlayer player(owner, title);
        EXPECT_EQ(player.Play(path, 0, 0, 0, 320, 240), 0);
        EXPECT_EQ(player.deviceId, 0u);
        EXPECT_EQ(player.playing, 0);
        EXPECT_EQ(player.enabled, 1);
        const std::vector<MciRecord>& sent = MciCommands();
        // The total depends on the step: a failed put gives open, put, close; a failed play gives
        // open, put, play, close. In both the failing command is the last but one, so the checks
        // count from the end.
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[sent.size() - 2].message, c.failing);
        ExpectClose(sent.back(), device.id);
        ASSERT_EQ(MessageBoxes().size(), 1u);
        EXPECT_EQ(MessageBoxes()[0].caption, Caption(c.word));
        EXPECT_EQ(MessageBoxes()[0].text, ErrorText(c.error));
        EXPECT_EQ(MessageBoxes()[0].owner, owner);
        EXPECT_EQ(MessageBoxes()[0].type, UINT(MB_ICONWARNING));
    }
}

TEST_F(PlayerCommands, FailedOpenInPlayDisablesThePlayerForGood) {
    device.openFailures = -1;
    // Held by pointer so that the test can destroy the player partway and then look at what the
    // destructor sent.
    auto player = std::make_unique<AviPlayer>(owner, title);
    DWORD start = GetTickCount();
    EXPECT_EQ(player->Play(path, 1, 0, 0, 320, 240), 0);
    // Five failed tries at 250 ms each.
    EXPECT_EQ(GetTickCount() - start, 1250u);
    EXPECT_EQ(player->enabled, 0);
    EXPECT_EQ(player->playing, 0);
    EXPECT_EQ(MciCommands().size(), 5u);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    // The box carries error code 0: Open keeps no code.
    EXPECT_EQ(MessageBoxes()[0].caption, Caption(kAcquire));
    EXPECT_EQ(MessageBoxes()[0].text, ErrorText(0));
    EXPECT_EQ(MessageBoxes()[0].owner, owner);
    EXPECT_EQ(MessageBoxes()[0].type, UINT(MB_ICONWARNING));

    // Disabled: Play and Close send nothing and succeed; Open still works and
    // only the destructor closes what it opened.
    posix_testing::ClearMciCommands();
    // The device would now open at once, so the silence of the next Play comes from the `enabled`
    // flag alone.
    device.openFailures = 0;
    EXPECT_EQ(player->Play(path, 0, 0, 0, 320, 240), 1);
    EXPECT_TRUE(MciCommands().empty());
    EXPECT_EQ(player->Open(path, 0), 1);
    posix_testing::ClearMciCommands();
    EXPECT_EQ(player->Close(), 1);
    // A disabled Close returns 1 yet keeps the device id, which is what leaves the destructor
    // something to close.
    EXPECT_EQ(player->deviceId, device.id);
    EXPECT_TRUE(MciCommands().empty());
    player.reset();
    ASSERT_EQ(MciCommands().size(), 1u);
    ExpectClose(MciCommands()[0], device.id);
    // Still only the box from the failed Play; nothing since has added one.
    EXPECT_EQ(MessageBoxes().size(), 1u);
}

// Mode 0 closes the device when playing ends and mode 1 plays it again; 2 and -1 leave device and
// flag as they are. The replay names the window passed to HandleNotify as its callback, not the
// player's owner.
TEST_F(PlayerCommands, NotificationsByMode) {
    MCI_PLAY_PARMS replay;
    std::memset(&replay, 0, sizeof replay);
    replay.dwCallback = reinterpret_cast<DWORD_PTR>(other);
    struct Case {
        int mode;
        bool closes;
        bool replays;
    } cases[] = {{0, true, false}, {1, false, true}, {2, false, false}, {-1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        AviPlayer player(owner, title);
        ASSERT_EQ(player.Play(path, c.mode, 0, 0, 320, 240), 1);
        posix_testing::ClearMciCommands();

        player.HandleNotify(other, device.id + 1);  // another device: nothing
        EXPECT_TRUE(MciCommands().empty());

        player.HandleNotify(other, device.id);
        const std::vector<MciRecord>& sent = MciCommands();
        if (c.closes) {
            ASSERT_EQ(sent.size(), 1u);
            ExpectClose(sent[0], device.id);
            EXPECT_EQ(player.deviceId, 0u);
            EXPECT_EQ(player.playing, 0);
        } else if (c.replays) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].device, device.id);
            EXPECT_EQ(sent[0].message, unsigned(MCI_PLAY));
            EXPECT_EQ(sent[0].flags, DWORD_PTR(5));
            EXPECT_EQ(sent[0].block, Bytes(replay));
            EXPECT_EQ(player.playing, 1);
        } else {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(player.deviceId, device.id);
            EXPECT_EQ(player.playing, 1);
        }
        // After Close a notification changes nothing.
        player.Close();
        posix_testing::ClearMciCommands();
        player.HandleNotify(other, device.id);
        // 0 is also the closed player's own deviceId, so a bare comparison of ids would match here
        // and act on a device that does not exist.
        player.HandleNotify(other, 0);
        EXPECT_TRUE(MciCommands().empty());
        EXPECT_TRUE(MessageBoxes().empty());
    }
}

// A failed replay is milder than a failed Play: the box goes to the window passed to HandleNotify,
// the device stays open and `playing` stays 1.
TEST_F(PlayerCommands, FailedReplayWarnsTheGivenWindowAndKeepsPlaying) {
    AviPlayer player(owner, title);
    ASSERT_EQ(player.Play(path, 1, 0, 0, 320, 240), 1);
    // Set only after Play has succeeded, so the first play command goes through and just the
    // replay fails.
    device.fail[MCI_PLAY] = MCIERR_HARDWARE;
    player.HandleNotify(other, device.id);
    EXPECT_EQ(player.playing, 1);
    EXPECT_EQ(player.deviceId, device.id);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0].owner, other);
    EXPECT_EQ(MessageBoxes()[0].caption, Caption(kReplay));
    EXPECT_EQ(MessageBoxes()[0].text, ErrorText(MCIERR_HARDWARE));
}

// ShowMciError shows its box even for a code without a text, and hands back the button the box
// returned.
TEST_F(PlayerCommands, ShowMciErrorTextsAndCaptions) {
    posix_testing::AnswerMessageBoxes(IDCANCEL);
    EXPECT_EQ(AviPlayer::ShowMciError(owner, 54321, "caption"), IDCANCEL);  // the box's own result
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0].text, "");  // no text for the code
    EXPECT_EQ(MessageBoxes()[0].caption, "caption");

    // A title too long for the caption buffer is cut to 255 characters.
    std::string longTitle(300, 'T');
    // The string is declared before the player and so outlives it, including the destructor call
    // at the end of the test.
    AviPlayer player(owner, longTitle.c_str());
    OpenPlayer(player);
    device.fail[MCI_CLOSE] = MCIERR_DEVICE_LOCKED;
    player.Close();
    ASSERT_EQ(MessageBoxes().size(), 2u);
    // The 300 characters of the title fill the whole caption, so neither the space nor the word
    // for the failed step appears in it.
    EXPECT_EQ(MessageBoxes()[1].caption, std::string(255, 'T'));
}

}  // namespace

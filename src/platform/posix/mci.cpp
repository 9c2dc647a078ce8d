// The digital-video device ("AVIVideo") over the FFmpeg decoder, the command
// recorder and the scripted device of the testing interface.

#include "common/pixel555.h"
#include "internal.h"
#include "testing.h"
#include "video_decoder.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>

namespace {

const int64_t kMaxScaledPixels = int64_t(1) << 26;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Device {
    MCIDEVICEID id = 0;
    HWND parent = nullptr;
    std::unique_ptr<posix::VideoDecoder> video;
    int width = 0;   // frame 0's size: later pictures of another size are
    int height = 0;  // scaled to it, so they fit the device's rectangles

    // The current picture as rows of blue, green, red at one size.
    std::vector<uint8_t> bgr;
    int bgrIndex = -1;
    int bgrWidth = 0;
    int bgrHeight = 0;

    Rect destination;  // where MCI_UPDATE paints
    Rect window;       // where playback paints in the parent's client area

    bool playing = false;
    bool notify = false;
    HWND notifyWindow = nullptr;
    DWORD startTick = 0;
    int fromFrame = 0;
    int shownIndex = -1;

    int FrameCount() const { return video->FrameCount(); }
    int CurrentIndex() const { return video->CurrentIndex(); }

    // Makes frame `target` the current picture. 0 or an MCI error code.
    MCIERROR SeekTo(int target) {
        if (target < 0 || target >= FrameCount()) {
            return MCIERR_OUTOFRANGE;
        }
        return video->SeekTo(target) ? 0 : MCIERR_DRIVER_INTERNAL;
    }

    // The current picture converted straight into rows of `stride` bytes.
    bool ConvertInto(uint8_t* rows, int stride, int width, int height) {
        return video->ConvertInto(rows, stride, width, height, posix::VideoDecoder::Pixels::Bgr);
    }

    // The current picture converted, kept until the picture or size changes.
    const uint8_t* Bgr(int width, int height) {
        if (bgrIndex == CurrentIndex() && bgrWidth == width && bgrHeight == height) {
            return bgr.data();
        }
        if (int64_t(width) * height > kMaxScaledPixels) {
            return nullptr;
        }
        bgrIndex = -1;
        // Room for what the converter writes past the end of the last row.
        bgr.resize(static_cast<size_t>(width) * 3 * static_cast<size_t>(height) + 64);
        if (!ConvertInto(bgr.data(), width * 3, width, height)) {
            return nullptr;
        }
        bgrIndex = CurrentIndex();
        bgrWidth = width;
        bgrHeight = height;
        return bgr.data();
    }
};

// The columns and rows of a width x height picture placed at (x, y) that fall
// inside an area of areaWidth x areaHeight.
struct Span {
    int left, right, top, bottom;
    bool Empty() const { return left >= right || top >= bottom; }
};

Span Clip(int x, int y, int width, int height, int areaWidth, int areaHeight) {
    return Span{std::max(0, -x), std::min(width, areaWidth - x), std::max(0, -y), std::min(height, areaHeight - y)};
}

// Copies a width x height picture of blue, green, red rows to (x, y) of a
// bitmap, clipped to it, converted to its depth.
void PaintBitmap(HGDIOBJ__* bitmap, const uint8_t* picture, int x, int y, int width, int height) {
    Span span = Clip(x, y, width, height, bitmap->width, bitmap->height);
    if (span.Empty()) {
        return;
    }
    int left = span.left, right = span.right, top = span.top, bottom = span.bottom;
    for (int row = top; row < bottom; ++row) {
        const uint8_t* from = picture + (static_cast<size_t>(row) * width + left) * 3;
        uint8_t* to = posix::PixelAddress(bitmap, x + left, y + row);
        int count = right - left;
        switch (bitmap->bitsPerPixel) {
        case 24:
            std::memcpy(to, from, static_cast<size_t>(count) * 3);
            break;
        case 32:
            for (int i = 0; i < count; ++i, from += 3, to += 4) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                to[3] = 0;
            }
            break;
        case 16:
            for (int i = 0; i < count; ++i, from += 3, to += 2) {
                unsigned value = Pack555(from[2], from[1], from[0]);
                to[0] = static_cast<uint8_t>(value);
                to[1] = static_cast<uint8_t>(value >> 8);
            }
            break;
        default:
            return;
        }
    }
}

// The same into a window's client pixels; shows what changed.
void PaintWindow(HWND__* window, const uint8_t* picture, int x, int y, int width, int height) {
    posix::ClientPixels* client = window != nullptr ? posix::WindowClientPixels(window) : nullptr;
    if (client == nullptr) {
        return;
    }
    Span span = Clip(x, y, width, height, client->width, client->height);
    if (span.Empty()) {
        return;
    }
    int left = span.left, right = span.right, top = span.top, bottom = span.bottom;
    for (int row = top; row < bottom; ++row) {
        const uint8_t* from = picture + (static_cast<size_t>(row) * width + left) * 3;
        uint32_t* to = client->pixels.data() + static_cast<size_t>(y + row) * client->width + (x + left);
        for (int i = left; i < right; ++i, from += 3) {
            *to++ = (uint32_t(from[2]) << 16) | (uint32_t(from[1]) << 8) | from[0];
        }
    }
    posix::WindowShowRect(window, x + left, y + top, right - left, bottom - top);
}

struct State {
    std::map<MCIDEVICEID, std::unique_ptr<Device>> devices;
    MCIDEVICEID nextId = 1;  // ids are not reused, so a late notice never names a newer device
    bool recording = false;
    std::vector<posix_testing::MciRecord> records;
    posix_testing::MciHandler script;
};

State& Mci() {
    static State state;
    return state;
}

void Notify(HWND window, WPARAM kind, MCIDEVICEID id) {
    if (window != nullptr) {
        PostMessageA(window, MM_MCINOTIFY, kind, static_cast<LPARAM>(id));
    }
}

// Ends a playback that has not reached its end; its notice says so.
void StopPlaying(Device& device, WPARAM kind) {
    if (device.playing && device.notify) {
        Notify(device.notifyWindow, kind, device.id);
    }
    device.playing = false;
    device.notify = false;
}

MCIERROR OpenFile(const char* path, std::unique_ptr<Device>& out) {
    using OpenError = posix::VideoDecoder::OpenError;
    OpenError error = OpenError::None;
    auto video = posix::VideoDecoder::Open(path, &error);
    switch (error) {
    case OpenError::None:
        break;
    case OpenError::NotFound:
        return MCIERR_FILE_NOT_FOUND;
    case OpenError::Unreadable:
        return MCIERR_FILE_READ;
    case OpenError::OutOfMemory:
        return MCIERR_OUT_OF_MEMORY;
    default:
        return MCIERR_INVALID_FILE;
    }
    auto device = std::make_unique<Device>();
    device->width = video->Width();
    device->height = video->Height();
    device->video = std::move(video);
    device->destination = Rect{0, 0, device->width, device->height};
    device->window = device->destination;
    out = std::move(device);
    return 0;
}

MCIERROR CommandOpen(DWORD_PTR flags, MCI_DGV_OPEN_PARMS* block) {
    if (block == nullptr) {
        return MCIERR_NULL_PARAMETER_BLOCK;
    }
    if (flags & (MCI_OPEN_TYPE_ID | MCI_OPEN_ELEMENT_ID)) {
        return MCIERR_UNSUPPORTED_FUNCTION;
    }
    if (!(flags & MCI_OPEN_ELEMENT) || block->lpstrElementName == nullptr || block->lpstrElementName[0] == '\0') {
        return MCIERR_FILENAME_REQUIRED;
    }
    const char* path = block->lpstrElementName;
    if (flags & MCI_OPEN_TYPE) {
        if (block->lpstrDeviceType == nullptr || strcasecmp(block->lpstrDeviceType, "AVIVideo") != 0) {
            return MCIERR_INVALID_DEVICE_NAME;
        }
    } else {
        // Without a type the extension names the device.
        const char* dot = std::strrchr(path, '.');
        if (dot == nullptr || std::strchr(dot, '/') != nullptr || strcasecmp(dot, ".avi") != 0) {
            return MCIERR_EXTENSION_NOT_FOUND;
        }
    }
    std::unique_ptr<Device> device;
    MCIERROR error = OpenFile(path, device);
    if (error != 0) {
        return error;
    }
    State& state = Mci();
    device->id = state.nextId++;
    if (flags & MCI_DGV_OPEN_PARENT) {
        device->parent = block->hWndParent;
    }
    block->wDeviceID = device->id;
    state.devices[device->id] = std::move(device);
    return 0;
}

MCIERROR CommandStatus(Device& device, DWORD_PTR flags, MCI_STATUS_PARMS* block) {
    if (block == nullptr) {
        return MCIERR_NULL_PARAMETER_BLOCK;
    }
    if (!(flags & MCI_STATUS_ITEM)) {
        return MCIERR_MISSING_PARAMETER;
    }
    switch (block->dwItem) {
    case MCI_STATUS_LENGTH:
        block->dwReturn = static_cast<DWORD_PTR>(device.FrameCount());
        return 0;
    case MCI_STATUS_POSITION:
        block->dwReturn = static_cast<DWORD_PTR>(std::max(device.CurrentIndex(), 0));
        return 0;
    case MCI_STATUS_READY:
        block->dwReturn = TRUE;
        return 0;
    default:
        return MCIERR_UNSUPPORTED_FUNCTION;
    }
}

MCIERROR CommandSeek(Device& device, DWORD_PTR flags, MCI_SEEK_PARMS* block) {
    DWORD_PTR targets = flags & (MCI_TO | MCI_SEEK_TO_START | MCI_SEEK_TO_END);
    if (targets == 0) {
        return MCIERR_MISSING_PARAMETER;
    }
    if (targets != MCI_TO && targets != MCI_SEEK_TO_START && targets != MCI_SEEK_TO_END) {
        return MCIERR_FLAGS_NOT_COMPATIBLE;
    }
    if ((flags & MCI_TO) && block == nullptr) {
        return MCIERR_NULL_PARAMETER_BLOCK;
    }
    int64_t target = (flags & MCI_TO) ? static_cast<int64_t>(block->dwTo)
                     : (flags & MCI_SEEK_TO_START) ? 0
                                                  : device.FrameCount() - 1;
    if (target >= device.FrameCount()) {
        return MCIERR_OUTOFRANGE;
    }
    StopPlaying(device, MCI_NOTIFY_ABORTED);
    return device.SeekTo(static_cast<int>(target));
}

MCIERROR CommandUpdate(Device& device, DWORD_PTR flags, MCI_DGV_UPDATE_PARMS* block) {
    if (block == nullptr) {
        return MCIERR_NULL_PARAMETER_BLOCK;
    }
    if (!(flags & MCI_DGV_UPDATE_HDC) || block->hDC == nullptr) {
        return MCIERR_MISSING_PARAMETER;
    }
    const Rect& at = device.destination;
    if (at.width <= 0 || at.height <= 0) {
        return 0;
    }
    HDC__* dc = block->hDC;
    if (dc->kind == HDC__::Memory && (dc->bitmap == nullptr || dc->bitmap->kind != HGDIOBJ__::DibSection)) {
        return 0;  // nothing worth painting selected
    }
    if (dc->kind == HDC__::Memory && dc->bitmap->bitsPerPixel == 24 && dc->bitmap->topDown && at.x == 0 &&
        at.width == dc->bitmap->width && at.width % 16 == 0 && at.y >= 0 && at.y + at.height <= dc->bitmap->height) {
        // The capture case: no copy between the converter and the bitmap. The
        // converter may write a little past the end of a row whose width is
        // not a multiple of 16 pixels; whole rows of such widths are safe.
        return device.ConvertInto(posix::PixelAddress(dc->bitmap, at.x, at.y), dc->bitmap->stride, at.width,
                                  at.height)
                   ? 0
                   : MCIERR_OUT_OF_MEMORY;
    }
    const uint8_t* picture = device.Bgr(at.width, at.height);
    if (picture == nullptr) {
        return MCIERR_OUT_OF_MEMORY;
    }
    if (dc->kind == HDC__::Memory) {
        PaintBitmap(dc->bitmap, picture, at.x, at.y, at.width, at.height);
    } else {
        PaintWindow(dc->window, picture, at.x, at.y, at.width, at.height);
    }
    return 0;
}

MCIERROR CommandPut(Device& device, DWORD_PTR flags, MCI_DGV_PUT_PARMS* block) {
    DWORD_PTR which = flags & (MCI_DGV_PUT_DESTINATION | MCI_DGV_PUT_WINDOW | MCI_DGV_PUT_SOURCE |
                               MCI_DGV_PUT_FRAME | MCI_DGV_PUT_VIDEO);
    if (which & (MCI_DGV_PUT_SOURCE | MCI_DGV_PUT_FRAME | MCI_DGV_PUT_VIDEO)) {
        return MCIERR_UNSUPPORTED_FUNCTION;
    }
    if (which != MCI_DGV_PUT_DESTINATION && which != MCI_DGV_PUT_WINDOW) {
        return which == 0 ? MCIERR_MISSING_PARAMETER : MCIERR_FLAGS_NOT_COMPATIBLE;
    }
    if ((flags & MCI_DGV_RECT) && block == nullptr) {
        return MCIERR_NULL_PARAMETER_BLOCK;
    }
    // Without a rectangle the destination goes back to the video's own size.
    Rect rect{0, 0, device.width, device.height};
    if (flags & MCI_DGV_RECT) {
        rect = Rect{block->rc.left, block->rc.top, block->rc.right, block->rc.bottom};
    }
    if (which == MCI_DGV_PUT_DESTINATION) {
        device.destination = rect;
    } else {
        device.window = rect;
    }
    return 0;
}

MCIERROR CommandWhere(Device& device, DWORD_PTR flags, MCI_DGV_RECT_PARMS* block) {
    if (block == nullptr) {
        return MCIERR_NULL_PARAMETER_BLOCK;
    }
    Rect rect;
    switch (flags & (MCI_DGV_WHERE_SOURCE | MCI_DGV_WHERE_DESTINATION | MCI_DGV_WHERE_WINDOW |
                     MCI_DGV_WHERE_FRAME | MCI_DGV_WHERE_VIDEO)) {
    case MCI_DGV_WHERE_SOURCE:
        rect = Rect{0, 0, device.width, device.height};
        break;
    case MCI_DGV_WHERE_DESTINATION:
        rect = device.destination;
        break;
    case MCI_DGV_WHERE_WINDOW:
        rect = device.window;
        break;
    case 0:
        return MCIERR_MISSING_PARAMETER;
    default:
        return MCIERR_UNSUPPORTED_FUNCTION;
    }
    block->rc.left = rect.x;
    block->rc.top = rect.y;
    block->rc.right = rect.width;
    block->rc.bottom = rect.height;
    return 0;
}

void ShowPlaying(Device& device) {
    const Rect& at = device.window;
    if (device.parent == nullptr || at.width <= 0 || at.height <= 0) {
        return;
    }
    const uint8_t* picture = device.Bgr(at.width, at.height);
    if (picture != nullptr) {
        PaintWindow(device.parent, picture, at.x, at.y, at.width, at.height);
    }
    device.shownIndex = device.CurrentIndex();
}

MCIERROR CommandPlay(Device& device, DWORD_PTR flags, MCI_PLAY_PARMS* block) {
    if ((flags & (MCI_FROM | MCI_TO | MCI_NOTIFY)) && block == nullptr) {
        return MCIERR_NULL_PARAMETER_BLOCK;
    }
    if (flags & MCI_TO) {
        return MCIERR_UNSUPPORTED_FUNCTION;
    }
    int from = std::max(device.CurrentIndex(), 0);
    if (flags & MCI_FROM) {
        if (block->dwFrom >= static_cast<DWORD>(device.FrameCount())) {
            return MCIERR_OUTOFRANGE;
        }
        from = static_cast<int>(block->dwFrom);
    }
    StopPlaying(device, MCI_NOTIFY_SUPERSEDED);
    MCIERROR error = device.SeekTo(from);
    if (error != 0) {
        return error;
    }
    device.playing = true;
    device.notify = (flags & MCI_NOTIFY) != 0;
    device.notifyWindow = device.notify ? reinterpret_cast<HWND>(block->dwCallback) : nullptr;
    device.startTick = posix::Now();
    device.fromFrame = from;
    device.shownIndex = -1;
    ShowPlaying(device);
    return 0;
}

MCIERROR CommandClose(MCIDEVICEID id) {
    State& state = Mci();
    auto found = state.devices.find(id);
    StopPlaying(*found->second, MCI_NOTIFY_ABORTED);
    // A damaged video is told as a failed step is: the device closes, and the
    // close answers that the file was damaged, once every seek is over.
    bool damaged = found->second->video->FirstDamagedFrame() >= 0;
    state.devices.erase(found);
    return damaged ? MCIERR_INVALID_FILE : 0;
}

size_t BlockSize(UINT message) {
    switch (message) {
    case MCI_OPEN:
        return sizeof(MCI_DGV_OPEN_PARMS);
    case MCI_STATUS:
        return sizeof(MCI_STATUS_PARMS);
    case MCI_SEEK:
        return sizeof(MCI_SEEK_PARMS);
    case MCI_UPDATE:
        return sizeof(MCI_DGV_UPDATE_PARMS);
    case MCI_PUT:
        return sizeof(MCI_DGV_PUT_PARMS);
    case MCI_WHERE:
        return sizeof(MCI_DGV_RECT_PARMS);
    case MCI_PLAY:
        return sizeof(MCI_PLAY_PARMS);
    case MCI_CLOSE:
    case MCI_STOP:
        return sizeof(MCI_GENERIC_PARMS);
    default:
        return 12;  // what the program sends with a command of its own
    }
}

MCIERROR Dispatch(MCIDEVICEID id, UINT message, DWORD_PTR flags, DWORD_PTR param) {
    State& state = Mci();
    if (message == MCI_OPEN) {
        return CommandOpen(flags, reinterpret_cast<MCI_DGV_OPEN_PARMS*>(param));
    }
    auto found = state.devices.find(id);
    if (found == state.devices.end()) {
        return MCIERR_INVALID_DEVICE_ID;
    }
    Device& device = *found->second;
    MCIERROR result;
    switch (message) {
    case MCI_CLOSE:
        return CommandClose(id);  // the device is gone: no completion notice
    case MCI_STATUS:
        result = CommandStatus(device, flags, reinterpret_cast<MCI_STATUS_PARMS*>(param));
        break;
    case MCI_SEEK:
        result = CommandSeek(device, flags, reinterpret_cast<MCI_SEEK_PARMS*>(param));
        break;
    case MCI_UPDATE:
        result = CommandUpdate(device, flags, reinterpret_cast<MCI_DGV_UPDATE_PARMS*>(param));
        break;
    case MCI_PUT:
        result = CommandPut(device, flags, reinterpret_cast<MCI_DGV_PUT_PARMS*>(param));
        break;
    case MCI_WHERE:
        result = CommandWhere(device, flags, reinterpret_cast<MCI_DGV_RECT_PARMS*>(param));
        break;
    case MCI_PLAY:
        return CommandPlay(device, flags, reinterpret_cast<MCI_PLAY_PARMS*>(param));
    case MCI_STOP:
        StopPlaying(device, MCI_NOTIFY_ABORTED);
        result = 0;
        break;
    default:
        return MCIERR_UNRECOGNIZED_COMMAND;
    }
    // A command asked to notify reports its completion at once.
    if (result == 0 && (flags & MCI_NOTIFY) && param != 0) {
        Notify(reinterpret_cast<HWND>(reinterpret_cast<MCI_GENERIC_PARMS*>(param)->dwCallback),
               MCI_NOTIFY_SUCCESSFUL, id);
    }
    return result;
}

// ---------------------------------------------------------------- error texts
struct ErrorText {
    MCIERROR code;
    const char* text;
};

const ErrorText kErrorTexts[] = {
    {0, "The command completed without an error."},
    {MCIERR_INVALID_DEVICE_ID, "No open device has this device identifier."},
    {MCIERR_UNRECOGNIZED_KEYWORD, "The device does not know a keyword of the command."},
    {MCIERR_UNRECOGNIZED_COMMAND, "The device does not know this command."},
    {MCIERR_HARDWARE, "The device reported a fault of its hardware."},
    {MCIERR_INVALID_DEVICE_NAME, "No device of this type or name is installed."},
    {MCIERR_OUT_OF_MEMORY, "There is not enough memory for this command."},
    {MCIERR_DEVICE_OPEN, "The device is already open for this program."},
    {MCIERR_CANNOT_LOAD_DRIVER, "The driver of the device could not be loaded."},
    {MCIERR_MISSING_COMMAND_STRING, "The command text is empty."},
    {MCIERR_PARAM_OVERFLOW, "The answer does not fit the buffer given for it."},
    {MCIERR_MISSING_STRING_ARGUMENT, "A text argument of the command is missing."},
    {MCIERR_BAD_INTEGER, "A number in the command is not valid."},
    {MCIERR_PARSER_INTERNAL, "The command text could not be parsed."},
    {MCIERR_DRIVER_INTERNAL, "The device failed while it decoded the video."},
    {MCIERR_MISSING_PARAMETER, "The command lacks a parameter it needs."},
    {MCIERR_UNSUPPORTED_FUNCTION, "The device cannot carry out this command as given."},
    {MCIERR_FILE_NOT_FOUND, "The file cannot be found. Check the path and the file name."},
    {MCIERR_DEVICE_NOT_READY, "The device is not ready."},
    {MCIERR_INTERNAL, "The multimedia system failed. Try the command again."},
    {MCIERR_DRIVER, "The driver of the device reported an error."},
    {MCIERR_CANNOT_USE_ALL, "This command cannot go to all devices at once."},
    {MCIERR_MULTIPLE, "Several devices reported errors."},
    {MCIERR_EXTENSION_NOT_FOUND, "No device is set up for files with this extension."},
    {MCIERR_OUTOFRANGE, "The position lies outside the video."},
    {MCIERR_FLAGS_NOT_COMPATIBLE, "The command's flags cannot be used together."},
    {MCIERR_FILE_NOT_SAVED, "The file was not saved."},
    {MCIERR_DEVICE_TYPE_REQUIRED, "The device type must be given."},
    {MCIERR_DEVICE_LOCKED, "The device is busy closing. Wait a moment and try again."},
    {MCIERR_DUPLICATE_ALIAS, "Another device of this program already uses this alias."},
    {MCIERR_BAD_CONSTANT, "A value in the command is not one the device knows."},
    {MCIERR_MUST_USE_SHAREABLE, "The device is in use; open it as shareable."},
    {MCIERR_MISSING_DEVICE_NAME, "The command names no device."},
    {MCIERR_BAD_TIME_FORMAT, "The time format is not valid."},
    {MCIERR_NO_CLOSING_QUOTE, "A quoted text in the command is not closed."},
    {MCIERR_DUPLICATE_FLAGS, "A flag or value is given twice."},
    {MCIERR_INVALID_FILE, "The file cannot be played by this device: it is damaged or not a video in a known format."},
    {MCIERR_NULL_PARAMETER_BLOCK, "The command was given no parameter block."},
    {MCIERR_UNNAMED_RESOURCE, "A file cannot be saved without a name."},
    {MCIERR_NEW_REQUIRES_ALIAS, "An alias is needed with \"new\"."},
    {MCIERR_NOTIFY_ON_AUTO_OPEN, "Notification cannot be asked for with a device opened automatically."},
    {MCIERR_NO_ELEMENT_ALLOWED, "This device does not take a file name."},
    {MCIERR_NONAPPLICABLE_FUNCTION, "The commands cannot be carried out in this order."},
    {MCIERR_ILLEGAL_FOR_AUTO_OPEN, "This command cannot go to a device opened automatically."},
    {MCIERR_FILENAME_REQUIRED, "The command needs a file name."},
    {MCIERR_EXTRA_CHARACTERS, "Unexpected text follows a quoted text in the command."},
    {MCIERR_DEVICE_NOT_INSTALLED, "The device is not installed."},
    {MCIERR_NO_WINDOW, "The device has no display window."},
    {MCIERR_CREATEWINDOW, "The device could not create its display window."},
    {MCIERR_FILE_READ, "The file cannot be read. Check that it exists and that you may read it."},
    {MCIERR_FILE_WRITE, "The file cannot be written."},
    {MCIERR_NO_IDENTITY, "The device has no identity."},
};

}  // namespace

MCIERROR WINAPI mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR param) {
    State& state = Mci();
    size_t record = state.records.size();
    if (state.recording) {
        posix_testing::MciRecord entry;
        entry.device = device;
        entry.message = message;
        entry.flags = flags;
        if (param != 0) {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(param);
            entry.block.assign(bytes, bytes + BlockSize(message));
        }
        entry.tick = GetTickCount();
        entry.result = 0;
        state.records.push_back(std::move(entry));
    }
    MCIERROR result = state.script ? state.script(device, message, flags, param) : Dispatch(device, message, flags, param);
    if (state.recording && record < state.records.size()) {
        state.records[record].result = result;
    }
    return result;
}

BOOL WINAPI mciGetErrorStringA(MCIERROR error, LPSTR buffer, UINT length) {
    if (buffer == nullptr || length == 0) {
        return FALSE;
    }
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == error) {
            size_t count = std::min<size_t>(std::strlen(entry.text), length - 1);
            std::memcpy(buffer, entry.text, count);
            buffer[count] = '\0';
            return TRUE;
        }
    }
    return FALSE;
}

namespace posix {

void MciPump() {
    State& state = Mci();
    DWORD now = Now();
    for (auto& entry : state.devices) {
        Device& device = *entry.second;
        if (!device.playing) {
            continue;
        }
        // Frame due = first frame + elapsed time x frame rate.
        int64_t elapsed = static_cast<int64_t>(static_cast<DWORD>(now - device.startTick));
        int64_t due = device.fromFrame + elapsed * device.video->RateNumerator() / (int64_t(1000) * device.video->RateDenominator());
        if (due >= device.FrameCount()) {
            device.playing = false;
            if (device.notify) {
                device.notify = false;
                Notify(device.notifyWindow, MCI_NOTIFY_SUCCESSFUL, device.id);
            }
            continue;
        }
        if (due != device.shownIndex && device.SeekTo(static_cast<int>(due)) == 0) {
            ShowPlaying(device);
        }
    }
}

bool MciPlaying() {
    for (auto& entry : Mci().devices) {
        if (entry.second->playing) {
            return true;
        }
    }
    return false;
}

void ResetMci() {
    State& state = Mci();
    state.devices.clear();
    state.recording = false;
    state.records.clear();
    state.script = nullptr;
}

}  // namespace posix

namespace posix_testing {

void RecordMci(bool on) {
    Mci().recording = on;
}

const std::vector<MciRecord>& MciCommands() {
    return Mci().records;
}

void ClearMciCommands() {
    Mci().records.clear();
}

void ScriptMci(MciHandler handler) {
    Mci().script = std::move(handler);
}

}  // namespace posix_testing

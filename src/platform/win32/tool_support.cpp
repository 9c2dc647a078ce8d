#include "platform/tool_support.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tool_support {

namespace {

volatile LONG g_stopRequested = 0;
DWORD g_mainThread = 0;
volatile LONG g_uniqueCounter = 0;

// How long closing the console waits for the cleanup before the system ends
// the process; the system itself allows about five seconds.
const DWORD kCloseGrace = 4500;

// The system's text for an error code, without its closing line break and
// full stop, so that it reads as the end of our own line.
std::string SystemText(DWORD code) {
    char buffer[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                  sizeof buffer, nullptr);
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' || buffer[length - 1] == ' ' ||
                          buffer[length - 1] == '.')) {
        --length;
    }
    if (length == 0) {
        return "system error " + std::to_string(code);
    }
    return std::string(buffer, length);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// directory joined with a name inside it; a bare drive ("C:") keeps its
// meaning of that drive's current directory.
std::string Join(const std::string& directory, const std::string& name) {
    if (directory.empty() || IsSeparator(directory.back()) || directory.back() == ':') {
        return directory + name;
    }
    return directory + "\\" + name;
}

// A name part that no other process nor an earlier call of this one uses
// unless by chance; every caller creates with "fail if it exists" and tries
// again, so chance costs only a retry.
std::string UniquePart() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    char text[64];
    std::snprintf(text, sizeof text, "%lx-%lx%08lx-%lx", static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long>(now.HighPart), static_cast<unsigned long>(now.LowPart),
                  static_cast<unsigned long>(InterlockedIncrement(&g_uniqueCounter)));
    return text;
}

const int kNameAttempts = 100;

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (InterlockedExchange(&g_stopRequested, 1) != 0) {
            // A second press while the first is being honoured changes
            // nothing: the clean-up the first one started runs to its end.
            return TRUE;
        }
        // This runs on a thread of its own; the main thread's next pump
        // takes the quit message and the stage in progress stops.
        PostThreadMessageA(g_mainThread, WM_QUIT, 0, 0);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends when this returns: give the main thread the time
        // to stop and clean up first. Its exit ends this thread as well.
        InterlockedExchange(&g_stopRequested, 1);
        PostThreadMessageA(g_mainThread, WM_QUIT, 0, 0);
        Sleep(kCloseGrace);
        return FALSE;
    default:
        return FALSE;
    }
}

// A security descriptor whose only entry gives the current user full access,
// with nothing inherited from the folder above: the directory's counterpart
// of mode 0700.
class OwnerOnly {
public:
    OwnerOnly() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            error_ = GetLastError();
            return;
        }
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user_.resize(size);
        if (size == 0 || !GetTokenInformation(token, TokenUser, user_.data(), size, &size)) {
            error_ = GetLastError();
            CloseHandle(token);
            return;
        }
        CloseHandle(token);
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
        DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
        acl_.resize(aclSize);
        PACL acl = reinterpret_cast<PACL>(acl_.data());
        if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
            !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_ALL, sid) ||
            !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
            !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
            error_ = GetLastError();
            return;
        }
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
        ready_ = true;
    }
    SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }
    DWORD error() const { return error_; }
    PSID user() const { return ready_ ? reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid : nullptr; }

private:
    std::vector<BYTE> user_;
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
    DWORD error_ = 0;
};

}  // namespace

void StartConsoleProgram(int, char**) {
    g_mainThread = GetCurrentThreadId();
    // A thread has a message queue only once it asks for messages; make it
    // now, so that a Ctrl+C before the first pump is not lost.
    MSG msg;
    PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool StopRequested() { return g_stopRequested != 0; }

HWND DeviceOwnerWindow() {
    static HWND owner = [] {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = "OrvaleDeviceOwner";
        RegisterClassA(&windowClass);
        // Never shown; the device's own window inside it stays hidden too.
        return CreateWindowExA(0, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, instance,
                               nullptr);
    }();
    return owner;
}

PathInfo LookAt(const std::string& path) {
    PathInfo info;
    // Opened for no access at all, which also works for folders; a link is
    // followed to what it names.
    HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        info.why = SystemText(GetLastError());
        return info;
    }
    BY_HANDLE_FILE_INFORMATION details;
    if (!GetFileInformationByHandle(handle, &details)) {
        info.kind = PathKind::Other;  // a device
    } else if (details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        info.kind = PathKind::Directory;
    } else if (GetFileType(handle) == FILE_TYPE_DISK) {
        info.kind = PathKind::File;
        info.size = (static_cast<uint64_t>(details.nFileSizeHigh) << 32) | details.nFileSizeLow;
    } else {
        info.kind = PathKind::Other;
    }
    CloseHandle(handle);
    return info;
}

bool CanRead(const std::string& path, std::string* why) {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *why = SystemText(GetLastError());
        return false;
    }
    CloseHandle(handle);
    return true;
}

bool CanCreateFilesIn(const std::string& directory, std::string* why) {
    // Access lists decide this, and only the system reads them right: make a
    // file there that goes again when it is closed.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string probe = Join(directory, ".orvale-" + UniquePart());
        HANDLE handle = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            return true;
        }
        DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            *why = SystemText(code);
            return false;
        }
    }
    *why = SystemText(ERROR_FILE_EXISTS);
    return false;
}

bool SameFile(const std::string& a, const std::string& b) {
    // Names on Windows ignore case; the full path also resolves "." and "..".
    auto full = [](const std::string& path) {
        char buffer[MAX_PATH * 2];
        DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
        return length == 0 || length >= sizeof buffer ? path : std::string(buffer, length);
    };
    return lstrcmpiA(full(a).c_str(), full(b).c_str()) == 0;
}

std::string DirectoryOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of("/\\");
    bool drive = path.size() >= 2 && path[1] == ':';
    if (slash == std::string::npos) {
        return drive ? path.substr(0, 2) : ".";
    }
    // The root keeps its separator: "\" or "C:\".
    if (slash == 0 || (drive && slash == 2)) {
        return path.substr(0, slash + 1);
    }
    return path.substr(0, slash);
}

namespace {

// Each private folder holds a note naming the process that made it and when
// that process started (a process id is soon reused): a run that was killed
// outright leaves its folder behind, and a later run removes it once that
// process is gone.
const char kOwnerNote[] = ".owner";
const char kNoteHeading[] = "orvale private scratch directory\n";

std::string TemporaryBase(std::string* why) {
    char base[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length > MAX_PATH) {
        *why = length == 0 ? SystemText(GetLastError()) : "the temporary folder's name is too long";
        return std::string();
    }
    return std::string(base, length);
}

// When the process started, as the system counts time; empty when it has
// ended or cannot be asked.
std::string ProcessStart(HANDLE process) {
    FILETIME created, exited, kernel, user;
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code) || code != STILL_ACTIVE ||
        !GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return std::string();
    }
    return std::to_string((static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
}

std::string OwnerNote() {
    return std::string(kNoteHeading) + "pid " + std::to_string(GetCurrentProcessId()) + "\nstart " +
           ProcessStart(GetCurrentProcess()) + "\n";
}

std::string NoteField(const std::string& note, const std::string& key) {
    std::string::size_type at = note.find("\n" + key + " ");
    if (at == std::string::npos) {
        return std::string();
    }
    at += key.size() + 2;
    return note.substr(at, note.find('\n', at) - at);
}

// The note in a folder: a small plain file, never a link.
std::string ReadNote(const std::string& folder) {
    HANDLE file = CreateFileA(Join(folder, kOwnerNote).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    std::string text;
    BY_HANDLE_FILE_INFORMATION details;
    char buffer[512];
    DWORD got = 0;
    if (GetFileInformationByHandle(file, &details) && GetFileType(file) == FILE_TYPE_DISK &&
        (details.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        details.nFileSizeHigh == 0 && details.nFileSizeLow < sizeof buffer &&
        ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
        text.assign(buffer, got);
    }
    CloseHandle(file);
    return text;
}

// Whether the note is one of ours, made by process `pid` (as the folder's
// name says), and that process has ended. Anything unclear counts as alive.
bool NoteOfEndedProcess(const std::string& note, unsigned long pid) {
    if (note.compare(0, sizeof kNoteHeading - 1, kNoteHeading) != 0 || NoteField(note, "pid") != std::to_string(pid)) {
        return false;
    }
    const std::string start = NoteField(note, "start");
    if (pid == GetCurrentProcessId() || start.empty()) {
        return false;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    }
    const std::string now = ProcessStart(process);
    CloseHandle(process);
    return now != start;  // ended, or the id went to another process
}

// prefix, then the three hex parts UniquePart puts in; the first is the
// process's id.
bool MadeByPattern(const std::string& name, const std::string& prefix, unsigned long* pid) {
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    int parts = 1;
    bool digit = false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (c == '-' && digit) {
            ++parts;
            digit = false;
        } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
            digit = true;
        } else {
            return false;
        }
    }
    if (parts != 3 || !digit) {
        return false;
    }
    *pid = std::strtoul(name.c_str() + prefix.size(), nullptr, 16);
    return true;
}

// Whether the folder is this user's and private: owned by them, its entries
// giving access to them alone.
bool OwnedAndPrivate(const std::string& folder, PSID user) {
    DWORD size = 0;
    const SECURITY_INFORMATION asked = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    GetFileSecurityA(folder.c_str(), asked, nullptr, 0, &size);
    if (size == 0) {
        return false;
    }
    std::vector<BYTE> buffer(size);
    PSECURITY_DESCRIPTOR descriptor = buffer.data();
    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    PACL acl = nullptr;
    if (!GetFileSecurityA(folder.c_str(), asked, descriptor, size, &size) ||
        !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr || !EqualSid(owner, user) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present || acl == nullptr ||
        acl->AceCount == 0) {
        return false;
    }
    // The system's own account may be named beside the user (as Wine names
    // it); it can read every file anyway.
    bool users = false;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace)) {
            return false;
        }
        const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
            return false;
        }
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (EqualSid(sid, user)) {
            users = true;
        } else if (!IsWellKnownSid(sid, WinLocalSystemSid)) {
            return false;
        }
    }
    return users;
}

void RemoveStaleDirectories(const std::string& base, const std::string& prefix, PSID user) {
    std::vector<std::string> stale;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(Join(base, prefix + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        unsigned long pid = 0;
        const std::string folder = Join(base, entry.cFileName);
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
            MadeByPattern(entry.cFileName, prefix, &pid) && OwnedAndPrivate(folder, user) &&
            NoteOfEndedProcess(ReadNote(folder), pid)) {
            stale.push_back(folder);
        }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    for (const std::string& folder : stale) {
        // Its own files only: links go as links; a folder someone put in it
        // keeps it standing. The note last, so that a removal cut short is
        // still known.
        HANDLE inner = FindFirstFileA(Join(folder, "*").c_str(), &entry);
        if (inner != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = entry.cFileName;
                if (name == "." || name == ".." || name == kOwnerNote) {
                    continue;
                }
                if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                    DeleteFileA(Join(folder, name).c_str());
                } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                    RemoveDirectoryA(Join(folder, name).c_str());
                }
            } while (FindNextFileA(inner, &entry));
            FindClose(inner);
        }
        DeleteFileA(Join(folder, kOwnerNote).c_str());
        RemoveDirectoryA(folder.c_str());
    }
}

}  // namespace

void RemoveStaleTemporaryDirectories(const std::string& prefix) {
    std::string why;
    const std::string base = TemporaryBase(&why);
    OwnerOnly security;
    if (!base.empty() && security.user() != nullptr) {
        RemoveStaleDirectories(base, prefix, security.user());
    }
}

bool MakePrivateTemporaryDirectory(const std::string& prefix, std::string* path, std::string* why) {
    const std::string base = TemporaryBase(why);
    if (base.empty()) {
        return false;
    }
    OwnerOnly security;
    if (security.attributes() == nullptr) {
        *why = SystemText(security.error());
        return false;
    }
    RemoveStaleDirectories(base, prefix, security.user());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = Join(base, prefix + UniquePart());
        // Fails on any existing name, a link included: nothing is taken over.
        if (CreateDirectoryA(name.c_str(), security.attributes())) {
            // Without its note the folder is only never taken for a stale one.
            const std::string note = OwnerNote();
            HANDLE file = CreateFileA(Join(name, kOwnerNote).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                DWORD wrote = 0;
                WriteFile(file, note.data(), static_cast<DWORD>(note.size()), &wrote, nullptr);
                CloseHandle(file);
            }
            *path = name;
            return true;
        }
        DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) {
            *why = SystemText(code);
            return false;
        }
    }
    *why = SystemText(ERROR_ALREADY_EXISTS);
    return false;
}

void RemoveTemporaryDirectory(const std::string& path) {
    if (path.empty()) {
        return;
    }
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(Join(path, "*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name == "." || name == "..") {
                continue;
            }
            std::string full = Join(path, name);
            // A folder link goes as a folder; either call removes the link,
            // never what it names.
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveDirectoryA(full.c_str());
            } else {
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

bool StageFile(const std::string& path, const std::string& bytes, std::string* staged, std::string* why) {
    if (LookAt(path).kind == PathKind::Directory) {
        *why = "cannot write " + path + ": it is a directory";
        return false;
    }
    std::string directory = DirectoryOf(path);
    std::string temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < kNameAttempts && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = Join(directory, ".orvale-scan-" + UniquePart());
        handle = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            code = GetLastError();
            if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
                break;
            }
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        *why = "cannot write in " + directory + ": " + SystemText(code);
        return false;
    }
    DWORD failure = 0;
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr)) {
            failure = GetLastError();
            break;
        }
        if (written == 0) {
            failure = ERROR_WRITE_FAULT;
            break;
        }
        data += written;
        left -= written;
    }
    if (failure == 0 && !FlushFileBuffers(handle)) {
        failure = GetLastError();
    }
    if (!CloseHandle(handle) && failure == 0) {
        failure = GetLastError();
    }
    if (failure != 0) {
        DeleteFileA(temporary.c_str());
        *why = "cannot write " + path + ": " + SystemText(failure);
        return false;
    }
    *staged = temporary;
    return true;
}

bool ReplaceWithStaged(const std::string& staged, const std::string& path, std::string* why) {
    // A plain rename refuses an existing target; this one replaces it.
    if (!MoveFileExA(staged.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD failure = GetLastError();
        DeleteFileA(staged.c_str());
        *why = "cannot write " + path + ": " + SystemText(failure);
        return false;
    }
    return true;
}

void DiscardStaged(const std::string& staged) {
    if (!staged.empty()) {
        DeleteFileA(staged.c_str());
    }
}

bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* why) {
    std::string staged;
    return StageFile(path, bytes, &staged, why) && ReplaceWithStaged(staged, path, why);
}

bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool WriteStandardOutput(const std::string& bytes, std::string* why) {
    std::fflush(stdout);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        *why = "there is no standard output";
        return false;
    }
    // WriteFile on the handle itself: no text-mode translation of the bytes.
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(out, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            *why = GetLastError() == ERROR_NO_DATA || GetLastError() == ERROR_BROKEN_PIPE ? "the pipe is closed"
                                                                                            : "the write failed";
            return false;
        }
        done += written;
    }
    return true;
}

bool StandardErrorIsTerminal() {
    // A console answers to its mode; a pipe, a file or the NUL device (which
    // the runtime's isatty takes for a terminal) does not.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace tool_support

// The single-instance lock: FindWindowA answers for windows of this process
// and, by class, for those of other processes of the same user. A window class
// is "open" across processes while some process holds an exclusive lock on a
// per-user file named after it.
#include "internal.h"

#include "common/ascii.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

namespace {

struct ClassLock {
    int fd;  // -1 when another process held the lock first
    int windows;
    std::string path;
};
std::map<std::string, ClassLock> g_classLocks;
std::string g_classLockDirectory;

HWND__ g_foreignWindow;  // stands for a window of another process

std::string ClassLockPath(const std::string& className) {
    std::string dir = "/tmp";
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat info;
    if (!g_classLockDirectory.empty()) {
        dir = g_classLockDirectory;
    } else if (runtime && runtime[0] == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
               info.st_uid == getuid()) {
        dir = runtime;
    }
    std::string name = "winclass-" + std::to_string(getuid()) + "-";
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char c : className) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (plain) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 15];
        }
    }
    return dir + "/" + name + ".lock";
}

int OpenOwnLockFile(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

// The holder removes the file while it still holds the lock, so no file is
// left behind and nobody can take the lock on a file that is going away.
void CloseClassLock(const ClassLock& lock) {
    if (lock.fd >= 0) {
        unlink(lock.path.c_str());
        close(lock.fd);
    }
}

void ReleaseAllClassLocks() {
    for (auto& entry : g_classLocks) {
        CloseClassLock(entry.second);
    }
    g_classLocks.clear();
}

bool ClassHeldElsewhere(const char* className) {
    int fd = OpenOwnLockFile(ClassLockPath(AsciiLower(className)), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

}  // namespace

namespace posix {

void SetClassLockDirectory(const std::string& directory) { g_classLockDirectory = directory; }

void AcquireClassLock(const std::string& className) {
    std::string key = AsciiLower(className);
    auto found = g_classLocks.find(key);
    if (found != g_classLocks.end()) {
        ++found->second.windows;
        return;
    }
    static bool cleanupInstalled = false;
    if (!cleanupInstalled) {
        // Windows that live until the process ends take their files with them.
        std::atexit(ReleaseAllClassLocks);
        cleanupInstalled = true;
    }
    std::string path = ClassLockPath(key);
    int fd = OpenOwnLockFile(path, O_RDWR | O_CREAT);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);  // another process has one: it keeps answering for the class
        fd = -1;
    }
    g_classLocks[key] = ClassLock{fd, 1, path};
}

void ReleaseClassLock(const std::string& className) {
    auto found = g_classLocks.find(AsciiLower(className));
    if (found == g_classLocks.end() || --found->second.windows > 0) {
        return;
    }
    CloseClassLock(found->second);
    g_classLocks.erase(found);
}

}  // namespace posix

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) {
    for (HWND__* w : posix::Windows()) {
        bool classMatches = !className || AsciiLower(w->windowClass->name) == AsciiLower(className);
        bool nameMatches = !windowName || w->title == windowName;
        if (classMatches && nameMatches) {
            return w;
        }
    }
    if (className && !windowName && ClassHeldElsewhere(className)) {
        return &g_foreignWindow;
    }
    return nullptr;
}

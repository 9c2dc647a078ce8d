// The single-instance lock: FindWindowA answers for windows of this process
// and, by class, for those of other processes of the same user. A window class
// is "open" across processes while some process holds an exclusive lock on a
// per-user file named after it. Asking about a class nobody holds takes its
// lock at once, so of two copies that start together exactly one is told
// that no other runs; the lock goes with the last window of the class, or
// with the process.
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

const int kHeldElsewhere = -2;

// The lock on the class's file, or kHeldElsewhere, or -1 when no file can be
// had. A file that its holder removed after this one opened it locks
// nothing: the lock counts only while the name still leads to the file.
int TakeClassLock(const std::string& path) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = OpenOwnLockFile(path, O_RDWR | O_CREAT);
        if (fd < 0) {
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int why = errno;
            close(fd);
            return why == EWOULDBLOCK ? kHeldElsewhere : -1;
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            return fd;
        }
        close(fd);
    }
    return -1;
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

void ReleaseAtExit() {
    static bool installed = false;
    if (!installed) {
        // Windows that live until the process ends take their files with them.
        std::atexit(ReleaseAllClassLocks);
        installed = true;
    }
}

// Whether another process holds the class; if none does, this one takes it.
bool ClassHeldElsewhere(const char* className) {
    std::string key = AsciiLower(className);
    auto found = g_classLocks.find(key);
    if (found != g_classLocks.end() && found->second.fd >= 0) {
        return false;
    }
    std::string path = ClassLockPath(key);
    int fd = TakeClassLock(path);
    if (fd == kHeldElsewhere) {
        return true;
    }
    if (fd >= 0) {
        ReleaseAtExit();
        if (found != g_classLocks.end()) {
            found->second.fd = fd;
        } else {
            g_classLocks[key] = ClassLock{fd, 0, path};
        }
    }
    return false;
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
    ReleaseAtExit();
    std::string path = ClassLockPath(key);
    int fd = TakeClassLock(path);  // held elsewhere: that process keeps answering for the class
    g_classLocks[key] = ClassLock{fd >= 0 ? fd : -1, 1, path};
}

void ReleaseClassLock(const std::string& className) {
    auto found = g_classLocks.find(AsciiLower(className));
    if (found == g_classLocks.end() || --found->second.windows > 0) {
        return;
    }
    CloseClassLock(found->second);
    g_classLocks.erase(found);
}

void ReleaseClassLocks() { ReleaseAllClassLocks(); }

void CloseClassLocksInChild() {
    // The lock belongs to the open file, which the child shares: closing the
    // child's copy leaves the parent's lock as it is.
    for (const auto& entry : g_classLocks) {
        if (entry.second.fd >= 0) {
            close(entry.second.fd);
        }
    }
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

#include "platform/tool_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.h"
#include "winapi.h"

namespace tool_support {

void StartConsoleProgram(int argc, char** argv) {
    // The platform reports its message boxes on standard error instead of
    // showing them when it has no display: a console program never has one.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    PosixStartup(argc, argv);
}

bool StopRequested() { return posix::TerminateRequested(); }

HWND DeviceOwnerWindow() { return nullptr; }

PathInfo LookAt(const std::string& path) {
    PathInfo info;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        info.why = std::strerror(errno);
        return info;
    }
    if (S_ISDIR(status.st_mode)) {
        info.kind = PathKind::Directory;
    } else if (S_ISREG(status.st_mode)) {
        info.kind = PathKind::File;
        info.size = static_cast<uint64_t>(status.st_size);
    } else {
        info.kind = PathKind::Other;
    }
    return info;
}

bool CanRead(const std::string& path, std::string* why) {
    if (access(path.c_str(), R_OK) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    return true;
}

bool CanCreateFilesIn(const std::string& directory, std::string* why) {
    if (access(directory.c_str(), W_OK | X_OK) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    const bool firstThere = stat(a.c_str(), &first) == 0;
    const bool secondThere = stat(b.c_str(), &second) == 0;
    if (firstThere || secondThere) {
        return firstThere && secondThere && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }
    auto place = [](const std::string& path) {
        std::string::size_type slash = path.rfind('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        char* real = realpath(DirectoryOf(path).c_str(), nullptr);
        if (real == nullptr) {
            return path;
        }
        std::string where = std::string(real) + "/" + name;
        std::free(real);
        return where;
    };
    return place(a) == place(b);
}

namespace {

// Each private directory holds a note naming the process that made it: a run
// that was killed outright leaves its directory behind, and a later run
// removes it once that process is gone.
const char kOwnerNote[] = ".owner";
const char kNoteHeading[] = "orvale private scratch directory\n";

std::string ReadSmallFile(int directory, const char* name) {
    int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::string();
    }
    std::string text;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid() && info.st_size < 512) {
        char buffer[512];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.assign(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    return text;
}

// What tells this boot's processes apart: the boot's id, and a process's
// start time (clock ticks since boot) so that a reused process id is not
// taken for the process that made the directory. Empty where the system does
// not say.
std::string BootId() {
    std::string id;
    int proc = open("/proc/sys/kernel/random", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc >= 0) {
        // Not ours to own: read it plainly.
        int fd = openat(proc, "boot_id", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[64];
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0) {
                id.assign(buffer, static_cast<size_t>(got));
                id.erase(id.find_last_not_of("\n") + 1);
            }
            close(fd);
        }
        close(proc);
    }
    return id;
}

std::string ProcessStart(long pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return std::string();
    }
    char buffer[1024];
    size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[got] = '\0';
    // The name in parentheses may hold blanks; the fields after it are plain.
    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr) {
        return std::string();
    }
    // The start time is the 22nd field; the state after the name is the 3rd.
    const char* p = close + 1;
    for (int field = 3; field <= 22; ++field) {
        while (*p == ' ') {
            ++p;
        }
        const char* end = p;
        while (*end != ' ' && *end != '\0' && *end != '\n') {
            ++end;
        }
        if (field == 22) {
            return std::string(p, end);
        }
        if (*end == '\0') {
            return std::string();
        }
        p = end;
    }
    return std::string();
}

std::string OwnerNote() {
    long pid = static_cast<long>(getpid());
    return std::string(kNoteHeading) + "pid " + std::to_string(pid) + "\nstart " + ProcessStart(pid) + "\nboot " +
           BootId() + "\n";
}

std::string NoteField(const std::string& note, const std::string& key) {
    std::string::size_type at = note.find("\n" + key + " ");
    if (at == std::string::npos) {
        return std::string();
    }
    at += key.size() + 2;
    return note.substr(at, note.find('\n', at) - at);
}

// Whether the note is one of ours and its process has ended. Anything
// unclear counts as alive.
bool NoteOfEndedProcess(const std::string& note) {
    if (note.compare(0, sizeof kNoteHeading - 1, kNoteHeading) != 0) {
        return false;
    }
    std::string pidText = NoteField(note, "pid");
    if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos || pidText.size() > 9) {
        return false;
    }
    long pid = std::atol(pidText.c_str());
    if (pid <= 0) {
        return false;
    }
    std::string boot = NoteField(note, "boot");
    std::string bootNow = BootId();
    if (!boot.empty() && !bootNow.empty() && boot != bootNow) {
        return true;  // made before the system last started
    }
    if (pid == static_cast<long>(getpid())) {
        return false;
    }
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        return true;
    }
    std::string start = NoteField(note, "start");
    std::string startNow = ProcessStart(pid);
    return !start.empty() && !startNow.empty() && start != startNow;  // the id went to another process
}

// prefix followed by the six characters mkdtemp puts in.
bool MadeByPattern(const char* name, const std::string& prefix) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0 || std::strlen(name) != prefix.size() + 6) {
        return false;
    }
    for (const char* p = name + prefix.size(); *p != '\0'; ++p) {
        bool plain = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
        if (!plain) {
            return false;
        }
    }
    return true;
}

// Removes the directories that earlier runs made in base with this prefix and
// left when they were killed: only directories (never a link), this user's,
// private, holding a note of a process that has ended.
void RemoveStaleDirectories(const std::string& base, const std::string& prefix) {
    int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) {
        return;
    }
    int listFd = dup(baseFd);
    DIR* list = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (list == nullptr) {
        if (listFd >= 0) {
            close(listFd);
        }
        close(baseFd);
        return;
    }
    std::vector<std::string> stale;
    while (struct dirent* entry = readdir(list)) {
        if (!MadeByPattern(entry->d_name, prefix)) {
            continue;
        }
        int dirFd = openat(baseFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirFd < 0) {
            continue;
        }
        struct stat info;
        if (fstat(dirFd, &info) == 0 && info.st_uid == getuid() && (info.st_mode & 0077) == 0 &&
            NoteOfEndedProcess(ReadSmallFile(dirFd, kOwnerNote))) {
            stale.push_back(entry->d_name);
        }
        close(dirFd);
    }
    closedir(list);
    for (const std::string& name : stale) {
        int dirFd = openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirFd < 0) {
            continue;
        }
        // Its own files only: whatever is in it goes, links as links; a
        // directory someone put in it keeps it standing.
        int innerFd = dup(dirFd);
        if (DIR* inner = innerFd >= 0 ? fdopendir(innerFd) : nullptr) {
            std::vector<std::string> names;
            while (struct dirent* entry = readdir(inner)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                    names.push_back(entry->d_name);
                }
            }
            closedir(inner);
            // The note last, so that a removal cut short is still known.
            for (const std::string& file : names) {
                if (file != kOwnerNote) {
                    unlinkat(dirFd, file.c_str(), 0);
                }
            }
            unlinkat(dirFd, kOwnerNote, 0);
        } else if (innerFd >= 0) {
            close(innerFd);
        }
        close(dirFd);
        unlinkat(baseFd, name.c_str(), AT_REMOVEDIR);
    }
    close(baseFd);
}

std::string TemporaryBase() {
    const char* variable = std::getenv("TMPDIR");
    return variable != nullptr && *variable != '\0' ? variable : "/tmp";
}

}  // namespace

void RemoveStaleTemporaryDirectories(const std::string& prefix) { RemoveStaleDirectories(TemporaryBase(), prefix); }

bool MakePrivateTemporaryDirectory(const std::string& prefix, std::string* path, std::string* why) {
    std::string base = TemporaryBase();
    RemoveStaleDirectories(base, prefix);
    std::string pattern = base + "/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes the directory with mode 0700 and never reuses a name.
    if (mkdtemp(name.data()) == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    *path = name.data();
    // Without its note the directory is only never taken for a stale one.
    int note = open((*path + "/" + kOwnerNote).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (note >= 0) {
        std::string text = OwnerNote();
        (void)!write(note, text.data(), text.size());
        close(note);
    }
    return true;
}

void RemoveTemporaryDirectory(const std::string& path) {
    if (path.empty()) {
        return;
    }
    if (DIR* dir = opendir(path.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                unlink((path + "/" + entry->d_name).c_str());  // a link goes, not what it names
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

bool StageFile(const std::string& path, const std::string& bytes, std::string* staged, std::string* why) {
    std::string directory = DirectoryOf(path);
    struct stat target;
    bool replacing = stat(path.c_str(), &target) == 0;
    if (replacing && S_ISDIR(target.st_mode)) {
        *why = "cannot write " + path + ": it is a directory";
        return false;
    }
    std::string temporary = (directory == "/" ? std::string() : directory) + "/.orvale-scan-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *why = "cannot write in " + directory + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it the mode of the file it
    // replaces, or the one a new file gets.
    if (replacing && S_ISREG(target.st_mode)) {
        fchmod(fd, target.st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    const char* data = bytes.data();
    size_t left = bytes.size();
    int failure = 0;
    while (left > 0) {
        ssize_t written = write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = errno;
            break;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    if (failure == 0 && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        failure = errno;
    }
    if (close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure != 0) {
        unlink(name.data());
        *why = "cannot write " + path + ": " + std::strerror(failure);
        return false;
    }
    *staged = name.data();
    return true;
}

bool ReplaceWithStaged(const std::string& staged, const std::string& path, std::string* why) {
    if (rename(staged.c_str(), path.c_str()) != 0) {
        int failure = errno;
        unlink(staged.c_str());
        *why = "cannot write " + path + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

void DiscardStaged(const std::string& staged) {
    if (!staged.empty()) {
        unlink(staged.c_str());
    }
}

bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* why) {
    std::string staged;
    return StageFile(path, bytes, &staged, why) && ReplaceWithStaged(staged, path, why);
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

bool WriteStandardOutput(const std::string& bytes, std::string* why) {
    // Past stdio's buffer, so that what is written is known to be out.
    std::fflush(stdout);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *why = n < 0 ? std::strerror(errno) : "nothing was written";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace tool_support

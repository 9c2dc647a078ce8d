#include "platform/tool_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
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

bool MakePrivateTemporaryDirectory(const std::string& prefix, std::string* path, std::string* why) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes the directory with mode 0700 and never reuses a name.
    if (mkdtemp(name.data()) == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    *path = name.data();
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

bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* why) {
    std::string directory = DirectoryOf(path);
    struct stat target;
    if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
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
    // mkstemp makes the file private; give it the mode a new file gets.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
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
    if (failure == 0 && rename(name.data(), path.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        unlink(name.data());
        *why = "cannot write " + path + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace tool_support

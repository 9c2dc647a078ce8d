#include "platform/files.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

FILE* CreateNewFile(const char* path, int* nameTaken) {
    if (nameTaken != nullptr) {
        *nameTaken = 0;
    }
#ifdef _WIN32
    int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
#endif
    if (fd < 0) {
        if (nameTaken != nullptr && errno == EEXIST) {
            *nameTaken = 1;
        }
        return nullptr;
    }
#ifdef _WIN32
    FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        _close(fd);
        remove(path);  // ours: made a moment ago
    }
#else
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        remove(path);  // ours: made a moment ago
    }
#endif
    return file;
}

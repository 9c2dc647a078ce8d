// LoadFile on files that the 32-bit size cannot describe. Sparse files keep
// these cheap; they need a POSIX file system.
#include "assets/data_archive.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

TEST(LoadFilePosix, RefusesAFileLargerThanTheSizeCanHoldWithoutAllocating) {
    char dir[] = "/tmp/orvale-assets-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/huge.bin";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 3LL * 1024 * 1024 * 1024), 0);  // 3 GiB, no blocks
    close(fd);

    DataArchive archive;
    GlobalBuffer sentinel;
    GlobalBuffer* holder = &sentinel;
    EXPECT_EQ(archive.LoadFile(path.c_str(), &holder), 0);
    EXPECT_EQ(holder, &sentinel);

    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace

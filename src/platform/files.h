// Files that the program creates and must not let replace anything.
#pragma once

#include <cstdio>

// Opens a new file for binary writing. The name must not exist yet, not even
// as a link (a link is never followed). Null on failure; *nameTaken (if given)
// is then 1 when something of that name already exists, else 0.
FILE* CreateNewFile(const char* path, int* nameTaken);

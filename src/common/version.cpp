#include "common/version.h"

const char* OrvaleVersion() { return ORVALE_VERSION; }

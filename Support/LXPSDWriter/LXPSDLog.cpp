#include "LXPSDLog.h"

#include <cstdarg>
#include <cstdio>

void lxLog(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", line);
}

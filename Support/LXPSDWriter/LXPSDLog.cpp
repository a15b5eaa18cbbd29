/*
 * Forwards the writer's printf-style log lines to the program's log, in its Psd area at Debug
 * level.
 */
#include "LXPSDLog.h"

#include "AppLog.h"

#include <cstdarg>

void lxLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    applog::writeV(applog::Area::Psd, applog::Level::Debug, format, args);
    va_end(args);
}

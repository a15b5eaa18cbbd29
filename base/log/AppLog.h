#pragma once
// The program's log: printf-style lines by subsystem and level, from plain C++ (the engine,
// the document writer) as from the interface. The interface routes them to Qt logging
// categories ("lumetta.<area>", quiet below warnings unless QT_LOGGING_RULES says
// otherwise); until it does, warnings and worse go to stderr and the rest nowhere. Nothing
// is ever written to stdout. A line needs no trailing newline; one is dropped.

#include <cstdarg>

namespace applog {

enum class Area { Engine, Editor, Photos, Preview, Export, Cloud, App, Sharing, Psd, Count };
enum class Level { Debug, Info, Warning, Critical };

// "engine", "editor", ...: the category is "lumetta." followed by it.
const char* areaName(Area area);

using Sink = void (*)(Area area, Level level, const char* line);
// Whether lines of an area and level are wanted; a line that is not is never formatted.
using Filter = bool (*)(Area area, Level level);
void setSink(Sink sink, Filter filter);

void write(Area area, Level level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void writeV(Area area, Level level, const char* format, va_list arguments);

} // namespace applog

#define LOG_DEBUG(area, ...) ::applog::write(::applog::Area::area, ::applog::Level::Debug, __VA_ARGS__)
#define LOG_INFO(area, ...) ::applog::write(::applog::Area::area, ::applog::Level::Info, __VA_ARGS__)
#define LOG_WARNING(area, ...) ::applog::write(::applog::Area::area, ::applog::Level::Warning, __VA_ARGS__)

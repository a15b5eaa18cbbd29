#pragma once
// Shared pieces of the export tests: an export run on its own thread while this (the GUI)
// thread serves its hops, a recorder of "PSDExport", and the engine's own renders of a
// stage as the oracle.

#include "MirovaPSDExport.h"
#include "psd_test_support.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Fbo;

struct ExportResult {
    bool written = false;
    std::string error;
};

// Runs MirovaPSDExport::exportToFile on a worker thread and the event loop here until it
// returns.
ExportResult runExport(const std::string& path, const MirovaPSDExport::Environment& environment = {});

// Every "PSDExport" value posted while it lives, from any thread.
class ProgressRecorder {
public:
    ProgressRecorder();
    ~ProgressRecorder();
    std::vector<double> values() const;

private:
    mutable std::mutex mutex_;
    std::vector<double> values_;
    uint64_t token_ = 0;
};

// The engine's "original.bin" in the temporary directory (writeOriginalFile writes it).
std::string originalBinPath();
// A render target's bytes in memory order, rows packed (width x 4 a row).
psdtest::Bytes targetBytes(Fbo* target);
// A file of that name in the process's private temporary directory, which goes when the
// tests end (removed first).
std::string scratchPath(const std::string& name);

#pragma once

// The samples of a soak: each printed as it is taken, labelled with where in
// the runs it was, and summed up per figure as the start, end and peak, and
// for each kind of sample the growth from its first to its last, which a
// flat run keeps at about zero. Only those tallies are kept, in room of a
// fixed size, so that the series does not grow the memory it measures.

#include <cstdint>
#include <cstdio>

#include "resource_meter.h"

namespace vishost {

enum class SamplePoint {
    beforeStart,  // the DLL loaded, no run started yet
    running,      // after a frame of a run
    stopped,      // after a run's onQuit
    failedStart,  // after an onInit that failed
};

class ResourceSeries {
public:
    // Takes a sample with `meter` and prints it on `report`. `run` counts
    // from 1 (0 before the first), `frame` within its run from 1.
    void take(const ResourceMeter& meter, SamplePoint point, int run, int frame, std::FILE* report);
    void printSummary(const ResourceMeter& meter, std::FILE* report) const;

    static constexpr int kFigureCount = 5;
    static constexpr int kKindCount = 3;  // running, stopped, failedStart

private:
    struct KindTally {
        long samples = 0;
        std::int64_t first = 0;
        std::int64_t last = 0;
    };
    struct FigureTally {
        long samples = 0;
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t peak = 0;
        KindTally kinds[kKindCount];
    };
    FigureTally figures_[kFigureCount];
};

}  // namespace vishost

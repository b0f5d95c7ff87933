/*
 * Turns resource samples into one printed line each and a closing summary per figure. take() reads
 * the meter, prints the figures that are provided and folds them into fixed tallies;
 * printSummary() later reads only those tallies, plus the meter for the names of its sources. A
 * table of figures drives both, and its row numbers are also the indexes into figures_, so a
 * sample and its summary line always use the same name.
 */
#include "resource_series.h"

#include <algorithm>
#include <cinttypes>
#include <optional>

namespace vishost {

namespace {

using Value = std::optional<std::int64_t>;

// Signed on purpose: growth is last minus first and may be negative, which unsigned values would
// wrap. A missing value stays missing rather than becoming 0.
template <typename T>
Value widen(const std::optional<T>& value) {
    if (!value) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

struct Figure {
    const char* name;
    Value (*value)(const ResourceSample&);
    const char* (*source)(const ResourceMeter&);
};

// A new row needs kFigureCount raised with it. The lambdas capture nothing, which is what lets
// them convert to the plain function pointers of Figure.
const Figure kFigures[ResourceSeries::kFigureCount] = {
    {"pagefile-usage", [](const ResourceSample& s) { return widen(s.pagefileUsage); },
     [](const ResourceMeter&) { return "GetProcessMemoryInfo"; }},
    {"working-set", [](const ResourceSample& s) { return widen(s.workingSet); },
     [](const ResourceMeter&) { return "GetProcessMemoryInfo"; }},
    {"committed-private", [](const ResourceSample& s) { return widen(s.committedPrivate); },
     [](const ResourceMeter&) { return "VirtualQuery"; }},
    {"gdi-objects", [](const ResourceSample& s) { return widen(s.gdiObjects); },
     [](const ResourceMeter& m) { return sourceName(m.gdiSource()); }},
    {"user-objects", [](const ResourceSample& s) { return widen(s.userObjects); },
     [](const ResourceMeter& m) { return sourceName(m.userSource()); }},
};

// The kinds of sample whose growth is told, by their index in the tallies.
const char* const kKindNames[ResourceSeries::kKindCount] = {"running", "stopped", "failed-start"};

// The numbers must follow the order of kKindNames and stay below kKindCount. -1 marks the sample
// before the first run, which has no growth of its own.
int kindIndex(SamplePoint point) {
    switch (point) {
        case SamplePoint::running:
            return 0;
        case SamplePoint::stopped:
            return 1;
        case SamplePoint::failedStart:
            return 2;
        case SamplePoint::beforeStart:
            break;
    }
    return -1;
}

void printLabel(std::FILE* report, SamplePoint point, int run, int frame) {
    switch (point) {
        case SamplePoint::beforeStart:
            std::fprintf(report, "before-start");
            return;
        case SamplePoint::running:
            std::fprintf(report, "run-%d-frame-%d", run, frame);
            return;
        case SamplePoint::stopped:
            std::fprintf(report, "after-run-%d", run);
            return;
        case SamplePoint::failedStart:
            std::fprintf(report, "after-failed-start-%d", run);
            return;
    }
}

}  // namespace

void ResourceSeries::take(const ResourceMeter& meter, SamplePoint point, int run, int frame, std::FILE* report) {
    // Measured before anything is printed, so this sample's own output is not part of it.
    const ResourceSample sample = meter.sample();
    const int kind = kindIndex(point);
    std::fprintf(report, "resources sample ");
    printLabel(report, point, run, frame);
    for (int f = 0; f < kFigureCount; ++f) {
        const Value value = kFigures[f].value(sample);
        // A figure without a value is neither printed nor tallied; if that holds for every sample,
        // the summary calls it not-provided.
        if (!value) continue;
        std::fprintf(report, " %s=%" PRId64, kFigures[f].name, *value);
        FigureTally& tally = figures_[f];
        // The first value seeds both start and peak. Say a figure reads 100 before the start, 140
        // after run 1 and 130 after run 2: start is 100, end 130 and peak 140, while the stopped
        // kind has first 140, last 130 and growth -10.
        if (tally.samples++ == 0) tally.start = tally.peak = *value;
        tally.end = *value;
        tally.peak = std::max(tally.peak, *value);
        // Must come after the totals above, since the sample before the start counts there but has
        // no slot in kinds.
        if (kind < 0) continue;
        KindTally& ofKind = tally.kinds[kind];
        if (ofKind.samples++ == 0) ofKind.first = *value;
        ofKind.last = *value;
    }
    std::fprintf(report, "\n");
}

void ResourceSeries::printSummary(const ResourceMeter& meter, std::FILE* report) const {
    for (int f = 0; f < kFigureCount; ++f) {
        const FigureTally& tally = figures_[f];
        if (tally.samples == 0) {
            std::fprintf(report, "resources %s not-provided\n", kFigures[f].name);
            continue;
        }
        std::fprintf(report, "resources %s source=%s start=%" PRId64 " end=%" PRId64 " peak=%" PRId64,
                     kFigures[f].name, kFigures[f].source(meter), tally.start, tally.end, tally.peak);
        for (int k = 0; k < kKindCount; ++k) {
            const KindTally& ofKind = tally.kinds[k];
            // Kinds that never occurred are left out; one with a single sample shows a growth of
            // 0.
            if (ofKind.samples == 0) continue;
            const char* name = kKindNames[k];
            std::fprintf(report, " %s-samples=%ld %s-first=%" PRId64 " %s-last=%" PRId64 " %s-growth=%" PRId64, name,
                         ofKind.samples, name, ofKind.first, name, ofKind.last, name, ofKind.last - ofKind.first);
        }
        std::fprintf(report, "\n");
    }
}

}  // namespace vishost

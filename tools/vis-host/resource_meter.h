#pragma once

// The figures a soak watches in its own process: memory from
// GetProcessMemoryInfo and from the committed regions of the address space,
// GDI and USER objects from GetGuiResources or, where that answers nothing
// (Wine), from counts of vis-host's own.

#include <cstdint>
#include <optional>

namespace vishost {

struct ResourceSample {
    // nullopt: not provided.
    // PagefileUsage: the commit charge on Windows; Wine gives the resident
    // anonymous memory (RssAnon + VmSwap), so untouched allocations miss it.
    std::optional<std::uint64_t> pagefileUsage;
    std::optional<std::uint64_t> workingSet;
    // The committed private regions, added up with VirtualQuery: every
    // allocation, touched or not.
    std::optional<std::uint64_t> committedPrivate;
    std::optional<std::uint32_t> gdiObjects;
    std::optional<std::uint32_t> userObjects;
};

enum class CountSource {
    guiResources,  // GetGuiResources
    handleTable,   // GDI: the live entries of the process's handle table, probed by index
    windows,       // USER: the windows of the process, children included
    none,
};

const char* sourceName(CountSource source);

class ResourceMeter {
public:
    // Finds out which sources answer; the process should already have a window.
    ResourceMeter();

    ResourceSample sample() const;
    CountSource gdiSource() const { return gdiSource_; }
    CountSource userSource() const { return userSource_; }

private:
    CountSource gdiSource_ = CountSource::none;
    CountSource userSource_ = CountSource::none;
};

}  // namespace vishost

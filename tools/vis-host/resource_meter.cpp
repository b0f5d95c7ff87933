#include "resource_meter.h"

#include <windows.h>

#include <psapi.h>

namespace vishost {

namespace {

// GetGuiResources, or nullopt where it is only a stub: Wine's returns 0 with
// ERROR_CALL_NOT_IMPLEMENTED. A real 0 leaves the last error alone.
std::optional<std::uint32_t> guiResources(DWORD kind) {
    SetLastError(ERROR_SUCCESS);
    const DWORD count = GetGuiResources(GetCurrentProcess(), kind);
    if (count == 0 && GetLastError() != ERROR_SUCCESS) return std::nullopt;
    return count;
}

// Wine keeps each process's GDI objects in a table of 65536 entries and
// resolves a handle given by its index alone, so every live object answers
// GetObjectType at one of these indexes (stock objects included). Windows
// wants the whole handle; there GetGuiResources answers instead.
std::uint32_t liveGdiHandles() {
    std::uint32_t count = 0;
    for (ULONG_PTR index = 1; index <= 0xffff; ++index)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) ++count;
    return count;
}

BOOL CALLBACK countChild(HWND, LPARAM count) {
    ++*reinterpret_cast<std::uint32_t*>(count);
    return TRUE;
}

BOOL CALLBACK countOwnWindows(HWND window, LPARAM count) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) {
        ++*reinterpret_cast<std::uint32_t*>(count);
        EnumChildWindows(window, countChild, count);
    }
    return TRUE;
}

std::uint32_t ownWindows() {
    std::uint32_t count = 0;
    EnumWindows(countOwnWindows, reinterpret_cast<LPARAM>(&count));
    return count;
}

std::uint64_t committedPrivateBytes() {
    std::uint64_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    const char* address = nullptr;
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= address) break;  // the top of the address space
        address = next;
    }
    return total;
}

std::optional<std::uint32_t> count(CountSource source, DWORD guiKind) {
    switch (source) {
        case CountSource::guiResources:
            return guiResources(guiKind);
        case CountSource::handleTable:
            return liveGdiHandles();
        case CountSource::windows:
            return ownWindows();
        case CountSource::none:
            break;
    }
    return std::nullopt;
}

}  // namespace

const char* sourceName(CountSource source) {
    switch (source) {
        case CountSource::guiResources:
            return "GetGuiResources";
        case CountSource::handleTable:
            return "handle-table";
        case CountSource::windows:
            return "windows";
        case CountSource::none:
            break;
    }
    return "none";
}

ResourceMeter::ResourceMeter() {
    if (guiResources(GR_GDIOBJECTS))
        gdiSource_ = CountSource::guiResources;
    else if (liveGdiHandles() > 0)
        gdiSource_ = CountSource::handleTable;
    if (guiResources(GR_USEROBJECTS))
        userSource_ = CountSource::guiResources;
    else if (ownWindows() > 0)
        userSource_ = CountSource::windows;
}

ResourceSample ResourceMeter::sample() const {
    ResourceSample sample;
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
        sample.pagefileUsage = static_cast<std::uint64_t>(memory.PagefileUsage);
        sample.workingSet = static_cast<std::uint64_t>(memory.WorkingSetSize);
    }
    sample.committedPrivate = committedPrivateBytes();
    sample.gdiObjects = count(gdiSource_, GR_GDIOBJECTS);
    sample.userObjects = count(userSource_, GR_USEROBJECTS);
    return sample;
}

}  // namespace vishost

// A plug-in that leaks on purpose, so that the soak tests show they would
// see it: each onInit keeps a brush and a window it never releases, each
// frame 16 KiB of memory that is never written, which the resident figures
// under Wine cannot see and the committed ones must.
#include <windows.h>

#include <new>

#include "plugin/vis_records.h"

namespace {

using tallix::VisModule;

constexpr std::size_t kLeakPerFrame = 16 * 1024;

void* volatile gLastLeak = nullptr;  // volatile: the allocations are not optimised away

void __cdecl nothing(VisModule*) {}

std::int32_t __cdecl start(VisModule* module) {
    CreateSolidBrush(RGB(1, 2, 3));
    CreateWindowExA(0, "STATIC", "leaked", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, module->libraryInstance,
                    nullptr);
    return 0;
}

std::int32_t __cdecl render(VisModule*) {
    gLastLeak = ::operator new(kLeakPerFrame, std::nothrow);
    return 0;
}

VisModule* __cdecl moduleAt(std::int32_t index);

VisModule gModule = {"Leaking", nullptr, nullptr, 0, 0, 25, 25, 2, 2, {}, {}, nothing, start, render, nothing, nullptr};
tallix::VisHeader gHeader = {tallix::kVisHeaderVersion, "leaking plug-in", moduleAt};

VisModule* __cdecl moduleAt(std::int32_t index) { return index == 0 ? &gModule : nullptr; }

}  // namespace

extern "C" __declspec(dllexport) tallix::VisHeader* __cdecl winampVisGetHeader() { return &gHeader; }

// reload_heap DLL LOADS MOST [--run FRAMES] [--blocks]: loads and frees DLL
// LOADS times (after two loads that place what stays for good) and prints
// the heap memory in use afterwards that was not before, in total and per
// load, over every heap of the process; with --blocks, the blocks
// themselves. With --run, each load also starts module 0 in a frame window,
// renders FRAMES silent frames and stops it, as a player switching plug-ins
// does. Exit status 1 when more than MOST bytes per load stayed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/vis_records.h"

namespace {

// Address and size together identify a block when two states are compared; the heap is kept for
// printing.
struct Block {
    void* data;
    SIZE_T size;
    HANDLE heap;
};

// The busy blocks of every heap, kept in memory of their own, outside the
// heaps they describe.
struct HeapState {
    Block* blocks = nullptr;
    std::size_t count = 0;
    SIZE_T bytes = 0;
};

// Room for 1,048,576 blocks, reserved at once because the array cannot grow during a walk. The
// walk stops when it is full.
constexpr std::size_t kMostBlocks = 1 << 20;

HeapState heapState() {
    HeapState state;
    state.blocks = static_cast<Block*>(VirtualAlloc(nullptr, kMostBlocks * sizeof(Block), MEM_COMMIT, PAGE_READWRITE));
    HANDLE heaps[256];
    // The count returned can be larger than the array, so the loop has a bound of its own.
    const DWORD heapCount = GetProcessHeaps(256, heaps);
    for (DWORD h = 0; h < heapCount && h < 256; ++h) {
        PROCESS_HEAP_ENTRY entry;
        // Null asks HeapWalk for the heap's first entry; after that each call moves on from the
        // entry it filled before.
        entry.lpData = nullptr;
        // Held for the whole walk, so that no other thread changes the heap between two steps.
        HeapLock(heaps[h]);
        while (HeapWalk(heaps[h], &entry) && state.count < kMostBlocks)
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
                state.blocks[state.count++] = {entry.lpData, entry.cbData, heaps[h]};
                state.bytes += entry.cbData;
            }
        HeapUnlock(heaps[h]);
    }
    return state;
}

// A block freed and replaced by one of equal size at the same address counts as held before. The
// search is linear, and main uses it for --blocks alone.
bool holds(const HeapState& state, const Block& block) {
    for (std::size_t i = 0; i < state.count; ++i)
        if (state.blocks[i].data == block.data && state.blocks[i].size == block.size) return true;
    return false;
}

constexpr char kHostClass[] = "reloadHeapHost";
constexpr char kFrameClass[] = "reloadHeapFrame";

// The frame is handed over twice, in the state record and as the result.
HWND __cdecl makeFrame(tallix::HostFrameState* state) {
    state->frameWindow = CreateWindowExA(0, kFrameClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 600, 420, nullptr, nullptr,
                                         GetModuleHandleA(nullptr), nullptr);
    return state->frameWindow;
}

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The answer to the frame request is the function's address, carried as the message result;
    // other requests get 0.
    if (message == tallix::kHostRequestMessage)
        return lParam == tallix::HOSTREQ_FRAME_FUNCTION ? reinterpret_cast<LRESULT>(&makeFrame) : 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// Made once, before the first load: the host's windows are not the plug-in's.
HWND makeHostWindow() {
    WNDCLASSA windowClass{};
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpfnWndProc = hostProcedure;
    windowClass.lpszClassName = kHostClass;
    RegisterClassA(&windowClass);
    // The same structure registers the second class; just the procedure and the name differ.
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = kFrameClass;
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, kHostClass, "reload_heap", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// Takes module 0 through one life: host fields first, then onInit, the frames and onQuit. A
// nonzero result from onInit ends it at once, without onQuit.
bool run(HMODULE library, HWND host, int frames) {
    const auto getHeader = reinterpret_cast<tallix::VisGetHeaderFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, tallix::kVisGetHeaderName)));
    tallix::VisHeader* header = getHeader != nullptr ? getHeader() : nullptr;
    tallix::VisModule* module = header != nullptr ? header->moduleAt(0) : nullptr;
    if (module == nullptr) return false;
    module->hostWindow = host;
    module->libraryInstance = library;
    module->sampleRate = 44100;
    module->channelCount = 2;
    // 0x80 is the middle of the unsigned byte range, so the wave is flat.
    std::memset(module->waveform, 0x80, sizeof module->waveform);
    if (module->onInit(module) != 0) return false;
    pumpMessages();
    for (int frame = 0; frame < frames; ++frame) {
        module->onRender(module);
        pumpMessages();
    }
    module->onQuit(module);
    // Empties the queue while the library is still loaded, as a waiting message may need a window
    // procedure in it.
    pumpMessages();
    return true;
}

// A null host means load and free alone. The library is freed even when run() fails.
bool loadAndFree(const char* path, HWND host, int frames) {
    HMODULE library = LoadLibraryA(path);
    if (library == nullptr) {
        std::fprintf(stderr, "reload_heap: cannot load '%s' (error %lu)\n", path, GetLastError());
        return false;
    }
    const bool ran = host == nullptr || run(library, host, frames);
    FreeLibrary(library);
    if (!ran) std::fprintf(stderr, "reload_heap: '%s' did not start\n", path);
    return ran;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: reload_heap DLL LOADS MOST [--run FRAMES] [--blocks]\n");
        return 2;
    }
    const char* path = argv[1];
    const int loads = std::atoi(argv[2]);
    const double most = std::atof(argv[3]);
    // -1 stands for no --run. A count of 0 still makes the host window and starts and stops the
    // module, without a frame.
    int frames = -1;
    bool blocks = false;
    for (int i = 4; i < argc; ++i) {
        // A --run with no count after it falls through to the last branch and exits with 2.
        if (std::strcmp(argv[i], "--run") == 0 && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--blocks") == 0)
            blocks = true;
        else
            return 2;
    }
    // Also keeps the division below from dividing by zero; atoi gives 0 for text that is not a
    // number.
    if (loads < 1) return 2;
    HWND host = frames >= 0 ? makeHostWindow() : nullptr;
    for (int i = 0; i < 2; ++i)
        if (!loadAndFree(path, host, frames)) return 2;
    const HeapState before = heapState();
    for (int i = 0; i < loads; ++i)
        if (!loadAndFree(path, host, frames)) return 2;
    const HeapState after = heapState();

    // Signed, because the heaps may have shrunk and an unsigned difference would wrap. With 5000
    // bytes kept over 10 loads, perLoad is 500, which still passes when MOST is 500.
    const long kept = static_cast<long>(after.bytes) - static_cast<long>(before.bytes);
    const double perLoad = static_cast<double>(kept) / loads;
    std::printf("%d loads of %s: %ld bytes of heap kept, %.1f per load (%u blocks before, %u after)\n", loads, path,
                kept, perLoad, static_cast<unsigned>(before.count), static_cast<unsigned>(after.count));
    if (blocks)
        for (std::size_t i = 0; i < after.count; ++i) {
            const Block& block = after.blocks[i];
            if (holds(before, block)) continue;
            std::printf("  new block %p, %lu bytes, heap %p:", block.data, static_cast<unsigned long>(block.size),
                        block.heap);
            const auto* bytes = static_cast<const unsigned char*>(block.data);
            // At most the first 32 bytes, as a hint to what the block holds.
            for (SIZE_T k = 0; k < block.size && k < 32; ++k) std::printf(" %02x", bytes[k]);
            std::printf("\n");
        }
    return perLoad > most ? 1 : 0;
}

// reload_heap DLL LOADS MOST [--blocks]: loads and frees DLL LOADS times
// (after two loads that place what stays for good) and prints the heap
// memory in use afterwards that was not before, in total and per load, over
// every heap of the process; with --blocks, the blocks themselves. Exit
// status 1 when more than MOST bytes per load stayed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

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

constexpr std::size_t kMostBlocks = 1 << 20;

HeapState heapState() {
    HeapState state;
    state.blocks = static_cast<Block*>(VirtualAlloc(nullptr, kMostBlocks * sizeof(Block), MEM_COMMIT, PAGE_READWRITE));
    HANDLE heaps[256];
    const DWORD heapCount = GetProcessHeaps(256, heaps);
    for (DWORD h = 0; h < heapCount && h < 256; ++h) {
        PROCESS_HEAP_ENTRY entry;
        entry.lpData = nullptr;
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

bool holds(const HeapState& state, const Block& block) {
    for (std::size_t i = 0; i < state.count; ++i)
        if (state.blocks[i].data == block.data && state.blocks[i].size == block.size) return true;
    return false;
}

bool loadAndFree(const char* path) {
    HMODULE library = LoadLibraryA(path);
    if (library == nullptr) {
        std::fprintf(stderr, "reload_heap: cannot load '%s' (error %lu)\n", path, GetLastError());
        return false;
    }
    FreeLibrary(library);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: reload_heap DLL LOADS MOST [--blocks]\n");
        return 2;
    }
    const char* path = argv[1];
    const int loads = std::atoi(argv[2]);
    const double most = std::atof(argv[3]);
    if (loads < 1) return 2;
    for (int i = 0; i < 2; ++i)
        if (!loadAndFree(path)) return 2;
    const HeapState before = heapState();
    for (int i = 0; i < loads; ++i)
        if (!loadAndFree(path)) return 2;
    const HeapState after = heapState();

    const long kept = static_cast<long>(after.bytes) - static_cast<long>(before.bytes);
    const double perLoad = static_cast<double>(kept) / loads;
    std::printf("%d loads of %s: %ld bytes of heap kept, %.1f per load (%u blocks before, %u after)\n", loads, path,
                kept, perLoad, static_cast<unsigned>(before.count), static_cast<unsigned>(after.count));
    if (argc > 4 && std::strcmp(argv[4], "--blocks") == 0)
        for (std::size_t i = 0; i < after.count; ++i) {
            const Block& block = after.blocks[i];
            if (holds(before, block)) continue;
            std::printf("  new block %p, %lu bytes, heap %p:", block.data, static_cast<unsigned long>(block.size),
                        block.heap);
            const auto* bytes = static_cast<const unsigned char*>(block.data);
            for (SIZE_T k = 0; k < block.size && k < 32; ++k) std::printf(" %02x", bytes[k]);
            std::printf("\n");
        }
    return perLoad > most ? 1 : 0;
}

// tallix.dll's entry point, for what the static C++ runtime would leave
// behind in the host's heap at every FreeLibrary (a player switching
// plug-ins loads and frees the library again and again).
#include <windows.h>

#include <iostream>

// libstdc++'s release of its emergency exception pool (the memory a throw
// falls back on when malloc fails): made at start-up, 18,944 bytes, and
// otherwise never given back.
namespace __gnu_cxx {
void __freeres() noexcept;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // Only at FreeLibrary: at process exit the heap goes anyway, and other
    // threads may have been stopped holding its lock.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // The runtime's shutdown, after this, flushes the standard streams;
        // for a unit-buffered one the flush asks std::uncaught_exception(),
        // whose per-thread state is emulated TLS, made then for the first
        // time (its key, with winpthreads' lock and table, and this thread's
        // block: 453 bytes that stay). Nothing writes to the error streams
        // from here on, so unit buffering has nothing left to do.
        std::cerr.unsetf(std::ios_base::unitbuf);
        std::wcerr.unsetf(std::ios_base::unitbuf);
        __gnu_cxx::__freeres();
    }
    return TRUE;
}

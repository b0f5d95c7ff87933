// tallix.dll's entry point, for what the static C++ runtime leaves behind
// when the player unloads the library.
#include <windows.h>

// libstdc++'s release of its emergency exception pool (the memory a throw
// falls back on when malloc fails), made at start-up and otherwise never
// given back: 18,944 bytes of heap lost at every FreeLibrary.
namespace __gnu_cxx {
void __freeres() noexcept;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // Only at FreeLibrary: at process exit the heap goes anyway, and other
    // threads may have been stopped holding its lock.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
    return TRUE;
}

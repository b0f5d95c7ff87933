// An earlier tallix.dll for the setup program's tests: a DLL of other bytes,
// which a running player keeps loaded.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// Another tallix for the setup program's tests: a DLL of other bytes, which a
// running player keeps loaded (earlier_plugin), or which carries the version
// resource of a later tallix (later_plugin).
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

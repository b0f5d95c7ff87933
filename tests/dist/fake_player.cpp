// winamp.exe for the setup program's tests: a stand-in for the player.
//   winamp.exe [--window] [--load DLL] [--ready FILE]
//   winamp.exe --list
// --window opens a window of the player's class, --load keeps DLL loaded;
// then it creates FILE and waits until closed, at most two minutes.
// --list finds its visualization plug-ins as the player does and prints them:
//   ini: PATH             the winamp.ini it reads
//   folder: PATH          its visualization folder
//   plugin: FILE NAME     each vis_*.dll there that is a plug-in, its header's name
//   active: FILE MODULE   visplugin_name's file and the name of its module visplugin_num,
//                         or "active: none"
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/vis_records.h"

namespace {

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

std::wstring iniString(const std::wstring& file, const wchar_t* key) {
    wchar_t value[MAX_PATH * 2] = L"";
    GetPrivateProfileStringW(L"Winamp", key, L"", value, MAX_PATH * 2, file.c_str());
    return value;
}

bool isRelative(const std::wstring& path) {
    return !(path.size() >= 2 && (path[1] == L':' || (path[0] == L'\\' && path[1] == L'\\')));
}

// What it prints is UTF-8, for the tests to compare with their own paths.
std::string utf8(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &bytes[0], size, nullptr, nullptr);
    return bytes;
}

// paths.ini beside the program may move its settings: [Winamp] inidir, where
// a leading {N} is the shell folder of CSIDL value N and a relative path is
// taken from the program's folder.
std::wstring settingsFolder(const std::wstring& programFolder) {
    std::wstring folder = iniString(programFolder + L"\\paths.ini", L"inidir");
    if (folder.empty()) return programFolder;
    if (folder[0] == L'{') {
        size_t end = folder.find(L'}');
        if (end == std::wstring::npos) return programFolder;
        wchar_t shellFolder[MAX_PATH] = L"";
        if (SHGetFolderPathW(nullptr, std::wcstol(folder.c_str() + 1, nullptr, 10), nullptr, 0, shellFolder) != S_OK)
            return programFolder;
        folder = shellFolder + folder.substr(end + 1);
    } else if (isRelative(folder)) {
        folder = programFolder + L"\\" + folder;
    }
    while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    return folder;
}

// The header's name of a visualization plug-in, its module `index`'s when
// index >= 0; empty when FILE is none.
std::string pluginName(const std::wstring& file, int index) {
    HMODULE library = LoadLibraryW(file.c_str());
    if (!library) return "";
    std::string name;
    auto getHeader = reinterpret_cast<tallix::VisGetHeaderFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, tallix::kVisGetHeaderName)));
    if (tallix::VisHeader* header = getHeader ? getHeader() : nullptr) {
        if (index < 0) {
            name = header->description ? header->description : "";
        } else if (tallix::VisModule* module = header->moduleAt(index)) {
            name = module->description ? module->description : "";
        }
    }
    FreeLibrary(library);
    return name;
}

int listPlugins() {
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring programFolder = program;
    programFolder.erase(programFolder.rfind(L'\\'));
    std::wstring ini = settingsFolder(programFolder) + L"\\winamp.ini";
    std::wstring folder = iniString(ini, L"VisDir");
    if (folder.empty()) {
        folder = programFolder + L"\\Plugins";
    } else if (isRelative(folder)) {
        folder = programFolder + L"\\" + folder;
    }
    std::printf("ini: %s\nfolder: %s\n", utf8(ini).c_str(), utf8(folder).c_str());

    std::wstring active = iniString(ini, L"visplugin_name");
    int activeModule = GetPrivateProfileIntW(L"Winamp", L"visplugin_num", 0, ini.c_str());
    bool activeFound = false;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\vis_*.dll").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring path = folder + L"\\" + found.cFileName;
            std::string name = pluginName(path, -1);
            if (name.empty()) continue;
            std::printf("plugin: %s %s\n", utf8(found.cFileName).c_str(), name.c_str());
            if (!active.empty() && lstrcmpiW(active.c_str(), found.cFileName) == 0) {
                std::printf("active: %s %s\n", utf8(found.cFileName).c_str(), pluginName(path, activeModule).c_str());
                activeFound = true;
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    if (!activeFound) std::printf("active: none\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return listPlugins();
    const char* ready = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0) {
            WNDCLASSA windowClass = {};
            windowClass.lpfnWndProc = windowProc;
            windowClass.hInstance = GetModuleHandleA(nullptr);
            windowClass.lpszClassName = "Winamp v1.x";
            if (!RegisterClassA(&windowClass) ||
                !CreateWindowA("Winamp v1.x", "Winamp", WS_OVERLAPPEDWINDOW, 0, 0, 275, 116, nullptr, nullptr,
                               windowClass.hInstance, nullptr))
                return 1;
        } else if (std::strcmp(argv[i], "--load") == 0 && i + 1 < argc) {
            if (!LoadLibraryA(argv[++i])) return 1;
        } else if (std::strcmp(argv[i], "--ready") == 0 && i + 1 < argc) {
            ready = argv[++i];
        } else {
            return 2;
        }
    }
    if (ready) {
        HANDLE file = CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1;
        CloseHandle(file);
    }
    SetTimer(nullptr, 0, 120000, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER) break;
        DispatchMessageA(&message);
    }
    return 0;
}

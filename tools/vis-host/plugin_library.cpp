#include "plugin_library.h"

namespace vishost {

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

PluginLibrary::PluginLibrary(const std::string& path) {
    // No "insert the disk" box for a missing file.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    instance_ = LoadLibraryA(path.c_str());
    const DWORD loadError = GetLastError();
    SetErrorMode(oldMode);
    if (instance_ == nullptr) {
        error_ = "cannot load '" + path + "': " + systemMessage(loadError);
        return;
    }
    const auto getHeader = reinterpret_cast<tallix::VisGetHeaderFunction>(
        reinterpret_cast<void*>(GetProcAddress(instance_, tallix::kVisGetHeaderName)));
    if (getHeader == nullptr) {
        error_ = "'" + path + "' is not a visualization plug-in: it exports no " + tallix::kVisGetHeaderName;
        return;
    }
    header_ = getHeader();
    if (header_ == nullptr || header_->moduleAt == nullptr) {
        error_ = "'" + path + "': " + tallix::kVisGetHeaderName + " gave no header";
        return;
    }
    tallix::VisModule* module = header_->moduleAt(0);
    if (module == nullptr) {
        error_ = "'" + path + "' has no module 0";
        return;
    }
    module_ = module;
}

PluginLibrary::~PluginLibrary() {
    if (instance_ != nullptr) FreeLibrary(instance_);
}

}  // namespace vishost

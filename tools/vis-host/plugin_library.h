#pragma once

#include <windows.h>

#include <string>

#include "plugin/vis_records.h"

namespace vishost {

// A plug-in DLL, loaded for as long as this object lives, and its module 0.
class PluginLibrary {
public:
    // On failure `loaded()` is false and `error()` says why.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool loaded() const { return module_ != nullptr; }
    HMODULE instance() const { return instance_; }
    const std::string& error() const { return error_; }
    const tallix::VisHeader& header() const { return *header_; }
    tallix::VisModule& module() const { return *module_; }

private:
    HMODULE instance_ = nullptr;
    tallix::VisHeader* header_ = nullptr;
    tallix::VisModule* module_ = nullptr;
    std::string error_;
};

// The text of a Win32 error code, without its line end, with `insert` (the
// file or name the call was about) in place of its %1.
std::string systemMessage(DWORD code, const std::string& insert = "");

}  // namespace vishost

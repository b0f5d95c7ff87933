/*
 * Loads a plug-in DLL, asks it for its header and takes module 0 from that, with Win32 error codes
 * turned into text for the messages. The constructor goes step by step: a step that fails leaves
 * its reason in error_ and returns with module_ still null, which is what loaded() tests. Callers
 * must check loaded() before header() or module(), since both dereference their pointers.
 */
#include "plugin_library.h"

#include <cctype>

#include "crash_report.h"

namespace vishost {

namespace {

// The message's inserts are left unexpanded (an insert the caller has no
// value for would be read from nowhere); %1, with or without a printf format
// (%1!s!), is then filled with `insert`, and any other is left as it stands.
std::string fillFirstInsert(const std::string& message, const std::string& insert) {
    if (insert.empty()) return message;
    std::string filled;
    for (std::size_t i = 0; i < message.size(); ++i) {
        // A digit behind %1 makes it another insert, such as %12, which stays as it is. In %%1 the
        // branch below takes both percent signs at once, so the 1 is plain text.
        const bool first = message[i] == '%' && i + 1 < message.size() && message[i + 1] == '1' &&
                           !(i + 2 < message.size() && std::isdigit(static_cast<unsigned char>(message[i + 2])));
        if (!first) {
            filled += message[i];
            if (message[i] == '%' && i + 1 < message.size()) filled += message[++i];  // %% and the like, whole
            continue;
        }
        i += 1;
        // For %1!s! this moves i from the 1 to the closing '!', and the loop's own step then goes
        // past it. Without a closing '!' only %1 is replaced.
        if (i + 1 < message.size() && message[i + 1] == '!') {
            const std::size_t end = message.find('!', i + 2);
            if (end != std::string::npos) i = end;
        }
        filled += insert;
    }
    return filled;
}

}  // namespace

std::string systemMessage(DWORD code, const std::string& insert) {
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
    // FormatMessageA allocated this buffer, so it is freed here, once message has its copy. After
    // a failed call text is still null, which LocalFree accepts.
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return fillFirstInsert(message, insert);
}

PluginLibrary::PluginLibrary(const std::string& path) {
    // No "insert the disk" box for a missing file.
    const UINT oldMode = SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    {
        InCallback in("DllMain");
        instance_ = LoadLibraryA(path.c_str());
    }
    const DWORD loadError = GetLastError();
    SetErrorMode(oldMode);
    if (instance_ == nullptr) {
        error_ = "cannot load '" + path + "': " + systemMessage(loadError, path);
        return;
    }
    const auto getHeader = reinterpret_cast<tallix::VisGetHeaderFunction>(
        reinterpret_cast<void*>(GetProcAddress(instance_, tallix::kVisGetHeaderName)));
    if (getHeader == nullptr) {
        error_ = "'" + path + "' is not a visualization plug-in: it exports no " + tallix::kVisGetHeaderName;
        return;
    }
    {
        InCallback in(tallix::kVisGetHeaderName);
        header_ = getHeader();
    }
    if (header_ == nullptr || header_->moduleAt == nullptr) {
        error_ = "'" + path + "': " + tallix::kVisGetHeaderName + " gave no header";
        return;
    }
    tallix::VisModule* module;
    {
        InCallback in("the header's moduleAt");
        module = header_->moduleAt(0);
    }
    if (module == nullptr) {
        error_ = "'" + path + "' has no module 0";
        return;
    }
    module_ = module;
}

PluginLibrary::~PluginLibrary() {
    // Also frees a DLL that loaded but gave no usable header or module, where loaded() is false.
    if (instance_ != nullptr) FreeLibrary(instance_);
}

}  // namespace vishost

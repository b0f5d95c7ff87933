#include "crash_report.h"

#include <windows.h>

namespace vishost {

namespace {

// Read by the filter, possibly on a thread of the plug-in's own.
const char* volatile gCallback = nullptr;

const char* exceptionName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "access violation";
        case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
        case EXCEPTION_INT_OVERFLOW: return "integer overflow";
        case EXCEPTION_BREAKPOINT: return "breakpoint";
        case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
        default: return "exception";
    }
}

// The crashed state may hold the C runtime's locks (a crash inside printf),
// so the line is formatted and written with Win32 calls alone, and the
// process ends without running the plug-in's detach code.
LONG WINAPI reportCrash(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    const auto address = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);

    char where[MAX_PATH + 32] = "an unknown module";
    HMODULE module = nullptr;
    char path[MAX_PATH];
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(record.ExceptionAddress), &module) &&
        GetModuleFileNameA(module, path, sizeof path) > 0) {
        const char* name = path;
        for (const char* c = path; *c != '\0'; ++c)
            if (*c == '\\' || *c == '/') name = c + 1;
        wsprintfA(where, "%s+0x%lx", name, static_cast<unsigned long>(address - reinterpret_cast<ULONG_PTR>(module)));
    }

    const char* callback = gCallback;
    char line[1024];
    int length = callback != nullptr ? wsprintfA(line, "vis-host: the plug-in crashed in %s: ", callback)
                                     : wsprintfA(line, "vis-host: crashed outside the plug-in's callbacks: ");
    length += wsprintfA(line + length, "%s 0x%08lX at 0x%08lX (%s)", exceptionName(record.ExceptionCode),
                        static_cast<unsigned long>(record.ExceptionCode), static_cast<unsigned long>(address), where);
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
        const ULONG_PTR kind = record.ExceptionInformation[0];
        length += wsprintfA(line + length, ", %s 0x%08lX",
                            kind == 1   ? "writing"
                            : kind == 8 ? "executing"
                                        : "reading",
                            static_cast<unsigned long>(record.ExceptionInformation[1]));
    }
    line[length++] = '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), kExitCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void installCrashReport() {
    // No "program has stopped working" box for a crash, either.
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(reportCrash);
}

InCallback::InCallback(const char* callback) : outer_(gCallback) { gCallback = callback; }

InCallback::~InCallback() { gCallback = outer_; }

}  // namespace vishost

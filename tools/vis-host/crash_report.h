#pragma once

// A crash in the plug-in ends vis-host at once, with kExitCrashed and a line
// on standard error naming the plug-in callback that was running, rather than
// leaving the process to the system's debugger (under Wine, winedbg, which can
// sit for minutes in an unattended run).

namespace vishost {

inline constexpr int kExitCrashed = 3;

// Installs the process's unhandled-exception filter that does so.
void installCrashReport();

// While one lives, a crash is reported as happening in `callback`.
class InCallback {
public:
    explicit InCallback(const char* callback);
    ~InCallback();
    InCallback(const InCallback&) = delete;
    InCallback& operator=(const InCallback&) = delete;

private:
    const char* outer_;
};

}  // namespace vishost

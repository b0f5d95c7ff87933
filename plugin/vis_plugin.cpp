#include "plugin/vis_plugin.h"

namespace tallix {

namespace {

// Both records are constant-initialised: they hold their values from load on,
// before any code of the library runs.
VisModule gModule = {
    "My Module",
    nullptr,  // hostWindow, libraryInstance: the host's, before onInit
    nullptr,
    0,  // sampleRate, channelCount: the host's
    0,
    25,  // renderLatencyMs
    25,  // frameDelayMs
    2,   // spectrumChannels
    2,   // waveformChannels
    {},
    {},
    onConfig,
    onInit,
    onRender,
    onQuit,
    nullptr,
};

VisHeader gHeader = {kVisHeaderVersion, "Quorvex v1.0", moduleAt};

}  // namespace

VisModule* __cdecl moduleAt(std::int32_t index) { return index == 0 ? &gModule : nullptr; }

void __cdecl onConfig(VisModule* module) {
    MessageBoxA(module->hostWindow, "tallix by the tallix developers, 2026", "Configuration", MB_OK);
}

}  // namespace tallix

extern "C" tallix::VisHeader* __cdecl winampVisGetHeader() { return &tallix::gHeader; }

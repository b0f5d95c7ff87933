#include "frame/frame_driver.h"
#include "plugin/vis_plugin.h"
#include "plugin/vis_window.h"

namespace tallix {

namespace {

// From load to unload; onQuit and a later onInit carry on from where they are.
OrbitAngles gAngles;

}  // namespace

std::int32_t __cdecl onRender(VisModule* module) {
    PluginState& state = pluginState();
    if (!state.colorBuffer) return 0;  // not running
    gAngles.advance();
    // No exception may cross into the player: a frame whose scene cannot be
    // allocated is skipped, the previous picture stays.
    try {
        renderFrame(module->waveform, gAngles, state.colorBuffer.get());
        presentFrame(state.colorBuffer.get(), state.back, state.visWindow);
    } catch (...) {
    }
    return 0;
}

}  // namespace tallix

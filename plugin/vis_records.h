#pragma once

// The records of the player's visualization interface, byte for byte as the
// player reads and writes them (32-bit: pointers, handles and int are 4 bytes).
// The plug-in and vis-host share this one description.

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace tallix {

struct VisModule;

using VisModuleCallback = void(__cdecl*)(VisModule* module);
using VisModuleRequest = std::int32_t(__cdecl*)(VisModule* module);

struct VisModule {
    const char* description;
    HWND hostWindow;
    HINSTANCE libraryInstance;
    std::int32_t sampleRate;
    std::int32_t channelCount;
    std::int32_t renderLatencyMs;
    std::int32_t frameDelayMs;
    std::int32_t spectrumChannels;
    std::int32_t waveformChannels;
    unsigned char spectrum[2][576];  // channel-major: sample j of channel c at c x 576 + j
    unsigned char waveform[2][576];
    VisModuleCallback onConfig;
    VisModuleRequest onInit;    // 0 on success, 1 on failure
    VisModuleRequest onRender;  // always 0
    VisModuleCallback onQuit;
    void* pluginData;
};

struct VisHeader {
    std::int32_t version;
    const char* description;
    VisModule*(__cdecl* moduleAt)(std::int32_t index);
};

// The exported entry point, looked up by this undecorated name.
inline constexpr char kVisGetHeaderName[] = "winampVisGetHeader";
using VisGetHeaderFunction = VisHeader*(__cdecl*)();

// Filled by the host's frame-window function; all but the first field is the host's.
struct HostFrameState {
    HWND frameWindow;
    unsigned char hostData[280];
};

// The host requests: WM_USER sent to hostWindow, the number in lParam and the argument in wParam.
inline constexpr UINT kHostRequestMessage = WM_USER;
inline constexpr LPARAM HOSTREQ_FRAME_FUNCTION = 505;  // answers a HostFrameFunction, or 0
inline constexpr LPARAM HOSTREQ_VIS_WINDOW = 611;      // wParam: the visualization window, or 0
using HostFrameFunction = HWND(__cdecl*)(HostFrameState* state);

inline constexpr std::int32_t kVisHeaderVersion = 0x101;

static_assert(sizeof(void*) == 4, "the player's records are 32-bit");
static_assert(offsetof(VisHeader, version) == 0);
static_assert(offsetof(VisHeader, description) == 4);
static_assert(offsetof(VisHeader, moduleAt) == 8);
static_assert(sizeof(VisHeader) == 12);

static_assert(offsetof(VisModule, description) == 0);
static_assert(offsetof(VisModule, hostWindow) == 4);
static_assert(offsetof(VisModule, libraryInstance) == 8);
static_assert(offsetof(VisModule, sampleRate) == 12);
static_assert(offsetof(VisModule, channelCount) == 16);
static_assert(offsetof(VisModule, renderLatencyMs) == 20);
static_assert(offsetof(VisModule, frameDelayMs) == 24);
static_assert(offsetof(VisModule, spectrumChannels) == 28);
static_assert(offsetof(VisModule, waveformChannels) == 32);
static_assert(offsetof(VisModule, spectrum) == 36);
static_assert(offsetof(VisModule, waveform) == 1188);
static_assert(offsetof(VisModule, onConfig) == 2340);
static_assert(offsetof(VisModule, onInit) == 2344);
static_assert(offsetof(VisModule, onRender) == 2348);
static_assert(offsetof(VisModule, onQuit) == 2352);
static_assert(offsetof(VisModule, pluginData) == 2356);
static_assert(sizeof(VisModule) == 2360);

static_assert(offsetof(HostFrameState, frameWindow) == 0);
static_assert(sizeof(HostFrameState) == 284);

}  // namespace tallix

// tallix.dll as the player sees it after loading: the two records read at
// their byte offsets, the module getter and the about box. The program's
// argument names the DLL.
#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_main.h"
#include "message_box_watcher.h"
#include "plugin/vis_records.h"
#include "test_host.h"

namespace {

using tallix::VisHeader;
using tallix::VisModule;

// Holds the handle without owning it: the test that called load() frees the library, after its
// last use of the header or module, which live inside it.
struct LoadedPlugin {
    HMODULE library = nullptr;
    VisHeader* (__cdecl* getHeader)() = nullptr;
};

LoadedPlugin load() {
    LoadedPlugin plugin;
    // A failed load leaves both members null, so a test that finds getHeader set knows that the
    // library is loaded too.
    plugin.library = LoadLibraryA(wintest::argument(0).c_str());
    if (plugin.library != nullptr)
        plugin.getHeader = reinterpret_cast<VisHeader* (__cdecl*)()>(
            reinterpret_cast<void*>(GetProcAddress(plugin.library, "winampVisGetHeader")));
    return plugin;
}

// Copies the bytes out instead of going through the record's declaration, so a field that has
// moved is noticed, and the offset needs no particular alignment.
template <typename T>
T at(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

// A null pointer becomes a readable text, since building a std::string from null is undefined.
std::string textAt(const void* record, std::size_t offset) {
    const char* text = at<const char*>(record, offset);
    return text != nullptr ? text : "(null)";
}

// For a page of a loaded module the allocation base is the module's load address, which is also
// the value of its HMODULE. Null or heap addresses fail the comparison.
bool insideLibrary(const void* address, HMODULE library) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(address, &info, sizeof info) != 0 && info.AllocationBase == library;
}

bool allZero(const void* record, std::size_t offset, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(record) + offset;
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

TEST(Records, records_at_load) {
    const LoadedPlugin plugin = load();
    ASSERT_TRUE(plugin.library != nullptr);
    ASSERT_TRUE(plugin.getHeader != nullptr);
    const VisHeader* header = plugin.getHeader();
    ASSERT_TRUE(header != nullptr);
    EXPECT_EQ(at<std::int32_t>(header, 0), 0x101);
    EXPECT_EQ(textAt(header, 4), std::string("Quorvex v1.0"));
    // The offsets count 4-byte pointers: version at 0, text at 4, this getter at 8. They hold for
    // a 32-bit build.
    const auto moduleAt = at<VisModule* (__cdecl*)(std::int32_t)>(header, 8);
    ASSERT_TRUE(moduleAt != nullptr);
    EXPECT_TRUE(insideLibrary(reinterpret_cast<const void*>(moduleAt), plugin.library));

    const VisModule* module = moduleAt(0);
    ASSERT_TRUE(module != nullptr);
    EXPECT_EQ(textAt(module, 0), std::string("My Module"));
    struct IntField {
        const char* name;
        std::size_t offset;
        std::int32_t value;
    };
    // Handles and pointers are read as 32-bit integers, null being 0. The gaps are the arrays: 36
    // + 2 * 576 = 1188 starts the waveform, 1188 + 1152 = 2340 the callbacks, and four callbacks
    // of 4 bytes lead to pluginData at 2356.
    const IntField fields[] = {
        {"hostWindow", 4, 0},       {"libraryInstance", 8, 0},   {"sampleRate", 12, 0},
        {"channelCount", 16, 0},    {"renderLatencyMs", 20, 25}, {"frameDelayMs", 24, 25},
        {"spectrumChannels", 28, 2}, {"waveformChannels", 32, 2}, {"pluginData", 2356, 0},
    };
    for (const IntField& field : fields) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(at<std::int32_t>(module, field.offset), field.value);
    }
    EXPECT_TRUE(allZero(module, 36, 2 * 576));    // spectrum
    EXPECT_TRUE(allZero(module, 1188, 2 * 576));  // waveform

    // The four callbacks: distinct functions of the library.
    std::vector<std::uintptr_t> callbacks;
    for (std::size_t offset : {2340u, 2344u, 2348u, 2352u}) {
        SCOPED_TRACE("callback at " + std::to_string(offset));
        const auto callback = at<std::uintptr_t>(module, offset);
        EXPECT_TRUE(insideLibrary(reinterpret_cast<const void*>(callback), plugin.library));
        // Each callback is compared with those before it, which covers every pair.
        for (std::uintptr_t other : callbacks) EXPECT_TRUE(callback != other);
        callbacks.push_back(callback);
    }
    FreeLibrary(plugin.library);
}

TEST(Records, module_at_knows_one_module) {
    const LoadedPlugin plugin = load();
    ASSERT_TRUE(plugin.getHeader != nullptr);
    const VisHeader* header = plugin.getHeader();
    const VisModule* module = header->moduleAt(0);
    EXPECT_TRUE(module != nullptr);
    EXPECT_EQ(header->moduleAt(0), module);
    // The neighbours of 0 and both ends of the range, so a check of just one side, or one that
    // overflows, is caught.
    for (std::int32_t index : {1, 2, -1, INT_MAX, INT_MIN}) {
        SCOPED_TRACE("index " + std::to_string(index));
        EXPECT_TRUE(header->moduleAt(index) == nullptr);
    }
    FreeLibrary(plugin.library);
}

TEST(Records, header_address_is_stable) {
    const LoadedPlugin plugin = load();
    ASSERT_TRUE(plugin.getHeader != nullptr);
    const VisHeader* first = plugin.getHeader();
    EXPECT_TRUE(first != nullptr);
    // Repeated calls must give the same record, not a fresh copy.
    EXPECT_EQ(plugin.getHeader(), first);
    EXPECT_EQ(plugin.getHeader(), first);
    FreeLibrary(plugin.library);
}

TEST(Records, config_shows_about_box) {
    const LoadedPlugin plugin = load();
    ASSERT_TRUE(plugin.getHeader != nullptr);
    VisModule* module = plugin.getHeader()->moduleAt(0);
    wintest::TestHost host;
    host.attach(*module, plugin.library);
    // Taken after attach(), so the two fields that it sets do not count as changes made by
    // onConfig.
    std::vector<unsigned char> before(sizeof(VisModule));
    std::memcpy(before.data(), module, sizeof(VisModule));

    // Without onInit having run: the box needs nothing but the host window.
    wintest::MessageBoxWatcher watcher;
    // Returns once the box is closed. The watcher was built on this same thread, the one whose
    // windows it looks through, and it presses the button meanwhile.
    module->onConfig(module);
    const wintest::MessageBoxSeen box = watcher.finish();

    ASSERT_TRUE(box.found);
    EXPECT_EQ(box.owner, host.window());
    EXPECT_EQ(box.caption, std::string("Configuration"));
    EXPECT_EQ(box.text, std::string("tallix by the tallix developers, 2026"));
    EXPECT_EQ(box.buttons.size(), 1u);
    // A failed EXPECT does not end the test, so the element is read only if there is one.
    if (!box.buttons.empty()) {
        EXPECT_EQ(box.buttons[0], std::string("OK"));
    }
    EXPECT_TRUE(!box.icon);
    EXPECT_TRUE(std::memcmp(before.data(), module, sizeof(VisModule)) == 0);
    // The about box must not ask the host for a frame window.
    EXPECT_TRUE(host.framesMade().empty());
    FreeLibrary(plugin.library);
}

}  // namespace

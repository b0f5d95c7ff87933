#pragma once

#include <optional>
#include <string>

namespace tallix {

// Where the window was and how large, kept between runs.
struct WindowPlace {
    int x = 0, y = 0, width = 0, height = 0;
};

// $XDG_CONFIG_HOME/tallix/tallix-live.conf, or ~/.config/... without it;
// empty when there is neither.
std::string windowPlaceFile();

// The place last saved; nothing if there is none or it does not read as one.
std::optional<WindowPlace> loadWindowPlace();

// Saves it, the folders made as needed; a place that cannot be kept is not
// worth a message.
void saveWindowPlace(const WindowPlace& place);

}  // namespace tallix

/*
 * Keeps the window's position and size between runs as one line of text in the user's
 * configuration folder. Loading and saving both ask windowPlaceFile() for the path, and an empty
 * path makes them do nothing.
 */
#include "window_place.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tallix {

std::string windowPlaceFile() {
    std::filesystem::path folder;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // The XDG rule: a relative XDG_CONFIG_HOME is to be ignored.
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else if (home != nullptr && home[0] != '\0') {
        folder = std::filesystem::path(home) / ".config";
    } else {
        return "";
    }
    return (folder / "tallix" / "tallix-live.conf").string();
}

std::optional<WindowPlace> loadWindowPlace() {
    const std::string path = windowPlaceFile();
    if (path.empty()) return std::nullopt;
    std::ifstream in(path);
    std::string word;
    WindowPlace place;
    // "window 100 50 1280 720" reads as x, y, width, height; a missing or non-numeric field fails
    // the whole line. x and y may be negative, the size must be positive.
    if (!(in >> word >> place.x >> place.y >> place.width >> place.height) || word != "window") return std::nullopt;
    if (place.width <= 0 || place.height <= 0) return std::nullopt;
    return place;
}

void saveWindowPlace(const WindowPlace& place) {
    const std::string path = windowPlaceFile();
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // Written whole beside it, then moved over it: never half a file.
    const std::string temporary = path + ".new";
    {
        // The inner block ends the stream's life, so the file is closed before it is renamed.
        std::ofstream out(temporary, std::ios::trunc);
        out << "window " << place.x << ' ' << place.y << ' ' << place.width << ' ' << place.height << '\n';
        if (!out) return;
    }
    std::filesystem::rename(temporary, path, ignored);
}

}  // namespace tallix

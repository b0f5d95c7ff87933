#include "tools/common/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/common/tool_error.h"

namespace tallix {

void writePng(const std::string& path, const Picture& picture, const std::string& name) {
    const std::string shown = name.empty() ? path : name;
    // Opened here, not by libpng, so that a failed write is known by its
    // reason (a full disk) rather than libpng's bare "Write Error".
    std::FILE* file = std::fopen(path.c_str(), "wbe");
    if (file == nullptr) throw ToolError(1, "cannot write '" + shown + "': " + std::strerror(errno));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    errno = 0;
    bool written = png_image_write_to_stdio(&image, file, 0, picture.rgb.data(), picture.width * 3, nullptr) != 0;
    int reason = std::ferror(file) ? errno : 0;
    std::string message = image.message;
    png_image_free(&image);
    if (std::fclose(file) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (reason != 0) message = std::strerror(reason);
    if (!written) throw ToolError(1, "cannot write '" + shown + "': " + message);
}

}  // namespace tallix

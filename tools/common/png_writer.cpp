#include "tools/common/png_writer.h"

#include <png.h>

#include "tools/common/tool_error.h"

namespace tallix {

void writePng(const std::string& path, const Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    const bool written = png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), picture.width * 3, nullptr) != 0;
    const std::string reason = image.message;
    png_image_free(&image);
    if (!written) throw ToolError(1, "cannot write '" + path + "': " + reason);
}

}  // namespace tallix

// frame_compare CAPTURE.bmp REFERENCE.png [CAPTURE.bmp REFERENCE.png ...]
// Compares the pixels of BMP captures (24- or 32-bit, as vis-host writes them)
// with RGB PNG pictures, pair by pair; prints the first difference of each
// pair that differs. Exit status 0 when every pair is equal.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Both readers fill this same layout, three bytes a pixel in red, green, blue order with no row
// padding, which lets compare() walk two pictures with one index.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows top first
};

// Reads a number stored lowest byte first by starting at its highest byte: 36 00 00 00 in hex
// gives 54. The caller must make sure that at + size lies within the bytes, and size may be at
// most 4.
std::uint32_t little(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

// Returns false with error set when the file can't be used; the picture may then be partly filled
// in and must be ignored. A file that can't be opened yields no bytes and ends at the first check.
bool readBmp(const std::string& path, Picture& picture, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // 54 bytes are the 14-byte file header and the 40-byte info header, so the fixed offsets read
    // below lie within the data.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') {
        error = "not a BMP file";
        return false;
    }
    const std::uint32_t offset = little(bytes, 10, 4);
    const auto width = static_cast<std::int32_t>(little(bytes, 18, 4));
    const auto height = static_cast<std::int32_t>(little(bytes, 22, 4));
    const std::uint32_t bits = little(bytes, 28, 2);
    const std::uint32_t compression = little(bytes, 30, 4);
    if ((bits != 24 && bits != 32) || compression != 0 || width <= 0 || height == 0) {
        error = "unsupported BMP (" + std::to_string(bits) + " bits, compression " + std::to_string(compression) + ")";
        return false;
    }
    // A positive height means the bottom row is stored first, a negative one the top row.
    const bool bottomUp = height > 0;
    picture.width = width;
    picture.height = bottomUp ? height : -height;
    const std::size_t pixelBytes = bits / 8;
    // BMP rows are padded to a multiple of 4 bytes: 175 pixels at 24 bits are 525 bytes, stored as
    // 528. At 32 bits nothing is added.
    const std::size_t stride = (width * pixelBytes + 3) / 4 * 4;
    if (offset + stride * picture.height > bytes.size()) {
        error = "BMP file cut short";
        return false;
    }
    picture.rgb.resize(static_cast<std::size_t>(width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y) {
        // Turns the stored order into top first: in a bottom-up picture of 90 rows, y = 0 reads
        // stored row 89.
        const std::size_t row = offset + stride * (bottomUp ? picture.height - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            // Pixels are stored blue first, hence the swap; the fourth byte of a 32-bit pixel is
            // ignored.
            const std::uint8_t* bgr = &bytes[row + x * pixelBytes];
            std::uint8_t* out = &picture.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
        }
    }
    return true;
}

bool readPng(const std::string& path, Picture& picture, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = image.message;
        return false;
    }
    // The format must be set before the size is taken, since PNG_IMAGE_SIZE depends on it. The row
    // stride of 0 passed below asks for tightly packed rows.
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

// True when equal; otherwise prints where they first differ.
bool compare(const std::string& capturePath, const std::string& referencePath) {
    Picture capture, reference;
    std::string error;
    if (!readBmp(capturePath, capture, error)) {
        std::printf("%s: %s\n", capturePath.c_str(), error.c_str());
        return false;
    }
    if (!readPng(referencePath, reference, error)) {
        std::printf("%s: %s\n", referencePath.c_str(), error.c_str());
        return false;
    }
    // Equal sizes are needed before the loop, which indexes both pictures by the capture's length.
    if (capture.width != reference.width || capture.height != reference.height) {
        std::printf("%s is %dx%d, %s is %dx%d\n", capturePath.c_str(), capture.width, capture.height,
                    referencePath.c_str(), reference.width, reference.height);
        return false;
    }
    long differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < capture.rgb.size(); i += 3) {
        if (capture.rgb[i] == reference.rgb[i] && capture.rgb[i + 1] == reference.rgb[i + 1] &&
            capture.rgb[i + 2] == reference.rgb[i + 2])
            continue;
        // The old count is tested, so only the first differing pixel sets the position while the
        // count goes on.
        if (differing++ == 0) first = i;
    }
    if (differing == 0) {
        std::printf("%s equals %s\n", capturePath.c_str(), referencePath.c_str());
        return true;
    }
    // From byte to pixel to column and row: at width 175, byte 1581 is pixel 527, which is column
    // 2 of row 3.
    const std::size_t pixel = first / 3;
    const std::uint8_t* a = &capture.rgb[first];
    const std::uint8_t* b = &reference.rgb[first];
    std::printf("%s differs from %s in %ld pixels, first at (%zu, %zu): capture (%d, %d, %d), reference (%d, %d, %d)\n",
                capturePath.c_str(), referencePath.c_str(), differing, pixel % capture.width, pixel / capture.width,
                a[0], a[1], a[2], b[0], b[1], b[2]);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // The program's name plus whole pairs makes argc odd, so an even count means a file without
    // its partner.
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: frame_compare CAPTURE.bmp REFERENCE.png [CAPTURE.bmp REFERENCE.png ...]\n");
        return 2;
    }
    bool equal = true;
    // compare() stands left of the && so that later pairs are still compared and reported after
    // one has failed.
    for (int i = 1; i + 1 < argc; i += 2) equal = compare(argv[i], argv[i + 1]) && equal;
    // A file that can't be read counts as a difference and gives 1 too; 2 is kept for wrong usage.
    return equal ? 0 : 1;
}

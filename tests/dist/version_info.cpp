// version_info FILE FILEVERSION VERSION PRODUCT: checks FILE's version
// resource as Explorer reads it (GetFileVersionInfo): the fixed file and
// product versions (a.b.c.d), the strings FileVersion and ProductVersion
// (VERSION) and ProductName (PRODUCT). Prints what it found; exit 1 when
// something differs.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string fourNumbers(DWORD high, DWORD low) {
    char text[64];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(high)),
                  static_cast<unsigned long>(LOWORD(high)), static_cast<unsigned long>(HIWORD(low)),
                  static_cast<unsigned long>(LOWORD(low)));
    return text;
}

// Looks the string up under the first language and code page that the resource lists. A failed
// lookup returns a bracketed text, which main then prints as the found value and reports as a
// difference from an ordinary expected one.
std::string stringValue(std::vector<char>& block, const char* name) {
    struct Translation {
        WORD language, codePage;
    };
    Translation* translations = nullptr;
    UINT size = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &size) ||
        size < sizeof(Translation))
        return "(no translation)";
    char path[128];
    // The string table is named by eight hex digits: language 0x0409 with code page 0x04b0 asks
    // for \StringFileInfo\040904b0\ProductName.
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translations->language,
                  translations->codePage, name);
    char* value = nullptr;
    if (!VerQueryValueA(block.data(), path, reinterpret_cast<void**>(&value), &size) || size == 0)
        return "(none)";
    // value points into block; the returned std::string is a copy that no longer depends on it.
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: version_info FILE FILEVERSION VERSION PRODUCT\n");
        return 2;
    }
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    if (size == 0) {
        std::printf("%s: no version resource\n", argv[1]);
        return 1;
    }
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(argv[1], 0, size, block.data())) {
        std::printf("%s: the version resource cannot be read\n", argv[1]);
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    // "\" asks for the root block. The pointer leads into block, which has to stay alive and keep
    // its size while fixed is read.
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) || !fixed) {
        std::printf("%s: no fixed version\n", argv[1]);
        return 1;
    }
    // Both fixed versions are held to the one a.b.c.d argument and both version strings to the
    // next, since the strings may be written in another form.
    struct Field {
        const char* name;
        std::string found, expected;
    } fields[] = {
        {"fixed file version", fourNumbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS), argv[2]},
        {"fixed product version", fourNumbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS), argv[2]},
        {"FileVersion", stringValue(block, "FileVersion"), argv[3]},
        {"ProductVersion", stringValue(block, "ProductVersion"), argv[3]},
        {"ProductName", stringValue(block, "ProductName"), argv[4]},
    };
    // The loop goes on after a mismatch, so that one run shows all the differences; once set to 1,
    // the status stays so.
    int status = 0;
    for (const Field& field : fields) {
        bool same = field.found == field.expected;
        std::printf("%s: %s%s%s\n", field.name, field.found.c_str(), same ? "" : ", expected ",
                    same ? "" : field.expected.c_str());
        if (!same) status = 1;
    }
    return status;
}

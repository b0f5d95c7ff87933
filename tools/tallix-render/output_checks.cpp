#include "output_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "pending_output.h"
#include "video_writer.h"

namespace tallix {

namespace {

namespace fs = std::filesystem;

// The file a name stands for, through symlinks ("-": the standard stream
// `fd`); none when there is nothing there yet.
std::optional<struct stat> fileAt(const std::string& path, int fd) {
    struct stat status {};
    if (path == "-" && fd >= 0 ? fstat(fd, &status) != 0 : stat(path.c_str(), &status) != 0) return std::nullopt;
    return status;
}

bool sameFile(const std::optional<struct stat>& a, const std::optional<struct stat>& b) {
    return a && b && a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

// The folder `path` is, or will be once made: by device and inode when it
// exists, else by its absolute name.
bool sameFolder(const fs::path& a, const fs::path& b) {
    const auto atA = fileAt(a.empty() ? "." : a.string(), -1);
    const auto atB = fileAt(b.empty() ? "." : b.string(), -1);
    if (atA || atB) return sameFile(atA, atB);
    std::error_code error;
    return fs::absolute(a, error).lexically_normal() == fs::absolute(b, error).lexically_normal();
}

std::string lowerExtension(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// "out/" names the folder "out".
std::string withoutSlash(const std::string& path) {
    const fs::path p(path);
    return p.filename().empty() && p.has_parent_path() ? p.parent_path().string() : path;
}

struct Named {
    std::string what;
    std::string path;
    int fd;  // the stream "-" stands for, or -1

    std::string text() const { return what + " " + path; }
    bool folder() const { return what == "--out"; }
};

std::optional<std::string> sameAsAnInput(const Options& options, const std::vector<Named>& outputs) {
    std::vector<Named> inputs;
    if (!options.song.empty()) inputs.push_back({"the song", options.song, STDIN_FILENO});
    if (!options.waveformPath.empty()) inputs.push_back({"the waveform file", options.waveformPath, -1});
    for (const Named& input : inputs) {
        const auto source = fileAt(input.path, input.fd);
        if (!source || !S_ISREG(source->st_mode)) continue;  // only a regular file can be overwritten
        const bool stream = input.path == "-" && input.fd >= 0;
        const std::string name = stream ? "standard input" : input.path;
        for (const Named& output : outputs) {
            if (sameFile(fileAt(output.path, output.fd), source)) {
                return output.text() + " is the same file as " + input.what + " " + name + "; refusing to write over it";
            }
        }
        // The frames of --out DIR replace the frame-*.png files in it.
        if (!options.framesDir.empty() && !stream) {
            const fs::path in(followSymlinks(input.path));
            if (isFrameFileName(in.filename().string()) && sameFolder(followSymlinks(withoutSlash(options.framesDir)), in.parent_path())) {
                return "--out " + options.framesDir + " holds " + input.what + " " + input.path + ", which its frames would replace";
            }
        }
    }
    return std::nullopt;
}

// Outputs compared with each other as with the inputs: the same file, the
// same new name through a symlink, a file among the frames of --out.
std::optional<std::string> sameAsAnotherOutput(const std::vector<Named>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const Named& a = outputs[i];
            const Named& b = outputs[j];
            if (a.path == "-" || b.path == "-") continue;  // standard output: checked below
            const fs::path targetA(followSymlinks(withoutSlash(a.path)));
            const fs::path targetB(followSymlinks(withoutSlash(b.path)));
            const auto fileA = fileAt(targetA.string(), -1);
            // /dev/null may take every output.
            if (fileA && S_ISCHR(fileA->st_mode)) continue;
            if (sameFile(fileA, fileAt(targetB.string(), -1)) ||
                (targetA.filename() == targetB.filename() && sameFolder(targetA.parent_path(), targetB.parent_path()))) {
                return a.text() + " and " + b.text() + " are the same file";
            }
            for (const auto& [folder, file] : {std::pair(&a, &b), std::pair(&b, &a)}) {
                if (!folder->folder()) continue;
                const fs::path target(followSymlinks(withoutSlash(file->path)));
                if (isFrameFileName(target.filename().string()) &&
                    sameFolder(followSymlinks(withoutSlash(folder->path)), target.parent_path())) {
                    return file->text() + " is one of the frames of " + folder->text() + "; give it another name";
                }
            }
        }
    }
    return std::nullopt;
}

// What is there already is replaced only when asked for, as ffmpeg's -y
// asks; a device, FIFO or socket is written into, never replaced.
std::optional<std::string> replacedUnasked(const Options& options, const std::vector<Named>& outputs) {
    const std::string askToReplace = "; give --overwrite (-y) to replace ";
    const auto standardOutput = fileAt("-", STDOUT_FILENO);
    for (const Named& output : outputs) {
        // Standard output by name: the shell has opened it already.
        if (output.path == "-" || (!output.folder() && sameFile(fileAt(output.path, -1), standardOutput))) continue;
        const std::string target = followSymlinks(withoutSlash(output.path));
        const auto there = fileAt(target, -1);
        if (!there) continue;
        if (output.folder()) {
            if (!S_ISDIR(there->st_mode)) return output.text() + " exists and is not a folder";
            if (!options.overwrite && holdsFrameFiles(target)) {
                return output.text() + " holds frame files (frame-*.png) already" + askToReplace + "them";
            }
        } else if (S_ISDIR(there->st_mode)) {
            return output.text() + " is a folder";
        } else if (S_ISREG(there->st_mode) && !options.overwrite) {
            return output.text() + " exists" + askToReplace + "it";
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> outputProblem(const Options& options) {
    if (!options.videoPath.empty() && options.videoPath != "-" && !videoFormatFor(options.videoPath)) {
        return "-o " + options.videoPath + ": not a video type this tool makes (.mp4, .webm, .mkv, .gif)";
    }
    std::vector<Named> outputs;
    if (!options.videoPath.empty()) outputs.push_back({"-o", options.videoPath, STDOUT_FILENO});
    if (!options.sheetPath.empty()) outputs.push_back({"--contact-sheet", options.sheetPath, STDOUT_FILENO});
    if (!options.framesDir.empty()) outputs.push_back({"--out", options.framesDir, -1});

    if (auto problem = sameAsAnInput(options, outputs)) return problem;

    // A forgotten name after --contact-sheet takes the next argument, the song.
    if (!options.sheetPath.empty() && options.sheetPath != "-") {
        // A symlink (/dev/stdout among them) names its target on purpose.
        struct stat link {};
        const bool plainName = lstat(options.sheetPath.c_str(), &link) != 0 || S_ISREG(link.st_mode);
        if (plainName && lowerExtension(options.sheetPath) != ".png") {
            return "--contact-sheet " + options.sheetPath + ": a contact sheet is a PNG file; give a name ending in .png";
        }
    }

    if (auto problem = sameAsAnotherOutput(outputs)) return problem;
    if (auto problem = replacedUnasked(options, outputs)) return problem;

    const auto standardOutput = fileAt("-", STDOUT_FILENO);
    std::vector<std::string> onStandardOutput;
    // Checksum and debug lines share standard output by design; a file does not.
    if (options.checksums || options.debugLog) onStandardOutput.push_back(options.checksums ? "--checksums" : "--debug-log");
    for (const Named& output : outputs) {
        if (output.fd < 0) continue;
        if (output.path == "-" || (isatty(STDOUT_FILENO) != 1 && sameFile(fileAt(output.path, -1), standardOutput))) {
            onStandardOutput.push_back(output.text());
        }
    }
    if (onStandardOutput.size() > 1) return onStandardOutput[0] + " and " + onStandardOutput[1] + " would both write to standard output";
    return std::nullopt;
}

bool flacCarriesRate(int rate) {
    static constexpr int kTable[] = {88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    if (std::find(std::begin(kTable), std::end(kTable), rate) != std::end(kTable)) return true;
    return rate > 0 && (rate < 65535 || (rate % 10 == 0 && rate < 655350));
}

}  // namespace tallix

// Firmware updater of the stand-in SDK: checks a firmware file, reports
// progress and installs the new version on the simulated cameras.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "Quorvane/Exception.h"
#include "Quorvane/QuorUpdate.h"
#include "device/DeviceInternal.h"
#include "update/FirmwareFile.h"

namespace QuorUpdate {
namespace {

// Atomics, so callbacks can be set from any thread while an update runs; each use loads the
// current pointer once.
std::atomic<UpdatorProgressCallback> g_progress{nullptr};
std::atomic<UpdatorMessageCallback> g_message{nullptr};
std::mutex g_errorMutex;
// The last failure's text, guarded by g_errorMutex together with g_hasError.
std::string g_error;
bool g_hasError = false;

void SetError(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_errorMutex);
    g_error = text;
    g_hasError = true;
}
void ClearError() {
    std::lock_guard<std::mutex> lock(g_errorMutex);
    g_error.clear();
    g_hasError = false;
}

void Message(const std::string& text) {
    if (UpdatorMessageCallback cb = g_message.load()) cb(text.c_str());
}
// False when the callback asks to stop.
bool Progress(const char* stage, unsigned percent, size_t done, size_t total) {
    UpdatorProgressCallback cb = g_progress.load();
    // No callback means go on; a callback continues the update by returning 0. Sizes are passed as
    // int.
    return !cb || cb(stage, percent, static_cast<int>(done), static_cast<int>(total)) == 0;
}

struct Options {
    bool haveSerial = false;
    uint64_t serial = 0;
    bool dryRun = false;
    std::string file;
};

bool ParseSerial(const std::string& text, uint64_t& serial) {
    // Only 1 to 20 decimal digits pass, so signs and blanks that strtoull would accept are
    // refused; a 20-digit value above 18446744073709551615 fails with ERANGE.
    if (text.empty() || text.size() > 20) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno || *end) return false;
    serial = v;
    return true;
}

UpdateResult ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string serialText;
        // The serial branches fall through to ParseSerial below, while the other branches
        // continue; a later serial replaces an earlier one.
        if (a == "-s" || a == "--serial") {
            if (i + 1 >= args.size()) {
                error = "Missing serial number after " + a + ".";
                return UPDATE_ERR_USAGE;
            }
            serialText = args[++i];
        } else if (a.rfind("--serial=", 0) == 0) {
            serialText = a.substr(9);
        } else if (a == "--dry-run") {
            o.dryRun = true;
            continue;
        } else if (!a.empty() && a[0] == '-') {
            error = "Unknown option: " + a;
            return UPDATE_ERR_USAGE;
        } else {
            if (!o.file.empty()) {
                error = "More than one firmware file given.";
                return UPDATE_ERR_USAGE;
            }
            o.file = a;
            continue;
        }
        if (!ParseSerial(serialText, o.serial)) {
            error = "Not a serial number: " + serialText;
            return UPDATE_ERR_USAGE;
        }
        o.haveSerial = true;
    }
    if (o.file.empty()) {
        error = "Usage: [-s|--serial SERIAL] [--dry-run] FIRMWARE_FILE";
        return UPDATE_ERR_USAGE;
    }
    return UPDATE_OK;
}

// The whole update; returns the result and leaves the reason in `error`.
UpdateResult Run(const std::vector<std::string>& args, std::string& error) {
    Options o;
    // Parsing comes first, then the abort point, then the file check, so a usage error is reported
    // before the progress callback is ever called.
    UpdateResult r = ParseOptions(args, o, error);
    if (r != UPDATE_OK) return r;

    if (!Progress("Checking file", 0, 0, 0)) {
        error = "The update was aborted.";
        return UPDATE_ERR_ABORTED;
    }
    FirmwareFile file;
    r = ReadFirmwareFile(o.file, file, error);
    if (r != UPDATE_OK) return r;
    Message("Firmware file for " + file.model + ", version " + file.version + ".");

    std::vector<Quorvane::device::FirmwareTarget> targets;
    for (const auto& t : Quorvane::device::ListFirmwareTargets()) {
        // With a serial, every other camera is skipped and a model mismatch of the chosen one is
        // an error; without one, cameras of other models are just skipped.
        if (o.haveSerial && t.serial != o.serial) continue;
        if (t.model != file.model) {
            if (o.haveSerial) {
                error = "Camera " + std::to_string(t.serial) + " is a " + t.model + "; the file is for " + file.model + ".";
                return UPDATE_ERR_WRONG_MODEL;
            }
            continue;
        }
        targets.push_back(t);
    }
    if (targets.empty()) {
        error = o.haveSerial ? "No camera with serial number " + std::to_string(o.serial) + " is present."
                             : "No " + file.model + " camera is present.";
        return UPDATE_ERR_NO_CAMERA;
    }
    // All targets are checked for use before any install, so a busy camera stops the update with
    // none of them written.
    for (const auto& t : targets)
        if (t.inUse) {
            error = "Camera " + std::to_string(t.serial) + " is in use; release it before updating.";
            return UPDATE_ERR_CAMERA_BUSY;
        }
    if (o.dryRun) {
        Message("Dry run: the file is valid for " + std::to_string(targets.size()) + " camera(s).");
        return UPDATE_OK;
    }

    const size_t total = file.payload.size();
    // At most ten increments. Example: 25 bytes give step 3, done 0, 3, ..., 24, 25 and percents
    // 0, 12, ..., 96, 100; an empty payload reports 100 once.
    const size_t step = std::max<size_t>(1, (total + 9) / 10);
    for (const auto& t : targets) {
        Message("Updating camera " + std::to_string(t.serial) + " from " + t.version + " to " + file.version + ".");
        for (size_t done = 0;; done = std::min(total, done + step)) {
            unsigned percent = total ? static_cast<unsigned>(done * 100 / total) : 100;
            if (!Progress("Writing", percent, done, total)) {
                // Cameras earlier in the list have already been installed; only this one and later
                // ones keep their version.
                error = "The update was aborted; camera " + std::to_string(t.serial) + " keeps version " + t.version + ".";
                return UPDATE_ERR_ABORTED;
            }
            if (done >= total) break;
        }
        try {
            Quorvane::device::InstallFirmware(t.serial, file.version);
        } catch (const Quorvane::Exception& e) {
            error = std::string("Camera ") + std::to_string(t.serial) + ": " + e.GetErrorMessage();
            // Only QUORVANE_ERR_BUSY maps to a busy camera; any other SDK error is reported as no
            // camera.
            return e.GetError() == Quorvane::QUORVANE_ERR_BUSY ? UPDATE_ERR_CAMERA_BUSY : UPDATE_ERR_NO_CAMERA;
        }
        // Its return value is ignored because the install is already done.
        Progress("Done", 100, total, total);
        Message("Camera " + std::to_string(t.serial) + " now runs firmware " + file.version + ".");
    }
    return UPDATE_OK;
}

// The single entry for all three front ends: turns exceptions into UPDATE_ERR_INTERNAL and records
// the outcome for GetErrorMessage.
int Update(const std::vector<std::string>& args) {
    std::string error;
    UpdateResult r;
    try {
        r = Run(args, error);
    } catch (const std::exception& e) {
        r = UPDATE_ERR_INTERNAL;
        error = e.what();
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        r = UPDATE_ERR_INTERNAL;
        error = "Unexpected failure.";
    }
    // Success clears the stored text, so GetErrorMessage returns nullptr afterwards.
    if (r == UPDATE_OK) {
        ClearError();
    } else {
        SetError(error);
        // A throwing message callback must not turn a reported failure into an exception out of
        // Update.
        try {
            Message("Update failed: " + error);
        } catch (...) {
            QUOR_PASS_FORCED_UNWIND;
        }
    }
    return r;
}

// Splits a command line into words: blanks separate, double quotes group,
// a backslash escapes the next character. Nothing is ever run.
bool SplitWords(const std::string& line, std::vector<std::string>& words) {
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // A backslash takes the next character literally, even a quote or a blank; a trailing lone
        // backslash is kept as itself. Example: say "x y" z\" gives the words say, x y and z".
        if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == '"') {
            quoted = !quoted;
            // A quote marks a word as started, so "" yields an empty word.
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) return false;
    if (inWord) words.push_back(word);
    return true;
}

} // namespace
} // namespace QuorUpdate

using namespace QuorUpdate;

extern "C" int UpdateFirmwareConsole(unsigned int argc, char** argv) {
    std::vector<std::string> args;
    // A null argv is allowed only with argc 0; each of the argc entries, argv[0] included, becomes
    // an argument after a null check.
    if (argc > 0 && !argv) {
        SetError("The argument vector is null.");
        return UPDATE_ERR_USAGE;
    }
    for (unsigned int i = 0; i < argc; ++i) {
        if (!argv[i]) {
            SetError("Argument " + std::to_string(i) + " is null.");
            return UPDATE_ERR_USAGE;
        }
        args.emplace_back(argv[i]);
    }
    return Update(args);
}

extern "C" int UpdateFirmwareGUI(std::string args) {
    std::vector<std::string> words;
    if (!SplitWords(args, words)) {
        SetError("Unbalanced quotes in the arguments.");
        return UPDATE_ERR_USAGE;
    }
    return Update(words);
}

extern "C" int UpdateFirmware(std::vector<std::string> args) { return Update(args); }

extern "C" void SetProgressCallback(UpdatorProgressCallback progressCallbackFunction) {
    g_progress.store(progressCallbackFunction);
}

extern "C" void SetMessageCallback(UpdatorMessageCallback messageCallbackFunction) {
    g_message.store(messageCallbackFunction);
}

extern "C" const char* GetErrorMessage() {
    std::lock_guard<std::mutex> lock(g_errorMutex);
    // The pointer aims into g_error and stays valid only until the next update sets or clears it;
    // nullptr means the last update succeeded or none has failed yet.
    return g_hasError ? g_error.c_str() : nullptr;
}

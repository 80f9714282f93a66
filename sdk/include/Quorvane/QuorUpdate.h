// Firmware updater of the Quorvane cameras (libQuorUpdate).
//
// The three entry points take the same arguments in different shapes:
//     [-s|--serial SERIAL] [--dry-run] FIRMWARE_FILE
// FIRMWARE_FILE is opened exactly as given. Without a serial number every
// present camera whose model matches the file is updated. The result is one of
// the UpdateResult codes below; GetErrorMessage() describes the last failure.
// The file format is described in share/firmware/FORMAT.md.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "QuorDefs.h"

namespace QuorUpdate {

// Progress: (stage text, percent done 0..100, bytes written, bytes in total).
// A non-zero result aborts the update.
typedef int (*UpdatorProgressCallback)(const char* stage, unsigned int percent, int done, int total);
// A line of text for the user. The result is ignored.
typedef int (*UpdatorMessageCallback)(const char* message);

enum UpdateResult : int32_t {
    UPDATE_OK = 0,
    UPDATE_ERR_USAGE = 1,          // arguments not understood
    UPDATE_ERR_FILE_MISSING = 2,   // the firmware file does not exist
    UPDATE_ERR_FILE_UNREADABLE = 3,// the file exists but cannot be read
    UPDATE_ERR_BAD_FORMAT = 4,     // not a firmware file, or truncated
    UPDATE_ERR_WRONG_MODEL = 5,    // the file is for another camera model
    UPDATE_ERR_BAD_CHECKSUM = 6,   // the payload does not match its checksum
    UPDATE_ERR_NO_CAMERA = 7,      // no (matching) camera present
    UPDATE_ERR_CAMERA_BUSY = 8,    // the camera is initialised or streaming
    UPDATE_ERR_ABORTED = 9,        // the progress callback asked to stop
    UPDATE_ERR_INTERNAL = 10       // anything else
};

} // namespace QuorUpdate

extern "C" {
QUORVANE_API int UpdateFirmwareConsole(unsigned int argc, char** argv);
QUORVANE_API int UpdateFirmwareGUI(std::string args);
QUORVANE_API int UpdateFirmware(std::vector<std::string> args);
QUORVANE_API void SetProgressCallback(QuorUpdate::UpdatorProgressCallback progressCallbackFunction);
QUORVANE_API void SetMessageCallback(QuorUpdate::UpdatorMessageCallback messageCallbackFunction);
QUORVANE_API const char* GetErrorMessage();
}

// The simulated camera's file access: small files in the camera, opened, read,
// written, closed and deleted one FileOperationExecute at a time through the
// 1024-byte FileAccessBuffer (see Camera.nodes).
#include <algorithm>

#include "device/CameraData.h"

namespace Quorvane {

namespace {
constexpr int64_t kFileBufferAddress = 0x1400, kFileBufferSize = 1024, kFileSizeAddress = 0x1900;
// The one file the camera keeps for its user (FileSelector's UserFile1), and its room.
constexpr int64_t kUserFile = 3;
constexpr size_t kFileCapacity = 64 * 1024;
} // namespace

using namespace device;

// Reads the file nodes, using defaults for any that are missing, and carries out one operation on
// the selected file under the camera mutex. It then sets the status and result nodes after the
// lock is released.
void CameraData::ExecuteFileOperation() {
    GenApi::INodeMap* map = nodeMap.get();
    const int64_t selected = IntOr(map, "FileSelector", kUserFile);
    const std::string operation = StringOr(map, "FileOperationSelector", "Open");
    const std::string mode = StringOr(map, "FileOpenMode", "Read");
    const int64_t offset = std::max<int64_t>(0, IntOr(map, "FileAccessOffset", 0));
    // Length is clamped to 0..1024, so one call moves at most one buffer's worth: a requested 5000
    // becomes 1024.
    const int64_t length = std::clamp<int64_t>(IntOr(map, "FileAccessLength", 0), 0, kFileBufferSize);
    std::string status = "Success";
    int64_t result = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        CameraFile& file = files[selected];
        // Any mode other than "Write" allows reads, and any mode other than "Read" allows writes.
        const bool reads = file.open && file.mode != "Write";
        const bool writes = file.open && file.mode != "Read";
        if (selected != kUserFile) {
            status = "Failure"; // the other entries name settings, not files of the user
        } else if (operation == "Open") {
            if (file.open) {
                status = "Failure";
            } else {
                file.open = true;
                file.mode = mode;
                // Opening for writing truncates the file, while opening for reading keeps its
                // content.
                if (mode == "Write") file.bytes.clear();
            }
        } else if (operation == "Close") {
            // Close always leaves the file closed, and reports Failure only when it was not open.
            if (!file.open) status = "Failure";
            file.open = false;
        } else if (operation == "Read") {
            if (!reads) {
                status = "Failure";
            } else {
                const int64_t size = static_cast<int64_t>(file.bytes.size());
                // Bytes available after the offset, capped at length: a 100-byte file read at
                // offset 80 with length 50 gives 20, and an offset past the end gives 0 with no
                // copy.
                result = std::clamp<int64_t>(size - offset, 0, length);
                if (result > 0) port.Write(file.bytes.data() + offset, kFileBufferAddress, result);
            }
        } else if (operation == "Write") {
            if (!writes) {
                status = "Failure";
            } else if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > kFileCapacity) {
                status = "Overflow";
            } else {
                const size_t end = static_cast<size_t>(offset + length);
                // A write past the end zero-fills the gap first.
                if (file.bytes.size() < end) file.bytes.resize(end, 0);
                if (length > 0) port.Read(file.bytes.data() + offset, kFileBufferAddress, length);
                result = length;
            }
        } else if (operation == "Delete") {
            if (file.open) status = "Failure";
            else file.bytes.clear();
        } else {
            status = "Failure";
        }
        // The size word is written after every operation, failed ones too, as four little-endian
        // bytes per selector.
        if (selected >= 0 && selected < 64) {
            const uint32_t size = static_cast<uint32_t>(file.bytes.size());
            const uint8_t b[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
            port.Write(b, kFileSizeAddress + 4 * selected, 4);
        }
    }
    SetIfPresent(map, "FileOperationStatus", status);
    SetIfPresent(map, "FileOperationResult", result);
}

} // namespace Quorvane

// Where the SDK's shipped data lives, found from the library's own place.
#include <dlfcn.h>
#include <sys/stat.h>

#include "core/CoreInternal.h"

namespace Quorvane {
namespace core {

namespace {
bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

const std::string& ShareDir() {
    static const std::string dir = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&ShareDir), &info) && info.dli_fname) {
            std::string lib = info.dli_fname;
            size_t slash = lib.rfind('/');
            if (slash != std::string::npos) {
                std::string installed = lib.substr(0, slash) + "/../share/quorvane";
                if (IsFolder(installed + "/descriptions")) return installed;
            }
        }
        return std::string(QUOR_SDK_SHARE_DIR);
    }();
    return dir;
}

} // namespace core
} // namespace Quorvane

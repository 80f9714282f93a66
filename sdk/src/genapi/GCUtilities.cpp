// GenICam utilities: stored folders with their environment fallbacks,
// environment variables, URL coding, tokenizing and file listing.
#include "Quorvane/GenICam/GCUtilities.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Quorvane/Exception.h"

namespace Quorvane {
namespace GenICam {

namespace {

// The text of a string that another thread may change: of a copy, taken under the string's lock.
std::string Text(const gcstring& s) {
    // The length is passed explicitly, so embedded NUL bytes survive the copy.
    const gcstring copy(s);
    return std::string(copy.c_str(), copy.size());
}

// A path stored for the process, with the environment variable read when none is.
struct StoredPath {
    // Read through getenv only while no path is stored.
    const char* variable;
    // Used in the error message when neither source gives a path.
    const char* what;
    std::mutex lock;
    // Empty means unset, so storing an empty path falls back to the environment variable again.
    std::string path;

    void Set(const gcstring& p) {
        std::lock_guard<std::mutex> g(lock);
        path = Text(p);
    }
    // The lock is released before getenv. The environment is read on every call, never stored.
    gcstring Get() {
        {
            std::lock_guard<std::mutex> g(lock);
            if (!path.empty()) return gcstring(path.c_str(), path.size());
        }
        if (const char* env = getenv(variable)) return env;
        std::string msg = std::string("No ") + what + " set and the environment variable " + variable + " does not exist";
        QUOR_THROW(GENICAM_ERR_RUN_TIME, msg.c_str());
    }
};

// Three process-wide paths, each with its own lock.
StoredPath g_clProtocol{"GENICAM_CLPROTOCOL", "CLProtocol folder", {}, {}};
StoredPath g_logConfig{"GENICAM_LOG_CONFIG_V3_2", "logging configuration", {}, {}};
StoredPath g_cache{"GENICAM_CACHE_V3_2", "cache folder", {}, {}};

// '/' and ':' count as unreserved, so paths and schemes stay readable after encoding.
bool Unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~' || c == '/' || c == ':';
}

// Gives -1 for a character that is not a hex digit, which UrlDecode treats as a malformed escape.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Each Get throws GENICAM_ERR_RUN_TIME when no path is stored and the environment variable is
// missing.
void SetGenICamCLProtocolFolder(const gcstring& path) { g_clProtocol.Set(path); }
gcstring GetGenICamCLProtocolFolder() { return g_clProtocol.Get(); }
void SetGenICamLogConfig(const gcstring& path) { g_logConfig.Set(path); }
gcstring GetGenICamLogConfig() { return g_logConfig.Get(); }
void SetGenICamCacheFolder(const gcstring& path) { g_cache.Set(path); }
gcstring GetGenICamCacheFolder() { return g_cache.Get(); }

bool DoesEnvironmentVariableExist(const gcstring& VariableName) { return getenv(VariableName.c_str()) != nullptr; }

gcstring GetValueOfEnvironmentVariable(const gcstring& VariableName) {
    const char* value = getenv(VariableName.c_str());
    if (!value) {
        std::string msg = "The environment variable " + Text(VariableName) + " does not exist";
        QUOR_THROW(GENICAM_ERR_RUN_TIME, msg.c_str());
    }
    return value;
}

// Unlike the form above, it does not throw. VariableContent is left untouched when the variable is
// missing.
bool GetValueOfEnvironmentVariable(const gcstring& VariableName, gcstring& VariableContent) {
    const char* value = getenv(VariableName.c_str());
    if (!value) return false;
    VariableContent = value;
    return true;
}

// Replaces each "$(NAME)" with the variable's value, e.g. "$(HOME)/x" becomes "/h/x" when HOME is
// "/h". Unknown names stay as written, and an unterminated "$(" is copied as is. Scanning resumes
// after the ')', so substituted values are never expanded again.
void ReplaceEnvironmentVariables(gcstring& Buffer, bool ReplaceBlankBy20) {
    std::string in = Text(Buffer), out;
    size_t i = 0;
    while (i < in.size()) {
        size_t open = in.find("$(", i);
        size_t close = open == std::string::npos ? std::string::npos : in.find(')', open + 2);
        if (close == std::string::npos) {
            out.append(in, i, std::string::npos);
            break;
        }
        out.append(in, i, open - i);
        std::string name = in.substr(open + 2, close - open - 2);
        // A NUL byte would cut the name short for getenv, so such names are kept literally.
        const char* value = name.find('\0') == std::string::npos ? getenv(name.c_str()) : nullptr;
        if (value) out += value;
        else out.append(in, open, close + 1 - open);
        i = close + 1;
    }
    // This runs after substitution, so spaces coming from variable values are encoded as well.
    if (ReplaceBlankBy20) {
        std::string spaced;
        for (char c : out) {
            if (c == ' ') spaced += "%20";
            else spaced += c;
        }
        out.swap(spaced);
    }
    Buffer = gcstring(out.c_str(), out.size());
}

gcstring UrlEncode(const gcstring& Input) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : Text(Input)) {
        // Backslashes become '/' before encoding: "C:\dir a" gives "C:/dir%20a". Every other
        // reserved byte becomes %XY with uppercase hex.
        unsigned char c = static_cast<unsigned char>(ch == '\\' ? '/' : ch);
        if (Unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return gcstring(out.c_str(), out.size());
}

gcstring UrlDecode(const gcstring& Input) {
    std::string in = Text(Input), out;
    for (size_t i = 0; i < in.size(); ++i) {
        int hi, lo;
        // Only a '%' followed by two hex digits is decoded. "%2f" gives '/', while "%4G" and a
        // trailing "%4" are copied literally.
        if (in[i] == '%' && i + 2 < in.size() && (hi = HexDigit(in[i + 1])) >= 0 && (lo = HexDigit(in[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += in[i];
        }
    }
    return gcstring(out.c_str(), out.size());
}

// A run of delimiters counts as one separator, so no empty tokens appear: "a,,b," split on ","
// gives "a" and "b", and the result is 2. Tokens are appended without clearing the vector.
size_t Tokenize(const gcstring& str, gcstring_vector& tokens, const gcstring& delimiters) {
    std::string in = Text(str), delim = Text(delimiters);
    size_t count = 0, i = 0;
    while (i < in.size()) {
        size_t start = in.find_first_not_of(delim, i);
        if (start == std::string::npos) break;
        size_t end = in.find_first_of(delim, start);
        if (end == std::string::npos) end = in.size();
        tokens.push_back(gcstring(in.c_str() + start, end - start));
        ++count;
        i = end;
    }
    return count;
}

void GetFiles(const gcstring& FileTemplate, gcstring_vector& FileNames, const bool DirectoriesOnly) {
    std::string templ = Text(FileTemplate);
    size_t slash = templ.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : templ.substr(0, slash));
    std::string pattern = slash == std::string::npos ? templ : templ.substr(slash + 1);
    if (pattern.empty()) pattern = "*";
    std::vector<std::string> names;
    // A folder that cannot be opened adds nothing and raises no error.
    if (DIR* dir = opendir(folder.c_str())) {
        while (struct dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            // With FNM_PERIOD, names starting with '.' match only a pattern that starts with '.'.
            if (fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
            struct stat st;
            // stat follows symbolic links, so a link to a folder counts as a folder.
            bool isDir = stat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            if (DirectoriesOnly && !isDir) continue;
            names.push_back(name);
        }
        closedir(dir);
    }
    // The matches are sorted and then appended after whatever FileNames already holds.
    std::sort(names.begin(), names.end());
    for (auto& n : names) FileNames.push_back(gcstring(n.c_str(), n.size()));
}

gcstring GetModulePathFromFunction(void* pFunction) {
    Dl_info info;
    // Uses dladdr to name the loaded file that contains the address. The result is empty for a
    // null address or when the lookup fails.
    if (!pFunction || !dladdr(pFunction, &info) || !info.dli_fname) return gcstring();
    return info.dli_fname;
}

void ThrowBadAlloc() { QUOR_THROW(GENICAM_ERR_BAD_ALLOCATION, "Bad allocation"); }

} // namespace GenICam
} // namespace Quorvane

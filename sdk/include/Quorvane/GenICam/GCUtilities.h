// GenICam utilities: the folders and configuration file the GenICam layer uses,
// environment variables, URL coding, splitting strings and listing files.
#pragma once
#include <cstddef>
#include "gcstring.h"

namespace Quorvane {
namespace GenICam {

// The folders and the logging configuration file. A Set function stores a path
// for the process (an empty path forgets it); the Get function gives the stored
// path, else the value of its environment variable (GENICAM_CLPROTOCOL,
// GENICAM_LOG_CONFIG_V3_2, GENICAM_CACHE_V3_2), and throws GENICAM_ERR_RUN_TIME
// when neither is there.
QUORVANE_API void SetGenICamCLProtocolFolder(const gcstring& path);
QUORVANE_API gcstring GetGenICamCLProtocolFolder();
QUORVANE_API void SetGenICamLogConfig(const gcstring& path);
QUORVANE_API gcstring GetGenICamLogConfig();
QUORVANE_API void SetGenICamCacheFolder(const gcstring& path);
QUORVANE_API gcstring GetGenICamCacheFolder();

// Environment variables. The one-argument GetValueOfEnvironmentVariable throws
// GENICAM_ERR_RUN_TIME for a variable that is not set; the two-argument form
// tells whether it is and leaves the content unchanged when not.
QUORVANE_API bool DoesEnvironmentVariableExist(const gcstring& VariableName);
QUORVANE_API gcstring GetValueOfEnvironmentVariable(const gcstring& VariableName);
QUORVANE_API bool GetValueOfEnvironmentVariable(const gcstring& VariableName, gcstring& VariableContent);
// Replaces each "$(NAME)" by the value of the environment variable NAME (one
// that is not set is left as it is), then each blank by "%20" if asked.
QUORVANE_API void ReplaceEnvironmentVariables(gcstring& Buffer, bool ReplaceBlankBy20 = false);

// URL coding: UrlEncode turns backslashes into slashes and writes every byte
// outside letters, digits and "-_.~/:" as %XX; UrlDecode turns each %XX back
// (other text is kept as it is).
QUORVANE_API gcstring UrlEncode(const gcstring& Input);
QUORVANE_API gcstring UrlDecode(const gcstring& Input);

// Splits str at every character of delimiters into the non-empty tokens, which
// are appended to tokens; returns their number.
QUORVANE_API size_t Tokenize(const gcstring& str, gcstring_vector& tokens, const gcstring& delimiters = " ");

// Appends the names (without folder) of the entries of a folder that match the
// template's last part, "*" and "?" as wildcards, in name order; only folders
// when DirectoriesOnly. A folder that does not exist gives no names.
QUORVANE_API void GetFiles(const gcstring& FileTemplate, gcstring_vector& FileNames, const bool DirectoriesOnly = false);

// The file of the loaded module (library or program) holding the address, or
// an empty string when none does.
QUORVANE_API gcstring GetModulePathFromFunction(void* pFunction);

// Throws the SDK's bad-allocation error (GENICAM_ERR_BAD_ALLOCATION).
QUORVANE_API void ThrowBadAlloc();

} // namespace GenICam
} // namespace Quorvane

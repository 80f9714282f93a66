/*
 * Represents an SDK error: where it was raised, an optional build date and time, a message and an
 * Error code. Each constructor copies its text inputs, turning null pointers into empty strings,
 * and then calls Compose once to build the short and full texts. Every getter returns a pointer
 * into a stored string, so the pointer is valid only while this object lives.
 */
#include "Quorvane/Exception.h"
#include <cstdio>

namespace Quorvane {

Exception::Exception() { Compose(); }

Exception::Exception(int line, const char* fileName, const char* funcName, const char* buildDate,
                     const char* buildTime, const char* errMsg, Error err)
    : m_line(line), m_file(fileName ? fileName : ""), m_function(funcName ? funcName : ""),
      m_buildDate(buildDate ? buildDate : ""), m_buildTime(buildTime ? buildTime : ""),
      m_message(errMsg ? errMsg : ""), m_error(err) {
    Compose();
}

// Passes an empty build date and time, so the full text never gets the build suffix.
Exception::Exception(int line, const char* fileName, const char* funcName, const char* errMsg, Error err)
    : Exception(line, fileName, funcName, "", "", errMsg, err) {}

Exception::Exception(const Exception&) = default;
Exception& Exception::operator=(const Exception&) = default;
Exception::~Exception() noexcept = default;

void Exception::Compose() {
    char code[32];
    std::snprintf(code, sizeof code, "%d", static_cast<int>(m_error));
    // The short text names the message and the code; the full text adds where it happened.
    m_what = "Quorvane: " + m_message + " [" + code + "]";
    m_full = m_file + ", line " + std::to_string(m_line) + ", " + m_function + ": " + m_what;
    // Only the date is tested, so a date with an empty time still adds the suffix.
    if (!m_buildDate.empty()) m_full += " (built " + m_buildDate + " " + m_buildTime + ")";
}

const char* Exception::what() const noexcept { return m_what.c_str(); }
const char* Exception::GetFullErrorMessage() const { return m_full.c_str(); }
const char* Exception::GetErrorMessage() const { return m_message.c_str(); }
const char* Exception::GetFileName() const { return m_file.c_str(); }
const char* Exception::GetFunctionName() const { return m_function.c_str(); }
const char* Exception::GetBuildDate() const { return m_buildDate.c_str(); }
const char* Exception::GetBuildTime() const { return m_buildTime.c_str(); }
int64_t Exception::GetLineNumber() const { return m_line; }
Error Exception::GetError() const { return m_error; }

} // namespace Quorvane

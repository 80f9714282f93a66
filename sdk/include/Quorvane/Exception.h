// The one exception type the SDK throws.
#pragma once
#include <exception>
#include <string>
#include "QuorDefs.h"

namespace Quorvane {

class QUORVANE_API Exception : public std::exception {
public:
    Exception();
    // Full form: where the error arose, when the code was built, what went wrong.
    Exception(int line, const char* fileName, const char* funcName, const char* buildDate,
              const char* buildTime, const char* errMsg, Error err);
    // Short form used by code without build stamps.
    Exception(int line, const char* fileName, const char* funcName, const char* errMsg, Error err);
    Exception(const Exception&);
    Exception& operator=(const Exception&);
    ~Exception() noexcept override;

    const char* what() const noexcept override;
    const char* GetFullErrorMessage() const;
    const char* GetErrorMessage() const;
    const char* GetFileName() const;
    const char* GetFunctionName() const;
    const char* GetBuildDate() const;
    const char* GetBuildTime() const;
    int64_t GetLineNumber() const;
    Error GetError() const;

    bool operator==(Error err) const { return m_error == err; }
    bool operator!=(Error err) const { return m_error != err; }

private:
    void Compose();
    int64_t m_line = 0;
    std::string m_file, m_function, m_buildDate, m_buildTime, m_message, m_full, m_what;
    Error m_error = QUORVANE_ERR_SUCCESS;
};

} // namespace Quorvane

// Throws the SDK exception with the caller's location.
#define QUOR_THROW(code, msg) \
    throw ::Quorvane::Exception(__LINE__, __FILE__, __func__, __DATE__, __TIME__, (msg), (code))
#define QUOR_NOT_IMPLEMENTED() QUOR_THROW(::Quorvane::QUORVANE_ERR_NOT_IMPLEMENTED, "Not implemented")

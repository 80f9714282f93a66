// Helpers shared by the image tests.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <stdlib.h>
#include "Quorvane/QuorImage.h"
#include "Quorvane/CameraDefs.h"

namespace quortest {

// The SDK error code of a call, or QUORVANE_ERR_SUCCESS when it returns.
template <class F>
Quorvane::Error ErrorOf(F&& f) {
    try {
        f();
    } catch (const Quorvane::Exception& e) {
        return e.GetError();
    }
    return Quorvane::QUORVANE_ERR_SUCCESS;
}

// An image that owns a copy of the given bytes.
inline Quorvane::ImagePtr MakeImage(size_t w, size_t h, Quorvane::PixelFormatEnums f,
                                    const std::vector<uint8_t>& bytes) {
    Quorvane::ImagePtr wrap = Quorvane::Image::Create(w, h, 0, 0, f, const_cast<uint8_t*>(bytes.data()));
    return Quorvane::Image::Create(wrap);  // deep copy: independent of bytes
}

inline std::vector<uint8_t> Bytes(const Quorvane::ImagePtr& img) {
    const uint8_t* p = static_cast<const uint8_t*>(img->GetData());
    return std::vector<uint8_t>(p, p + img->GetImageSize());
}

inline std::vector<uint8_t> Le16(std::initializer_list<uint16_t> values) {
    std::vector<uint8_t> out;
    for (uint16_t v : values) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

// A fresh folder under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/quor_test_XXXXXX";
        const char* made = mkdtemp(tmpl);
        dir_ = made ? made : "";
    }
    ~TempDir() {
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace quortest

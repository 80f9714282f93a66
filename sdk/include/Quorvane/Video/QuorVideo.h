// The video writer: uncompressed AVI, motion-JPEG AVI and H.264 MP4 files.
#pragma once
#include "../ImageOptions.h"
#include "../ImagePtr.h"

namespace Quorvane {
namespace Video {

struct QuorVideoData;

class QUORVANE_API QuorVideo {
public:
    QuorVideo();
    virtual ~QuorVideo();

    // Opens a file for writing. A missing extension (.avi, or .mp4 for
    // H.264) is added; with a maximum file size, further files are named
    // <name>-0001.<ext>, <name>-0002.<ext> and so on.
    virtual void Open(const char* pFileName, AVIOption& pOption);
    virtual void Open(const char* pFileName, MJPGOption& pOption);
    virtual void Open(const char* pFileName, H264Option& pOption);
    // Appends one image; every image must have the size of the first.
    virtual void Append(ImagePtr pImage);
    virtual void Close();
    // Maximum size of one file in megabytes; 0 means no limit. MP4 files
    // stop at 2 GB in any case.
    virtual void SetMaximumFileSize(unsigned int size);

private:
    QuorVideo(const QuorVideo&) = delete;
    QuorVideo& operator=(const QuorVideo&) = delete;
    QuorVideoData* m_pData;
};

} // namespace Video
} // namespace Quorvane

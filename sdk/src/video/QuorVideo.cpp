// Video writer of the stand-in SDK.
#include "Quorvane/Video/QuorVideo.h"
#include "Quorvane/Exception.h"

namespace Quorvane {
namespace Video {

struct QuorVideoData {};

QuorVideo::QuorVideo() : m_pData(new QuorVideoData) {}
QuorVideo::~QuorVideo() { delete m_pData; }
void QuorVideo::Open(const char*, AVIOption&) { QUOR_NOT_IMPLEMENTED(); }
void QuorVideo::Open(const char*, MJPGOption&) { QUOR_NOT_IMPLEMENTED(); }
void QuorVideo::Open(const char*, H264Option&) { QUOR_NOT_IMPLEMENTED(); }
void QuorVideo::Append(ImagePtr) { QUOR_NOT_IMPLEMENTED(); }
void QuorVideo::Close() { QUOR_NOT_IMPLEMENTED(); }
void QuorVideo::SetMaximumFileSize(unsigned int) { QUOR_NOT_IMPLEMENTED(); }

} // namespace Video
} // namespace Quorvane

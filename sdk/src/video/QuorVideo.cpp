// The video writer: uncompressed (BGR) AVI, motion-JPEG AVI and H.264 MP4,
// encoded and written with FFmpeg's libraries. The file is opened by Open;
// the container and the encoder start with the first image, whose size
// fixes the video's size (H.264 may scale to a given size).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <cmath>
#include <mutex>
#include <string>
#include "Quorvane/CameraDefs.h"
#include "Quorvane/Image.h"
#include "Quorvane/Video/QuorVideo.h"
#include "Quorvane/Exception.h"
#include "image/ImageInternal.h"

namespace Quorvane {
namespace Video {

namespace {

enum class Kind { AVI, MJPG, H264 };

// Largest MP4 file: 2 GB.
constexpr uint64_t kMaxMp4Bytes = 2048ull * 1024 * 1024;

void Check(int ret, const char* what) {
    if (ret < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(ret, text, sizeof text);
        QUOR_THROW(QUORVANE_ERR_IO, (std::string(what) + ": " + text).c_str());
    }
}

// Once a process: a local static's initialisation is run once under the
// compiler's guard (std::call_once would reach the C++ library's thread-local
// state, which the library's own thread-locals must not refer to: see
// -ftls-model in the top CMakeLists.txt).
void QuietLibraries() {
    static const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
    (void)quiet;
}

} // namespace

struct QuorVideoData {
    std::mutex mutex;
    Kind kind = Kind::AVI;
    float frameRate = 15.0f;
    unsigned int quality = 75;
    unsigned int outWidth = 0, outHeight = 0;  // H.264 size from the options (0: the image's)
    unsigned int bitrate = 1000000;
    uint64_t maxBytes = 0;  // per file; 0: no limit
    std::string stem, ext;  // file name without and with its extension
    int fileIndex = 0;
    bool open = false;

    // One file being written.
    AVIOContext* pb = nullptr;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* stream = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int64_t pts = 0;
    size_t imageWidth = 0, imageHeight = 0;  // size of the first image

    std::string FileName() const {
        if (fileIndex == 0) return stem + ext;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%04d", fileIndex);
        return stem + suffix + ext;
    }

    // Opens the next file for writing; only the file protocol is allowed, so
    // the name is always taken as a path.
    void OpenFile() {
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        std::string url = "file:" + FileName();
        int ret = avio_open2(&pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
        av_dict_free(&options);
        if (ret < 0) {
            pb = nullptr;
            QUOR_THROW(QUORVANE_ERR_IO, ("Unable to open file for writing: " + FileName()).c_str());
        }
    }

    // Starts container and encoder for images of the given size.
    void Start(size_t width, size_t height) {
        const char* container = kind == Kind::H264 ? "mp4" : "avi";
        const AVOutputFormat* of = av_guess_format(container, nullptr, nullptr);
        if (!of) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, "The container format is not available.");
        Check(avformat_alloc_output_context2(&fmt, of, nullptr, nullptr), "Unable to start the container");
        fmt->pb = pb;
        const AVCodec* codec = nullptr;
        AVPixelFormat pixfmt;
        switch (kind) {
        case Kind::AVI:
            codec = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
            pixfmt = AV_PIX_FMT_BGR24;
            break;
        case Kind::MJPG:
            codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
            pixfmt = AV_PIX_FMT_YUVJ420P;
            break;
        default:
            codec = avcodec_find_encoder_by_name("libx264");
            if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
            pixfmt = AV_PIX_FMT_YUV420P;
            break;
        }
        if (!codec) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, "The video encoder is not available.");
        size_t w = width, h = height;
        if (kind == Kind::H264) {
            if (outWidth) w = outWidth;
            if (outHeight) h = outHeight;
            w &= ~size_t(1);  // 4:2:0 needs even sizes
            h &= ~size_t(1);
            if (w == 0 || h == 0) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The video is too small for H.264.");
        }
        stream = avformat_new_stream(fmt, nullptr);
        enc = avcodec_alloc_context3(codec);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!stream || !enc || !frame || !packet) QUOR_THROW(QUORVANE_ERR_OUT_OF_MEMORY, "Out of memory.");
        AVRational rate = av_d2q(frameRate, 1000000);
        enc->width = static_cast<int>(w);
        enc->height = static_cast<int>(h);
        enc->pix_fmt = pixfmt;
        enc->time_base = av_inv_q(rate);
        enc->framerate = rate;
        if (kind == Kind::MJPG) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = FF_QP2LAMBDA * (2 + static_cast<int>((100 - quality) * 29 / 99));
        }
        if (kind == Kind::H264) {
            enc->bit_rate = bitrate;
            enc->gop_size = std::max(1, static_cast<int>(std::lround(frameRate)));
            av_opt_set(enc->priv_data, "preset", "veryfast", 0);
        }
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        Check(avcodec_open2(enc, codec, nullptr), "Unable to start the video encoder");
        Check(avcodec_parameters_from_context(stream->codecpar, enc), "Unable to set the stream parameters");
        stream->time_base = enc->time_base;
        stream->avg_frame_rate = rate;
        frame->format = pixfmt;
        frame->width = enc->width;
        frame->height = enc->height;
        Check(av_frame_get_buffer(frame, 0), "Unable to allocate a video frame");
        sws = sws_getContext(static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_BGR24, enc->width,
                             enc->height, pixfmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!sws) QUOR_THROW(QUORVANE_ERR_OUT_OF_MEMORY, "Unable to start the frame converter.");
        Check(avformat_write_header(fmt, nullptr), "Unable to write the video header");
        imageWidth = width;
        imageHeight = height;
        pts = 0;
    }

    // Sends a frame (or, with null, the end) and writes what comes out.
    void Encode(AVFrame* f) {
        Check(avcodec_send_frame(enc, f), "Unable to encode a video frame");
        for (;;) {
            int ret = avcodec_receive_packet(enc, packet);
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
            Check(ret, "Unable to encode a video frame");
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            ret = av_interleaved_write_frame(fmt, packet);
            av_packet_unref(packet);
            Check(ret, "Unable to write a video frame");
        }
    }

    // Frees the current file's contexts and closes it when it leaves the scope
    // it guards, however it leaves: a return, an exception, or the end of the
    // thread (no catch handler does this work: a thread's end passes them by).
    // Kept (keep()) it frees nothing.
    class FreeOnExit {
    public:
        explicit FreeOnExit(QuorVideoData& d) : m_d(&d) {}
        ~FreeOnExit() {
            if (m_d) m_d->Free();
        }
        void keep() { m_d = nullptr; }
        FreeOnExit(const FreeOnExit&) = delete;
        FreeOnExit& operator=(const FreeOnExit&) = delete;

    private:
        QuorVideoData* m_d;
    };

    // Finishes the current file (encoder flushed, trailer written); the file is
    // freed and closed whether that succeeds or not.
    void Finish() {
        FreeOnExit done(*this);
        std::string error;
        try {
            if (fmt && enc) {
                Encode(nullptr);
                Check(av_write_trailer(fmt), "Unable to finish the video file");
            }
        } catch (const Exception& e) {
            error = e.GetErrorMessage();
        }
        if (!error.empty()) QUOR_THROW(QUORVANE_ERR_IO, error.c_str());
    }

    // Frees everything of the current file without writing.
    void Free() noexcept {
        if (sws) sws_freeContext(sws);
        sws = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&enc);
        if (fmt) {
            fmt->pb = nullptr;
            avformat_free_context(fmt);
        }
        fmt = nullptr;
        stream = nullptr;
        if (pb) avio_closep(&pb);
    }

    void Begin(Kind k, const char* pFileName, float rate, const char* defaultExt);
    void Commit();

    ~QuorVideoData() { Free(); }

    uint64_t Limit() const {
        if (kind == Kind::H264) return maxBytes && maxBytes < kMaxMp4Bytes ? maxBytes : kMaxMp4Bytes;
        return maxBytes;
    }

    void Append(const IImage& image) {
        if (!image.GetData() || image.GetWidth() == 0 || image.GetHeight() == 0)
            QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The image holds no data.");
        ImagePtr bgr = image.Convert(PixelFormat_BGR8);
        if (!pb) OpenFile();
        if (!fmt) {
            // A container or encoder that does not start leaves nothing open.
            FreeOnExit unstarted(*this);
            Start(bgr->GetWidth(), bgr->GetHeight());
            unstarted.keep();
        }
        if (bgr->GetWidth() != imageWidth || bgr->GetHeight() != imageHeight)
            QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "All images of a video must have the size of the first.");
        Check(av_frame_make_writable(frame), "Unable to prepare a video frame");
        const uint8_t* src[1] = {static_cast<const uint8_t*>(bgr->GetData())};
        const int stride[1] = {static_cast<int>(bgr->GetStride())};
        sws_scale(sws, src, stride, 0, static_cast<int>(imageHeight), frame->data, frame->linesize);
        frame->pts = pts++;
        if (kind == Kind::MJPG) frame->quality = enc->global_quality;
        Encode(frame);
        const uint64_t limit = Limit();
        if (limit && static_cast<uint64_t>(avio_tell(pb)) >= limit) {
            // The next image starts the next file.
            Finish();
            ++fileIndex;
        }
    }
};

namespace {

// File name with the kind's extension added when it has none.
void SplitName(QuorVideoData& d, const char* pFileName, const char* defaultExt) {
    if (!pFileName || !*pFileName) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The file name is empty.");
    std::string name(pFileName);
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == name.size() ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        d.stem = name;
        d.ext = defaultExt;
    } else {
        d.stem = name.substr(0, dot);
        d.ext = name.substr(dot);
    }
}

void CheckRate(float frameRate) {
    if (!std::isfinite(frameRate) || frameRate <= 0.0f || frameRate > 1000000.0f)
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Invalid frame rate.");
}

} // namespace

QuorVideo::QuorVideo() try : m_pData(new QuorVideoData) {
    QuietLibraries();
} catch (...) {
    QUOR_PASS_FORCED_UNWIND;
    img::RethrowAsSdk();
}

// Closing calls nothing of the user's (no handler, no callback), so no runtime
// can end the thread inside it; every failure of Close leaves as an SDK
// exception. Whatever Close leaves open, the data's destructor frees.
QuorVideo::~QuorVideo() {
    try {
        Close();
    } catch (const std::exception&) {
        // A failure to finish the file cannot be reported from here.
    }
    delete m_pData;
}

// Every public operation runs under the writer's lock; any failure leaves
// as an SDK exception.
#define QUOR_VIDEO_GUARDED(...)                           \
    try {                                                 \
        std::lock_guard<std::mutex> lock(m_pData->mutex); \
        __VA_ARGS__                                       \
    } catch (...) {                                       \
        QUOR_PASS_FORCED_UNWIND;                          \
        img::RethrowAsSdk();                              \
    }

// Opening: checks common to the three kinds, then the kind's own settings.
void QuorVideoData::Begin(Kind k, const char* pFileName, float rate, const char* defaultExt) {
    if (open) QUOR_THROW(QUORVANE_ERR_RESOURCE_IN_USE, "A video file is already open.");
    CheckRate(rate);
    kind = k;
    frameRate = rate;
    SplitName(*this, pFileName, defaultExt);
}

void QuorVideoData::Commit() {
    fileIndex = 0;
    OpenFile();
    open = true;
}

void QuorVideo::Open(const char* pFileName, AVIOption& pOption) {
    QUOR_VIDEO_GUARDED(m_pData->Begin(Kind::AVI, pFileName, pOption.frameRate, ".avi");
                       m_pData->Commit();)
}

void QuorVideo::Open(const char* pFileName, MJPGOption& pOption) {
    QUOR_VIDEO_GUARDED(
        if (pOption.quality < 1 || pOption.quality > 100)
            QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "MJPG quality must be 1 to 100.");
        m_pData->Begin(Kind::MJPG, pFileName, pOption.frameRate, ".avi");
        m_pData->quality = pOption.quality;
        m_pData->Commit();)
}

void QuorVideo::Open(const char* pFileName, H264Option& pOption) {
    QUOR_VIDEO_GUARDED(
        if (pOption.bitrate == 0) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The bit rate must not be 0.");
        if (pOption.width > 16384 || pOption.height > 16384)
            QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The video size is too large.");
        m_pData->Begin(Kind::H264, pFileName, pOption.frameRate, ".mp4");
        m_pData->outWidth = pOption.width;
        m_pData->outHeight = pOption.height;
        m_pData->bitrate = pOption.bitrate;
        m_pData->Commit();)
}

void QuorVideo::Append(ImagePtr pImage) {
    QUOR_VIDEO_GUARDED(
        if (!m_pData->open) QUOR_THROW(QUORVANE_ERR_NOT_INITIALIZED, "No video file is open.");
        if (!pImage.IsValid()) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The image pointer is empty.");
        m_pData->Append(*pImage.get());)
}

void QuorVideo::Close() {
    QUOR_VIDEO_GUARDED(
        if (!m_pData->open) return;
        m_pData->open = false;
        m_pData->Finish();)
}

void QuorVideo::SetMaximumFileSize(unsigned int size) {
    QUOR_VIDEO_GUARDED(m_pData->maxBytes = uint64_t(size) * 1024 * 1024;)
}

} // namespace Video
} // namespace Quorvane

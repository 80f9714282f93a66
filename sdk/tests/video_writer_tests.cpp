// Video files written by the video writer, read back with FFmpeg's demuxers
// and decoders.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include "Quorvane/Video/QuorVideo.h"
#include "image_test_util.h"

using namespace Quorvane;
using namespace Quorvane::Video;
using quortest::ErrorOf;
using quortest::ReadFile;
using quortest::TempDir;
using quortest::MakeImage;

namespace {


bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Returns -1 when stat fails.
long long SizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// What a file holds: codec, size, frame rate, frames and the mean BGR of
// each decoded frame's centre pixel.
struct VideoInfo {
    std::string codec;
    int width = 0, height = 0, frames = 0;
    double fps = 0;
    // One {B, G, R} entry per decoded frame, in the order the decoder returns frames.
    std::vector<std::array<int, 3>> centre;
};

// Returns a default VideoInfo, with an empty codec and zero frames, when the file cannot be
// opened, so a missing file fails the callers' checks on values.
VideoInfo ReadVideo(const std::string& path) {
    VideoInfo info;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return info;
    // Probes the first packets so codecpar and the frame rates are filled even where the container
    // header lacks them.
    avformat_find_stream_info(fmt, nullptr);
    int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream* st = fmt->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, st->codecpar);
    avcodec_open2(dec, codec, nullptr);
    info.codec = codec->name;
    info.width = st->codecpar->width;
    info.height = st->codecpar->height;
    // avg_frame_rate has numerator 0 when unknown, and r_frame_rate is used then; av_q2d turns the
    // rational into a double, for example 25/1 into 25.0.
    info.fps = av_q2d(st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Pulls every frame the decoder has ready; it is called after each packet and again after the
    // flush, because decoders such as H.264 hold frames back for reordering.
    auto drain = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            ++info.frames;
            // Centre pixel as BGR: raw frames are BGR24; others are YUV, read as grey+chroma.
            int x = frame->width / 2, y = frame->height / 2;
            if (frame->format == AV_PIX_FMT_BGR24) {
                // Row y starts at y*linesize, and linesize may exceed 3*width because of padding;
                // 3*x then steps to the pixel, whose bytes are in B, G, R order.
                const uint8_t* p = frame->data[0] + y * frame->linesize[0] + 3 * x;
                info.centre.push_back({p[0], p[1], p[2]});
            } else {
                double Y = frame->data[0][y * frame->linesize[0] + x];
                // In 4:2:0 chroma is subsampled 2x2, so the centre's chroma sample sits at (x/2,
                // y/2); subtracting 128 centres U and V on zero.
                double U = frame->data[1][(y / 2) * frame->linesize[1] + x / 2] - 128;
                double V = frame->data[2][(y / 2) * frame->linesize[2] + x / 2] - 128;
                // YUVJ420P and JPEG-range frames already span 0..255; otherwise Y spans 16..235
                // and chroma 224 levels, which are stretched here to full range.
                if (frame->format != AV_PIX_FMT_YUVJ420P && frame->color_range != AVCOL_RANGE_JPEG) {
                    Y = (Y - 16) * 255.0 / 219.0;  // limited range
                    U *= 255.0 / 224.0;
                    V *= 255.0 / 224.0;
                }
                // BT.601 conversion, pushed as B, G, R; for example, full-range Y=128 with U=V=0
                // gives {128, 128, 128}. Results are not clamped, so they can fall outside 0..255.
                info.centre.push_back({int(Y + 1.772 * U), int(Y - 0.344 * U - 0.714 * V), int(Y + 1.402 * V)});
            }
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == index) {
            // The return value is ignored; drain then collects whatever this packet produced.
            avcodec_send_packet(dec, pkt);
            drain();
        }
        av_packet_unref(pkt);
    }
    // A null packet switches the decoder to draining, so the last drain collects held-back frames;
    // without it, frames still buffered would not be counted.
    avcodec_send_packet(dec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return info;
}

// A frame of one BGR colour.
ImagePtr Frame(size_t w, size_t h, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> px;
    // Three bytes per pixel in B, G, R order, the layout of PixelFormat_BGR8.
    for (size_t i = 0; i < w * h; ++i) px.insert(px.end(), {b, g, r});
    return MakeImage(w, h, PixelFormat_BGR8, px);
}

// A frame of noise (hard to compress).
ImagePtr Noise(size_t w, size_t h, uint32_t seed) {
    std::vector<uint8_t> px(w * h);
    for (auto& v : px) {
        // A linear congruential step whose top byte gives the grey level; the noise compresses
        // badly, so quality and bitrate settings show up in the file size.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(seed >> 24);
    }
    return MakeImage(w, h, PixelFormat_Mono8, px);
}

// One colour per frame in WritesEachKindOfFile, compared with each decoded frame's centre pixel.
const uint8_t kColours[][3] = {{200, 30, 10}, {10, 200, 30}, {30, 10, 200}, {128, 128, 128}, {250, 250, 250}};

// The descriptors of this process open on the file at path (-1: no such file).
int OpenOn(const std::string& path) {
    char target[PATH_MAX];
    // realpath follows the symbolic link, so a link to /dev/full is compared as /dev/full, the
    // same text the /proc/self/fd links hold.
    if (!realpath(path.c_str(), target)) return -1;
    int open = 0;
    DIR* fds = opendir("/proc/self/fd");
    // -1 when /proc cannot be read, which the caller's ASSERT_GE turns into a stopped test.
    if (!fds) return -1;
    while (dirent* e = readdir(fds)) {
        char link[PATH_MAX];
        // readlink adds no NUL and fails on entries such as . and ..; the spare byte leaves room
        // for the terminator added below.
        const ssize_t n = readlink(("/proc/self/fd/" + std::string(e->d_name)).c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        link[n] = '\0';
        if (std::string(link) == target) ++open;
    }
    closedir(fds);
    return open;
}

} // namespace

TEST(VideoWriter, WritesEachKindOfFile) {
    TempDir dir;
    // A name without an extension gets the kind's own (raw becomes raw.avi, h264 becomes
    // h264.mp4), while mjpg.avi is kept; tolerance is the per-channel difference allowed, 0 for
    // lossless raw.
    struct Case {
        const char* name;
        const char* file;  // the name the writer makes
        const char* codec;
        int tolerance;
    } cases[] = {
        {"raw", "raw.avi", "rawvideo", 0},
        {"mjpg.avi", "mjpg.avi", "mjpeg", 12},
        {"h264", "h264.mp4", "h264", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuorVideo video;
        std::string name = dir.Path(c.name);
        std::string codec = c.codec;
        if (codec == "rawvideo") {
            AVIOption o;
            o.frameRate = 25.0f;
            video.Open(name.c_str(), o);
        } else if (codec == "mjpeg") {
            MJPGOption o;
            o.frameRate = 25.0f;
            o.quality = 90;
            video.Open(name.c_str(), o);
        } else {
            H264Option o;
            o.frameRate = 25.0f;
            o.bitrate = 2000000;
            video.Open(name.c_str(), o);
        }
        // The frames are 64x48, even in both dimensions, so no codec needs to crop them.
        for (const auto& k : kColours) video.Append(Frame(64, 48, k[0], k[1], k[2]));
        video.Close();
        VideoInfo info = ReadVideo(dir.Path(c.file));
        EXPECT_EQ(info.codec, codec);
        EXPECT_EQ(info.width, 64);
        EXPECT_EQ(info.height, 48);
        // Each appended frame must be one frame in the file: five colours, five frames.
        EXPECT_EQ(info.frames, 5);
        EXPECT_NEAR(info.fps, 25.0, 0.01);
        ASSERT_EQ(info.centre.size(), 5u);
        for (size_t i = 0; i < 5; ++i)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(info.centre[i][ch], kColours[i][ch], c.tolerance) << "frame " << i << " channel " << ch;
    }
}

TEST(VideoWriter, HonoursSizeQualityAndBitRate) {
    TempDir dir;
    // H.264 scaled to a given size; other pixel formats (grey, Bayer) are converted.
    {
        QuorVideo video;
        H264Option o;
        // width and height set the output size, so the 64x48 inputs come out 32x24.
        o.width = 32;
        o.height = 24;
        o.frameRate = 10.0f;
        video.Open(dir.Path("small").c_str(), o);
        video.Append(Frame(64, 48, 0, 0, 0));
        // A Mono8 frame between BGR8 frames of the same size is accepted and converted.
        video.Append(Noise(64, 48, 1));
        video.Append(Frame(64, 48, 0, 0, 0)->Convert(PixelFormat_Mono8));
        video.Close();
        VideoInfo info = ReadVideo(dir.Path("small.mp4"));
        EXPECT_EQ(info.width, 32);
        EXPECT_EQ(info.height, 24);
        EXPECT_EQ(info.frames, 3);
        EXPECT_NEAR(info.fps, 10.0, 0.01);
    }
    // A generic lambda so one helper takes either option type; seeds 1 to 10 give every file the
    // same ten 128x96 frames, so size differences come from the settings alone.
    auto writeNoise = [&](const std::string& name, auto option) {
        QuorVideo video;
        video.Open(dir.Path(name).c_str(), option);
        for (uint32_t i = 0; i < 10; ++i) video.Append(Noise(128, 96, i + 1));
        video.Close();
        return SizeOf(dir.Path(name));
    };
    MJPGOption lowQ, highQ;
    lowQ.quality = 10;
    highQ.quality = 95;
    EXPECT_LT(writeNoise("lq.avi", lowQ), writeNoise("hq.avi", highQ));
    H264Option lowB, highB;
    lowB.bitrate = 100000;
    highB.bitrate = 5000000;
    EXPECT_LT(writeNoise("lb.mp4", lowB), writeNoise("hb.mp4", highB));
}

TEST(VideoWriter, SplitsAtTheMaximumFileSize) {
    TempDir dir;
    QuorVideo video;
    // A raw frame is 640*480*3 = 921,600 bytes; three of them must fill exactly two files, so no
    // file numbered 0002 may appear.
    video.SetMaximumFileSize(1);  // 1 MB; a 640x480 raw frame is 0.9 MB
    AVIOption o;
    video.Open(dir.Path("split").c_str(), o);
    for (int i = 0; i < 3; ++i) video.Append(Frame(640, 480, 1, 2, 3));
    video.Close();
    // Frames are counted across both parts; a missing part reads as zero frames.
    int frames = ReadVideo(dir.Path("split.avi")).frames + ReadVideo(dir.Path("split-0001.avi")).frames;
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(Exists(dir.Path("split-0001.avi")));
    EXPECT_FALSE(Exists(dir.Path("split-0002.avi")));
}

TEST(VideoWriter, RefusesWrongUse) {
    TempDir dir;
    QuorVideo video;
    AVIOption avi;
    MJPGOption mjpg;
    H264Option h264;
    // Append before any Open is refused as not initialised.
    EXPECT_EQ(ErrorOf([&] { video.Append(Frame(8, 8, 1, 2, 3)); }), QUORVANE_ERR_NOT_INITIALIZED);
    video.Close();  // nothing open: nothing to do
    EXPECT_EQ(ErrorOf([&] { video.Open(nullptr, avi); }), QUORVANE_ERR_INVALID_PARAMETER);
    // The parent folder does not exist.
    EXPECT_EQ(ErrorOf([&] { video.Open(dir.Path("missing/x").c_str(), avi); }), QUORVANE_ERR_IO);
    // Names are paths, never protocol addresses.
    EXPECT_EQ(ErrorOf([&] { video.Open("http://127.0.0.1:9/x.avi", avi); }), QUORVANE_ERR_IO);
    // A zero frame rate, zero quality or zero bitrate is refused at Open.
    avi.frameRate = 0.0f;
    EXPECT_EQ(ErrorOf([&] { video.Open(dir.Path("r").c_str(), avi); }), QUORVANE_ERR_INVALID_PARAMETER);
    mjpg.quality = 0;
    EXPECT_EQ(ErrorOf([&] { video.Open(dir.Path("q").c_str(), mjpg); }), QUORVANE_ERR_INVALID_PARAMETER);
    h264.bitrate = 0;
    EXPECT_EQ(ErrorOf([&] { video.Open(dir.Path("b").c_str(), h264); }), QUORVANE_ERR_INVALID_PARAMETER);

    avi.frameRate = 30.0f;
    // A colon, a blank and an apostrophe in the name; since the name already ends in .avi, the
    // file must be written under exactly that name.
    std::string odd = dir.Path("a:b it's.avi");
    video.Open(odd.c_str(), avi);
    // Opening again while a file is open is refused as in use.
    EXPECT_EQ(ErrorOf([&] { video.Open(odd.c_str(), avi); }), QUORVANE_ERR_RESOURCE_IN_USE);
    // A null image and an empty image are both refused.
    EXPECT_EQ(ErrorOf([&] { video.Append(ImagePtr()); }), QUORVANE_ERR_INVALID_PARAMETER);
    EXPECT_EQ(ErrorOf([&] { video.Append(Image::Create()); }), QUORVANE_ERR_INVALID_PARAMETER);
    video.Append(Frame(8, 8, 1, 2, 3));
    // The first frame fixed the size at 8x8, so a 16x8 frame is refused.
    EXPECT_EQ(ErrorOf([&] { video.Append(Frame(16, 8, 1, 2, 3)); }), QUORVANE_ERR_INVALID_PARAMETER);
    std::vector<uint8_t> coords(8 * 8 * 6);
    // Six bytes per pixel in a 3D coordinate format, which the writer cannot encode.
    EXPECT_EQ(ErrorOf([&] { video.Append(MakeImage(8, 8, PixelFormat_Coord3D_ABC16, coords)); }),
              QUORVANE_ERR_IM_NOT_SUPPORTED);
    video.Append(Frame(8, 8, 4, 5, 6));
    video.Close();
    // Only the two accepted 8x8 frames are in the file; refused appends add nothing.
    EXPECT_EQ(ReadVideo(odd).frames, 2);
    // After Close the writer can open the next file.
    video.Open(dir.Path("again").c_str(), avi);
    video.Append(Frame(8, 8, 1, 2, 3));
    video.Close();
    EXPECT_EQ(ReadVideo(dir.Path("again.avi")).frames, 1);
}

TEST(VideoWriter, OddImageSizes) {
    TempDir dir;
    {
        QuorVideo video;
        MJPGOption o;
        video.Open(dir.Path("odd.avi").c_str(), o);
        // MJPEG keeps the odd size of 33x17.
        video.Append(Frame(33, 17, 10, 20, 30));
        video.Close();
    }
    {
        QuorVideo video;
        H264Option o;
        // H.264 rounds each odd dimension down to even, so 33x17 becomes 32x16.
        video.Open(dir.Path("odd.mp4").c_str(), o);
        video.Append(Frame(33, 17, 10, 20, 30));
        video.Append(Frame(33, 17, 10, 20, 30));
        video.Close();
    }
    VideoInfo mjpg = ReadVideo(dir.Path("odd.avi"));
    EXPECT_EQ(mjpg.width, 33);
    EXPECT_EQ(mjpg.height, 17);
    EXPECT_EQ(mjpg.frames, 1);
    VideoInfo h264 = ReadVideo(dir.Path("odd.mp4"));
    EXPECT_EQ(h264.width, 32);  // 4:2:0 video needs even sizes
    EXPECT_EQ(h264.height, 16);
    EXPECT_EQ(h264.frames, 2);
}

// What a file needs is freed and the file closed however the writer's work on
// it ends: a container or encoder that does not start, a file that cannot be
// finished (Close fails), and a writer destroyed with a file that cannot be
// finished. The files here: a symbolic link to /dev/full, where every write
// fails once the writer's buffer is flushed (at the end), and an H.264 video
// of images too small for it.
TEST(VideoWriter, AFailedFileIsClosed) {
    TempDir dir;
    const std::string full = dir.Path("full.avi"), small = dir.Path("small.mp4");
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    const int openOnFull = OpenOn(full);  // none, unless another part of the process has /dev/full open
    ASSERT_GE(openOnFull, 0);
    struct Case {
        const char* what;
        std::string file;
        std::function<void()> fails;  // the steps that fail
        Error expected;
    };
    // A unique_ptr so the third case can destroy the writer inside its steps, and each round
    // starts with a fresh writer.
    std::unique_ptr<QuorVideo> video;
    AVIOption avi;
    H264Option h264;
    const Case cases[] = {
        {"an encoder that does not start", small,
         [&] {
             video->Open(small.c_str(), h264);
             video->Append(Frame(1, 1, 1, 2, 3));
         },
         QUORVANE_ERR_INVALID_PARAMETER},
        {"a file that cannot be finished", full,
         [&] {
             video->Open(full.c_str(), avi);
             video->Append(Frame(8, 8, 1, 2, 3));
             video->Close();
         },
         QUORVANE_ERR_IO},
        {"a writer destroyed with a file that cannot be finished", full,
         [&] {
             video->Open(full.c_str(), avi);
             video->Append(Frame(8, 8, 1, 2, 3));
             video.reset();  // its failure to finish the file is not reported
         },
         QUORVANE_ERR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        video = std::make_unique<QuorVideo>();
        EXPECT_EQ(ErrorOf(c.fails), c.expected);
        // /dev/full may be open elsewhere in the process, so that count is the baseline; small.mp4
        // must have no descriptor open on it at all.
        const int before = c.file == full ? openOnFull : 0;
        EXPECT_EQ(OpenOn(c.file), before) << "the file is left open";
        // Destroying the writer after the failure must leave the count unchanged.
        video.reset();
        EXPECT_EQ(OpenOn(c.file), before);
    }
}

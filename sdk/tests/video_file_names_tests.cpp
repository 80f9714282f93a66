// The names the video writer gives its files when the folder's name holds a dot.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "Quorvane/Video/QuorVideo.h"
#include "image_test_util.h"

using namespace Quorvane;
using namespace Quorvane::Video;
using quortest::MakeImage;
using quortest::TempDir;

namespace {

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

} // namespace

// A dot in a folder's name is no extension: the file gets the kind's own
// extension in that folder; a name with an extension keeps it.
TEST(VideoFileNames, ADotInTheFolderNameIsNoExtension) {
    struct Case {
        const char* name;      // inside the folder run.1
        const char* kind;      // avi or h264
        const char* written;   // the file made in run.1
    } cases[] = {
        {"clip", "avi", "clip.avi"},
        {"movie", "h264", "movie.mp4"},
        {"take.2.avi", "avi", "take.2.avi"},
    };
    const std::vector<uint8_t> grey(32 * 16, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string folder = dir.Path("run.1");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        QuorVideo video;
        const std::string path = folder + "/" + c.name;
        if (std::string(c.kind) == "avi") {
            AVIOption o;
            video.Open(path.c_str(), o);
        } else {
            H264Option o;
            o.bitrate = 500000;
            video.Open(path.c_str(), o);
        }
        video.Append(MakeImage(32, 16, PixelFormat_Mono8, grey));
        video.Close();
        EXPECT_EQ(FilesIn(folder), std::set<std::string>{c.written});
        EXPECT_EQ(FilesIn(dir.Path("")), std::set<std::string>{"run.1"}) << "nothing beside the folder";
    }
}

// Files split at the maximum size are numbered after the file's own stem.
TEST(VideoFileNames, SplitFilesStayInTheDottedFolder) {
    TempDir dir;
    const std::string folder = dir.Path("run.1");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    QuorVideo video;
    video.SetMaximumFileSize(1);  // 1 MB; a 640x480 raw frame of three channels is 0.9 MB
    AVIOption o;
    video.Open((folder + "/split").c_str(), o);
    const std::vector<uint8_t> frame(640 * 480 * 3, 7);
    for (int i = 0; i < 3; ++i) video.Append(MakeImage(640, 480, PixelFormat_BGR8, frame));
    video.Close();
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"split.avi", "split-0001.avi"}));
}

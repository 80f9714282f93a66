// One object used by two threads at once: images, chunk data, statistics
// records, feature bags, selector sets, video writers, SDK strings, node
// lists and camera and interface lists. Each test runs two operations against
// each other for a moment and checks that whatever a thread sees is one whole
// state of the object, that no change is lost, and that an operation on two
// objects run from both sides at once finishes (within a bound: a deadlock
// fails the test and leaves its threads behind).
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <thread>
#include "Quorvane/System.h"
#include "Quorvane/Video/QuorVideo.h"
#include "device_test_util.h"
#include "genapi_test_util.h"
#include "image/ImageInternal.h"
#include "image_test_util.h"

using namespace Quorvane;
using namespace Quorvane::GenApi;
using quortest::MakeImage;
using quortest::TempDir;

namespace {

// Runs `a` on this thread and `b` on another, each over and over, until a
// moment has passed (each at least a few times); a failure ends both.
void Against(const std::function<void()>& a, const std::function<void()>& b,
             std::chrono::milliseconds moment = std::chrono::milliseconds(300)) {
    const auto end = std::chrono::steady_clock::now() + moment;
    std::atomic<bool> failed{false};
    auto loop = [&](const std::function<void()>& f) {
        for (int n = 0; !failed && (n < 20 || std::chrono::steady_clock::now() < end); ++n) {
            f();
            if (::testing::Test::HasFailure()) failed = true;
        }
    };
    std::thread other(loop, std::cref(b));
    loop(a);
    other.join();
}

// Runs `work` on a thread of its own; the future is ready once it has ended
// and what it owned is gone. A thread that never ends is left behind: `work`
// must own what it uses.
std::future<void> OnItsOwnThread(std::function<void()> work) {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> future = ended->get_future();
    std::thread([work = std::move(work), ended]() mutable {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        work = nullptr;
        if (error) ended->set_exception(error);
        else ended->set_value();
    }).detach();
    return future;
}

// An owned image of w x h Mono8 pixels, all of value v.
ImagePtr Uniform(size_t w, size_t h, uint8_t v) {
    return MakeImage(w, h, PixelFormat_Mono8, std::vector<uint8_t>(w * h, v));
}

// The states the shared image of the image tests takes: (width, height,
// value), the last one (a reset image, RGB8) as converted to Mono8.
struct State {
    size_t width, height;
    uint8_t value;
};
const State kStates[] = {{160, 120, 7}, {320, 240, 9}, {48, 8, 3}, {640, 20, 0}};

// True when the image is one of the states whole: its size and every pixel.
bool OneState(const ImagePtr& image) {
    std::vector<uint8_t> bytes = quortest::Bytes(image);
    for (const State& s : kStates) {
        if (image->GetWidth() == s.width && image->GetHeight() == s.height && bytes.size() == s.width * s.height)
            return std::all_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b == s.value; });
    }
    return false;
}

class SharedImage : public ::testing::Test {
protected:
    ImagePtr shared = Uniform(160, 120, 7);
    ImagePtr sources[3] = {Uniform(160, 120, 7), Uniform(320, 240, 9), Uniform(48, 8, 3)};
    int next = 0;
    // Makes the shared image another state, by the operation given.
    void Change(int how) {
        const ImagePtr& from = sources[next++ % 3];
        if (how == 0) shared->DeepCopy(from);
        else from->Convert(shared, PixelFormat_Mono8);
    }
};

TEST_F(SharedImage, ConvertedCopiesAreOneWholeState) {
    ImagePtr dest = Image::Create();
    Against([&] { Change(next % 2); },
            [&] {
                shared->Convert(dest, PixelFormat_Mono8);
                EXPECT_TRUE(OneState(dest));
                EXPECT_TRUE(OneState(Image::Create(shared)));
                ImagePtr rgb = shared->Convert(PixelFormat_RGB8);
                EXPECT_EQ(rgb->GetImageSize(), rgb->GetWidth() * rgb->GetHeight() * 3);
            });
    EXPECT_TRUE(OneState(shared));
}

TEST_F(SharedImage, ResetAgainstReadersGivesConsistentAnswers) {
    Against(
        [&] {
            shared->ResetImage(640, 20, 0, 0, PixelFormat_RGB8);
            Change(0);
        },
        [&] {
            // A conversion into a destination over the caller's buffer: the
            // SDK writes no more than the buffer holds, whatever the source
            // became meanwhile.
            std::vector<uint8_t> buffer(160 * 120 + 1, 0xEE);
            ImagePtr over = Image::Create(160, 120, 0, 0, PixelFormat_Mono8, buffer.data());
            try {
                shared->Convert(over, PixelFormat_Mono8);
            } catch (const Exception& e) {
                ADD_FAILURE() << e.what();
            }
            EXPECT_EQ(buffer.back(), 0xEE);
            EXPECT_LE(over->GetImageSize(), over->GetBufferSize());
            EXPECT_TRUE(OneState(over));
        });
}

TEST_F(SharedImage, TwoImagesConvertedIntoEachOtherDoNotDeadlock) {
    ImagePtr other = Uniform(320, 240, 9);
    Against([&] { shared->Convert(other, PixelFormat_Mono8); }, [&] { other->Convert(shared, PixelFormat_Mono8); });
    Against([&] { shared->DeepCopy(other); }, [&] { other->DeepCopy(shared); });
    EXPECT_TRUE(OneState(shared));
    EXPECT_TRUE(OneState(other));
    shared->Convert(shared, PixelFormat_Mono8);  // one image on both sides
    EXPECT_TRUE(OneState(shared));
}

TEST_F(SharedImage, SavedFilesShowOneWholeState) {
    TempDir dir;
    const std::string path = dir.Path(std::to_string(reinterpret_cast<uintptr_t>(this)) + ".pgm");
    Against([&] { Change(next % 2); },
            [&] {
                shared->Save(path.c_str(), PGM);
                std::ifstream in(path, std::ios::binary);
                std::string magic;
                size_t w = 0, h = 0, maxv = 0;
                in >> magic >> w >> h >> maxv;
                in.get();
                std::vector<uint8_t> pixels(w * h);
                in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
                bool whole = false;
                for (const State& s : kStates)
                    whole |= s.width == w && s.height == h &&
                             std::all_of(pixels.begin(), pixels.end(), [&](uint8_t b) { return b == s.value; });
                EXPECT_TRUE(whole) << w << "x" << h;
            });
}

TEST_F(SharedImage, StatisticsIntoOneRecordAreOneCalculation) {
    ImageStatistics stats;
    stats.EnableGreyOnly();
    auto calculate = [&](const ImagePtr& image) {
        image->CalculateStatistics(stats);
        ImageStatistics copy(stats);  // one whole result, copied under the record's lock
        unsigned int lo = 0, hi = 0, n = 0;
        float mean = 0;
        int* histogram = nullptr;
        copy.GetStatistics(GREY, nullptr, nullptr, &lo, &hi, &n, &mean, &histogram);
        ASSERT_EQ(n, 256u);
        ASSERT_NE(histogram, nullptr);
        EXPECT_EQ(lo, hi);
        EXPECT_FLOAT_EQ(mean, static_cast<float>(lo));
        EXPECT_TRUE(lo == 7 || lo == 9) << lo;
        EXPECT_EQ(histogram[lo], lo == 7 ? 160 * 120 : 320 * 240);
    };
    Against([&] { calculate(sources[0]); }, [&] { calculate(sources[1]); });
    Against([&] { stats = ImageStatistics(); stats.EnableAll(); }, [&] { ImageStatistics copy = stats; });
}

TEST(SharedChunkData, ReadersSeeTheValuesOfOneImage) {
    // Two sources with their own frame numbers and inference results; the
    // shared image takes one's values after the other's.
    ImagePtr sources[2] = {Uniform(16, 8, 1), Uniform(16, 8, 2)};
    // Version, box size, one box: a rectangle of class 4 from (1, 2) to (3, 4).
    uint8_t oneBox[24] = {InferenceBoundingBoxResult::kVersion, InferenceBoundingBoxResult::kBoxSize, 1, 0,
                          0, 0, 4, 0, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0};
    ImageFactory::ChunkValues(sources[0]).FrameID = 100;
    ImageFactory::SetInferenceResult(sources[1], InferenceBoundingBoxResult(oneBox, sizeof oneBox));
    ImageFactory::ChunkValues(sources[1]).FrameID = 200;
    ImagePtr shared = Image::Create(sources[0]);
    const ChunkData& chunk = shared->GetChunkData();
    int flip = 0;
    Against([&] { sources[flip++ % 2]->Convert(shared, PixelFormat_Mono8); },
            [&] {
                ChunkData copy(chunk);
                const int64_t frame = copy.GetFrameID();
                EXPECT_TRUE(frame == 100 || frame == 200) << frame;
                EXPECT_EQ(copy.GetInferenceBoundingBoxResult().GetBoxCount(), frame == 200 ? 1 : 0);
                ChunkData assigned;
                assigned = chunk;
                assigned = assigned;
                EXPECT_EQ(assigned.GetInferenceBoundingBoxResult().GetBoxCount(), assigned.GetFrameID() == 200 ? 1 : 0);
            });
}

// Two node maps of one description with other values, and what a bag of each holds.
class SharedBag : public ::testing::Test {
protected:
    static std::string Nodes() {
        std::string nodes =
            "<Enumeration Name=\"Sel\"><EnumEntry Name=\"A\"><Value>0</Value></EnumEntry>"
            "<EnumEntry Name=\"B\"><Value>1</Value></EnumEntry><Value>0</Value><pSelected>Val</pSelected>"
            "<Streamable>Yes</Streamable></Enumeration>"
            "<Integer Name=\"Val\"><pIndex>Sel</pIndex><Value>0</Value><Min>0</Min><Max>1000</Max>"
            "<Streamable>Yes</Streamable></Integer>";
        for (int k = 0; k < 30; ++k)
            nodes += "<Integer Name=\"F" + std::to_string(k) + "\"><Value>" + std::to_string(k) +
                     "</Value><Min>0</Min><Max>1000</Max><Streamable>Yes</Streamable></Integer>";
        return nodes;
    }
    std::unique_ptr<NodeMap> one = genapi_test::Load(Nodes()), two = genapi_test::Load(Nodes());
    CFeatureBag ofOne, ofTwo;
    void SetUp() override {
        for (int k = 0; k < 30; ++k)
            dynamic_cast<IInteger*>(two->GetNode(("F" + std::to_string(k)).c_str()))->SetValue(500 + k);
        ofOne.StoreToBag(one.get());
        ofTwo.StoreToBag(two.get());
        ASSERT_FALSE(ofOne == ofTwo);
    }
    // True when the bag holds what one of the maps stored.
    bool OneStored(const CFeatureBag& bag) {
        CFeatureBag copy(bag);
        return copy == ofOne || copy == ofTwo;
    }
};

TEST_F(SharedBag, StoringTwiceAtOnceLeavesOneWholeStore) {
    CFeatureBag bag;
    Against([&] { bag.StoreToBag(one.get()); },
            [&] {
                bag.StoreToBag(two.get());
                EXPECT_TRUE(OneStored(bag));
            });
    EXPECT_TRUE(OneStored(bag));
}

TEST_F(SharedBag, LoadingWhileStoringLoadsOneWholeStore) {
    CFeatureBag bag(ofOne);
    std::unique_ptr<NodeMap> target = genapi_test::Load(Nodes());
    Against([&] { bag.StoreToBag(bag == ofOne ? two.get() : one.get()); },
            [&] {
                EXPECT_TRUE(bag.LoadFromBag(target.get(), true));
                CFeatureBag loaded;
                loaded.StoreToBag(target.get());
                EXPECT_TRUE(loaded == ofOne || loaded == ofTwo);
                std::stringstream text;
                text << bag;
                CFeatureBag read;
                text >> read;
                EXPECT_TRUE(OneStored(read));
            });
}

TEST_F(SharedBag, PersistedFeaturesAndStoresDoNotMix) {
    CFeatureBag bag;
    IValue* f3 = dynamic_cast<IValue*>(one->GetNode("F3"));
    gcstring info("info");
    Against([&] { bag.StoreToBag(one.get()); },
            [&] {
                bag.PersistFeature(*f3);
                bag.SetInfo(info);
                CFeatureBag copy;
                copy = bag;
                copy = copy;
            });
    bag.StoreToBag(two.get());
    EXPECT_TRUE(OneStored(bag));
}

TEST_F(SharedBag, SelectorSetsSteppedFromTwoThreadsStayInRange) {
    CSelectorSet set(one->GetNode("Val"));
    auto walk = [&] {
        if (set.SetFirst()) {
            for (int k = 0; k < 4; ++k) {
                try {
                    set.SetNext();
                } catch (const Exception& e) {
                    EXPECT_EQ(e.GetError(), GENICAM_ERR_LOGICAL);  // the other thread ended the walk
                }
                const std::string text = set.ToString().c_str();
                EXPECT_TRUE(text == "Sel=A" || text == "Sel=B") << text;
            }
        }
        set.Restore();
    };
    Against(walk, walk);
    const std::string text = set.ToString().c_str();  // as one of the walks left it
    EXPECT_TRUE(text == "Sel=A" || text == "Sel=B") << text;
}

TEST(SharedVideoWriter, FramesFromTwoThreadsAndCloseAgainstAppend) {
    TempDir dir;
    const std::string path = dir.Path("shared.avi");
    ImagePtr frame = Uniform(64, 48, 100);
    Video::QuorVideo video;
    Video::AVIOption option;
    video.Open(path.c_str(), option);
    std::atomic<int> appended{0};
    auto append = [&] {
        video.Append(frame);
        ++appended;
    };
    Against(append, append);
    video.Close();
    // Each frame is 64 x 48 BGR: the file holds every one of them.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_GT(static_cast<long long>(in.tellg()), static_cast<long long>(appended) * 64 * 48 * 3);

    Against(
        [&] {
            video.Open(path.c_str(), option);
            video.Close();
        },
        [&] {
            try {
                video.Append(frame);
            } catch (const Exception& e) {
                EXPECT_EQ(e.GetError(), QUORVANE_ERR_NOT_INITIALIZED);  // closed at that moment
            }
        });
}

TEST(SharedString, AppendsAssignsAndSwapsAreWhole) {
    // Owned by the swaps' thread as well, which a deadlock leaves behind.
    auto strings = std::make_shared<std::pair<GenICam::gcstring, GenICam::gcstring>>("ab", "xy");
    GenICam::gcstring &s = strings->first, &t = strings->second;
    const GenICam::gcstring piece("abababab");
    // Every state of s is a run of "ab" pairs; of t, of "xy" pairs.
    auto pairs = [](const GenICam::gcstring& text, const char* pair) {
        const std::string copy = GenICam::gcstring(text).c_str();
        if (copy.size() % 2) return false;
        for (size_t i = 0; i < copy.size(); i += 2)
            if (copy.compare(i, 2, pair) != 0) return false;
        return true;
    };
    Against(
        [&] {
            s.append(piece);
            s += s;
            if (s.size() > 4096) {
                GenICam::gcstring fresh("ab");  // takes the long text's buffer away with it: appends reallocate
                s.swap(fresh);
            }
        },
        [&] {
            EXPECT_TRUE(pairs(s, "ab"));
            EXPECT_NE(s.find(GenICam::gcstring("ab")), GenICam::gcstring::npos);
            EXPECT_LT(s.compare(t), 0);
            s = s;
        });
    // Swaps of the same two strings in both orders.
    std::future<void> swapped = OnItsOwnThread([strings] {
        Against([&] { strings->first.swap(strings->second); }, [&] { strings->second.swap(strings->first); });
    });
    ASSERT_EQ(swapped.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "swaps of two strings in both orders did not finish within 30 s: deadlocked";
    EXPECT_TRUE((pairs(s, "ab") && pairs(t, "xy")) || (pairs(s, "xy") && pairs(t, "ab")));
}

// The SDK's operations on two strings, each giving what it returns and what
// it leaves in `x` as text: `x` is the string worked on, `y` the other one.
using GenICam::gcstring;
std::string Text(const gcstring& s) { return gcstring(s).c_str(); }
struct TwoStringOperation {
    const char* name;
    std::string (*run)(gcstring& x, gcstring& y);
    bool changesY;  // a swap: y changes too
};
const TwoStringOperation kTwoStringOperations[] = {
    {"operator=", [](gcstring& x, gcstring& y) { return Text(x = y); }, false},
    {"assign", [](gcstring& x, gcstring& y) { return Text(x.assign(y)); }, false},
    {"operator+=", [](gcstring& x, gcstring& y) { return Text(x += y); }, false},
    {"append", [](gcstring& x, gcstring& y) { return Text(x.append(y)); }, false},
    {"operator+", [](gcstring& x, gcstring& y) { return Text(x + y); }, false},
    {"operator==", [](gcstring& x, gcstring& y) { return std::to_string(x == y); }, false},
    {"operator!=", [](gcstring& x, gcstring& y) { return std::to_string(x != y); }, false},
    {"operator<", [](gcstring& x, gcstring& y) { return std::to_string(x < y); }, false},
    {"operator>", [](gcstring& x, gcstring& y) { return std::to_string(x > y); }, false},
    {"compare", [](gcstring& x, gcstring& y) { return std::to_string(x.compare(y)); }, false},
    {"find", [](gcstring& x, gcstring& y) { return std::to_string(x.find(y)); }, false},
    {"find with a count", [](gcstring& x, gcstring& y) { return std::to_string(x.find(y, 0, 8)); }, false},
    {"find_first_of", [](gcstring& x, gcstring& y) { return std::to_string(x.find_first_of(y)); }, false},
    {"find_first_not_of", [](gcstring& x, gcstring& y) { return std::to_string(x.find_first_not_of(y)); }, false},
    {"rfind", [](gcstring& x, gcstring& y) { return std::to_string(x.rfind(y)); }, false},
    {"swap", [](gcstring& x, gcstring& y) { x.swap(y); return Text(x); }, true},
};

// A text for a message: a short one as it is, a long one by its runs of one
// character ("8192 characters: 4096 'a', 4096 'b'").
std::string Shown(const std::string& text) {
    if (text.size() <= 32) return '"' + text + '"';
    std::ostringstream out;
    out << text.size() << " characters:";
    for (size_t i = 0, j; i < text.size(); i = j) {
        for (j = i; j < text.size() && text[j] == text[i]; ++j) {}
        out << (i ? ", " : " ") << j - i << " ";
        if (std::isprint(static_cast<unsigned char>(text[i]))) out << "'" << text[i] << "'";
        else out << "0x" << std::hex << (static_cast<unsigned>(text[i]) & 0xFF) << std::dec;
    }
    return out.str();
}

TEST(SharedString, OperationsOnTwoStringsReadTheOtherWhole) {
    // The other string is changed meanwhile: in place from all 'b' to all 'a'
    // (a reader without its lock sees a mix), then back to all 'b' in a buffer
    // of its own, its old one freed (a reader without its lock reads freed memory).
    const std::string as(4096, 'a'), bs(4096, 'b');
    const gcstring a(as.c_str()), base((as + bs).c_str());
    gcstring other(bs.c_str());
    for (const TwoStringOperation& op : kTwoStringOperations) {
        if (op.changesY) continue;
        std::set<std::string> whole;  // what it gives with either whole text
        for (const std::string& text : {as, bs}) {
            gcstring x(base), y(text.c_str());
            whole.insert(op.run(x, y));
        }
        Against(
            [&] {
                other = a;
                gcstring fresh(bs.c_str());
                other.swap(fresh);
            },
            [&] {
                gcstring x(base);
                const std::string result = op.run(x, other);
                EXPECT_EQ(whole.count(result), 1u) << op.name << " read the other string torn; it gave " << Shown(result);
            },
            std::chrono::milliseconds(200));
        if (HasFailure()) break;
    }
}

TEST(SharedString, OperationsOnTwoStringsFromBothSidesDoNotDeadlock) {
    // Each operation runs as (x, y) on two threads and as (y, x) on two
    // others, on two strings of its own: taking the two locks in the order of
    // the arguments deadlocks.
    struct Pair {
        gcstring x{"0123456789abcdef"}, y{"fedcba9876543210"};
        std::atomic<int> ready{0};
    };
    for (const TwoStringOperation& op : kTwoStringOperations) {
        std::future<void> ended = OnItsOwnThread([pair = std::make_shared<Pair>(), run = op.run] {
            auto loop = [&](gcstring& x, gcstring& y) {
                ++pair->ready;
                while (pair->ready < 4) std::this_thread::yield();  // all start together
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                // At least 100 ms of work, and a few hundred operations on a
                // busy machine (the sanitizer build on two shared cores).
                for (int n = 0; n < 300 || std::chrono::steady_clock::now() < end; ++n) {
                    run(x, y);
                    if (x.size() > 64) x.resize(16);  // appends keep the strings short
                }
            };
            std::thread others[] = {std::thread(loop, std::ref(pair->y), std::ref(pair->x)),
                                    std::thread(loop, std::ref(pair->y), std::ref(pair->x)),
                                    std::thread(loop, std::ref(pair->x), std::ref(pair->y))};
            loop(pair->x, pair->y);
            for (std::thread& t : others) t.join();
        });
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << op.name << " on two strings from both sides at once did not finish within 30 s: deadlocked";
        ended.get();
    }
}

TEST(SharedNodeList, ChangesFromTwoThreadsKeepTheListWhole) {
    std::unique_ptr<NodeMap> map = genapi_test::Load("<Integer Name=\"A\"><Value>1</Value></Integer>");
    INode* a = map->GetNode("A");
    node_vector list;
    Against(
        [&] {
            for (int k = 0; k < 16; ++k) list.push_back(a);
            list.insert(size_t(0), a);
        },
        [&] {
            node_vector copy(list);
            for (size_t k = 0; k < copy.size(); ++k) EXPECT_EQ(copy[k], a);
            node_vector::iterator it = list.begin();
            try {
                list.erase(it);  // refused when the other thread changed the list meanwhile
            } catch (const Exception& e) {
                EXPECT_TRUE(e.GetError() == GENICAM_ERR_INVALID_ARGUMENT || e.GetError() == GENICAM_ERR_OUT_OF_RANGE);
            }
            list = list;
            if (list.size() > 64) list.clear();
        });
}

TEST(SharedDeviceLists, ListsChangedFromTwoThreadsHoldEachItemOnce) {
    SystemPtr system = System::GetInstance();
    quortest::Plugged a, b;  // at least two cameras, whatever the system holds already
    const CameraList all = system->GetCameras();
    ASSERT_GE(all.GetSize(), 2u);
    const std::string first = std::to_string(a.serial), second = std::to_string(b.serial);
    const void* const firstCamera = all.GetBySerial(first).get();
    ASSERT_NE(firstCamera, nullptr);
    quortest::Plugged c;  // a camera the system had not yet when `all` was taken
    const CameraPtr extra = system->GetCameras().GetBySerial(std::to_string(c.serial));
    ASSERT_TRUE(extra.IsValid());
    // What a copy of the shared list holds: cameras of the system, each once.
    auto whole = [&](const CameraList& list) {
        std::set<const void*> seen;
        for (unsigned int i = 0, n = list.GetSize(); i < n; ++i) {
            const void* camera = list.GetByIndex(i).get();
            EXPECT_TRUE(camera != nullptr && seen.insert(camera).second);
        }
        EXPECT_LE(seen.size(), all.GetSize() + 1);
    };
    CameraList list;
    Against(
        [&] {
            list.Append(const_cast<CameraList&>(all));
            list.Add(extra);  // as a copy of `all` the list has no room to spare: it grows
            try {
                list.RemoveByIndex(0);
            } catch (const Exception& e) {
                EXPECT_EQ(e.GetError(), QUORVANE_ERR_INVALID_INDEX);  // the other thread emptied it
            }
            list.Clear();
            list = all;
        },
        [&] {
            whole(CameraList(list));
            CameraPtr found = list.GetBySerial(first);
            EXPECT_TRUE(!found.IsValid() || found.get() == firstCamera);
            try {
                list.RemoveBySerial(second);
            } catch (const Exception& e) {
                EXPECT_EQ(e.GetError(), QUORVANE_ERR_INVALID_PARAMETER);  // not in the list at that moment
            }
            CameraList assigned;
            assigned = list;
            whole(assigned);
        });
    whole(list);

    InterfaceList interfaces = system->GetInterfaces(), shared;
    ASSERT_GE(interfaces.GetSize(), 1u);
    const unsigned int n = interfaces.GetSize();
    const InterfacePtr last = interfaces.GetByIndex(n - 1);
    Against(
        [&] {
            shared = interfaces;
            shared.Add(last);
            shared.Clear();
        },
        [&] {
            InterfaceList copy(shared);
            const unsigned int size = copy.GetSize();
            EXPECT_TRUE(size == 0 || size == n || size == n + 1) << size;
            EXPECT_TRUE(size == 0 || copy.GetByIndex(0).get() == interfaces.GetByIndex(0).get());
            EXPECT_TRUE(size <= n || copy.GetByIndex(n).get() == last.get());
        });
}

// Threads adding one item to one list at once, each many times: the list
// holds every item added, and only those.
constexpr unsigned int kThreads = 4, kAdds = 4000;
template <class List, class Ptr>
void AddedFromManyThreads(List& list, const Ptr& item) {
    const unsigned int before = list.GetSize();
    std::atomic<unsigned int> ready{0};
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            ++ready;
            while (ready < kThreads) std::this_thread::yield();  // all start together
            for (unsigned int k = 0; k < kAdds; ++k) list.Add(item);
        });
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(list.GetSize(), before + kThreads * kAdds) << "adds were lost";
    for (unsigned int i = before; i < list.GetSize(); ++i)
        ASSERT_EQ(list.GetByIndex(i).get(), item.get()) << "item " << i;
}

TEST(SharedDeviceLists, AddsFromManyThreadsAreAllKept) {
    SystemPtr system = System::GetInstance();
    quortest::Plugged plugged;
    const CameraPtr camera = system->GetCameras().GetBySerial(std::to_string(plugged.serial));
    ASSERT_TRUE(camera.IsValid());
    // Once grown and emptied again the camera list keeps its room: the adds
    // go on without growing it, and an add lost shows in the count.
    CameraList cameras;
    for (unsigned int k = 0; k < kThreads * kAdds; ++k) cameras.Add(camera);
    while (cameras.GetSize()) cameras.RemoveByIndex(cameras.GetSize() - 1);
    ASSERT_NO_FATAL_FAILURE(AddedFromManyThreads(cameras, camera));

    // An interface list is only ever emptied by letting its room go: it grows
    // as they add.
    InterfaceList interfaces = system->GetInterfaces();
    ASSERT_GE(interfaces.GetSize(), 1u);
    AddedFromManyThreads(interfaces, interfaces.GetByIndex(0));
}

} // namespace

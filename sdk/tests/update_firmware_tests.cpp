// The firmware updater: file checks, target choice, progress, installation.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Quorvane/QuorDevice.h"
#include "Quorvane/QuorUpdate.h"
#include "device/DeviceInternal.h"

using namespace QuorUpdate;
namespace fs = std::filesystem;

namespace {

// The layout of FORMAT.md, written independently of the updater's reader.
constexpr size_t kHeaderSize = 128;
const char kMagic[8] = {'Q', 'V', 'F', 'W', 'I', 'M', 'G', '\0'};

uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A firmware file as FORMAT.md lays it out.
std::vector<uint8_t> FirmwareBytes(const std::string& model, const std::string& version, size_t payloadSize) {
    // The buffer starts zero-filled, so a model or version shorter than its 32-byte field is
    // followed by NULs, and every header byte not set below stays zero.
    std::vector<uint8_t> b(kHeaderSize + payloadSize, 0);
    std::copy(kMagic, kMagic + 8, b.begin());
    Put16(b, 8, 1);
    Put16(b, 10, kHeaderSize);
    // The model occupies bytes 12 to 43 and the version bytes 44 to 75; a 32-character text fills
    // its whole field and leaves no NUL, which the two no-NUL cases rely on.
    std::copy(model.begin(), model.end(), b.begin() + 12);
    std::copy(version.begin(), version.end(), b.begin() + 44);
    // Payload bytes follow i*7+3 truncated to 8 bits, so they differ from one another and a
    // flipped bit changes the payload CRC; for example, byte 10 is 73.
    for (size_t i = 0; i < payloadSize; ++i) b[kHeaderSize + i] = static_cast<uint8_t>(i * 7 + 3);
    Put32(b, 76, static_cast<uint32_t>(payloadSize));
    Put32(b, 80, Crc32(b.data() + kHeaderSize, payloadSize));
    // Written last because the header CRC covers bytes 0 to 83, including the payload size and
    // payload CRC just stored; any field written after it would make it stale.
    Put32(b, 84, Crc32(b.data(), 84));
    return b;
}

class UpdateFirmwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the process id and the test name, so concurrent runs of the
        // binary and successive tests never share files.
        dir = fs::temp_directory_path() / ("quor_fw_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        int64_t s = quorvane_sim_add_camera("QV-890C", 0);
        // A positive return is the new simulated camera's serial number.
        ASSERT_GT(s, 0);
        serial = static_cast<uint64_t>(s);
        // Callbacks are cleared before and after each test so that one test's hooks never fire
        // during the next.
        SetProgressCallback(nullptr);
        SetMessageCallback(nullptr);
    }
    void TearDown() override {
        SetProgressCallback(nullptr);
        SetMessageCallback(nullptr);
        quorvane_sim_remove_camera(serial);
        quorvane_sim_flush_events();
        fs::remove_all(dir);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = (dir / name).string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is handed to the updater.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    std::string Version() {
        char buf[64];
        // Reads the version the simulator holds for this camera; tests compare it before and after
        // a run to show whether anything was installed.
        EXPECT_EQ(quorvane_sim_firmware_version(serial, buf, sizeof buf), 0);
        return buf;
    }
    // Passes the argument list straight to UpdateFirmware; the console and one-line forms are
    // exercised through their own entry points.
    int Run(std::vector<std::string> args) { return UpdateFirmware(args); }

    fs::path dir;
    uint64_t serial = 0;
};

} // namespace

TEST_F(UpdateFirmwareTest, FileChecksGiveTheirCodesAndChangeNothing) {
    // Every case below must fail, so the version must still equal this after all of them.
    const std::string before = Version();
    const std::string sn = std::to_string(serial);
    std::vector<uint8_t> good = FirmwareBytes("QV-890C", "9.9.9", 1000);
    // Each case either builds bytes, which are written to case.qfw and overwrite the previous
    // case's file, or, when bytes is null, uses path as given; the lambdas copy good, so one
    // case's damage never reaches the next.
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> bytes; // null: no file written
        std::string path;                             // used when bytes is null
        UpdateResult expected;
    } cases[] = {
        {"missing file", nullptr, (dir / "absent.qfw").string(), UPDATE_ERR_FILE_MISSING},
        {"missing parent folder", nullptr, (dir / "no/such/dir.qfw").string(), UPDATE_ERR_FILE_MISSING},
        {"a folder", nullptr, dir.string(), UPDATE_ERR_FILE_UNREADABLE},
        {"empty file", [] { return std::vector<uint8_t>(); }, "", UPDATE_ERR_BAD_FORMAT},
        {"bad magic", [&] { auto b = good; b[0] = 'X'; return b; }, "", UPDATE_ERR_BAD_FORMAT},
        {"damaged header", [&] { auto b = good; b[50] ^= 1; return b; }, "", UPDATE_ERR_BAD_FORMAT},
        {"truncated", [&] { auto b = good; b.pop_back(); return b; }, "", UPDATE_ERR_BAD_FORMAT},
        {"trailing data", [&] { auto b = good; b.push_back(0); return b; }, "", UPDATE_ERR_BAD_FORMAT},
        {"damaged payload", [&] { auto b = good; b[kHeaderSize + 10] ^= 0x40; return b; }, "", UPDATE_ERR_BAD_CHECKSUM},
        {"another model for this camera", [] { return FirmwareBytes("QV-1300M", "9.9.9", 10); }, "",
         UPDATE_ERR_WRONG_MODEL},
        // A 32-character field with no NUL after it: the header's checksum holds, the text does not end.
        {"model without its NUL", [] { return FirmwareBytes("QV-890C" + std::string(25, ' '), "9.9.9", 10); }, "",
         UPDATE_ERR_BAD_FORMAT},
        {"version without its NUL", [] { return FirmwareBytes("QV-890C", "9.9.9" + std::string(27, '0'), 10); }, "",
         UPDATE_ERR_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        // Truncated and trailing data differ from the header's payload size of 1000 by one byte
        // each way; byte 50 lies in the version field's zero padding, so only the header CRC
        // catches it, while byte 138 is caught by the payload CRC and gets its own code.
        std::string path = c.bytes ? Write("case.qfw", c.bytes()) : c.path;
        EXPECT_EQ(Run({"--serial", sn, path}), c.expected) << c.what;
        // Every failure must leave a non-empty message; after success the message is null instead,
        // as the success test checks.
        ASSERT_NE(GetErrorMessage(), nullptr) << c.what;
        EXPECT_GT(std::strlen(GetErrorMessage()), 0u);
    }
    EXPECT_EQ(Version(), before);
}

TEST_F(UpdateFirmwareTest, ArgumentErrors) {
    std::string path = Write("ok.qfw", FirmwareBytes("QV-890C", "9.9.9", 10));
    // No arguments, --serial without a value, a serial with a non-digit, an unknown option, two
    // paths, and an empty --serial= value.
    const std::vector<std::vector<std::string>> bad = {
        {}, {"--serial"}, {"--serial", "12x", path}, {"--bogus", path}, {path, path}, {"--serial=", path},
    };
    for (const auto& args : bad) EXPECT_EQ(Run(args), UPDATE_ERR_USAGE) << args.size();
    // A well-formed serial that names no camera passes argument parsing and fails later with its
    // own code.
    EXPECT_EQ(Run({"--serial", "1", path}), UPDATE_ERR_NO_CAMERA);
    // The path ends in a NUL followed by y; this is expected to be reported as a missing file, not
    // as a usage error.
    EXPECT_EQ(Run({(dir / "x").string() + std::string("\0y", 2)}), UPDATE_ERR_FILE_MISSING);

    char arg0[] = "--dry-run";
    // argc says 2 but argv[1] is null; this must be refused as usage.
    char* withNull[] = {arg0, nullptr, nullptr};
    EXPECT_EQ(UpdateFirmwareConsole(2, withNull), UPDATE_ERR_USAGE);
    EXPECT_EQ(UpdateFirmwareConsole(1, nullptr), UPDATE_ERR_USAGE);
    // The one-line form splits on blanks and honours quotes, so an opening quote without a closing
    // one is a usage error.
    EXPECT_EQ(UpdateFirmwareGUI("\"unbalanced " + path), UPDATE_ERR_USAGE);
}

namespace {
// Callbacks are plain function pointers, so their state lives in these globals, and each test that
// installs them resets them first.
std::vector<unsigned> g_percents;
std::vector<std::string> g_messages;
// -1 disables aborting; otherwise any report, of any stage, at or above this percent returns 1,
// which the updater must treat as an abort.
int g_abortAt = -1;
int OnProgress(const char* stage, unsigned percent, int done, int total) {
    EXPECT_NE(stage, nullptr);
    EXPECT_LE(done, total);
    // Only the Writing stage's percents are kept, so the ordering checks below apply to that stage
    // alone.
    if (std::string(stage) == "Writing") g_percents.push_back(percent);
    return g_abortAt >= 0 && static_cast<int>(percent) >= g_abortAt ? 1 : 0;
}
int OnMessage(const char* text) {
    g_messages.emplace_back(text);
    return 0;
}
} // namespace

TEST_F(UpdateFirmwareTest, SuccessfulUpdateReportsProgressAndInstallsTheVersion) {
    g_percents.clear();
    g_messages.clear();
    g_abortAt = -1;
    SetProgressCallback(OnProgress);
    SetMessageCallback(OnMessage);
    // A path with a blank, through the one-line form with quotes.
    std::string path = Write("new firmware.qfw", FirmwareBytes("QV-890C", "3.1.4", 5000));
    // The quotes keep the blank inside the path as one argument.
    EXPECT_EQ(UpdateFirmwareGUI("--serial " + std::to_string(serial) + " \"" + path + "\""), UPDATE_OK);
    EXPECT_EQ(GetErrorMessage(), nullptr);
    EXPECT_EQ(Version(), "3.1.4");
    ASSERT_FALSE(g_percents.empty());
    // Writing must report both ends, 0 and 100, and must never go backwards.
    EXPECT_EQ(g_percents.front(), 0u);
    EXPECT_EQ(g_percents.back(), 100u);
    EXPECT_TRUE(std::is_sorted(g_percents.begin(), g_percents.end()));
    EXPECT_FALSE(g_messages.empty());

    // Without a serial number every camera of the model is updated; --dry-run changes nothing.
    std::string next = Write("next.qfw", FirmwareBytes("QV-890C", "3.2.0", 64));
    char a0[] = "--dry-run";
    // argv entries are non-const char*, so the path is copied into a writable NUL-terminated
    // buffer.
    std::vector<char> a1(next.begin(), next.end());
    a1.push_back('\0');
    char* argv[] = {a0, a1.data(), nullptr};
    // argc 2 gives --dry-run and the path with no serial, so every QV-890C is selected, yet the
    // installed version stays 3.1.4.
    EXPECT_EQ(UpdateFirmwareConsole(2, argv), UPDATE_OK);
    EXPECT_EQ(Version(), "3.1.4");
    // argv + 1 passes the path alone, which installs 3.2.0.
    EXPECT_EQ(UpdateFirmwareConsole(1, argv + 1), UPDATE_OK);
    EXPECT_EQ(Version(), "3.2.0");
}

TEST_F(UpdateFirmwareTest, AbortFromTheProgressCallbackKeepsTheOldVersion) {
    g_percents.clear();
    g_abortAt = 50;
    SetProgressCallback(OnProgress);
    const std::string before = Version();
    std::string path = Write("fw.qfw", FirmwareBytes("QV-890C", "7.0.0", 4000));
    // -s is the short form of --serial.
    EXPECT_EQ(Run({"-s", std::to_string(serial), path}), UPDATE_ERR_ABORTED);
    EXPECT_EQ(Version(), before);
    // Reset so the callback does not abort runs in later tests.
    g_abortAt = -1;
}

TEST_F(UpdateFirmwareTest, AnInitialisedCameraIsBusy) {
    Quorvane::SystemPtr system = Quorvane::System::GetInstance();
    Quorvane::CameraPtr camera = system->GetCameras().GetBySerial(std::to_string(serial));
    ASSERT_TRUE(camera.IsValid());
    // While the SDK holds the camera initialised, the updater refuses it; after DeInit the same
    // file installs.
    camera->Init();
    std::string path = Write("fw.qfw", FirmwareBytes("QV-890C", "7.0.0", 10));
    EXPECT_EQ(Run({"--serial=" + std::to_string(serial), path}), UPDATE_ERR_CAMERA_BUSY);
    camera->DeInit();
    EXPECT_EQ(Run({"--serial=" + std::to_string(serial), path}), UPDATE_OK);
    EXPECT_EQ(Version(), "7.0.0");
}

// The system singleton, the lists and the interfaces.
#include "device_test_util.h"

#include <cstdlib>
#include <set>

using namespace Quorvane;
using quortest::ErrorOf;

TEST(DeviceSystem, GetInstanceSharesOneSystemUntilReleased) {
    SystemPtr a = System::GetInstance();
    SystemPtr b = System::GetInstance();
    ASSERT_TRUE(a.IsValid());
    EXPECT_EQ(a.get(), b.get());
    // Two GetInstance calls share one object until it is released, and a system that nothing has
    // claimed yet is expected not to report itself in use.
    EXPECT_FALSE(a->IsInUse());

    // Releasing through one pointer ends the system for every holder. b points to the same object,
    // so its second release is expected to report success rather than throw.
    a->ReleaseInstance();
    // The released object stays alive for its pointers but refuses work.
    EXPECT_EQ(ErrorOf([&] { a->GetCameras(); }), QUORVANE_ERR_NOT_INITIALIZED);
    EXPECT_EQ(ErrorOf([&] { b->ReleaseInstance(); }), QUORVANE_ERR_SUCCESS); // a second release is harmless

    // After the release, GetInstance builds a new object at another address, which again lists at
    // least one interface and answers GetCameras.
    SystemPtr c = System::GetInstance();
    EXPECT_NE(c.get(), a.get());
    EXPECT_GE(c->GetInterfaces().GetSize(), 1u);
    EXPECT_EQ(ErrorOf([&] { c->GetCameras(); }), QUORVANE_ERR_SUCCESS);
}

TEST(DeviceSystem, LibraryVersionAndLogLevel) {
    SystemPtr system = System::GetInstance();
    LibraryVersion v = system->GetLibraryVersion();
    // Each version field is compared exactly, so a library that reports any other value fails this
    // test.
    EXPECT_EQ(v.major, 2u);
    EXPECT_EQ(v.minor, 0u);
    EXPECT_EQ(v.type, 0u);
    EXPECT_EQ(v.build, 147u);

    // The current level is saved here and restored at the end, so later tests in the same process
    // start from the level they would have had.
    QuorvaneLogLevel before = system->GetLoggingEventPriorityLevel();
    for (QuorvaneLogLevel level : {LOG_LEVEL_OFF, LOG_LEVEL_DEBUG, LOG_LEVEL_NOTSET, LOG_LEVEL_FATAL}) {
        system->SetLoggingEventPriorityLevel(level);
        EXPECT_EQ(system->GetLoggingEventPriorityLevel(), level);
    }
    // Each value, cast into the enumeration, is expected to be refused with INVALID_PARAMETER. The
    // streamed value names the one that failed.
    for (int bad : {-2, 1, 650, 900})
        EXPECT_EQ(ErrorOf([&] { system->SetLoggingEventPriorityLevel(static_cast<QuorvaneLogLevel>(bad)); }),
                  QUORVANE_ERR_INVALID_PARAMETER)
            << bad;
    system->SetLoggingEventPriorityLevel(before);
}

TEST(DeviceSystem, DefaultWorldHasTwoDistinctCamerasOnOneInterface) {
    // The counts below (one interface, two cameras) hold only for the default world, so the test
    // skips when either variable resizes it.
    if (std::getenv("QUORVANE_SIM_CAMERAS") || std::getenv("QUORVANE_SIM_INTERFACES"))
        GTEST_SKIP() << "the world's size was changed through the environment";
    SystemPtr system = System::GetInstance();
    InterfaceList interfaces = system->GetInterfaces();
    ASSERT_EQ(interfaces.GetSize(), 1u);
    CameraList cameras = system->GetCameras();
    ASSERT_EQ(cameras.GetSize(), 2u);
    // Putting serials and IDs into sets turns the distinctness check into a size check: two equal
    // serials would leave a set of size 1.
    std::set<std::string> serials, ids;
    for (unsigned i = 0; i < cameras.GetSize(); ++i) {
        serials.insert(quortest::SerialOf(cameras[i]));
        ids.insert(cameras[i]->GetUniqueID().c_str());
        EXPECT_TRUE(cameras[i]->IsValid());
        EXPECT_FALSE(cameras[i]->IsInitialized());
        EXPECT_EQ(cameras[i]->GetNumDataStreams(), 1u);
    }
    EXPECT_EQ(serials.size(), 2u);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_NE(*ids.begin(), *ids.rbegin());

    // The interface sees the same camera objects.
    CameraList onInterface = interfaces[0]->GetCameras();
    ASSERT_EQ(onInterface.GetSize(), 2u);
    // Comparing pointers, not IDs, shows that the interface's list and the system's list hold the
    // same camera object.
    EXPECT_EQ(onInterface[0].get(), cameras[0].get());
    EXPECT_TRUE(interfaces[0]->IsValid());
    EXPECT_FALSE(interfaces[0]->IsInUse());
}

TEST(DeviceLists, ElementAccessSearchAndRemoval) {
    SystemPtr system = System::GetInstance();
    // The two extra cameras ensure at least two entries whatever the environment sets, and their
    // destructors unplug them when the test ends.
    quortest::Plugged third; // at least two cameras whatever the environment says
    quortest::Plugged fourth;
    CameraList cameras = system->GetCameras();
    const unsigned n = cameras.GetSize();
    ASSERT_GE(n, 2u);
    while (cameras.GetSize() > 2) cameras.RemoveByIndex(cameras.GetSize() - 1);
    const std::string first = quortest::SerialOf(cameras[0]);
    const std::string second = quortest::SerialOf(cameras[1]);

    // Out-of-range access differs by call. operator[] throws INVALID_INDEX, while GetByIndex and
    // GetBySerial return an invalid pointer.
    EXPECT_EQ(ErrorOf([&] { cameras[2]; }), QUORVANE_ERR_INVALID_INDEX);
    EXPECT_FALSE(cameras.GetByIndex(2).IsValid());
    EXPECT_EQ(cameras.GetBySerial(second).get(), cameras[1].get());
    EXPECT_FALSE(cameras.GetBySerial("no such serial").IsValid());

    CameraList copy(cameras);
    CameraPtr kept = copy[0];
    // The copy loses its first entry while the original keeps both. Removing the same serial again
    // throws INVALID_PARAMETER, and index 1 of the one-entry copy throws INVALID_INDEX.
    copy.RemoveBySerial(first);
    EXPECT_EQ(copy.GetSize(), 1u);
    EXPECT_EQ(cameras.GetSize(), 2u) << "copies are independent";
    EXPECT_EQ(ErrorOf([&] { copy.RemoveBySerial(first); }), QUORVANE_ERR_INVALID_PARAMETER);
    EXPECT_EQ(ErrorOf([&] { copy.RemoveByIndex(1); }), QUORVANE_ERR_INVALID_INDEX);
    copy.RemoveByIndex(0);
    EXPECT_EQ(copy.GetSize(), 0u);
    EXPECT_TRUE(kept.IsValid()) << "elements outlive their list entries";
    EXPECT_EQ(quortest::SerialOf(kept), first);

    // Append adds only cameras not held yet.
    CameraList merged;
    // Appending the same list twice and then the list to itself still leaves two entries, so
    // duplicates are skipped even on self-append.
    merged.Append(cameras);
    merged.Append(cameras);
    merged.Append(merged);
    EXPECT_EQ(merged.GetSize(), 2u);
    merged.Clear();
    EXPECT_EQ(merged.GetSize(), 0u);

    InterfaceList interfaces = system->GetInterfaces();
    // GetSize() is one past the end of the interface list, which follows the same rules.
    EXPECT_EQ(ErrorOf([&] { interfaces[interfaces.GetSize()]; }), QUORVANE_ERR_INVALID_INDEX);
    EXPECT_FALSE(interfaces.GetByIndex(interfaces.GetSize()).IsValid());
    (void)n;
}

TEST(DeviceLists, UpdateCamerasReportsChangesAndListsFollowTheHardware) {
    SystemPtr system = System::GetInstance();
    // A first update absorbs whatever earlier tests left behind, so base is settled and the next
    // update is expected to report no change.
    system->UpdateCameras();
    const unsigned base = system->GetCameras().GetSize();
    EXPECT_FALSE(system->UpdateCameras()) << "nothing changed since the last update";

    int64_t serial = quorvane_sim_add_camera("QV-250M", 0);
    ASSERT_GT(serial, 0);
    // With these arguments the list is expected to stay at base. Only the UpdateCameras call that
    // follows returns true and brings the new camera in.
    EXPECT_EQ(system->GetCameras(true, false).GetSize(), base) << "no update asked for";
    EXPECT_TRUE(system->UpdateCameras());
    CameraList cameras = system->GetCameras();
    EXPECT_EQ(cameras.GetSize(), base + 1);
    CameraPtr added = cameras.GetBySerial(std::to_string(serial));
    ASSERT_TRUE(added.IsValid());
    // The ID is model, underscore, serial. Serial 42, for example, gives "QV-250M_42", and
    // SerialOf splits it at the last underscore.
    EXPECT_EQ(std::string(added->GetUniqueID().c_str()), "QV-250M_" + std::to_string(serial));

    EXPECT_EQ(quorvane_sim_remove_camera(static_cast<uint64_t>(serial)), 0);
    // The first removal returns 0, and the second finds the serial gone and returns INVALID_ID.
    EXPECT_EQ(quorvane_sim_remove_camera(static_cast<uint64_t>(serial)), QUORVANE_ERR_INVALID_ID);
    // The CameraPtr already held turns invalid once the camera is unplugged, and Init on it throws
    // NOT_AVAILABLE.
    EXPECT_FALSE(added->IsValid()) << "an unplugged camera is dead";
    EXPECT_EQ(ErrorOf([&] { added->Init(); }), QUORVANE_ERR_NOT_AVAILABLE);
    EXPECT_EQ(system->GetCameras().GetSize(), base);

    // An unknown model and a null model are both refused, the null one even with interface index
    // 7.
    EXPECT_EQ(quorvane_sim_add_camera("no such model", 0), QUORVANE_ERR_INVALID_PARAMETER);
    EXPECT_EQ(quorvane_sim_add_camera(nullptr, 7), QUORVANE_ERR_INVALID_PARAMETER);
    quorvane_sim_flush_events();
}

TEST(DeviceActions, ResultsNeedRoomAndUnansweredCommandsReportNothing) {
    SystemPtr system = System::GetInstance();
    // Presetting address 7 with an error status lets the test tell an untouched entry from one the
    // call filled in.
    ActionCommandResult results[2] = {{7, ACTION_COMMAND_STATUS_ERROR}, {7, ACTION_COMMAND_STATUS_ERROR}};
    unsigned int count = 2;
    // Uninitialised cameras hold no action keys, so nobody answers.
    system->SendActionCommand(1, 1, 1, 0, &count, results);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(results[0].DeviceAddress, 7u) << "nothing written without an answer";
    system->SendActionCommand(1, 1, 1);
    count = 1;
    // A nonzero count with a null buffer is refused, while count 0 with a null buffer is accepted
    // and stays 0.
    EXPECT_EQ(ErrorOf([&] { system->SendActionCommand(1, 1, 1, 0, &count, nullptr); }),
              QUORVANE_ERR_INVALID_PARAMETER);
    count = 0;
    system->SendActionCommand(1, 1, 1, 0, &count, nullptr);
    EXPECT_EQ(count, 0u);
}

// The SDK's camera and interface lists.
#include <algorithm>
#include <mutex>
#include <vector>

#include "Quorvane/Camera.h"
#include "Quorvane/CameraList.h"
#include "Quorvane/Exception.h"
#include "Quorvane/InterfaceList.h"
#include "core/CoreInternal.h"
#include "device/DeviceInternal.h"

namespace Quorvane {

// A list's items under the list's own lock: two threads may use one list
// (Python hands the same list object to several threads). Only the vector is
// touched under the lock; cameras are asked for their serial numbers, and
// items that go are released, outside it.
template <class Ptr>
struct LockedItems {
    mutable std::mutex mutex;
    std::vector<Ptr> items;

    LockedItems() = default;
    LockedItems(const LockedItems& other) : items(other.Copy()) {}
    std::vector<Ptr> Copy() const {
        std::lock_guard<std::mutex> lock(mutex);
        return items;
    }
    void Assign(std::vector<Ptr> incoming) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            items.swap(incoming);
        }
        // `incoming` (the old items) is released here, outside the lock
    }
    Ptr At(unsigned int index) const {
        std::lock_guard<std::mutex> lock(mutex);
        if (index >= items.size()) QUOR_THROW(QUORVANE_ERR_INVALID_INDEX, "Index out of range.");
        return items[index];
    }
    Ptr AtOrEmpty(unsigned int index) const {
        std::lock_guard<std::mutex> lock(mutex);
        return index < items.size() ? items[index] : Ptr();
    }
    unsigned int Size() const {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<unsigned int>(items.size());
    }
    void Add(const Ptr& item) {
        std::lock_guard<std::mutex> lock(mutex);
        items.push_back(item);
    }
};

struct CameraListData : LockedItems<CameraPtr> {};
struct InterfaceListData : LockedItems<InterfacePtr> {};

namespace {
bool HasSerial(const CameraPtr& camera, const std::string& serial) {
    return camera.get() && device::SerialOf(camera.get()) == serial;
}
} // namespace

// What both lists do alike: they are made, copied, assigned and freed (each
// list object counted while it lives), indexed, cleared and added to.
#define QUOR_DEFINE_LIST(List, Ptr)                                                                            \
    List::List() : m_p##List##Data(new List##Data) { core::Born(core::Live::List); }                          \
    List::List(const List& other) : m_p##List##Data(new List##Data(*other.m_p##List##Data)) {                 \
        core::Born(core::Live::List);                                                                          \
    }                                                                                                          \
    List& List::operator=(const List& other) {                                                                 \
        if (this != &other) m_p##List##Data->Assign(other.m_p##List##Data->Copy());                            \
        return *this;                                                                                          \
    }                                                                                                          \
    List::~List() {                                                                                            \
        delete m_p##List##Data;                                                                                \
        core::Died(core::Live::List);                                                                          \
    }                                                                                                          \
    Ptr List::operator[](unsigned int index) { return m_p##List##Data->At(index); }                            \
    unsigned int List::GetSize() const { return m_p##List##Data->Size(); }                                     \
    Ptr List::GetByIndex(unsigned int index) const { return m_p##List##Data->AtOrEmpty(index); }               \
    void List::Clear() { m_p##List##Data->Assign({}); }                                                        \
    void List::Add(const Ptr& item) { m_p##List##Data->Add(item); }

QUOR_DEFINE_LIST(CameraList, CameraPtr)
QUOR_DEFINE_LIST(InterfaceList, InterfacePtr)

#undef QUOR_DEFINE_LIST

// ---------------------------------------------------------------- what only camera lists do

CameraPtr CameraList::GetBySerial(std::string serialNumber) const {
    for (const CameraPtr& camera : m_pCameraListData->Copy())
        if (HasSerial(camera, serialNumber)) return camera;
    return CameraPtr();
}

void CameraList::RemoveBySerial(std::string serialNumber) {
    // The camera is found on a copy; the list loses it unless another
    // thread took it away meanwhile.
    CameraPtr found = GetBySerial(serialNumber);
    CameraPtr removed;
    {
        std::lock_guard<std::mutex> lock(m_pCameraListData->mutex);
        auto& items = m_pCameraListData->items;
        auto it = std::find_if(items.begin(), items.end(), [&](const CameraPtr& c) { return found.get() && c.get() == found.get(); });
        if (it != items.end()) {
            removed = *it;
            items.erase(it);
        }
    }
    if (!removed.get()) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "No camera with this serial number in the list.");
}

void CameraList::RemoveByIndex(unsigned int index) {
    CameraPtr removed;
    {
        std::lock_guard<std::mutex> lock(m_pCameraListData->mutex);
        auto& items = m_pCameraListData->items;
        if (index >= items.size()) QUOR_THROW(QUORVANE_ERR_INVALID_INDEX, "Index out of range.");
        removed = items[index];
        items.erase(items.begin() + index);
    }
}

void CameraList::Append(CameraList& otherList) {
    if (&otherList == this) return;
    // Copy first: the other list is read through its (possibly overridden)
    // interface, with no lock of this list held.
    std::vector<CameraPtr> incoming;
    for (unsigned int i = 0, n = otherList.GetSize(); i < n; ++i) incoming.push_back(otherList.GetByIndex(i));
    std::lock_guard<std::mutex> lock(m_pCameraListData->mutex);
    auto& items = m_pCameraListData->items;
    for (const CameraPtr& camera : incoming) {
        if (!camera.get()) continue;
        bool known = std::any_of(items.begin(), items.end(), [&](const CameraPtr& c) { return c.get() == camera.get(); });
        if (!known) items.push_back(camera);
    }
}

} // namespace Quorvane

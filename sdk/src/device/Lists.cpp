// The SDK's camera and interface lists.
#include <algorithm>
#include <vector>

#include "Quorvane/Camera.h"
#include "Quorvane/CameraList.h"
#include "Quorvane/Exception.h"
#include "Quorvane/InterfaceList.h"
#include "core/CoreInternal.h"
#include "device/DeviceInternal.h"

namespace Quorvane {

struct CameraListData {
    std::vector<CameraPtr> items;
};
struct InterfaceListData {
    std::vector<InterfacePtr> items;
};

namespace {
template <class Ptr>
Ptr At(const std::vector<Ptr>& items, unsigned int index) {
    if (index >= items.size()) QUOR_THROW(QUORVANE_ERR_INVALID_INDEX, "Index out of range.");
    return items[index];
}
template <class Ptr>
Ptr AtOrEmpty(const std::vector<Ptr>& items, unsigned int index) {
    return index < items.size() ? items[index] : Ptr();
}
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
        if (this != &other) m_p##List##Data->items = other.m_p##List##Data->items;                             \
        return *this;                                                                                          \
    }                                                                                                          \
    List::~List() {                                                                                            \
        delete m_p##List##Data;                                                                                \
        core::Died(core::Live::List);                                                                          \
    }                                                                                                          \
    Ptr List::operator[](unsigned int index) { return At(m_p##List##Data->items, index); }                     \
    unsigned int List::GetSize() const { return static_cast<unsigned int>(m_p##List##Data->items.size()); }    \
    Ptr List::GetByIndex(unsigned int index) const { return AtOrEmpty(m_p##List##Data->items, index); }        \
    void List::Clear() { m_p##List##Data->items.clear(); }                                                     \
    void List::Add(const Ptr& item) { m_p##List##Data->items.push_back(item); }

QUOR_DEFINE_LIST(CameraList, CameraPtr)
QUOR_DEFINE_LIST(InterfaceList, InterfacePtr)

#undef QUOR_DEFINE_LIST

// ---------------------------------------------------------------- what only camera lists do

CameraPtr CameraList::GetBySerial(std::string serialNumber) const {
    for (const CameraPtr& camera : m_pCameraListData->items)
        if (HasSerial(camera, serialNumber)) return camera;
    return CameraPtr();
}

void CameraList::RemoveBySerial(std::string serialNumber) {
    auto& items = m_pCameraListData->items;
    auto it = std::find_if(items.begin(), items.end(), [&](const CameraPtr& c) { return HasSerial(c, serialNumber); });
    if (it == items.end()) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "No camera with this serial number in the list.");
    items.erase(it);
}

void CameraList::RemoveByIndex(unsigned int index) {
    auto& items = m_pCameraListData->items;
    if (index >= items.size()) QUOR_THROW(QUORVANE_ERR_INVALID_INDEX, "Index out of range.");
    items.erase(items.begin() + index);
}

void CameraList::Append(CameraList& otherList) {
    if (&otherList == this) return;
    // Copy first: the other list is read through its (possibly overridden) interface.
    std::vector<CameraPtr> incoming;
    for (unsigned int i = 0, n = otherList.GetSize(); i < n; ++i) incoming.push_back(otherList.GetByIndex(i));
    auto& items = m_pCameraListData->items;
    for (const CameraPtr& camera : incoming) {
        if (!camera.get()) continue;
        bool known = std::any_of(items.begin(), items.end(), [&](const CameraPtr& c) { return c.get() == camera.get(); });
        if (!known) items.push_back(camera);
    }
}

} // namespace Quorvane

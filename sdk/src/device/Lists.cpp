// The SDK's camera and interface lists.
#include <algorithm>
#include <vector>

#include "Quorvane/Camera.h"
#include "Quorvane/CameraList.h"
#include "Quorvane/Exception.h"
#include "Quorvane/InterfaceList.h"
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

// ---------------------------------------------------------------- cameras

CameraList::CameraList() : m_pCameraListData(new CameraListData) {}
CameraList::CameraList(const CameraList& other) : m_pCameraListData(new CameraListData(*other.m_pCameraListData)) {}
CameraList& CameraList::operator=(const CameraList& other) {
    if (this != &other) m_pCameraListData->items = other.m_pCameraListData->items;
    return *this;
}
CameraList::~CameraList() { delete m_pCameraListData; }

CameraPtr CameraList::operator[](unsigned int index) { return At(m_pCameraListData->items, index); }
unsigned int CameraList::GetSize() const { return static_cast<unsigned int>(m_pCameraListData->items.size()); }
CameraPtr CameraList::GetByIndex(unsigned int index) const { return AtOrEmpty(m_pCameraListData->items, index); }

CameraPtr CameraList::GetBySerial(std::string serialNumber) const {
    for (const CameraPtr& camera : m_pCameraListData->items)
        if (HasSerial(camera, serialNumber)) return camera;
    return CameraPtr();
}

void CameraList::Clear() { m_pCameraListData->items.clear(); }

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

void CameraList::Add(const CameraPtr& camera) { m_pCameraListData->items.push_back(camera); }

// ---------------------------------------------------------------- interfaces

InterfaceList::InterfaceList() : m_pInterfaceListData(new InterfaceListData) {}
InterfaceList::InterfaceList(const InterfaceList& other)
    : m_pInterfaceListData(new InterfaceListData(*other.m_pInterfaceListData)) {}
InterfaceList& InterfaceList::operator=(const InterfaceList& other) {
    if (this != &other) m_pInterfaceListData->items = other.m_pInterfaceListData->items;
    return *this;
}
InterfaceList::~InterfaceList() { delete m_pInterfaceListData; }

InterfacePtr InterfaceList::operator[](unsigned int index) { return At(m_pInterfaceListData->items, index); }
unsigned int InterfaceList::GetSize() const { return static_cast<unsigned int>(m_pInterfaceListData->items.size()); }
InterfacePtr InterfaceList::GetByIndex(unsigned int index) const {
    return AtOrEmpty(m_pInterfaceListData->items, index);
}
void InterfaceList::Clear() { m_pInterfaceListData->items.clear(); }
void InterfaceList::Add(const InterfacePtr& iface) { m_pInterfaceListData->items.push_back(iface); }

} // namespace Quorvane

// Lists of cameras: the abstract interface and the SDK's list.
#pragma once
#include <string>
#include "SmartPointers.h"

namespace Quorvane {

class CameraList;

class QUORVANE_API ICameraList {
public:
    virtual ~ICameraList() {}
    // Element access; throws QUORVANE_ERR_INVALID_INDEX for an index without element.
    virtual CameraPtr operator[](unsigned int index) = 0;
    virtual unsigned int GetSize() const = 0;
    // As operator[], but an index without element gives an empty pointer.
    virtual CameraPtr GetByIndex(unsigned int index) const = 0;
    // The camera with this serial number, or an empty pointer.
    virtual CameraPtr GetBySerial(std::string serialNumber) const = 0;
    virtual void Clear() = 0;
    virtual void RemoveBySerial(std::string serialNumber) = 0;
    virtual void RemoveByIndex(unsigned int index) = 0;
    // Appends the cameras of otherList that this list does not hold yet.
    virtual void Append(CameraList& otherList) = 0;
};

struct CameraListData;

class QUORVANE_API CameraList : public ICameraList {
public:
    CameraList();
    CameraList(const CameraList& other);
    CameraList& operator=(const CameraList& other);
    virtual ~CameraList();

    virtual CameraPtr operator[](unsigned int index);
    virtual unsigned int GetSize() const;
    virtual CameraPtr GetByIndex(unsigned int index) const;
    virtual CameraPtr GetBySerial(std::string serialNumber) const;
    virtual void Clear();
    virtual void RemoveBySerial(std::string serialNumber);
    virtual void RemoveByIndex(unsigned int index);
    virtual void Append(CameraList& otherList);

    // SDK-internal: add one camera at the end.
    void Add(const CameraPtr& camera);

private:
    CameraListData* m_pCameraListData;
};

} // namespace Quorvane

// Lists of interfaces: the abstract interface and the SDK's list.
#pragma once
#include "SmartPointers.h"

namespace Quorvane {

class QUORVANE_API IInterfaceList {
public:
    virtual ~IInterfaceList() {}
    // Element access; throws QUORVANE_ERR_INVALID_INDEX for an index without element.
    virtual InterfacePtr operator[](unsigned int index) = 0;
    virtual unsigned int GetSize() const = 0;
    // As operator[], but an index without element gives an empty pointer.
    virtual InterfacePtr GetByIndex(unsigned int index) const = 0;
    virtual void Clear() = 0;
};

struct InterfaceListData;

class QUORVANE_API InterfaceList : public IInterfaceList {
public:
    InterfaceList();
    InterfaceList(const InterfaceList& other);
    InterfaceList& operator=(const InterfaceList& other);
    virtual ~InterfaceList();

    virtual InterfacePtr operator[](unsigned int index);
    virtual unsigned int GetSize() const;
    virtual InterfacePtr GetByIndex(unsigned int index) const;
    virtual void Clear();

    // SDK-internal: add one interface at the end.
    void Add(const InterfacePtr& iface);

private:
    InterfaceListData* m_pInterfaceListData;
};

} // namespace Quorvane

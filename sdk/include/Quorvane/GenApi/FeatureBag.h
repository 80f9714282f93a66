// A bag of persisted feature values, and its text form on streams.
#pragma once
#include <iosfwd>
#include <memory>
#include "Interfaces.h"

namespace Quorvane {
namespace GenApi {

class QUORVANE_API CFeatureBag : public IPersistScript {
public:
    CFeatureBag();
    CFeatureBag(const CFeatureBag&);
    CFeatureBag& operator=(const CFeatureBag&);
    virtual ~CFeatureBag();

    void SetInfo(gcstring& Info) override;
    void PersistFeature(IValue& item) override;

    // Writes the bag's values into the node map; with Verify every value is read
    // back and compared. Loading goes on after an error; the messages go to
    // pErrorList when given. True when everything succeeded.
    bool LoadFromBag(INodeMap* pNodeMap, bool Verify = true, gcstring_vector* pErrorList = nullptr);
    // Records the streamable features of the node map; -1 means no limit.
    // Returns the number of entries.
    int64_t StoreToBag(INodeMap* pNodeMap, const int MaxNumPersistSkriptEntries = -1);
    bool operator==(const CFeatureBag& FeatureBag) const;
    void* GetFeatureBagHandle();

    // SDK-internal: the text form.
    void Write(std::ostream& os) const;
    void Read(std::istream& is);

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// Skips lines beginning with "#".
QUORVANE_API std::istream& EatComments(std::istream& is);
QUORVANE_API std::istream& operator>>(std::istream& is, CFeatureBag& FeatureBag);
QUORVANE_API std::ostream& operator<<(std::ostream& os, const CFeatureBag& FeatureBag);

} // namespace GenApi
} // namespace Quorvane

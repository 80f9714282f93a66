// The miniature's integer node: the SDK's node behind the miniature's interface.
#include "mini.h"

#include "Quorvane/GenApi/Interfaces.h"

namespace {

// Adapts an SDK integer node to the miniature's interface by forwarding each call to it; the
// adapter does not own the node.
class SdkInteger : public mini::IInteger {
public:
    explicit SdkInteger(Quorvane::GenApi::IInteger* node) : m_node(node) {}
    mini::EAccessMode GetAccessMode() const override {
        // The SDK's mode is converted with a plain cast, so its numeric value carries over
        // unchanged.
        return static_cast<mini::EAccessMode>(m_node->GetAccessMode());
    }
    int64_t GetValue(bool Verify, bool IgnoreCache) override { return m_node->GetValue(Verify, IgnoreCache); }

private:
    Quorvane::GenApi::IInteger* m_node;
};

}  // namespace

namespace mini {

CIntegerPtr* NewIntegerPtr(uintptr_t sdkNode) {
    return new CIntegerPtr(new SdkInteger(reinterpret_cast<Quorvane::GenApi::IInteger*>(sdkNode)));
}

// Goes through operator->, so an empty pointer throws std::logic_error here.
IBase* NodeOf(CIntegerPtr* p) { return p->operator->(); }

}  // namespace mini

// The binding of a camera's feature members to their nodes (see
// CameraFeatureBinder), included only by the generated files that compile it
// for each member type: every typed enumeration instantiates a node class of
// its own, too much for one file.
#pragma once
#include "device/CameraData.h"

namespace Quorvane {

// The reference node class of each member type.
template <> struct CameraFeatureBinder::Reference<GenApi::IInteger> { using Node = GenApi::IntegerNode; };
template <> struct CameraFeatureBinder::Reference<GenApi::IFloat> { using Node = GenApi::FloatNode; };
template <> struct CameraFeatureBinder::Reference<GenApi::IBoolean> { using Node = GenApi::BooleanNode; };
template <> struct CameraFeatureBinder::Reference<GenApi::ICommand> { using Node = GenApi::CommandNode; };
template <> struct CameraFeatureBinder::Reference<GenApi::IString> { using Node = GenApi::StringNode; };
template <> struct CameraFeatureBinder::Reference<GenApi::IRegister> { using Node = GenApi::RegisterNode; };
// A typed enumeration maps each value of E to the entry FeatureEnumTraits<E> names.
template <class E>
struct CameraFeatureBinder::Reference<GenApi::IEnumerationT<E>> { using Node = GenApi::CFeatureEnumerationT<E>; };

template <class I>
I& CameraFeatureBinder::Bind(const char* name) {
    auto node = std::make_shared<typename Reference<I>::Node>();
    if (GenApi::INode* target = map ? map->GetNode(name) : nullptr) node->SetReference(target);
    made.push_back(node);
    return *node;
}

} // namespace Quorvane

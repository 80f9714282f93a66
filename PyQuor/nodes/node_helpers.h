// Small helpers of the node-layer wrappers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "runtime.h"
#include "sdk_all.h"

namespace pyquor {

// Element i of a valid-value vector. The index is checked against the
// vector's size before the SDK's element access is reached, so an index past
// the end never reads outside the vector, whatever the SDK checks itself.
template <class V>
inline auto item(V& v, size_t i) -> decltype(v[i]) {
    if (i >= v.size()) throw rt::PythonError{PyExc_IndexError, "Index out of bounds"};
    return v[i];
}

// Deleting a node object through a class whose destructor the SDK does not
// declare virtual (Node, ValueNode): an object of exactly that class is deleted
// as it is; an object of a derived class is deleted as the complete object it
// is, through the first of the derived classes below it belongs to (each of
// them destroys virtually), never at the address of its base part. An object
// of a class none of them covers is left alive rather than freed wrongly.
template <class Base, class... Derived>
inline void delete_complete(Base* p) {
    if (!p) return;
    if (typeid(*p) == typeid(Base)) {
        delete p;
        return;
    }
    (void)((dynamic_cast<Derived*>(p) ? (delete dynamic_cast<Derived*>(p), true) : false) || ...);
}

// A register read's length, checked against the register's own length before
// the block it reads into is made: a longer one fails as the SDK's Get fails
// for it (its out-of-range error), not by asking for a block of that size.
inline void register_room(Quorvane::GenApi::IRegister* reg, int64_t length) {
    const int64_t own = reg->GetLength();
    if (length <= own) return;
    Quorvane::GenApi::INode* node = reg->GetNode();
    const std::string name = node ? node->GetName().c_str() : "";
    const std::string text =
        "Node '" + name + "': length " + std::to_string(length) + " is beyond the register length " + std::to_string(own);
    throw Quorvane::Exception(0, "GenApi/Node", name.c_str(), text.c_str(), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
}

namespace node_classes {
namespace G = Quorvane::GenApi;
inline void delete_value_node(G::ValueNode* p) {
    delete_complete<G::ValueNode, G::BooleanNode, G::FloatNode, G::IntegerNode, G::StringNode, G::CommandNode,
                    G::CategoryNode, G::EnumEntryNode, G::EnumNode, G::RegisterNode>(p);
}
inline void delete_node(G::Node* p) {
    if (auto* v = dynamic_cast<G::ValueNode*>(p)) return delete_value_node(v);
    if (p && typeid(*p) == typeid(G::CSelectorSet)) {
        delete dynamic_cast<G::CSelectorSet*>(p);
        return;
    }
    delete_complete<G::Node>(p);
}
}  // namespace node_classes

}  // namespace pyquor

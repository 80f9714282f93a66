"""How node results come back: as instances of the registered classes,
borrowed, keeping their declared interface, converting only towards their
bases."""
import pytest

from helpers import GENAPI, KIND_OF, address


def test_results_are_borrowed_instances_of_their_declared_interface(pq, nodes, nodemap, node, typed):
    n = node("Width")
    assert type(n) is nodes.INode                            # an integer node, declared INode *
    assert n.this.own() == 0
    assert type(nodemap) is nodes.INodeMap
    assert type(pq.IValue_GetNode(typed("Width", "IValue"))) is nodes.INode
    assert type(pq.INode_GetNodeMap(n)) is nodes.INodeMap
    assert address(pq.INode_GetNodeMap(n)) == address(nodemap)
    entry = pq.IEnumeration_GetEntryByName(typed("PixelFormat"), "Mono8")
    assert type(entry) is nodes.IEnumEntry and entry.this.own() == 0
    # Two look-ups give two proxies of one node.
    again = node("Width")
    assert again is not n and address(again) == address(n)


# (interface, a feature of that kind, its bases in the module's table)
BASES = {
    "IValue": ["INode", "ISelector", "IBase", "IReference"],
    "IInteger": ["IValue", "INode", "ISelector", "IBase", "IReference"],
    "IFloat": ["IValue", "INode", "ISelector", "IBase", "IReference"],
    "IEnumeration": ["IValue", "INode", "ISelector", "IBase", "IReference"],
    "IBoolean": ["IValue", "INode", "ISelector", "IBase", "IReference"],
    "ICommand": ["IValue", "INode", "ISelector", "IBase", "IReference"],
    "IString": ["IValue", "INode", "ISelector", "IBase", "IReference"],
    "IRegister": ["IValue", "INode", "ISelector", "IBase", "IReference"],
    "ICategory": ["IValue", "INode", "ISelector", "IBase", "IReference"],
}
FEATURE_OF = {"IValue": "Width", **{kind: name for name, kind in KIND_OF.items() if name != "DeviceModelName"}}


@pytest.mark.parametrize("iface", sorted(BASES))
def test_interfaces_convert_to_their_bases_only(pq, hooks, node, iface):
    """A typed node serves every function of its bases, with the base's own
    sub-object (the conversion adjusts the pointer through the virtual bases)."""
    name = FEATURE_OF[iface]
    obj = hooks.node_as(node(name), iface)
    assert pq.INode_GetName(obj) == name
    assert pq.IBase_GetAccessMode(obj) == pq.IBase_GetAccessMode(node(name))
    pq.ISelector_IsSelector(obj)
    with pytest.raises(TypeError, match=r"^in method 'IReference_SetReference', argument 2 of type 'INode \*'$"):
        pq.IReference_SetReference(obj, node(name))       # an INode does not convert to the unqualified INode *
    # Never towards a derived interface: the plain node is refused.
    if iface != "IValue":
        with pytest.raises(TypeError, match=rf"^in method '{iface}_\w+', argument 1 of type '{GENAPI}{iface}( const)? \*'$"):
            getattr(pq, {"IInteger": "IInteger_GetMin", "IFloat": "IFloat_GetMin", "IEnumeration":
                         "IEnumeration_GetEntries", "IBoolean": "IBoolean___call__", "ICommand": "ICommand___call__",
                         "IString": "IString_GetMaxLength", "IRegister": "IRegister_GetLength",
                         "ICategory": "ICategory_GetFeatures"}[iface])(node(name))


def test_interfaces_refuse_what_is_not_theirs(pq, nodes, node, typed, nodemap):
    with pytest.raises(TypeError, match=r"^in method 'IValue_GetNode', argument 1 of type 'Quorvane::GenApi::IValue \*'$"):
        pq.IValue_GetNode(node("Width"))                    # an INode proxy is no IValue
    with pytest.raises(TypeError, match=r"^in method 'IFloat_GetMin', argument 1 of type 'Quorvane::GenApi::IFloat \*'$"):
        pq.IFloat_GetMin(typed("Width"))                    # an integer is no float
    with pytest.raises(TypeError, match=r"^in method 'INodeMapDyn_ClearAllNodes', argument 1 of type "
                                        r"'Quorvane::GenApi::INodeMapDyn \*'$"):
        pq.INodeMapDyn_ClearAllNodes(nodemap)                # the camera's map as INodeMap only
    with pytest.raises(TypeError, match=r"^in method 'IDeviceInfo_GetModelName', argument 1 of type "
                                        r"'Quorvane::GenApi::IDeviceInfo \*'$"):
        pq.IDeviceInfo_GetModelName(nodemap)
    with pytest.raises(TypeError, match=r"^in method 'IEnumEntry_GetValue', argument 1 of type "
                                        r"'Quorvane::GenApi::IEnumEntry \*'$"):
        pq.IEnumEntry_GetValue(pq.IEnumeration_GetEntries(typed("PixelFormat"))[0])
    with pytest.raises(TypeError, match=r"^in method 'INode_GetToolTip', argument 1 of type "
                                        r"'Quorvane::GenApi::INode const \*'$"):
        pq.INode_GetToolTip(nodemap)
    with pytest.raises(ValueError):
        pq.INode_GetToolTip(None)                            # never reaches the SDK

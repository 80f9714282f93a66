# The node interfaces at the root of the node model (IBase, ISelector, INode,
# IValue) and the small interfaces beside them (ISelectorDigit, IReference,
# IEnumReference, IDestroy). Each operation is declared once, in the SDK's
# order, with const=True where the SDK declares it constant (the self type
# then reads "... const *"). Results keep their declared interface.

GENAPI = "Quorvane::GenApi::"
GCS = "Quorvane::GenICam::gcstring"
BOOL_F = "False"
BOOL_T = "True"
NODE = Obj(GENAPI + "INode *", how=PTR)
NODE_MAP = Obj(GENAPI + "INodeMap *", how=PTR)


def flag(name, default=NODEF):
    return P(name, "bool", default=default)


def getter(name, ret, rdoc=None):
    """A constant operation without parameters."""
    return Op(name, [Sig(ret=ret, rdoc=rdoc, const=True)])


def text(name):
    return getter(name, "gcstring")


interface("IBase", [getter("GetAccessMode", GENAPI + "EAccessMode")])

SELECTED = P("arg2", "FeatureList_t &", shown="arg3")
interface("ISelector", [
    getter("IsSelector", "bool"),
    Op("GetSelectedFeatures", [Sig([SELECTED], const=True)]),
    Op("GetSelectingFeatures", [Sig([SELECTED], const=True)]),
])

interface("INode", [
    Op("GetName", [Sig([flag("FullQualified", BOOL_F)], ret="gcstring", const=True)]),
    getter("GetNameSpace", GENAPI + "ENameSpace"),
    getter("GetVisibility", GENAPI + "EVisibility"),
    Op("InvalidateNode", [Sig()]),
    getter("IsCachable", "bool"),
    getter("IsAccessModeCacheable", GENAPI + "EYesNo"),
    getter("GetCachingMode", GENAPI + "ECachingMode"),
    getter("GetPollingTime", "int64_t"),
    text("GetToolTip"),
    text("GetDescription"),
    text("GetDisplayName"),
    text("GetDeviceName"),
    # The link type shows bare: the short form is the SDK's own default (ctReadingChildren).
    Op("GetChildren", [Sig([P("Children", GENAPI + "NodeList_t &"),
                            enum_param("LinkType", GENAPI + "ELinkType", default=BARE)],
                           const=True)]),
    Op("GetParents", [Sig([P("Parents", GENAPI + "NodeList_t &")], const=True)]),
    # The handle crosses as its low 32 bits, sign-extended (the SDK's handles are small ints): the call is spelled out.
    Op("RegisterCallback", [Sig([P("pCallback", GENAPI + "CNodeCallback *")], ret="int",
                                rdoc=GENAPI + "CallbackHandleType", call="{self}RegisterCallback({args})")]),
    Op("DeregisterCallback", [Sig([P("hCallback", GENAPI + "CallbackHandleType", kind="INT",
                                     cpp=GENAPI + "CallbackHandleType")], ret="bool")]),
    getter("GetNodeMap", NODE_MAP, "INodeMap"),
    text("GetEventID"),
    getter("IsStreamable", "bool"),
    Op("GetPropertyNames", [Sig(ret=STRING_LIST, call="{self}GetPropertyNames({list})", const=True)]),
    Op("GetProperty", [Sig([P("PropertyName", GCS + " const &"), P("ValueStr", GCS + " &"),
                            P("AttributeStr", GCS + " &")], ret="bool")]),
    Op("ImposeAccessMode", [Sig([enum_param("ImposedAccessMode", GENAPI + "EAccessMode")])]),
    Op("ImposeVisibility", [Sig([enum_param("ImposedVisibility", GENAPI + "EVisibility")])]),
    getter("GetAlias", NODE, "INode"),
    getter("GetCastAlias", NODE, "INode"),
    text("GetDocuURL"),
    getter("IsDeprecated", "bool"),
    getter("GetPrincipalInterfaceType", GENAPI + "EInterfaceType"),
    getter("IsFeature", "bool"),
    Op("__eq__", [Sig([P("nullPtr", "int")], ret="bool", call="{self}operator ==({a1})", const=True)]),
    Op("__ne__", [Sig([P("nullPtr", "int")], ret="bool", call="{self}operator !=({a1})", const=True)]),
])

interface("IValue", [
    Op("GetNode", [Sig(ret=NODE, rdoc="INode")]),
    Op("ToString", [Sig([flag("Verify", BOOL_F), flag("IgnoreCache", BOOL_F)], ret="gcstring")]),
    Op("FromString", [Sig([P("ValueStr", GCS + " const &"), flag("Verify", BOOL_T)])]),
    getter("IsValueCacheValid", "bool"),
])

# The selector digit's list is the SDK's feature list, returned as a list;
# the hidden list stays in the prototypes.
DIGIT = GENAPI + "ISelectorDigit::GetSelectorList"
interface("ISelectorDigit", [
    Op("SetFirst", [Sig(ret="bool")]),
    Op("SetNext", [Sig([flag("Tick", BOOL_T)], ret="bool")]),
    Op("Restore", [Sig()]),
    Op("ToString", [Sig(ret="gcstring")]),
    Op("GetSelectorList", [Sig([flag("Incremental", BOOL_F)], ret=FEATURE_LIST,
                               call="{self}GetSelectorList({list}{rest})",
                               proto=[DIGIT + "(Quorvane::GenApi::FeatureList_t &,bool)",
                                      DIGIT + "(Quorvane::GenApi::FeatureList_t &)"])]),
])
interface("IReference", [Op("SetReference", [Sig([P("pBase", "INode *")])])])
interface("IEnumReference", [
    Op("SetEnumReference", [Sig([P("Index", "int"), P("Name", GCS)])]),
    Op("SetNumEnums", [Sig([P("NumEnums", "int")])]),
])
interface("IDestroy", [Op("Destroy", [Sig()])])

# Node maps (INodeMap), dynamic node maps (INodeMapDyn: descriptions loaded,
# merged and preprocessed from files, strings and ZIP archives) and the device
# description's information (IDeviceInfo). File names refuse an embedded NUL;
# ZIP data is a bytes-like object whose given size may not exceed it.

GENAPI = "Quorvane::GenApi::"
GCS = "Quorvane::GenICam::gcstring"
VERSION = P("Version", "Quorvane::GenICam::Version_t &")


def text(name):
    return Op(name, [Sig(ret="gcstring")])


def string(name):
    return P(name, GCS + " const &")


interface("INodeMap", [
    Op("GetNodes", [Sig(ret=NODE_LIST, call="{self}GetNodes({list})", const=True)]),
    Op("GetNode", [Sig([string("Name")], ret=Obj(GENAPI + "INode *", how=PTR), rdoc="INode", const=True)]),
    Op("InvalidateNodes", [Sig(const=True)]),
    # Two SDK overloads; the port name shows bare.
    Op("Connect", [Sig([P("pPort", "IPort *"), P("PortName", GCS + " const &", default=BARE)], ret="bool",
                       const=True)]),
    Op("GetDeviceName", [Sig(ret="gcstring")]),
    Op("Poll", [Sig([P("ElapsedTime", "int64_t")])]),
    Op("GetNumNodes", [Sig(ret="uint64_t", const=True)]),
])


def preprocess(name):
    return Op(name, [Sig([path("XMLFileName"), path("StyleSheetFileName"), path("OutputFileName"),
                          P("XMLValidation", "uint32_t", doc="uint32_t const", proto="uint32_t const",
                            default=BARE)])])


interface("INodeMapDyn", [
    Op("ClearAllNodes", [Sig()]),
    Op("LoadXMLFromFile", [Sig([path("FileName")])]),
    Op("LoadXMLFromFileInject", [Sig([path("TargetFileName"), path("InjectFileName")])]),
    Op("LoadXMLFromString", [Sig([string("XMLData")])]),
    Op("LoadXMLFromStringInject", [Sig([string("TargetXMLData"), string("InjectXMLData")])]),
    preprocess("PreprocessXMLFromFile"),
    Op("MergeXMLFiles", [Sig([path("TargetFileName"), path("InjectedFileName"), path("OutputFileName")])]),
    Op("ExtractIndependentSubtree", [Sig([string("XMLData"), string("InjectXMLData"), string("SubTreeRootNodeName"),
                                          P("ExtractedSubtree", GCS + " &")])]),
    Op("GetSupportedSchemaVersions", [Sig(ret=STRING_LIST, call="{self}GetSupportedSchemaVersions({list})")]),
    Op("LoadXMLFromZIPFile", [Sig([path("ZipFileName")])]),
    Op("LoadXMLFromZIPData", [Sig([P("zipData", "void const *", kind="BUFFER"),
                                   P("zipSize", "size_t", within="zipData")])]),
    preprocess("PreprocessXMLFromZIPFile"),
])

interface("IDeviceInfo", [
    text("GetModelName"),
    text("GetVendorName"),
    text("GetToolTip"),
    text("GetStandardNameSpace"),
    Op("GetGenApiVersion", [Sig([VERSION, P("Build", "uint16_t &")])]),
    Op("GetSchemaVersion", [Sig([VERSION])]),
    Op("GetDeviceVersion", [Sig([VERSION])]),
    text("GetProductGuid"),
    text("GetVersionGuid"),
])

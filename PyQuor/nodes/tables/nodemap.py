# The SDK's concrete node map NodeMap: built from Python, loaded from a device
# description (XML or zipped, from a file, a string or memory), connected to a
# port, polled and searched, with the description's device information. File
# names come as gcstring objects (the SDK takes them by value); texts as str or
# bytes; zip data as a bytes-like object whose given size may not exceed it.

GENAPI = "Quorvane::GenApi::"
GCS = "Quorvane::GenICam::gcstring"
NM = GENAPI + "NodeMap"
SELF = NM + " *"
PREFIX = NM + "::"
NODE = Obj(GENAPI + "INode *", how=PTR)
NODE_MAP = Obj(GENAPI + "INodeMap *", how=PTR)
VERSION = P("Version", "Quorvane::GenICam::Version_t &")


def by_value(name):
    """An SDK string the SDK takes by value: only a gcstring object converts."""
    return P(name, GCS)


def text(name):
    return P(name, GCS + " const &")


def doc(decl, description=None):
    return sdk_after_gap(decl.replace("@", PREFIX), description)


def member(name, *sigs, decl=None, description=None, const=False, **kw):
    sigs = list(sigs) or [Sig()]
    for s in sigs:
        s.const = const
    fn("NodeMap_" + name, *sigs, self_t=NM + (" const *" if const else " *"), sdk_name=name,
       proto_prefix=PREFIX, sdk_doc=doc(decl, description) if decl else None, **kw)


def device_text(name, description):
    member(name, Sig(ret="gcstring"), decl=f"virtual GenICam::gcstring @{name}()", description=description)


def version(name, description, *extra):
    member(name, Sig([VERSION, *extra]),
           decl=f"virtual void @{name}(GenICam::Version_t &Version{', uint16_t &Build' if extra else ''})",
           description=description)


block("NodeMap")
MADE = Obj(SELF, how=NEW)
fn("new_NodeMap",
   Sig([by_value("DeviceName")], ret=MADE, rdoc="", doc_name="NodeMap", call=f"new {NM}({{a0}})"),
   Sig([], ret=MADE, rdoc="NodeMap", call=f"new {NM}()"),
   sdk_name="NodeMap", proto_prefix=PREFIX,
   sdk_doc=doc("@NodeMap(const GenICam::gcstring DeviceName=\"Device\")",
               "Constructor: an empty node map of a device of that name."))
delete_row("NodeMap", self_t=SELF, doc=doc("virtual @~NodeMap()", "Destructor"))
member("Destroy", decl="void @Destroy()", description="Destroys the node map")
member("LoadXMLFromFile", Sig([by_value("FileName")]), decl="void @LoadXMLFromFile(const GenICam::gcstring FileName)",
       description="Creates the node map from a description file (XML, or a zip archive by its extension)")
member("LoadXMLFromZIPFile", Sig([by_value("ZipFileName")]),
       decl="void @LoadXMLFromZIPFile(const GenICam::gcstring ZipFileName)",
       description="Creates the node map from the description in a zip archive file")
member("LoadXMLFromZIPData", Sig([P("zipData", "void const *", kind="BUFFER"), P("zipSize", "size_t", within="zipData")]),
       decl="void @LoadXMLFromZIPData(const void *zipData, size_t zipSize)",
       description="Creates the node map from the description in a zip archive in memory")
member("LoadXMLFromFileInject", Sig([by_value("TargetFileName"), by_value("InjectFileName")]),
       decl="void @LoadXMLFromFileInject(const GenICam::gcstring TargetFileName, "
            "const GenICam::gcstring InjectFileName)",
       description="Creates the node map from a description file and injects the nodes of a second one")
member("LoadXMLFromString", Sig([text("XMLData")]), decl="void @LoadXMLFromString(const GenICam::gcstring &XMLData)",
       description="Creates the node map from a description held in a string")
member("LoadXMLFromStringInject", Sig([text("TargetXMLDataconst"), text("InjectXMLData")]),
       decl="void @LoadXMLFromStringInject(const GenICam::gcstring &TargetXMLDataconst, "
            "const GenICam::gcstring &InjectXMLData)",
       description="Creates the node map from a description string and injects the nodes of a second one")
member("GetSupportedSchemaVersions", Sig(ret=STRING_LIST, call="{self}GetSupportedSchemaVersions({list})"),
       decl="virtual void @GetSupportedSchemaVersions(GenICam::gcstring_vector &SchemaVersions)",
       description="Gets the schema versions the node map can load, as \"major.minor\" texts")
member("GetDeviceName", Sig(ret="gcstring"), decl="virtual GenICam::gcstring @GetDeviceName()",
       description="Retrieves the name of the device the node map belongs to")
member("Poll", Sig([P("ElapsedTime", "int64_t")]), decl="virtual void @Poll(int64_t ElapsedTime)",
       description="Fires the nodes whose polling time has elapsed (ElapsedTime in milliseconds)")
fn("NodeMap_ClearXMLCache", Sig(ret="bool", call=PREFIX + "ClearXMLCache()"))
member("GetNodes", Sig(ret=NODE_LIST, call="{self}GetNodes({list})"), const=True,
       decl="virtual void @GetNodes(NodeList_t &Nodes) const", description="Retrieves all nodes in the node map")
member("GetNode", Sig([text("key")], ret=NODE, rdoc="INode"), const=True,
       decl="virtual INode * @GetNode(const GenICam::gcstring &key) const",
       description="Retrieves the node of that name, or NULL when there is none")
member("InvalidateNodes", const=True, decl="virtual void @InvalidateNodes() const",
       description="Invalidates all nodes")
# Two SDK overloads; the port name shows bare.
member("Connect", Sig([P("pPort", "IPort *"), P("PortName", GCS + " const &", default=BARE)], ret="bool"), const=True,
       decl="virtual bool @Connect(IPort *pPort, const GenICam::gcstring &PortName) const",
       description="Connects a port to the port node of that name (without a name: the device's port)")
member("GetNumNodes", Sig(ret="uint64_t"), const=True, decl="virtual uint64_t @GetNumNodes() const",
       description="Gets the number of nodes in the node map")
fn("NodeMap__Ptr_set", Sig([P("_Ptr", GENAPI + "INodeMap *", kind="PTR_DISOWN", rec=GENAPI + "INodeMap *")],
                           call="{self}_Ptr = {a1}"), self_t=SELF, self_kind=SELF_SET)
fn("NodeMap__Ptr_get", Sig([], ret=NODE_MAP, rdoc="INodeMap", call="{self}_Ptr"), self_t=SELF)
member("GetNodeMapHandle", Sig(ret=Obj("void *", how=PTR), rdoc="void *"), const=True,
       decl="void * @GetNodeMapHandle() const", description="Gets a handle on the node map's shared state")
device_text("GetModelName", "Gets the model name of the device")
device_text("GetVendorName", "Gets the vendor name of the device")
device_text("GetToolTip", "Gets the tool tip of the device description")
device_text("GetStandardNameSpace", "Gets the standard name space of the device description")
version("GetGenApiVersion", "Gets the version and build of the GenApi the node map was built with",
        P("Build", "uint16_t &"))
version("GetSchemaVersion", "Gets the schema version of the device description")
version("GetDeviceVersion", "Gets the version of the device description")
device_text("GetProductGuid", "Gets the product GUID of the device description")
device_text("GetVersionGuid", "Gets the version GUID of the device description")
register("NodeMap")

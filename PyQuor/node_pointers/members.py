# The members of the GenICam node interfaces as the module forwards them, and
# the node pointer classes that carry them. A shared data module of the wrapper
# tables (tools/gen/TABLES.md, "Shared data modules"): it declares, the tables
# write the rows.
#
# Each member is one descriptor (an Op naming the interface that declares it),
# shared by every class that forwards it. A class reaches its members through a
# frame (a Form):
#   - the pointer frame of the node pointer classes (`pointer_frame`): self is
#     the pointer, the member runs on its pointee through the pointer's
#     operator->, which refuses an empty pointer; the overload errors name the
#     interface that declares each member;
#   - the frame of the node classes: self is the node itself, no null test, the
#     class's own texts and self types.
# The frame's option "handle" is the type a callback handle crosses as: at its
# full width ("int64_t") or as its low 32 bits ("int").
#
# Families (each in the SDK's order of its interface):
#   text members               GetName ... GetDocuURL
#   state members              GetVisibility ... GetAccessMode
#   list, reference, callback  GetChildren, GetParents, GetPropertyNames,
#                              GetFeatures, the selector lists, SetReference,
#                              RegisterCallback, DeregisterCallback
#   value and node-valued      ToString, FromString, IsValueCacheValid,
#                              GetNode, GetAlias, GetCastAlias, GetNodeMap
#   typed interfaces           float, integer, boolean, string, register,
#                              enumeration, entry, command, node map, dynamic
#                              node map, device information
# NODE_MEMBERS, VALUE_MEMBERS and NODE_TAIL put the first four families in the
# order the classes list them.
#
# A member the node classes forward carries its SDK declaration and description
# (`decl`, as the classes' docstrings quote them): "@" stands for the class's
# qualified name; " const" follows from the member's signature.

GENAPI = "Quorvane::GenApi::"
GCS = "Quorvane::GenICam::gcstring"
STRING = GCS + " const &"
SPELLED_GCS = "GenICam::gcstring"   # the SDK string as the declarations spell it
NODE = Obj(GENAPI + "INode *", how=PTR)
ENTRY = Obj(GENAPI + "IEnumEntry *", how=PTR)


def flag(name, default=NODEF):
    return P(name, "bool", default=default)


def member(name, iface, *sigs, doc=None, decl=None):
    """One member declared by `iface`; `decl` its declaration and description."""
    return Op(name, list(sigs), iface=iface, doc=doc, decl=decl)


def getter(name, iface, ret, const=True, decl=None):
    """A member without parameters."""
    return member(name, iface, Sig(ret=ret, const=const), decl=decl)


def reading_flags(ret, const=False):
    """GetValue(Verify=False, IgnoreCache=False) and its shorter forms."""
    return Sig([flag("Verify", "False"), flag("IgnoreCache", "False")], ret=ret, const=const)


def listing(name, iface, result, const=True, decl=None):
    """A member that returns the list the SDK fills."""
    return member(name, iface, Sig(ret=result, call="{self}%s({list})" % name, const=const), decl=decl)


# ---------------------------------------------------------------------------
# Text members: the node's names and texts, and one property by name.

TEXT = {m.name: m for m in [
    member("GetName", "INode", Sig([flag("FullQualified", "False")], ret="gcstring", const=True),
           decl=(f"virtual {SPELLED_GCS} @GetName(bool FullQualified=false)", "Get node name")),
    getter("GetNameSpace", "INode", GENAPI + "ENameSpace",
           decl=("virtual ENameSpace @GetNameSpace()", "Get name space")),
    getter("GetToolTip", "INode", "gcstring",
           decl=(f"virtual {SPELLED_GCS} @GetToolTip()", "Get a short description of the node")),
    getter("GetDescription", "INode", "gcstring",
           decl=(f"virtual {SPELLED_GCS} @GetDescription()", "Get a long description of the node")),
    getter("GetDisplayName", "INode", "gcstring",
           decl=(f"virtual {SPELLED_GCS} @GetDisplayName()", "Get a name string for display")),
    getter("GetDeviceName", "INode", "gcstring",
           decl=(f"virtual {SPELLED_GCS} @GetDeviceName()", "Get a name of the device")),
    getter("GetEventID", "INode", "gcstring",
           decl=(f"virtual {SPELLED_GCS} @GetEventID()", "Get the EventId of the node")),
    member("GetProperty", "INode", Sig([P("PropertyName", STRING), P("ValueStr", GCS + " &"),
                                        P("AttributeStr", GCS + " &")], ret="bool"),
           decl=(f"virtual bool @GetProperty(const {SPELLED_GCS} &PropertyName, {SPELLED_GCS} &ValueStr, "
                 f"{SPELLED_GCS} &AttributeStr)",
                 "Retrieves a property plus an additional attribute by name; a property with several values "
                 "gives them separated by tabs")),
    getter("GetDocuURL", "INode", "gcstring",
           decl=(f"virtual {SPELLED_GCS} @GetDocuURL()", "Gets a URL pointing to the documentation of that feature")),
]}

# ---------------------------------------------------------------------------
# State members: read the state the SDK keeps for the node, invalidate it,
# impose an access mode or a visibility (any 32-bit value passes unchanged).

STATE = {m.name: m for m in [
    getter("GetVisibility", "INode", GENAPI + "EVisibility",
           decl=("virtual EVisibility @GetVisibility()", "Get the recommended visibility of the node")),
    member("InvalidateNode", "INode", Sig(),
           decl=("virtual void @InvalidateNode()", "Indicates that the node's value may have changed; fires the "
                 "callbacks of this node and of the nodes depending on it")),
    getter("IsCachable", "INode", "bool", decl=("virtual bool @IsCachable()", "True if the node value is cacheable")),
    getter("IsAccessModeCacheable", "INode", GENAPI + "EYesNo",
           decl=("virtual EYesNo @IsAccessModeCacheable()", "True if the AccessMode can be cached")),
    getter("GetCachingMode", "INode", GENAPI + "ECachingMode",
           decl=("virtual ECachingMode @GetCachingMode()", "Get Caching Mode")),
    getter("GetPollingTime", "INode", "int64_t",
           decl=("virtual int64_t @GetPollingTime()", "recommended polling time (for not cacheable nodes)")),
    getter("IsStreamable", "INode", "bool", decl=("virtual bool @IsStreamable()", "True if the node is streamable")),
    member("ImposeAccessMode", "INode", Sig([enum_param("ImposedAccessMode", GENAPI + "EAccessMode")]),
           decl=("virtual void @ImposeAccessMode(EAccessMode ImposedAccessMode)",
                 "Imposes an access mode to the natural access mode of the node")),
    member("ImposeVisibility", "INode", Sig([enum_param("ImposedVisibility", GENAPI + "EVisibility")]),
           decl=("virtual void @ImposeVisibility(EVisibility ImposedVisibility)",
                 "Imposes a visibility to the natural visibility of the node")),
    getter("IsDeprecated", "INode", "bool",
           decl=("virtual bool @IsDeprecated()", "True if the node should not be used any more")),
    getter("GetPrincipalInterfaceType", "INode", GENAPI + "EInterfaceType",
           decl=("virtual EInterfaceType @GetPrincipalInterfaceType()",
                 "Get the principal interface type of the node")),
    getter("IsFeature", "INode", "bool",
           decl=("virtual bool @IsFeature()",
                 "True if the node can be reached via category nodes from a category node named \"Root\"")),
    getter("IsSelector", "ISelector", "bool",
           decl=("virtual bool @IsSelector()", "true iff this feature selects a group of features")),
    getter("GetAccessMode", "IBase", GENAPI + "EAccessMode",
           decl=("virtual EAccessMode @GetAccessMode()", "Get the access mode of the node")),
]}

# ---------------------------------------------------------------------------
# List, reference and callback members. The lists come back as new Python
# lists; the selector lists and the raw reference and callback hooks take
# parameter types no Python object has, so only None reaches the SDK.

HANDLE = GENAPI + "CallbackHandleType"


def register_callback(form):
    return [Sig([P("pCallback", GENAPI + "CNodeCallback *")], ret=form.option("handle", "int64_t"), rdoc=HANDLE)]


def deregister_callback(form):
    kind = "LONG" if form.option("handle", "int64_t") == "int64_t" else "INT"
    return [Sig([P("hCallback", HANDLE, kind=kind, cpp=HANDLE)], ret="bool")]


SELECTED = P("arg2", "FeatureList_t &", shown="arg3")

LISTS = {m.name: m for m in [
    # Without a link type the reading children; the link type shows bare.
    member("GetChildren", "INode", Sig([enum_param("LinkType", GENAPI + "ELinkType", default=BARE)], ret=NODE_LIST,
                                       call="{self}GetChildren({list}{rest})", hidden=[GENAPI + "NodeList_t &"],
                                       const=True),
           decl=("virtual void @GetChildren(NodeList_t &Children, ELinkType LinkType=ctReadingChildren)",
                 "Get all nodes this node directly depends on")),
    listing("GetParents", "INode", NODE_LIST, decl=("virtual void @GetParents(NodeList_t &Parents)",
                                                    "Gets all nodes this node is directly depending on")),
    Op("RegisterCallback", register_callback, iface="INode",
       decl=("virtual CallbackHandleType @RegisterCallback(CNodeCallback *pCallback)",
             "Register change callback; takes ownership of the CNodeCallback object")),
    Op("DeregisterCallback", deregister_callback, iface="INode",
       decl=("virtual bool @DeregisterCallback(CallbackHandleType hCallback)",
             "De register change callback; destroys the CNodeCallback object")),
    listing("GetPropertyNames", "INode", STRING_LIST,
            decl=(f"virtual void @GetPropertyNames({SPELLED_GCS}_vector &PropertyNames)",
                  "Returns a list of the names of all properties set during initialization")),
    member("GetSelectedFeatures", "ISelector", Sig([SELECTED], const=True)),
    member("GetSelectingFeatures", "ISelector", Sig([SELECTED], const=True)),
    member("SetReference", "IReference", Sig([P("pBase", "INode *")])),
    listing("GetFeatures", "ICategory", FEATURE_LIST,
            decl=("virtual void @GetFeatures(FeatureList_t &Features)",
                  "Get all features of the category (including sub-categories)")),
]}

# ---------------------------------------------------------------------------
# Value and node-valued members: the value as text, the value cache, and the
# node, aliases and node map as borrowed proxies of their declared interface.

VALUE = {m.name: m for m in [
    member("GetNode", "IValue", Sig(ret=NODE),
           decl=("virtual INode * @GetNode()", "Get the INode interface of the node")),
    member("ToString", "IValue", Sig([flag("Verify", "False"), flag("IgnoreCache", "False")], ret="gcstring"),
           decl=(f"virtual {SPELLED_GCS} @ToString(bool Verify=false, bool IgnoreCache=false)",
                 "Get content of the node as string")),
    member("FromString", "IValue", Sig([P("ValueStr", STRING), flag("Verify", "True")]),
           decl=(f"virtual void @FromString(const {SPELLED_GCS} &ValueStr, bool Verify=true)",
                 "Set content of the node as string")),
    getter("IsValueCacheValid", "IValue", "bool",
           decl=("virtual bool @IsValueCacheValid()",
                 "Checks if the value comes from cache or is requested from another node")),
    getter("GetAlias", "INode", NODE, decl=("virtual INode * @GetAlias()",
                                            "Retrieves the node which describes the same feature in a different way")),
    getter("GetCastAlias", "INode", NODE,
           decl=("virtual INode * @GetCastAlias()",
                 "Retrieves the node which describes the same feature so that it can be casted")),
    getter("GetNodeMap", "INode", Obj(GENAPI + "INodeMap *", how=PTR),
           decl=("virtual INodeMap * @GetNodeMap()", "Retrieves the central node map")),
]}

# The order in which the classes list these members: the value interface's,
# the node interface's, then the selector's, the access mode and the reference.
VALUE_MEMBERS = [VALUE[n] for n in ("GetNode", "ToString", "FromString", "IsValueCacheValid")]
_ALL = {**TEXT, **STATE, **LISTS, **VALUE}
NODE_MEMBERS = [_ALL[n] for n in (
    "GetName", "GetNameSpace", "GetVisibility", "InvalidateNode", "IsCachable", "IsAccessModeCacheable",
    "GetCachingMode", "GetPollingTime", "GetToolTip", "GetDescription", "GetDisplayName", "GetDeviceName",
    "GetChildren", "GetParents", "RegisterCallback", "DeregisterCallback", "GetNodeMap", "GetEventID",
    "IsStreamable", "GetPropertyNames", "GetProperty", "ImposeAccessMode", "ImposeVisibility", "GetAlias",
    "GetCastAlias", "GetDocuURL", "IsDeprecated", "GetPrincipalInterfaceType", "IsFeature")]
NODE_TAIL = [_ALL[n] for n in ("IsSelector", "GetSelectedFeatures", "GetSelectingFeatures", "GetAccessMode",
                               "SetReference")]
SELECTOR_MEMBERS = NODE_TAIL[:4]

# ---------------------------------------------------------------------------
# Typed interfaces. Numbers: floats and integers share one family; the list
# of valid values comes back as an owned auto-vector.


GET_VALUE = "virtual %s @GetValue(bool Verify=false, bool IgnoreCache=false)"
SET_VALUE = "virtual void @SetValue(%s, bool Verify=true)"


def numbers(iface, t, vector, floats):
    """`t` and `vector`: the value type and the vector of valid values as both
    the messages and the declarations spell them."""
    def plain(name, ret, const=False, decl=None):
        return getter(name, iface, ret, const, decl=decl)

    ops = [member("SetValue", iface, Sig([P("Value", t), flag("Verify", "True")]),
                  decl=(SET_VALUE % f"{t} Value", "Set node value")),
           member("GetValue", iface, reading_flags(t), decl=(GET_VALUE % t, "Get node value")),
           plain("GetMin", t, decl=(f"virtual {t} @GetMin()", "Get minimum value allowed")),
           plain("GetMax", t, decl=(f"virtual {t} @GetMax()", "Get maximum value allowed"))]
    if floats:
        ops.append(plain("HasInc", "bool",
                         decl=("virtual bool @HasInc()", "True if the float has a constant increment")))
    ops += [plain("GetIncMode", GENAPI + "EIncMode", decl=("virtual EIncMode @GetIncMode()", "Get increment mode")),
            plain("GetInc", t, decl=(f"virtual {t} @GetInc()", "Get increment")),
            member("GetListOfValidValues", iface, Sig([flag("bounded", "True")],
                                                      ret=Obj(GENAPI + vector + " *", how=COPY)),
                   decl=(f"virtual {vector} @GetListOfValidValues(bool bounded=true)", "Get list of valid value")),
            plain("GetRepresentation", GENAPI + "ERepresentation",
                  decl=("virtual ERepresentation @GetRepresentation()", "Get recommended representation")),
            plain("GetUnit", "gcstring", const=floats,
                  decl=(f"virtual {SPELLED_GCS} @GetUnit()", "Get the physical unit name"))]
    if floats:
        ops += [plain("GetDisplayNotation", GENAPI + "EDisplayNotation", True,
                      decl=("virtual EDisplayNotation @GetDisplayNotation()",
                            "Get the way the float should be converted to a string")),
                plain("GetDisplayPrecision", "int64_t", True,
                      decl=("virtual int64_t @GetDisplayPrecision()",
                            "Get the precision to be used when converting the float to a string"))]
    return ops + [member("ImposeMin", iface, Sig([P("Value", t)]),
                         decl=(f"virtual void @ImposeMin({t} Value)", "Restrict minimum value")),
                  member("ImposeMax", iface, Sig([P("Value", t)]),
                         decl=(f"virtual void @ImposeMax({t} Value)", "Restrict maximum value"))]


FLOAT_MEMBERS = numbers("IFloat", "double", "double_autovector_t", True)
INTEGER_MEMBERS = numbers("IInteger", "int64_t", "int64_autovector_t", False)
BOOLEAN_MEMBERS = [member("SetValue", "IBoolean", Sig([P("Value", "bool"), flag("Verify", "True")]),
                          decl=(SET_VALUE % "bool Value", "Set node value")),
                   member("GetValue", "IBoolean", reading_flags("bool", const=True),
                          decl=(GET_VALUE % "bool", "Get node value"))]
STRING_MEMBERS = [member("SetValue", "IString", Sig([P("Value", STRING), flag("Verify", "True")]),
                         decl=(SET_VALUE % f"const {SPELLED_GCS} &Value", "Set node value")),
                  member("GetValue", "IString", reading_flags("gcstring"),
                         decl=(GET_VALUE % SPELLED_GCS, "Get node value")),
                  getter("GetMaxLength", "IString", "int64_t", const=False,
                         decl=("virtual int64_t @GetMaxLength()",
                               "Retrieves the maximum length of the string in bytes"))]

# Registers: Set takes any array or sequence NumPy turns into one dimension of
# uint8 (read in place when it already is one); Get reads the number of bytes
# asked for into a new uint8 array, once the length has passed the register's
# own (pyquor::register_room). The length is no Python argument: the
# prototypes name it after the buffer (the buffer parameter's prototype text),
# in every frame.
REGISTER_MEMBERS = [
    member("Set", "IRegister", Sig([P("pBuffer", "uint8_t const *", kind="U8ARRAY", proto="uint8_t const *,int64_t"),
                                    flag("Verify", "True")]),
           doc="\n\nSet the register's contents with the contents (as 8-bit unsigned ints) of the given array.\n\n"
               "Parameters:\n-----------\n\npBuffer:  The NumPy array containing the data to set\n\n"
               "Verify:  Enables AccessMode and Range verification (default = true)\n",
           decl=("virtual void @Set(const uint8_t *pBuffer, int64_t Length, bool Verify=true)",
                 "Set the register's contents\n\nParameters:\n-----------\n\n"
                 "pBuffer:  The buffer containing the data to set\n\n"
                 "Length:  The number of bytes in pBuffer (the length of the array given)\n\n"
                 "Verify:  Enables AccessMode and Range verification (default = true)")),
    member("Get", "IRegister", Sig([P("pBuffer", "uint8_t *", kind="U8LEN", proto="uint8_t *,int64_t",
                                      limit="pyquor::register_room"),
                                    flag("Verify", "False"), flag("IgnoreCache", "False")], ret=Buffer(1)),
           doc="\n\nGets a NumPy array representing the contents of the register, as 8-bit unsigned ints.\n\n"
               "Parameters:\n-----------\n\npBuffer:  The number of bytes to retrieve\n\n"
               "Verify:  Enables Range verification (default = false). The AccessMode\nis always checked\n\n"
               "IgnoreCache:  If true the value is read ignoring any caches (default =\nfalse)\n",
           decl=("virtual void @Get(uint8_t *pBuffer, int64_t Length, bool Verify=false, bool IgnoreCache=false)",
                 "Fills a buffer with the register's contents\n\nParameters:\n-----------\n\n"
                 "pBuffer:  The buffer receiving the data to read (an array of the number of bytes given)\n\n"
                 "Length:  The number of bytes to retrieve\n\n"
                 "Verify:  Enables Range verification (default = false). The AccessMode is always checked\n\n"
                 "IgnoreCache:  If true the value is read ignoring any caches (default = false)")),
    getter("GetLength", "IRegister", "int64_t", const=False,
           decl=("virtual int64_t @GetLength()", "Retrieves the Length of the register [Bytes]")),
    getter("GetAddress", "IRegister", "int64_t", const=False,
           decl=("virtual int64_t @GetAddress()", "Retrieves the Address of the register")),
]

ENUMERATION_MEMBERS = [
    member("GetSymbolics", "IEnumeration", Sig([P("Symbolics", GENAPI + "StringList_t &")]),
           decl=("virtual void @GetSymbolics(StringList_t &Symbolics)", "Get list of symbolic Values")),
    listing("GetEntries", "IEnumeration", NODE_LIST, const=False,
            decl=("virtual void @GetEntries(NodeList_t &Entries)", "Get list of entry nodes")),
    member("SetIntValue", "IEnumeration", Sig([P("Value", "int64_t"), flag("Verify", "True")]),
           decl=("virtual void @SetIntValue(int64_t Value, bool Verify=true)", "Set integer value")),
    member("GetIntValue", "IEnumeration", reading_flags("int64_t"),
           decl=("virtual int64_t @GetIntValue(bool Verify=false, bool IgnoreCache=false)", "Get integer value")),
    member("GetEntryByName", "IEnumeration", Sig([P("Symbolic", STRING)], ret=ENTRY),
           decl=(f"virtual IEnumEntry * @GetEntryByName(const {SPELLED_GCS} &Symbolic)", "Get an entry node by name")),
    member("GetEntry", "IEnumeration", Sig([P("IntValue", "int64_t", doc="int64_t const")], ret=ENTRY),
           decl=("virtual IEnumEntry * @GetEntry(const int64_t IntValue)", "Get an entry node by its IntValue")),
    member("GetCurrentEntry", "IEnumeration", reading_flags(ENTRY),
           decl=("virtual IEnumEntry * @GetCurrentEntry(bool Verify=false, bool IgnoreCache=false)",
                 "Get the current entry")),
]
ENTRY_MEMBERS = [getter("GetValue", "IEnumEntry", "int64_t", const=False,
                        decl=("virtual int64_t @GetValue()", "Get numeric enum value")),
                 getter("GetSymbolic", "IEnumEntry", "gcstring",
                        decl=(f"virtual {SPELLED_GCS} @GetSymbolic()", "Get symbolic enum value")),
                 getter("GetNumericValue", "IEnumEntry", "double", const=False,
                        decl=("virtual double @GetNumericValue()", "Get double number associated with the entry")),
                 getter("IsSelfClearing", "IEnumEntry", "bool", const=False,
                        decl=("virtual bool @IsSelfClearing()",
                              "Indicates if the corresponding EnumEntry is self clearing"))]
COMMAND_MEMBERS = [member("Execute", "ICommand", Sig([flag("Verify", "True")]),
                          decl=("virtual void @Execute(bool Verify=true)", "Execute the command")),
                   member("IsDone", "ICommand", Sig([flag("Verify", "True")], ret="bool"),
                          decl=("virtual bool @IsDone(bool Verify=true)", "Query whether the command is executed"))]

# Node maps. File names refuse an embedded NUL (it would name another file);
# ZIP data is a bytes-like object whose given size may not exceed it.
NODE_MAP_MEMBERS = [
    listing("GetNodes", "INodeMap", NODE_LIST),
    member("GetNode", "INodeMap", Sig([P("Name", STRING)], ret=NODE, const=True)),
    member("InvalidateNodes", "INodeMap", Sig(const=True)),
    # Two SDK overloads; the port name shows bare.
    member("Connect", "INodeMap", Sig([P("pPort", "IPort *"), P("PortName", STRING, default=BARE)], ret="bool",
                                      const=True)),
    getter("GetDeviceName", "INodeMap", "gcstring", const=False),
    member("Poll", "INodeMap", Sig([P("ElapsedTime", "int64_t")])),
    getter("GetNumNodes", "INodeMap", "uint64_t"),
]


def preprocess(name):
    return member(name, "INodeMapDyn", Sig([path("XMLFileName"), path("StyleSheetFileName"), path("OutputFileName"),
                                            P("XMLValidation", "uint32_t", doc="uint32_t const",
                                              proto="uint32_t const", default=BARE)]))


def string(name):
    return P(name, STRING)


NODE_MAP_DYN_MEMBERS = [
    member("ClearAllNodes", "INodeMapDyn", Sig()),
    member("LoadXMLFromFile", "INodeMapDyn", Sig([path("FileName")])),
    member("LoadXMLFromFileInject", "INodeMapDyn", Sig([path("TargetFileName"), path("InjectFileName")])),
    member("LoadXMLFromString", "INodeMapDyn", Sig([string("XMLData")])),
    member("LoadXMLFromStringInject", "INodeMapDyn", Sig([string("TargetXMLData"), string("InjectXMLData")])),
    preprocess("PreprocessXMLFromFile"),
    member("MergeXMLFiles", "INodeMapDyn", Sig([path("TargetFileName"), path("InjectedFileName"),
                                                path("OutputFileName")])),
    member("ExtractIndependentSubtree", "INodeMapDyn", Sig([string("XMLData"), string("InjectXMLData"),
                                                            string("SubTreeRootNodeName"),
                                                            P("ExtractedSubtree", GCS + " &")])),
    listing("GetSupportedSchemaVersions", "INodeMapDyn", STRING_LIST, const=False),
    member("LoadXMLFromZIPFile", "INodeMapDyn", Sig([path("ZipFileName")])),
    member("LoadXMLFromZIPData", "INodeMapDyn", Sig([P("zipData", "void const *", kind="BUFFER"),
                                                     P("zipSize", "size_t", within="zipData")])),
    preprocess("PreprocessXMLFromZIPFile"),
]

VERSION = P("Version", "Quorvane::GenICam::Version_t &")
DEVICE_INFO_MEMBERS = [
    getter("GetModelName", "IDeviceInfo", "gcstring", const=False),
    getter("GetVendorName", "IDeviceInfo", "gcstring", const=False),
    getter("GetToolTip", "IDeviceInfo", "gcstring", const=False),
    getter("GetStandardNameSpace", "IDeviceInfo", "gcstring", const=False),
    member("GetGenApiVersion", "IDeviceInfo", Sig([VERSION, P("Build", "uint16_t &")])),
    member("GetSchemaVersion", "IDeviceInfo", Sig([VERSION])),
    member("GetDeviceVersion", "IDeviceInfo", Sig([VERSION])),
    getter("GetProductGuid", "IDeviceInfo", "gcstring", const=False),
    getter("GetVersionGuid", "IDeviceInfo", "gcstring", const=False),
]

# ---------------------------------------------------------------------------
# The node pointer classes: instances of the SDK's CPointer template.


@row
class PointerClass:
    name: str        # the Python class (and the SDK's type name)
    t: str           # the interface pointed to
    b: str           # the interface it is built from
    spelled: str     # the template as its texts spell it: "CPointer< INode,IBase >"
    members: list    # the forwarded members after the core ones, in table order
    handle: str = "int64_t"   # how callback handles cross (frame option)

    @property
    def self_t(self):
        return f"{GENAPI}{self.spelled} *"

    @property
    def self_const(self):
        return f"{GENAPI}{self.spelled} const *"

    @property
    def full(self):
        """The template with both interfaces qualified, as compared pointers are named."""
        return f"{GENAPI}CPointer< {GENAPI}{self.t},{GENAPI}{self.b} >"

    @property
    def cpp(self):
        return f"{GENAPI}CPointer<{GENAPI}{self.t}, {GENAPI}{self.b}>"


def pointer_frame(c):
    """The frame of a pointer class's forwarded members."""
    return Form(c.name + "_", c.self_t, via_pointer=True, proto_prefix=lambda op: f"{GENAPI}{op.iface}::",
                handle=c.handle)


CONSTRUCTED = "\n" + sdk_text(f"{GENAPI}CPointer< T, B >::CPointer(B *pB)", "Constructor from INode pointer type. ")
DESTROYED = "\n" + sdk_text(f"virtual {GENAPI}CPointer< T, B >::~CPointer(void) ")
VALIDITY = "\n" + sdk_text(f"bool\n{GENAPI}CPointer< T, B >::IsValid() const  throw () true if\nthe pointer is valid ")


def core_rows(c):
    """The nine functions every pointer class has before its members: new_,
    delete_, __ref__, __call__, __deref__, IsValid, __nonzero__, __eq__ and
    __ne__ (the template's own operations, with its null tests)."""
    made = Obj(c.self_t, how=NEW)
    pointee = Obj(f"{GENAPI}{c.t} *", how=REF)
    compared = P("rT", c.full + " const &")
    node = P("pT", f"{GENAPI}{c.t} *")
    return [
        Fn("new_" + c.name, [Sig([], ret=made, rdoc="", doc_name=c.name, call=f"new {c.cpp}()"),
                             Sig([P("pB", f"{GENAPI}{c.b} *")], ret=made, rdoc=c.name, call=f"new {c.cpp}({{a0}})")],
           sdk_name="CPointer", proto_prefix=f"{GENAPI}{c.spelled}::", sdk_doc=CONSTRUCTED),
        Fn("delete_" + c.name, [Sig([], call="delete {a0}")], self_t=c.self_t, self_kind=SELF_DEL, sdk_doc=DESTROYED),
        Fn(c.name + "___ref__", [Sig([], ret=pointee, call="(*{a0}).operator*()")], self_t=c.self_const),
        Fn(c.name + "___call__", [Sig([], ret=pointee, call="(*{a0})()")], self_t=c.self_const),
        Fn(c.name + "___deref__", [Sig([], ret=Obj(f"{GENAPI}{c.t} *", how=PTR), call="{a0}->operator->()")],
           self_t=c.self_const),
        Fn(c.name + "_IsValid", [Sig([], ret="bool", call="{a0}->IsValid()")], self_t=c.self_const,
           sdk_doc=VALIDITY),
        Fn(c.name + "___nonzero__", [Sig([], ret="bool", call="static_cast<bool>(*{a0})")], self_t=c.self_const),
        # Comparisons give NotImplemented when no form fits; the forms are
        # tried by rank: pointers before numbers, an int before a long.
        Fn(c.name + "___eq__", [Sig([node], ret="bool", call="{a0}->operator==({a1})"),
                                Sig([compared], ret="bool", call="{a0}->operator==({a1})"),
                                Sig([P("nMustBeNull", "int")], ret="bool", call="{a0}->operator==({a1})")],
           self_t=c.self_const, sdk_name="__eq__", compare=True),
        Fn(c.name + "___ne__", [Sig([compared], ret="bool", call="{a0}->operator!=({a1})"),
                                Sig([node], ret="bool", call="{a0}->operator!=({a1})"),
                                Sig([P("nMustBeNull", "long const")], ret="bool", call="{a0}->operator!=({a1})"),
                                Sig([P("nMustBeNull", "int const")], ret="bool", call="{a0}->operator!=({a1})"),
                                Sig([P("nullPtr", "std::nullptr_t const")], ret="bool",
                                    call="{a0}->operator!=(nullptr)")],
           self_t=c.self_const, sdk_name="__ne__", compare=True),
    ]

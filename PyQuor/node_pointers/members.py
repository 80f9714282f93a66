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

GENAPI = "Quorvane::GenApi::"
GCS = "Quorvane::GenICam::gcstring"
STRING = GCS + " const &"
NODE = Obj(GENAPI + "INode *", how=PTR)
ENTRY = Obj(GENAPI + "IEnumEntry *", how=PTR)


def flag(name, default=NODEF):
    return P(name, "bool", default=default)


def member(name, iface, *sigs, doc=None):
    """One member declared by `iface`."""
    return Op(name, list(sigs), iface=iface, doc=doc)


def getter(name, iface, ret, const=True):
    """A member without parameters."""
    return member(name, iface, Sig(ret=ret, const=const))


def reading_flags(ret, const=False):
    """GetValue(Verify=False, IgnoreCache=False) and its shorter forms."""
    return Sig([flag("Verify", "False"), flag("IgnoreCache", "False")], ret=ret, const=const)


def listing(name, iface, result, const=True):
    """A member that returns the list the SDK fills."""
    return member(name, iface, Sig(ret=result, call="{self}%s({list})" % name, const=const))


# ---------------------------------------------------------------------------
# Text members: the node's names and texts, and one property by name.

TEXT = {m.name: m for m in [
    member("GetName", "INode", Sig([flag("FullQualified", "False")], ret="gcstring", const=True)),
    getter("GetNameSpace", "INode", GENAPI + "ENameSpace"),
    getter("GetToolTip", "INode", "gcstring"),
    getter("GetDescription", "INode", "gcstring"),
    getter("GetDisplayName", "INode", "gcstring"),
    getter("GetDeviceName", "INode", "gcstring"),
    getter("GetEventID", "INode", "gcstring"),
    member("GetProperty", "INode", Sig([P("PropertyName", STRING), P("ValueStr", GCS + " &"),
                                        P("AttributeStr", GCS + " &")], ret="bool")),
    getter("GetDocuURL", "INode", "gcstring"),
]}

# ---------------------------------------------------------------------------
# State members: read the state the SDK keeps for the node, invalidate it,
# impose an access mode or a visibility (any 32-bit value passes unchanged).

STATE = {m.name: m for m in [
    getter("GetVisibility", "INode", GENAPI + "EVisibility"),
    member("InvalidateNode", "INode", Sig()),
    getter("IsCachable", "INode", "bool"),
    getter("IsAccessModeCacheable", "INode", GENAPI + "EYesNo"),
    getter("GetCachingMode", "INode", GENAPI + "ECachingMode"),
    getter("GetPollingTime", "INode", "int64_t"),
    getter("IsStreamable", "INode", "bool"),
    member("ImposeAccessMode", "INode", Sig([enum_param("ImposedAccessMode", GENAPI + "EAccessMode")])),
    member("ImposeVisibility", "INode", Sig([enum_param("ImposedVisibility", GENAPI + "EVisibility")])),
    getter("IsDeprecated", "INode", "bool"),
    getter("GetPrincipalInterfaceType", "INode", GENAPI + "EInterfaceType"),
    getter("IsFeature", "INode", "bool"),
    getter("IsSelector", "ISelector", "bool"),
    getter("GetAccessMode", "IBase", GENAPI + "EAccessMode"),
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
                                       const=True)),
    listing("GetParents", "INode", NODE_LIST),
    Op("RegisterCallback", register_callback, iface="INode"),
    Op("DeregisterCallback", deregister_callback, iface="INode"),
    listing("GetPropertyNames", "INode", STRING_LIST),
    member("GetSelectedFeatures", "ISelector", Sig([SELECTED], const=True)),
    member("GetSelectingFeatures", "ISelector", Sig([SELECTED], const=True)),
    member("SetReference", "IReference", Sig([P("pBase", "INode *")])),
    listing("GetFeatures", "ICategory", FEATURE_LIST),
]}

# ---------------------------------------------------------------------------
# Value and node-valued members: the value as text, the value cache, and the
# node, aliases and node map as borrowed proxies of their declared interface.

VALUE = {m.name: m for m in [
    member("GetNode", "IValue", Sig(ret=NODE)),
    member("ToString", "IValue", Sig([flag("Verify", "False"), flag("IgnoreCache", "False")], ret="gcstring")),
    member("FromString", "IValue", Sig([P("ValueStr", STRING), flag("Verify", "True")])),
    getter("IsValueCacheValid", "IValue", "bool"),
    getter("GetAlias", "INode", NODE),
    getter("GetCastAlias", "INode", NODE),
    getter("GetNodeMap", "INode", Obj(GENAPI + "INodeMap *", how=PTR)),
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


def numbers(iface, t, vector, floats):
    plain = lambda name, ret, const=False: getter(name, iface, ret, const)  # noqa: E731
    ops = [member("SetValue", iface, Sig([P("Value", t), flag("Verify", "True")])),
           member("GetValue", iface, reading_flags(t)),
           plain("GetMin", t), plain("GetMax", t)]
    if floats:
        ops.append(plain("HasInc", "bool"))
    ops += [plain("GetIncMode", GENAPI + "EIncMode"), plain("GetInc", t),
            member("GetListOfValidValues", iface, Sig([flag("bounded", "True")],
                                                      ret=Obj(GENAPI + vector + " *", how=COPY))),
            plain("GetRepresentation", GENAPI + "ERepresentation"), plain("GetUnit", "gcstring", const=floats)]
    if floats:
        ops += [plain("GetDisplayNotation", GENAPI + "EDisplayNotation", True),
                plain("GetDisplayPrecision", "int64_t", True)]
    return ops + [member("ImposeMin", iface, Sig([P("Value", t)])), member("ImposeMax", iface, Sig([P("Value", t)]))]


FLOAT_MEMBERS = numbers("IFloat", "double", "double_autovector_t", True)
INTEGER_MEMBERS = numbers("IInteger", "int64_t", "int64_autovector_t", False)
BOOLEAN_MEMBERS = [member("SetValue", "IBoolean", Sig([P("Value", "bool"), flag("Verify", "True")])),
                   member("GetValue", "IBoolean", reading_flags("bool", const=True))]
STRING_MEMBERS = [member("SetValue", "IString", Sig([P("Value", STRING), flag("Verify", "True")])),
                  member("GetValue", "IString", reading_flags("gcstring")),
                  getter("GetMaxLength", "IString", "int64_t", const=False)]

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
               "Verify:  Enables AccessMode and Range verification (default = true)\n"),
    member("Get", "IRegister", Sig([P("pBuffer", "uint8_t *", kind="U8LEN", proto="uint8_t *,int64_t",
                                      limit="pyquor::register_room"),
                                    flag("Verify", "False"), flag("IgnoreCache", "False")], ret=Buffer(1)),
           doc="\n\nGets a NumPy array representing the contents of the register, as 8-bit unsigned ints.\n\n"
               "Parameters:\n-----------\n\npBuffer:  The number of bytes to retrieve\n\n"
               "Verify:  Enables Range verification (default = false). The AccessMode\nis always checked\n\n"
               "IgnoreCache:  If true the value is read ignoring any caches (default =\nfalse)\n"),
    getter("GetLength", "IRegister", "int64_t", const=False),
    getter("GetAddress", "IRegister", "int64_t", const=False),
]

ENUMERATION_MEMBERS = [
    member("GetSymbolics", "IEnumeration", Sig([P("Symbolics", GENAPI + "StringList_t &")])),
    listing("GetEntries", "IEnumeration", NODE_LIST, const=False),
    member("SetIntValue", "IEnumeration", Sig([P("Value", "int64_t"), flag("Verify", "True")])),
    member("GetIntValue", "IEnumeration", reading_flags("int64_t")),
    member("GetEntryByName", "IEnumeration", Sig([P("Symbolic", STRING)], ret=ENTRY)),
    member("GetEntry", "IEnumeration", Sig([P("IntValue", "int64_t", doc="int64_t const")], ret=ENTRY)),
    member("GetCurrentEntry", "IEnumeration", reading_flags(ENTRY)),
]
ENTRY_MEMBERS = [getter("GetValue", "IEnumEntry", "int64_t", const=False),
                 getter("GetSymbolic", "IEnumEntry", "gcstring"),
                 getter("GetNumericValue", "IEnumEntry", "double", const=False),
                 getter("IsSelfClearing", "IEnumEntry", "bool", const=False)]
COMMAND_MEMBERS = [member("Execute", "ICommand", Sig([flag("Verify", "True")])),
                   member("IsDone", "ICommand", Sig([flag("Verify", "True")], ret="bool"))]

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

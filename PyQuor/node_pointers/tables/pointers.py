# The node pointers: typed, non-owning pointers to one node (or node map),
# instances of the SDK's CPointer template, each refusing every use while it
# holds nothing. Every class has the template's nine operations (construction
# from any node, destruction, the node back three ways, two validity tests,
# equality and inequality), then the members it forwards to its pointee, then
# its registration. The members are the shared descriptors of members.py,
# reached through the pointer frame; the node state tests and the interface
# name lookup stand among the classes.
include("nodes/node_helpers.h")
M = shared("PyQuor/node_pointers/members.py")
GENAPI = M.GENAPI
C = M.PointerClass
NODE = M.NODE_MEMBERS + M.NODE_TAIL
VALUE = M.VALUE_MEMBERS + NODE

# The value and node pointers: handles cross at their full width.
FLOAT = C("_SWIG_CFltPtr", "IFloat", "IBase", f"CPointer< {GENAPI}IFloat,{GENAPI}IBase >", M.FLOAT_MEMBERS + VALUE)
BASE = C("CBasePtr", "IBase", "IBase", "CPointer< IBase,IBase >", [M.STATE["GetAccessMode"]])
NODES = [
    C("CNodePtr", "INode", "IBase", "CPointer< INode,IBase >", NODE),
    C("CValuePtr", "IValue", "IBase", "CPointer< IValue,IBase >", VALUE),
    C("CCategoryPtr", "ICategory", "IBase", "CPointer< ICategory,IBase >", [M.LISTS["GetFeatures"]] + VALUE),
    C("CBooleanPtr", "IBoolean", "IBase", "CPointer< IBoolean,IBase >", M.BOOLEAN_MEMBERS + VALUE),
    C("CIntegerPtr", "IInteger", "IBase", "CPointer< IInteger,IBase >", M.INTEGER_MEMBERS + VALUE),
    C("CStringPtr", "IString", "IBase", "CPointer< IString,IBase >", M.STRING_MEMBERS + VALUE),
    C("CRegisterPtr", "IRegister", "IBase", "CPointer< IRegister,IBase >", M.REGISTER_MEMBERS + VALUE),
]
# The enumeration, entry, command, selector, node map and device information
# pointers: handles cross as their low 32 bits.
ENUMERATION = C("CEnumerationPtr", "IEnumeration", "IBase", "CPointer< IEnumeration,IBase >",
                M.ENUMERATION_MEMBERS + VALUE, "int")
ENTRY = C("CEnumEntryPtr", "IEnumEntry", "IBase", "CPointer< IEnumEntry,IBase >", M.ENTRY_MEMBERS + VALUE, "int")
SELECTOR = C("CSelectorPtr", "ISelector", "IBase", "CPointer< ISelector,IBase >", M.SELECTOR_MEMBERS, "int")
COMMAND = C("CCommandPtr", "ICommand", "IBase", "CPointer< ICommand,IBase >", M.COMMAND_MEMBERS + VALUE, "int")
MAPS = [
    C("CNodeMapPtr", "INodeMap", "INodeMap", "CPointer< INodeMap,INodeMap >", M.NODE_MAP_MEMBERS, "int"),
    C("CNodeMapDynPtr", "INodeMapDyn", "INodeMap", "CPointer< INodeMapDyn,INodeMap >",
      M.NODE_MAP_DYN_MEMBERS + M.NODE_MAP_MEMBERS, "int"),
    C("CDeviceInfoPtr", "IDeviceInfo", "INodeMap", "CPointer< IDeviceInfo,INodeMap >", M.DEVICE_INFO_MEMBERS, "int"),
]


def pointer_class(c):
    block(c.name)
    for f in M.core_rows(c):
        add(f)
    frame = M.pointer_frame(c)
    for op in c.members:
        method([frame], op)
    register(c.name)


# ---------------------------------------------------------------------------
# The float pointer and the SDK's CFloatPtr derived from it (which adds the
# alias look-ups; everything else it reaches through _SWIG_CFltPtr's rows,
# delete__SWIG_CFltPtr included).
pointer_class(FLOAT)

FLOAT_PTR = GENAPI + "CFloatPtr"
block("CFloatPtr")
fn("new_CFloatPtr", Sig([], ret=Obj(FLOAT_PTR + " *", how=NEW), rdoc="", doc_name="CFloatPtr", call=f"new {FLOAT_PTR}()"),
   Sig([P("pB", GENAPI + "IBase *")], ret=Obj(FLOAT_PTR + " *", how=NEW), rdoc="CFloatPtr",
       call=f"new {FLOAT_PTR}({{a0}})"),
   sdk_name="CFloatPtr", proto_prefix=FLOAT_PTR + "::",
   sdk_doc="\n" + sdk_text(FLOAT_PTR + "::CFloatPtr(IBase *pB)", "Constructor from IBase pointer type. "))
ALIAS = Form("CFloatPtr_", FLOAT_PTR + " *")
for alias in (
       Op("GetIntAlias", [Sig(ret=Obj(GENAPI + "IInteger *", how=PTR))],
          doc="\n" + sdk_text(f"IInteger* {FLOAT_PTR}::GetIntAlias()",
                              "Gets the interface pointer of an integer alias node (or NULL). ")),
       Op("GetEnumAlias", [Sig(ret=Obj(GENAPI + "IEnumeration *", how=PTR))],
          doc="\n" + sdk_text(f"IEnumeration* {FLOAT_PTR}::GetEnumAlias()",
                              "Gets the interface pointer of an enum alias node (or NULL). "))):
    method([ALIAS], alias)
register("CFloatPtr")

# The name of a node's principal interface, through a node pointer built from
# the argument (anything that is not a node raises the pointer's exception).
block("Interface name lookup")
fn("GetInterfaceName", Sig([P("pBase", GENAPI + "IBase *")], ret="gcstring",
                           call="Quorvane::GenApi::GetInterfaceName({a0})"),
   sdk_doc="\n" + sdk_text("GenICam::gcstring Quorvane::GenApi::GetInterfaceName(IBase *pBase)",
                           "Returns the name of the main interface as string DEPRICATED, use\n"
                           "IBase::GetPrincipalInterfaceType() instead "))

for c in [BASE] + NODES + [ENUMERATION, ENTRY, SELECTOR, COMMAND]:
    pointer_class(c)

# ---------------------------------------------------------------------------
# The node state tests: of an access mode, a node, or any pointer built on
# IBase (an empty pointer or None is neither available, readable, writable
# nor implemented). Sixteen overloads, tried pointers first, the access mode
# last; the access mode's test runs without releasing the interpreter lock.
STATE_TESTED = [BASE] + NODES + [ENUMERATION, ENTRY, SELECTOR, COMMAND, FLOAT]


def state_test(name, described):
    """described: the description's signature lines and text."""
    test = GENAPI + name
    fn(name,
       Sig([enum_param("AccessMode", GENAPI + "EAccessMode")], ret="bool", call=f"{test}({{a0}})", hold=True),
       Sig([P("p", GENAPI + "IBase const *")], ret="bool", call=f"{test}({{a0}})"),
       Sig([P("r", GENAPI + "IBase const &")], ret="bool", call=f"{test}({{a0}})"),
       *[Sig([P("ptr", c.full + " const &")], ret="bool", call=f"{test}({{a0}})", sdk=f"{name}< {c.t},{c.b} >")
         for c in STATE_TESTED],
       sdk_name=name, proto_prefix=GENAPI, sdk_doc="\n" + sdk_text(*described))


block("Node state tests")
for name, decl, word in (("IsAvailable", "< T, B\n> &ptr)", "Available"), ("IsReadable", "< T, B\n> &ptr)", "readable"),
                         ("IsWritable", "< T, B\n> &ptr)", "Writable"), ("IsImplemented", "< T,\nB > &ptr)", "Implemented")):
    state_test(name, (f"bool\n{GENAPI}{name}(const {GENAPI}CPointer{decl}", f"Checks if a node is {word} "))

for c in MAPS:
    pointer_class(c)

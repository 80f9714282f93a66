# The SDK's concrete node classes: Node, the value node classes (ValueNode,
# BooleanNode, FloatNode, IntegerNode, EnumNode, EnumEntryNode, StringNode,
# CommandNode, CategoryNode) and the register node classes (RegisterNode and
# the integer, float and string registers). Python cannot make them; it
# receives them and passes them on.
#
# Their members are the node interfaces' members declared once in the node
# pointers' shared descriptors (members.py), reached through the frame of the
# node classes: self is the node itself (no null test), the overload errors and
# texts name the class, a callback handle crosses at its full width. Each
# member's docstring carries the class's declaration of the method and its
# description (TEXTS). What only the classes have is declared here: the node
# handles, the node map, the selector lists as results, references to real
# nodes, the comparisons with zero, the call and dereference operators and the
# alias look-ups.
M = shared("PyQuor/node_pointers/members.py")
include("nodes/node_helpers.h")
GENAPI = "Quorvane::GenApi::"
GCS = "GenICam::gcstring"
HANDLE = "std::shared_ptr< Quorvane::GenApi::Node::NodeImpl >"

# The class's declaration ("@" stands for "Quorvane::GenApi::<class>::"; {r},
# {v} and {vec} for the class's value type as a result, as a parameter and its
# vector of valid values; " const" follows from the member's signature) and
# description of each member.
TEXTS = {
    "GetName": (f"virtual {GCS} @GetName(bool FullQualified=false)", "Get node name"),
    "GetNameSpace": ("virtual ENameSpace @GetNameSpace()", "Get name space"),
    "GetVisibility": ("virtual EVisibility @GetVisibility()", "Get the recommended visibility of the node"),
    "InvalidateNode": ("virtual void @InvalidateNode()",
                       "Indicates that the node's value may have changed; fires the callbacks of this node and of "
                       "the nodes depending on it"),
    "IsCachable": ("virtual bool @IsCachable()", "True if the node value is cacheable"),
    "IsAccessModeCacheable": ("virtual EYesNo @IsAccessModeCacheable()", "True if the AccessMode can be cached"),
    "GetCachingMode": ("virtual ECachingMode @GetCachingMode()", "Get Caching Mode"),
    "GetPollingTime": ("virtual int64_t @GetPollingTime()", "recommended polling time (for not cacheable nodes)"),
    "GetToolTip": (f"virtual {GCS} @GetToolTip()", "Get a short description of the node"),
    "GetDescription": (f"virtual {GCS} @GetDescription()", "Get a long description of the node"),
    "GetDisplayName": (f"virtual {GCS} @GetDisplayName()", "Get a name string for display"),
    "GetDeviceName": (f"virtual {GCS} @GetDeviceName()", "Get a name of the device"),
    "GetChildren": ("virtual void @GetChildren(NodeList_t &Children, ELinkType LinkType=ctReadingChildren)",
                    "Get all nodes this node directly depends on"),
    "GetParents": ("virtual void @GetParents(NodeList_t &Parents)",
                   "Gets all nodes this node is directly depending on"),
    "RegisterCallback": ("virtual CallbackHandleType @RegisterCallback(CNodeCallback *pCallback)",
                         "Register change callback; takes ownership of the CNodeCallback object"),
    "DeregisterCallback": ("virtual bool @DeregisterCallback(CallbackHandleType hCallback)",
                           "De register change callback; destroys the CNodeCallback object"),
    "GetNodeMap": ("virtual INodeMap * @GetNodeMap()", "Retrieves the central node map"),
    "GetEventID": (f"virtual {GCS} @GetEventID()", "Get the EventId of the node"),
    "IsStreamable": ("virtual bool @IsStreamable()", "True if the node is streamable"),
    "GetPropertyNames": (f"virtual void @GetPropertyNames({GCS}_vector &PropertyNames)",
                         "Returns a list of the names of all properties set during initialization"),
    "GetProperty": (f"virtual bool @GetProperty(const {GCS} &PropertyName, {GCS} &ValueStr, {GCS} &AttributeStr)",
                    "Retrieves a property plus an additional attribute by name; a property with several values "
                    "gives them separated by tabs"),
    "ImposeAccessMode": ("virtual void @ImposeAccessMode(EAccessMode ImposedAccessMode)",
                         "Imposes an access mode to the natural access mode of the node"),
    "ImposeVisibility": ("virtual void @ImposeVisibility(EVisibility ImposedVisibility)",
                         "Imposes a visibility to the natural visibility of the node"),
    "GetAlias": ("virtual INode * @GetAlias()",
                 "Retrieves the node which describes the same feature in a different way"),
    "GetCastAlias": ("virtual INode * @GetCastAlias()",
                     "Retrieves the node which describes the same feature so that it can be casted"),
    "GetDocuURL": (f"virtual {GCS} @GetDocuURL()", "Gets a URL pointing to the documentation of that feature"),
    "IsDeprecated": ("virtual bool @IsDeprecated()", "True if the node should not be used any more"),
    "GetPrincipalInterfaceType": ("virtual EInterfaceType @GetPrincipalInterfaceType()",
                                  "Get the principal interface type of the node"),
    "IsFeature": ("virtual bool @IsFeature()",
                  "True if the node can be reached via category nodes from a category node named \"Root\""),
    "GetAccessMode": ("virtual EAccessMode @GetAccessMode()", "Get the access mode of the node"),
    "IsSelector": ("virtual bool @IsSelector()", "true iff this feature selects a group of features"),
    # IValue
    "GetNode": ("virtual INode * @GetNode()", "Get the INode interface of the node"),
    "ToString": (f"virtual {GCS} @ToString(bool Verify=false, bool IgnoreCache=false)",
                 "Get content of the node as string"),
    "FromString": (f"virtual void @FromString(const {GCS} &ValueStr, bool Verify=true)",
                   "Set content of the node as string"),
    "IsValueCacheValid": ("virtual bool @IsValueCacheValid()",
                          "Checks if the value comes from cache or is requested from another node"),
    # the typed values
    "SetValue": ("virtual void @SetValue({v}, bool Verify=true)", "Set node value"),
    "GetValue": ("virtual {r} @GetValue(bool Verify=false, bool IgnoreCache=false)", "Get node value"),
    "GetMin": ("virtual {r} @GetMin()", "Get minimum value allowed"),
    "GetMax": ("virtual {r} @GetMax()", "Get maximum value allowed"),
    "HasInc": ("virtual bool @HasInc()", "True if the float has a constant increment"),
    "GetIncMode": ("virtual EIncMode @GetIncMode()", "Get increment mode"),
    "GetInc": ("virtual {r} @GetInc()", "Get increment"),
    "GetListOfValidValues": ("virtual {vec} @GetListOfValidValues(bool bounded=true)",
                             "Get list of valid value"),
    "GetRepresentation": ("virtual ERepresentation @GetRepresentation()", "Get recommended representation"),
    "GetUnit": (f"virtual {GCS} @GetUnit()", "Get the physical unit name"),
    "GetDisplayNotation": ("virtual EDisplayNotation @GetDisplayNotation()",
                           "Get the way the float should be converted to a string"),
    "GetDisplayPrecision": ("virtual int64_t @GetDisplayPrecision()",
                            "Get the precision to be used when converting the float to a string"),
    "ImposeMin": ("virtual void @ImposeMin({v})", "Restrict minimum value"),
    "ImposeMax": ("virtual void @ImposeMax({v})", "Restrict maximum value"),
    "GetMaxLength": ("virtual int64_t @GetMaxLength()", "Retrieves the maximum length of the string in bytes"),
    # enumerations and their entries
    "GetSymbolics": ("virtual void @GetSymbolics(StringList_t &Symbolics)", "Get list of symbolic Values"),
    "GetEntries": ("virtual void @GetEntries(NodeList_t &Entries)", "Get list of entry nodes"),
    "SetIntValue": ("virtual void @SetIntValue(int64_t Value, bool Verify=true)", "Set integer value"),
    "GetIntValue": ("virtual int64_t @GetIntValue(bool Verify=false, bool IgnoreCache=false)", "Get integer value"),
    "GetEntryByName": (f"virtual IEnumEntry * @GetEntryByName(const {GCS} &Symbolic)", "Get an entry node by name"),
    "GetEntry": ("virtual IEnumEntry * @GetEntry(const int64_t IntValue)", "Get an entry node by its IntValue"),
    "GetCurrentEntry": ("virtual IEnumEntry * @GetCurrentEntry(bool Verify=false, bool IgnoreCache=false)",
                        "Get the current entry"),
    "GetSymbolic": (f"virtual {GCS} @GetSymbolic()", "Get symbolic enum value"),
    "GetNumericValue": ("virtual double @GetNumericValue()", "Get double number associated with the entry"),
    "IsSelfClearing": ("virtual bool @IsSelfClearing()", "Indicates if the corresponding EnumEntry is self clearing"),
    # commands, categories, registers
    "Execute": ("virtual void @Execute(bool Verify=true)", "Execute the command"),
    "IsDone": ("virtual bool @IsDone(bool Verify=true)", "Query whether the command is executed"),
    "GetFeatures": ("virtual void @GetFeatures(FeatureList_t &Features)",
                    "Get all features of the category (including sub-categories)"),
    "Set": ("virtual void @Set(const uint8_t *pBuffer, int64_t Length, bool Verify=true)",
            "Set the register's contents\n\nParameters:\n-----------\n\npBuffer:  The buffer containing the data to set\n\n"
            "Length:  The number of bytes in pBuffer (the length of the array given)\n\n"
            "Verify:  Enables AccessMode and Range verification (default = true)"),
    "Get": ("virtual void @Get(uint8_t *pBuffer, int64_t Length, bool Verify=false, bool IgnoreCache=false)",
            "Fills a buffer with the register's contents\n\nParameters:\n-----------\n\n"
            "pBuffer:  The buffer receiving the data to read (an array of the number of bytes given)\n\n"
            "Length:  The number of bytes to retrieve\n\n"
            "Verify:  Enables Range verification (default = false). The AccessMode is always checked\n\n"
            "IgnoreCache:  If true the value is read ignoring any caches (default = false)"),
    "GetLength": ("virtual int64_t @GetLength()", "Retrieves the Length of the register [Bytes]"),
    "GetAddress": ("virtual int64_t @GetAddress()", "Retrieves the Address of the register"),
    # the aliases the value classes look up themselves
    "GetIntAlias": ("IInteger * @GetIntAlias()", "gets the interface of an alias node."),
    "GetEnumAlias": ("IEnumeration * @GetEnumAlias()", "gets the interface of an alias node."),
    "GetFloatAlias": ("virtual IFloat * @GetFloatAlias()", "gets the interface of an alias node."),
}

# Where a class declares a member of the same name otherwise.
CLASS_TEXTS = {("EnumEntryNode", "GetValue"): ("virtual int64_t @GetValue()", "Get numeric enum value")}

# How the class's value type stands in its declarations.
VALUE_TYPES = {
    "BooleanNode": dict(r="bool", v="bool Value"),
    "FloatNode": dict(r="double", v="double Value", vec="double_autovector_t"),
    "IntegerNode": dict(r="int64_t", v="int64_t Value", vec="int64_autovector_t"),
    "StringNode": dict(r=GCS, v=f"const {GCS} &Value"),
}


@row
class NodeClass:
    name: str
    ops: list              # its members, in the SDK's declaration order
    reference: str = None  # what its SetReference overloads ("Value", "Float", ...); None: no SetReference of its own
    virtual: bool = True   # its destructor is declared virtual

    @property
    def t(self):
        return f"{GENAPI}{self.name}"

    def frame(self):
        return Form(self.name + "_", self.t + " *", proto_prefix=self.t + "::", handle="int64_t")


# The destructors of Node and ValueNode are not virtual: an object of a derived
# class given to their delete_ is deleted as the complete object it is.
DELETE = {"Node": "pyquor::node_classes::delete_node({a0})",
          "ValueNode": "pyquor::node_classes::delete_value_node({a0})"}


def described(op, c):
    """The shared descriptor with the class's declaration and description as its SDK text."""
    if op.name.startswith("__"):
        return op
    decl, text = CLASS_TEXTS.get((c.name, op.name)) or TEXTS[op.name]
    decl = decl.replace("@", c.t + "::").format(**VALUE_TYPES.get(c.name, {}))
    if any(s.const for s in op.sigs_for(c.frame())):
        decl += " const"
    return Op(op.name, op.sigs, op.only, sdk_after_gap(decl, text), op.extra, op.iface)


def plain(name, ret=None, const=False, call=None):
    return Op(name, [Sig(ret=ret, const=const, call=call)])


def calls(t):
    """__call__ and __ref__: the node's value through its operators (no SDK text)."""
    return [plain("__call__", t, call="{self}operator()()"), plain("__ref__", t, call="{self}operator*()")]


def alias(name, iface):
    return Op(name, [Sig(ret=Obj(f"{GENAPI}{iface} *", how=PTR))])


def node_class(c):
    block(c.name)
    frame = c.frame()
    delete_row(c.name, self_t=c.t + " *", call=DELETE.get(c.name, "delete {a0}"),
               doc=sdk_after_gap(f"{'virtual ' if c.virtual else ''}{c.t}::~{c.name}()", "Destructor"))
    for op in c.ops:
        method([frame], described(op, c))
    if c.reference:
        method([frame], Op("SetReference", [Sig([P("pBase", GENAPI + "INode *")])],
                           doc=sdk_after_gap(f"virtual void {c.t}::SetReference(INode *pBase)",
                                             f"overload SetReference for {c.reference}")))
    register(c.name)


def by_name(*ops):
    return {op.name: op for op in ops}


# ---------------------------------------------------------------------------
# Node: the node interface's members, then what only the class has.
NODE = GENAPI + "Node"
ALL = by_name(*M.NODE_MEMBERS, *M.NODE_TAIL)
NODE_OPS = [ALL[n] for n in (
    "GetName", "GetNameSpace", "GetVisibility", "InvalidateNode", "IsCachable", "IsAccessModeCacheable",
    "GetCachingMode", "GetPollingTime", "GetToolTip", "GetDescription", "GetDisplayName", "GetDeviceName",
    "GetChildren", "GetParents", "RegisterCallback", "DeregisterCallback", "GetNodeMap", "GetEventID",
    "IsStreamable", "GetPropertyNames", "GetProperty", "ImposeAccessMode", "ImposeVisibility", "GetAlias",
    "GetCastAlias", "GetDocuURL", "IsDeprecated", "GetPrincipalInterfaceType", "IsFeature", "GetAccessMode",
    "IsSelector")]


def node_text(decl, text):
    return sdk_after_gap(decl.replace("@", NODE + "::"), text)


def own(name, *sigs, decl, text):
    """A member only the class has (its docstring the class's own text)."""
    return Op(name, list(sigs), doc=node_text(decl, text))


NODE_OWN = [
    own("SetNodeHandle", Sig([P("pNodeHandle", HANDLE)]), decl="void @SetNodeHandle(std::shared_ptr< NodeImpl > pNodeHandle)",
        text="Makes this object a handle on the given node implementation"),
    # The handle is a copy of the shared pointer: its holder keeps the implementation alive.
    own("GetNodeHandle", Sig(ret=Obj(HANDLE + " *", how=COPY), rdoc=HANDLE, const=True),
        decl="std::shared_ptr< NodeImpl > @GetNodeHandle() const",
        text="The node implementation this object is a handle on"),
    own("GetSelectedFeatures", Sig(ret=FEATURE_LIST, call="{self}GetSelectedFeatures({list})", const=True),
        decl="virtual void @GetSelectedFeatures(FeatureList_t &Features) const",
        text="retrieve the group of selected features"),
    own("GetSelectingFeatures", Sig(ret=FEATURE_LIST, call="{self}GetSelectingFeatures({list})", const=True),
        decl="virtual void @GetSelectingFeatures(FeatureList_t &Features) const",
        text="retrieve the group of features selecting this node"),
    own("SetReference", Sig([P("pBase", GENAPI + "INode *")]), Sig([P("pBase", GENAPI + "ISelector *")]),
        decl="virtual void @SetReference(INode *pBase)", text="Makes this object refer to the node given"),
    own("SetNodeMap", Sig([P("pNodeMap", GENAPI + "INodeMap *")]), decl="void @SetNodeMap(INodeMap *pNodeMap)",
        text="Sets the node map the node belongs to"),
    own("__eq__", Sig([P("nullPtr", "int")], ret="bool", call="{self}operator ==({a1})", const=True),
        decl="virtual bool @operator==(int nullPtr) const", text="Compares with NULL; the argument must be 0"),
    own("__ne__", Sig([P("nullPtr", "int")], ret="bool", call="{self}operator !=({a1})", const=True),
        decl="virtual bool @operator!=(int nullPtr) const", text="Compares with NULL; the argument must be 0"),
]

block("Node")
delete_row("Node", self_t=NODE + " *", call=DELETE["Node"], doc=node_text("@~Node()", "Destructor"))
NODE_FRAME = NodeClass("Node", []).frame()
for op in NODE_OPS:
    method([NODE_FRAME], described(op, NodeClass("Node", [])))
for op in NODE_OWN:
    method([NODE_FRAME], op)
register("Node")

# ---------------------------------------------------------------------------
# The value node classes and the register node classes.
FLOAT_OPS = by_name(*M.FLOAT_MEMBERS)
INTEGER_OPS = by_name(*M.INTEGER_MEMBERS)
STRING_OPS = by_name(*M.STRING_MEMBERS)
ENUM_OPS = by_name(*M.ENUMERATION_MEMBERS)
COMMAND_OPS = by_name(*M.COMMAND_MEMBERS)


def pick(ops, names, extra=()):
    extra = by_name(*extra)
    return [ops[n] if n in ops else extra[n] for n in names]


Family(node_class).over([
    NodeClass("ValueNode", M.VALUE_MEMBERS, "Value", virtual=False),
    NodeClass("BooleanNode", M.BOOLEAN_MEMBERS, "Boolean"),
    NodeClass("FloatNode", pick(FLOAT_OPS, (
        "SetValue", "GetValue", "__call__", "__ref__", "GetMin", "GetMax", "HasInc", "GetIncMode", "GetInc",
        "GetListOfValidValues", "GetRepresentation", "GetUnit", "GetDisplayNotation", "GetDisplayPrecision",
        "GetIntAlias", "GetEnumAlias", "ImposeMin", "ImposeMax"),
        calls("double") + [alias("GetIntAlias", "IInteger"), alias("GetEnumAlias", "IEnumeration")]), "Float"),
    NodeClass("IntegerNode", pick(INTEGER_OPS, (
        "SetValue", "GetValue", "__call__", "__ref__", "GetMin", "GetMax", "GetIncMode", "GetInc",
        "GetListOfValidValues", "GetRepresentation", "GetUnit", "GetFloatAlias", "ImposeMin", "ImposeMax"),
        calls("int64_t") + [alias("GetFloatAlias", "IFloat")]), "Integer"),
    NodeClass("RegisterNode", M.REGISTER_MEMBERS, "Register"),
    NodeClass("IntRegNode", [], "Value"),
    NodeClass("FloatRegNode", [], "Value"),
    NodeClass("StringRegNode", [], "Value"),
    NodeClass("EnumNode", pick(ENUM_OPS, (
        "GetSymbolics", "GetEntries", "SetIntValue", "__ref__", "GetIntValue", "GetEntryByName", "GetEntry",
        "GetCurrentEntry"), calls("gcstring")[1:]), "Enumeration"),
    NodeClass("EnumEntryNode", M.ENTRY_MEMBERS, "EnumEntry"),
    NodeClass("StringNode", pick(STRING_OPS, ("SetValue", "GetValue", "__call__", "__ref__", "GetMaxLength"),
                                 calls("gcstring")), "String"),
    NodeClass("CommandNode", pick(COMMAND_OPS, ("Execute", "__call__", "IsDone"), [plain("__call__", call="{self}operator()()")]),
              "Command"),
    NodeClass("CategoryNode", [M.LISTS["GetFeatures"]], "Category"),
])

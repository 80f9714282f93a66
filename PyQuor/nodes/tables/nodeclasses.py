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
# description, which the member's descriptor carries (`decl`); the members
# come in the descriptors' order. What only the classes have is declared here:
# the node handles, the node map, the selector lists as results, references to
# real nodes, the comparisons with zero, the call and dereference operators and
# the alias look-ups.
M = shared("PyQuor/node_pointers/members.py")
include("nodes/node_helpers.h")
GENAPI = "Quorvane::GenApi::"
HANDLE = "std::shared_ptr< Quorvane::GenApi::Node::NodeImpl >"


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
    """The shared descriptor with the class's declaration and description as its
    SDK text (the operators have none)."""
    if op.name.startswith("__"):
        return op
    if op.decl is None:
        raise SystemExit(f"{op.name} of {c.name}: no declaration of the SDK for its docstring")
    decl, text = op.decl
    decl = decl.replace("@", c.t + "::")
    if any(s.const for s in op.sigs_for(c.frame())):
        decl += " const"
    return Op(op.name, op.sigs, op.only, sdk_after_gap(decl, text), op.extra, op.iface)


def plain(name, ret=None, const=False, call=None):
    return Op(name, [Sig(ret=ret, const=const, call=call)])


def calls(t):
    """__call__ and __ref__: the node's value through its operators (no SDK text)."""
    return [plain("__call__", t, call="{self}operator()()"), plain("__ref__", t, call="{self}operator*()")]


def alias(name, iface, virtual=""):
    """A value class's look-up of its alias node as another interface."""
    return Op(name, [Sig(ret=Obj(f"{GENAPI}{iface} *", how=PTR))],
              decl=(f"{virtual}{iface} * @{name}()", "gets the interface of an alias node."))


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
# Node: the node interface's members, the access mode and the selector's test,
# then what only the class has.
NODE = GENAPI + "Node"
TAIL = by_name(*M.NODE_TAIL)
NODE_OPS = M.NODE_MEMBERS + [TAIL["GetAccessMode"], TAIL["IsSelector"]]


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
# The value node classes and the register node classes: each its interface's
# members in their order, with the class's operators and alias look-ups where
# the class declares them.


def inserted(ops, after=None, before=None):
    """The interface's members with the class's own: `after` (name, ops) right
    after the member of that name, `before` (name, ops) right before it."""
    out = []
    for op in ops:
        if before and op.name == before[0]:
            out += before[1]
        out.append(op)
        if after and op.name == after[0]:
            out += after[1]
    return out


Family(node_class).over([
    NodeClass("ValueNode", M.VALUE_MEMBERS, "Value", virtual=False),
    NodeClass("BooleanNode", M.BOOLEAN_MEMBERS, "Boolean"),
    NodeClass("FloatNode", inserted(M.FLOAT_MEMBERS, after=("GetValue", calls("double")), before=(
        "ImposeMin", [alias("GetIntAlias", "IInteger"), alias("GetEnumAlias", "IEnumeration")])), "Float"),
    NodeClass("IntegerNode", inserted(M.INTEGER_MEMBERS, after=("GetValue", calls("int64_t")), before=(
        "ImposeMin", [alias("GetFloatAlias", "IFloat", virtual="virtual ")])), "Integer"),
    NodeClass("RegisterNode", M.REGISTER_MEMBERS, "Register"),
    NodeClass("IntRegNode", [], "Value"),
    NodeClass("FloatRegNode", [], "Value"),
    NodeClass("StringRegNode", [], "Value"),
    NodeClass("EnumNode", inserted(M.ENUMERATION_MEMBERS, after=("SetIntValue", calls("gcstring")[1:])),
              "Enumeration"),
    NodeClass("EnumEntryNode", M.ENTRY_MEMBERS, "EnumEntry"),
    NodeClass("StringNode", inserted(M.STRING_MEMBERS, after=("GetValue", calls("gcstring"))), "String"),
    NodeClass("CommandNode", inserted(M.COMMAND_MEMBERS, after=("Execute", calls(None)[:1])), "Command"),
    NodeClass("CategoryNode", [M.LISTS["GetFeatures"]], "Category"),
])

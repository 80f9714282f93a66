# The value interfaces: integer and float nodes (one family over the number
# type), enumerations and their entries, booleans, commands, strings,
# categories and registers (their contents as uint8 NumPy arrays). Each
# operation is declared once in the SDK's order; const=True where the SDK
# declares it constant (the self type reads "... const *").

include("nodes/node_helpers.h")
GENAPI = "Quorvane::GenApi::"
GCS = "Quorvane::GenICam::gcstring"
ENTRY = Obj(GENAPI + "IEnumEntry *", how=PTR)


def verify(default):
    return P("Verify", "bool", default=default)


def getter_flags(ret, rdoc=None, const=False, call=None):
    """GetValue(Verify=False, IgnoreCache=False) and the like."""
    return [Sig([verify("False"), P("IgnoreCache", "bool", default="False")], ret=ret, rdoc=rdoc, const=const,
                call=call)]


def plain(name, ret=None, rdoc=None, const=False, call=None):
    return Op(name, [Sig(ret=ret, rdoc=rdoc, const=const, call=call)])


CALL = "{self}operator()()"
DEREF = "{self}operator*()"


@row
class Number:
    cls: str          # IInteger / IFloat
    t: str            # the number type as declared
    vector: str       # the valid-value vector class
    has_inc: bool     # HasInc
    display: bool     # GetDisplayNotation, GetDisplayPrecision
    const_unit: bool  # GetUnit is constant


def number(n):
    t = n.t
    ops = [
        Op("SetValue", [Sig([P("Value", t), verify("True")])]),
        Op("GetValue", getter_flags(t)),
        plain("__call__", t, call=CALL),
        plain("__ref__", t, call=DEREF),
        plain("GetMin", t),
        plain("GetMax", t),
    ]
    if n.has_inc:
        ops.append(plain("HasInc", "bool"))
    ops += [
        plain("GetIncMode", GENAPI + "EIncMode"),
        plain("GetInc", t),
        Op("GetListOfValidValues", [Sig([P("bounded", "bool", default="True")],
                                        ret=Obj(GENAPI + n.vector + " *", how=COPY), rdoc=n.vector)]),
        plain("GetRepresentation", GENAPI + "ERepresentation"),
        plain("GetUnit", "gcstring", const=n.const_unit),
    ]
    if n.display:
        ops += [plain("GetDisplayNotation", GENAPI + "EDisplayNotation", const=True),
                plain("GetDisplayPrecision", "int64_t", const=True)]
    ops += [Op("ImposeMin", [Sig([P("Value", t)])]), Op("ImposeMax", [Sig([P("Value", t)])])]
    interface(n.cls, ops)


Family(number).over([Number("IInteger", "int64_t", "int64_autovector_t", False, False, False),
                     Number("IFloat", "double", "double_autovector_t", True, True, True)])

interface("IEnumeration", [
    Op("GetSymbolics", [Sig([P("Symbolics", GENAPI + "StringList_t &")])]),
    Op("GetEntries", [Sig(ret=NODE_LIST, call="{self}GetEntries({list})")]),
    Op("SetIntValue", [Sig([P("Value", "int64_t"), verify("True")])]),
    plain("__ref__", "gcstring", call=DEREF),
    Op("GetIntValue", getter_flags("int64_t")),
    Op("GetEntryByName", [Sig([P("Symbolic", GCS + " const &")], ret=ENTRY, rdoc="IEnumEntry")]),
    Op("GetEntry", [Sig([P("IntValue", "int64_t", doc="int64_t const")], ret=ENTRY, rdoc="IEnumEntry")]),
    Op("GetCurrentEntry", getter_flags(ENTRY, "IEnumEntry")),
])
interface("IEnumEntry", [
    plain("GetValue", "int64_t"),
    plain("GetSymbolic", "gcstring", const=True),
    plain("GetNumericValue", "double"),
    plain("IsSelfClearing", "bool"),
])

# The boolean's call operator is the SDK header's inline body: GetValue(false, false).
interface("IBoolean", [
    Op("SetValue", [Sig([P("Value", "bool"), verify("True")])]),
    Op("GetValue", getter_flags("bool", const=True)),
    plain("__call__", "bool", const=True, call=CALL),
])
interface("ICommand", [
    Op("Execute", [Sig([verify("True")])]),
    plain("__call__", call=CALL),
    Op("IsDone", [Sig([verify("True")], ret="bool")]),
])
interface("IString", [
    Op("SetValue", [Sig([P("Value", GCS + " const &"), verify("True")])]),
    Op("GetValue", getter_flags("gcstring")),
    plain("__call__", "gcstring", call=CALL),
    plain("__ref__", "gcstring", call=DEREF),
    plain("GetMaxLength", "int64_t"),
])
interface("ICategory", [Op("GetFeatures", [Sig(ret=FEATURE_LIST, call="{self}GetFeatures({list})", const=True)])])

# Registers: Set takes any array or sequence NumPy turns into one dimension of
# uint8 (read in place when it already is one); Get reads the number of bytes
# asked for into a new zero-filled uint8 array, once the length has passed
# the register's own (pyquor::register_room). The length is hidden in the
# prototypes.
REG = GENAPI + "IRegister::"
interface("IRegister", [
    Op("Set", [Sig([P("pBuffer", "uint8_t const *", kind="U8ARRAY"), verify("True")],
                   proto=[REG + "Set(uint8_t const *,int64_t,bool)", REG + "Set(uint8_t const *,int64_t)"])],
       doc="\n\nSet the register's contents with the contents (as 8-bit unsigned ints) of the given array.\n\n"
           "Parameters:\n-----------\n\npBuffer:  The NumPy array containing the data to set\n\n"
           "Verify:  Enables AccessMode and Range verification (default = true)\n"),
    Op("Get", [Sig([P("pBuffer", "uint8_t *", kind="U8LEN", limit="pyquor::register_room"), verify("False"),
                    P("IgnoreCache", "bool", default="False")],
                   ret=Buffer(1), proto=[REG + "Get(uint8_t *,int64_t,bool,bool)", REG + "Get(uint8_t *,int64_t,bool)",
                                         REG + "Get(uint8_t *,int64_t)"])],
       doc="\n\nGets a NumPy array representing the contents of the register, as 8-bit unsigned ints.\n\n"
           "Parameters:\n-----------\n\npBuffer:  The number of bytes to retrieve\n\n"
           "Verify:  Enables Range verification (default = false). The AccessMode\nis always checked\n\n"
           "IgnoreCache:  If true the value is read ignoring any caches (default =\nfalse)\n"),
    plain("GetLength", "int64_t"),
    plain("GetAddress", "int64_t"),
])

# The camera and interface lists: the interface classes' wrappers (with the
# sequence protocol), and the list classes whose methods a Python subclass may
# override; their method wrappers, constructors and disown functions are
# hand-written (director_wrappers.cpp).

def sdk_text(decl, text):
    return f"{decl}\n\n{text}\n"


# kind: (interface class, list class, element pointer class, serial-number methods?)
LISTS = (
    ("ICameraList", "CameraList", "CameraPtr", True),
    ("IInterfaceList", "InterfaceList", "InterfacePtr", False),
)

# (method, parameters, result, const, has serial numbers only, SDK description)
METHODS = [
    ("GetSize", [], "unsigned int", True, False, "The number of elements."),
    ("GetByIndex", [P("index", "unsigned int")], "@", True, False,
     "The element at the index; the SDK's error for an index past the end."),
    ("GetBySerial", [P("serialNumber", "std::string")], "@", True, True,
     "The camera with the serial number; an empty pointer when the list has none."),
    ("Clear", [], None, False, False, "Removes every element; elements already fetched stay valid."),
    ("RemoveBySerial", [P("serialNumber", "std::string")], None, False, True,
     "Removes the camera with the serial number."),
    ("RemoveByIndex", [P("index", "unsigned int")], None, False, True, "Removes the element at the index."),
    ("Append", [P("otherList", "Quorvane::CameraList &")], None, False, True,
     "Appends the cameras of the other list that this list does not hold yet."),
]


def result_of(ret, elem):
    if ret == "@":
        return Obj(f"Quorvane::{elem} *", how="val"), elem
    return ret, ret


def declaration(cls, elem, name, params, ret, const):
    decl_params = ", ".join(f"{'std::string' if p.t == 'std::string' else p.t.replace('Quorvane::', '')} {p.name}"
                            for p in params)
    rtext = elem if ret == "@" else (ret or "void")
    return f"virtual {rtext} Quorvane::{cls}::{name}({decl_params}){' const' if const else ''}"


for iface, cls, elem, serials in LISTS:
    rows = [m for m in METHODS if serials or not m[4]]

    block(iface)
    for name, params, ret, const, _, _ in rows:
        r, rdoc = result_of(ret, elem)
        fn(f"{iface}_{name}", Sig(params, ret=r, rdoc=rdoc, const=const),
           self_t=f"Quorvane::{iface}{' const' if const else ''} *", sdk_name=name)
    fn(f"{iface}___getitem__",
       Sig([P("i", "size_t")], ret=Obj(f"Quorvane::{elem} *", how="val"), rdoc=elem,
           call="{self}operator[](static_cast<unsigned int>({a1}))"),
       self_t=f"Quorvane::{iface} *", index=True)
    fn(f"{iface}___len__", Sig([], ret="unsigned int", rdoc="size_t", call="{self}GetSize()"),
       self_t=f"Quorvane::{iface} *")
    fn(f"delete_{iface}", Sig([], call="delete {a0}"), self_t=f"Quorvane::{iface} *", self_kind="A_SELF_DEL")
    register(iface)

    block(cls)
    for name, params, ret, const, _, text in rows:
        rdoc = elem if ret == "@" else ret
        handwritten(f"{cls}_{name}", Sig(params, rdoc=rdoc),
                    self_t=f"Quorvane::{cls}{' const' if const else ''} *",
                    sdk_doc=sdk_text(declaration(cls, elem, name, params, ret, const), text))
    handwritten(f"new_{cls}", Sig([]),
                doc=(f"\n{cls}()\nnew_{cls}(arg2, iface) -> {cls}\n\nParameters\n----------\nself: PyObject *\n"
                     f"iface: Quorvane::{cls} const &\n\n"
                     + sdk_text(f"Quorvane::{cls}::{cls}(...)",
                                "Makes an empty list, or a copy of the given list.")))
    fn(f"delete_{cls}", Sig([], call="delete {a0}"), self_t=f"Quorvane::{cls} *", self_kind="A_SELF_DEL",
       sdk_doc=sdk_text(f"virtual Quorvane::{cls}::~{cls}()", "Destroys the list; its elements stay valid."))
    handwritten(f"disown_{cls}", Sig([]), nodoc=True)
    register(cls)

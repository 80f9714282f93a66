# The camera and interface lists: the interface classes' wrappers (with the
# sequence protocol), and the list classes whose methods a Python subclass may
# override (directors).

# kind: (interface class, list class, element pointer class, serial-number methods?)
LISTS = (
    ("ICameraList", "CameraList", "CameraPtr", True),
    ("IInterfaceList", "InterfaceList", "InterfacePtr", False),
)


@row
class ListOp:
    name: str
    params: list
    ret: object          # a scalar type, "@" for the element pointer, None
    const: bool
    serials: bool        # only lists of cameras have it
    text: str            # the SDK's description


OPS = [
    ListOp("GetSize", [], "unsigned int", True, False, "The number of elements."),
    ListOp("GetByIndex", [("index", "unsigned int")], "@", True, False,
           "The element at the index; the SDK's error for an index past the end."),
    ListOp("GetBySerial", [("serialNumber", "std::string")], "@", True, True,
           "The camera with the serial number; an empty pointer when the list has none."),
    ListOp("Clear", [], None, False, False, "Removes every element; elements already fetched stay valid."),
    ListOp("RemoveBySerial", [("serialNumber", "std::string")], None, False, True,
           "Removes the camera with the serial number."),
    ListOp("RemoveByIndex", [("index", "unsigned int")], None, False, True, "Removes the element at the index."),
    ListOp("Append", [("otherList", "Quorvane::CameraList &")], None, False, True,
           "Appends the cameras of the other list that this list does not hold yet."),
]


def result_of(op, elem):
    return Obj(f"Quorvane::{elem} *", how=COPY) if op.ret == "@" else op.ret


def declaration(cls, elem, op):
    params = ", ".join(f"{t.replace('Quorvane::', '')} {name}" for name, t in op.params)
    rtext = elem if op.ret == "@" else (op.ret or "void")
    return f"virtual {rtext} Quorvane::{cls}::{op.name}({params}){' const' if op.const else ''}"


for iface, cls, elem, serials in LISTS:
    ops = [op for op in OPS if serials or not op.serials]

    block(iface)
    for op in ops:
        fn(f"{iface}_{op.name}", Sig([P(n, t) for n, t in op.params], ret=result_of(op, elem),
                                     rdoc=elem if op.ret == "@" else None, const=op.const),
           self_t=f"Quorvane::{iface}{' const' if op.const else ''} *", sdk_name=op.name)
    fn(f"{iface}___getitem__",
       Sig([P("i", "size_t")], ret=Obj(f"Quorvane::{elem} *", how=COPY), rdoc=elem,
           call="{self}operator[](static_cast<unsigned int>({a1}))"),
       self_t=f"Quorvane::{iface} *", index=True)
    fn(f"{iface}___len__", Sig([], ret="unsigned int", rdoc="size_t", call="{self}GetSize()"),
       self_t=f"Quorvane::{iface} *")
    delete_row(iface)
    register(iface)

    block(cls)
    director_class(cls, [Virtual(op.name, op.params, ret=result_of(op, elem), const=op.const,
                                 doc=sdk_text(declaration(cls, elem, op), op.text)) for op in ops],
                   order=("methods", "new", "delete"), abstract=False, copyable=True,
                   new_doc=sdk_text(f"Quorvane::{cls}::{cls}(...)", "Makes an empty list, or a copy of the given list."),
                   delete_doc=sdk_text(f"virtual Quorvane::{cls}::~{cls}()",
                                       "Destroys the list; its elements stay valid."))

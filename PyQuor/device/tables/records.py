# Plain records of the device layer: the library version, one device's answer
# to an action command, and a GenICam version. Field accessors, constructor,
# destructor and registration of each.

# record: (class, native type, fields (name, declared type), has a destructor)
# An enumeration field's setter names its parameter type with "enum " in front
# in the docstring; messages and the getter's result use the plain name.
ENUMS = {"Quorvane::ActionCommandStatus"}
RECORDS = (
    ("LibraryVersion", "Quorvane::LibraryVersion",
     (("major", "unsigned int"), ("minor", "unsigned int"), ("type", "unsigned int"), ("build", "unsigned int")),
     True),
    ("ActionCommandResult", "Quorvane::ActionCommandResult",
     (("DeviceAddress", "unsigned int"), ("Status", "Quorvane::ActionCommandStatus")), True),
    ("Version_t", "Quorvane::GenICam::Version_t",
     (("Major", "uint16_t"), ("Minor", "uint16_t"), ("SubMinor", "uint16_t")), False),
)

for cls, native, fields, deletable in RECORDS:
    self_t = native + " *"
    block(cls)
    for field, t in fields:
        doc = "enum " + t if t in ENUMS else None
        fn(f"{cls}_{field}_set", Sig([P(field, t, doc=doc)], call=f"{{self}}{field} = {{a1}}"), self_t=self_t,
           self_kind="A_SELF_SET")
        fn(f"{cls}_{field}_get", Sig([], ret=t, call=f"{{self}}{field}"), self_t=self_t)
    fn("new_" + cls, Sig([], ret=Obj(self_t, how="new"), rdoc=cls, call=f"new {native}()"))
    if deletable:
        fn("delete_" + cls, Sig([], call="delete {a0}"), self_t=self_t, self_kind="A_SELF_DEL")
    register(cls)

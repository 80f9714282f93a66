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

for cls, native, members, deletable in RECORDS:
    self_t = native + " *"
    block(cls)
    fields(cls, self_t, [Field(name, t, "enum " + t if t in ENUMS else None) for name, t in members], hold=True)
    fn("new_" + cls, Sig([], ret=Obj(self_t, how=NEW), rdoc=cls, call=f"new {native}()"))
    if deletable:
        delete_row(cls, self_t=self_t)
    register(cls)

# The device smart pointers: for each of the four kinds, the template instance
# (_SWIG_SysPtr and its siblings) with construction, deletion, dereference,
# tests and comparison, and the derived class (SystemPtr and its siblings) with
# its constructor and destructor. The methods reached through each pointer are
# in the tables of the pointed-to classes.
include("device/device_helpers.h")

# kind: (instance name, derived class, pointed-to record, pointed-to class,
#        short type string, long type string, SDK object word)
KINDS = (
    ("_SWIG_SysPtr", "SystemPtr", "Quorvane::ISystem *", "ISystem",
     "Quorvane::BasePtr< ISystem >", "Quorvane::BasePtr< Quorvane::ISystem >", "system"),
    ("_SWIG_IFacePtr", "InterfacePtr", "Quorvane::IInterface *", "IInterface",
     "Quorvane::BasePtr< IInterface >", "Quorvane::BasePtr< Quorvane::IInterface >", "interface"),
    ("_SWIG_CamPtr", "CameraPtr", "Quorvane::Camera *", "Camera",
     "Quorvane::BasePtr< Camera,ICameraBase >", "Quorvane::BasePtr< Quorvane::Camera,Quorvane::ICameraBase >",
     "camera"),
    ("_SWIG_LogPtr", "LoggingEventDataPtr", "Quorvane::LoggingEventData *", "LoggingEventData",
     "Quorvane::BasePtr< LoggingEventData >", "Quorvane::BasePtr< Quorvane::LoggingEventData >", "log record"),
)


def sdk_text(decl, text):
    return f"{decl}\n\n{text}\n"


def derived_doc(derived):
    # The derived class's constructors take a value that is only there to
    # allow writing `p = SystemPtr(0)`; each makes an empty pointer.
    return (f"\n{derived}()\n{derived}(arg2)\n\nParameters\n----------\narg2: int const\n\n"
            f"{derived}(arg2)\n\nParameters\n----------\narg2: long const\n\n"
            f"new_{derived}(arg2) -> {derived}\n\nParameters\n----------\narg1: std::nullptr_t const\n\n"
            + sdk_text(f"Quorvane::{derived}::{derived}()",
                       f"Makes an empty {derived}; the value given, if any, is not kept."))


for inst, derived, pointee, pclass, short, long_, word in KINDS:
    inst_t = short + " *"
    inst_ct = short + " const *"
    block(inst)
    fn("new_" + inst,
       Sig([], ret=Obj(inst_t, how="new"), rdoc="", doc_name=inst, call=f"new {short}()"),
       Sig([P("other", long_ + " const &")], ret=Obj(inst_t, how="new"), rdoc=inst, call=f"new {short}({{a0}})"),
       sdk_name="BasePtr", proto_prefix=short + "::",
       sdk_doc=sdk_text(f"{short}::BasePtr(...)",
                        f"Makes an empty pointer, or a second pointer to the {word} of `other`; "
                        "the SDK's reference count keeps the object while any pointer refers to it."))
    fn("delete_" + inst, Sig([], call="delete {a0}"), self_t=inst_t, self_kind="A_SELF_DEL",
       sdk_doc=sdk_text(f"virtual {short}::~BasePtr()",
                        f"Gives up this pointer's share of the {word}; the last pointer frees it."))
    fn(inst + "___deref__", Sig([], ret=Obj(pointee, how="ptr"), rdoc=pclass, call="{self}operator->()"),
       self_t=inst_ct)
    fn(inst + "_IsValid", Sig([], ret="bool"), self_t=inst_ct, sdk_name="IsValid",
       sdk_doc=sdk_text(f"virtual bool {short}::IsValid() const",
                        f"True when the pointer refers to a {word}."))
    fn(inst + "___nonzero__", Sig([], ret="bool", call="{self}operator bool()"), self_t=inst_ct)
    fn(inst + "___eq__",
       Sig([P("rT", long_ + " const &")], ret="bool", call="{self}operator==({a1})"),
       Sig([P("arg2", "std::nullptr_t")], ret="bool", call="{self}operator==(nullptr)"),
       Sig([P("nMustBeNull", "int")], ret="bool", call="{self}operator==({a1})"),
       Sig([P("nMustBeNull", "long")], ret="bool", call="{self}operator==({a1})"),
       self_t=inst_ct, sdk_name="__eq__", compare=True)
    fn(inst + "_get", Sig([], ret=Obj(pointee, how="ptr"), rdoc=pclass, call="{self}get()"), self_t=inst_ct)
    register(inst)

    block(derived)
    made = Obj(f"Quorvane::{derived} *", how="new")
    empty = f"new Quorvane::{derived}()"
    fn("new_" + derived,
       *[Sig(params, ret=made, call=empty) for params in
         ([], [P("arg2", "int const")], [P("arg2", "long const")], [P("arg1", "std::nullptr_t const")])],
       sdk_name=derived, proto_prefix=f"Quorvane::{derived}::", doc=derived_doc(derived))
    fn("delete_" + derived, Sig([], call="delete {a0}"), self_t=f"Quorvane::{derived} *", self_kind="A_SELF_DEL",
       sdk_doc=sdk_text(f"virtual Quorvane::{derived}::~{derived}()",
                        f"Gives up this pointer's share of the {word}."))
    register(derived)

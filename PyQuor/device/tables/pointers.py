# The smart pointers: for each of the four device kinds and the image pointer,
# the template instance (_SWIG_SysPtr and its siblings) with construction,
# deletion, dereference, tests and comparison, and the derived class
# (SystemPtr and its siblings) with its constructor and destructor. The
# methods reached through each pointer are in the tables of the pointed-to
# classes.
include("device/device_helpers.h")

# kind: (instance name, derived class, pointed-to record, pointed-to class,
#        short type string, long type string, SDK object word, maker)
# maker: how the derived class's constructors treat their value. EMPTY: the
# module's own derived class ignores it and makes an empty pointer; PASSED:
# the SDK's class receives it unchanged (its null forms).
EMPTY, PASSED = "empty", "passed"
KINDS = (
    ("_SWIG_SysPtr", "SystemPtr", "Quorvane::ISystem *", "ISystem",
     "Quorvane::BasePtr< ISystem >", "Quorvane::BasePtr< Quorvane::ISystem >", "system", EMPTY),
    ("_SWIG_IFacePtr", "InterfacePtr", "Quorvane::IInterface *", "IInterface",
     "Quorvane::BasePtr< IInterface >", "Quorvane::BasePtr< Quorvane::IInterface >", "interface", EMPTY),
    ("_SWIG_CamPtr", "CameraPtr", "Quorvane::Camera *", "Camera",
     "Quorvane::BasePtr< Camera,ICameraBase >", "Quorvane::BasePtr< Quorvane::Camera,Quorvane::ICameraBase >",
     "camera", EMPTY),
    ("_SWIG_LogPtr", "LoggingEventDataPtr", "Quorvane::LoggingEventData *", "LoggingEventData",
     "Quorvane::BasePtr< LoggingEventData >", "Quorvane::BasePtr< Quorvane::LoggingEventData >", "log record", EMPTY),
    ("_SWIG_ImgPtr", "ImagePtr", "Quorvane::IImage *", "IImage",
     "Quorvane::BasePtr< IImage >", "Quorvane::BasePtr< Quorvane::IImage >", "image", PASSED),
)


def article(word):
    return ("an " if word[0] in "aeiou" else "a ") + word


# The derived class's constructors take a value that is only there to allow
# writing `p = SystemPtr(0)`: the null value. Each makes an empty pointer.
DERIVED_TEXT = {
    EMPTY: lambda derived: (f"Quorvane::{derived}::{derived}()",
                            f"Makes an empty {derived}; the value given, if any, is not kept."),
    PASSED: lambda derived: (f"Quorvane::{derived}::{derived}(int const)", "Default constructor: an empty pointer."),
}


for inst, derived, pointee, pclass, short, long_, word, maker in KINDS:
    inst_t = short + " *"
    inst_ct = short + " const *"
    # The template declares its destructor before its constructors.
    block(inst)
    delete_row(inst, self_t=inst_t, doc=sdk_text(f"virtual {short}::~BasePtr()",
                                                 f"Gives up this pointer's share of the {word}; the last pointer frees it."))
    fn("new_" + inst,
       Sig([], ret=Obj(inst_t, how=NEW), rdoc="", doc_name=inst, call=f"new {short}()"),
       Sig([P("other", long_ + " const &")], ret=Obj(inst_t, how=NEW), rdoc=inst, call=f"new {short}({{a0}})"),
       sdk_name="BasePtr", proto_prefix=short + "::",
       sdk_doc=sdk_text(f"{short}::BasePtr(...)",
                        f"Makes an empty pointer, or a second pointer to the {word} of `other`; "
                        "the SDK's reference count keeps the object while any pointer refers to it."))
    # What __deref__ and get hand out lives as long as the pointer: the proxy
    # keeps the pointer's holder alive.
    fn(inst + "___deref__", Sig([], ret=Obj(pointee, how=PTR), rdoc=pclass, call="{self}operator->()"),
       self_t=inst_ct, keep_self=True)
    fn(inst + "_IsValid", Sig([], ret="bool"), self_t=inst_ct, sdk_name="IsValid",
       sdk_doc=sdk_text(f"virtual bool {short}::IsValid() const",
                        f"True when the pointer refers to {article(word)}."))
    fn(inst + "___nonzero__", Sig([], ret="bool", call="{self}operator bool()"), self_t=inst_ct)
    fn(inst + "___eq__",
       Sig([P("rT", long_ + " const &")], ret="bool", call="{self}operator==({a1})"),
       Sig([P("arg2", "std::nullptr_t")], ret="bool", call="{self}operator==(nullptr)"),
       Sig([P("nMustBeNull", "int")], ret="bool", call="{self}operator==({a1})"),
       Sig([P("nMustBeNull", "long")], ret="bool", call="{self}operator==({a1})"),
       self_t=inst_ct, sdk_name="__eq__", compare=True)
    fn(inst + "_get", Sig([], ret=Obj(pointee, how=PTR), rdoc=pclass, call="{self}get()"), self_t=inst_ct,
       keep_self=True)

    # The operations forwarded through the pointer (their own blocks, in the
    # tables of the pointed-to classes) follow; the instance's registration
    # closes its rows after them, so it opens the derived class's block.
    block(derived)
    register(inst)
    made = Obj(f"Quorvane::{derived} *", how=NEW)
    made_by = f"new Quorvane::{derived}"
    # The last overload is the wrapper's own: its value is the first argument
    # of the C++ constructor, which the signature line shows as arg2.
    fn("new_" + derived,
       *[Sig(params, ret=made, rdoc=rdoc, doc_name=derived, call=made_by + (value if maker == PASSED else "()"))
         for params, value, rdoc in (([], "()", ""), ([P("arg2", "int const")], "({a0})", ""),
                                     ([P("arg2", "long const")], "({a0})", ""),
                                     ([P("arg1", "std::nullptr_t const", shown="arg2")], "(nullptr)", derived))],
       sdk_name=derived, proto_prefix=f"Quorvane::{derived}::", sdk_doc=sdk_text(*DERIVED_TEXT[maker](derived)))
    delete_row(derived, doc=sdk_text(f"virtual Quorvane::{derived}::~{derived}()",
                                     f"Gives up this pointer's share of the {word}."))
    register(derived)

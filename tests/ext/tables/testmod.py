# Wrapper rows of the test module: one function per converter kind, and small
# classes for holders, casts, ownership, overloads and comparisons.
include("testclasses.h")
include("testimage.h")
include("lockcheck.h")

block("scalars")
for name, t, rdoc in (("long", "long", "long"), ("int", "int", "int"), ("short", "short", "short"),
                      ("uint", "unsigned int", "unsigned int"), ("ushort", "uint16_t", "uint16_t"),
                      ("size_t", "size_t", "size_t"), ("int64", "int64_t", "int64_t"),
                      ("uint64", "uint64_t", "uint64_t"), ("double", "double", "double"), ("float", "float", "float"),
                      ("bool", "bool", "bool"), ("cstr", "char const *", "char const *"),
                      ("stdstring", "std::string", "std::string"),
                      ("gcstring", "Quorvane::GenICam::gcstring const &", "gcstring")):
    fn("echo_" + name, Sig([P("x", t)], ret=rdoc, rdoc=rdoc, call="{a0}"))
fn("gcstring_size", Sig([P("x", "Quorvane::GenICam::gcstring const &")], ret="size_t", call="{a0}.size()"))
fn("gcstring_pick", Sig([P("s", "Quorvane::GenICam::gcstring const &", kind="GCSTR_PTR", rec="Quorvane::GenICam::gcstring *")],
                       ret="int", call="static_cast<int>({a0}.size())", proto="pick(Quorvane::GenICam::gcstring const &)"),
   Sig([P("pc", "char const *")], ret="int", call="-1", proto="pick(char const *)"))
fn("echo_char", Sig([P("x", "char")], ret="int", rdoc="int", call="static_cast<int>({a0})"))
fn("echo_enum", Sig([P("x", "Quorvane::QuorvaneLogLevel")], ret="Quorvane::QuorvaneLogLevel", call="{a0}"))
fn("echo_voidp", Sig([P("x", "void *")], ret="size_t", call="reinterpret_cast<uintptr_t>({a0})"))
fn("throw_sdk", Sig([P("code", "int"), P("msg", "char const *")], call="testmod::throw_sdk({args})"))
fn("throw_other", Sig([P("which", "int")], call="testmod::throw_other({args})"))
fn("lock_released", Sig([], ret="bool", call="testmod::lock_released()"))
fn("hold_lock_released", Sig([], ret="bool", call="testmod::lock_released()", hold=True))
# How many objects found through "this" this thread has parked until its running call ends.
fn("keepalive_size", Sig([], ret="size_t", call="rt::keepalive_size()", hold=True))
fn("lock_check_install", Sig([], ret="bool", call="testmod::lock_check_install()", hold=True))
fn("lock_check_installed", Sig([], ret="bool", call="testmod::lock_check_installed()", hold=True))
fn("allocate_without_lock", Sig([], call="testmod::allocate_without_lock()"))
fn("invalid_utf8", Sig([], ret="char const *", call="testmod::invalid_utf8()"))
fn("null_text", Sig([], ret="char const *", call="static_cast<const char*>(nullptr)"))
fn("size_max", Sig([], ret="size_t", call="SIZE_MAX"))
fn("u8_sum", Sig([P("pBuffer", "uint8_t const *", kind="U8ARRAY")], ret="int64_t", call="testmod::sum({a0})"))
fn("u8_addr", Sig([P("pBuffer", "uint8_t const *", kind="U8ARRAY")], ret="size_t",
                  call="testmod::address({a0})"))
fn("u8_read", Sig([P("pBuffer", "uint8_t *", kind="U8LEN")], ret=Buffer(0),
                  call="testmod::fill({a0})"))
fn("u8_untouched", Sig([P("pBuffer", "uint8_t *", kind="U8LEN")], ret=Buffer(0), call="testmod::untouched({a0})"))
fn("choose", Sig([P("a", "TestBase *")], ret="int", call="1", proto="choose(TestBase *)"),
   Sig([P("a", "long")], ret="int", call="3", proto="choose(long)"),
   Sig([P("a", "int")], ret="int", call="2", proto="choose(int)"),
   Sig([P("a", "double")], ret="int", call="4", proto="choose(double)"))
fn("combine", *[Sig([P("a", "Quorvane::EventType"), P("b", "Quorvane::EventType")], ret="int", call=str(k),
                    proto=f"combine{k}(Quorvane::EventType,Quorvane::EventType)") for k in (1, 2, 3)])
fn("defaults", Sig([P("a", "bool", default="True"), P("b", "int", default="-1")], ret="int",
                   call="testmod::defaults({args})", rdoc="int"))
handwritten("capsule_mangled_type_query", Sig([P("capsule", "PyObject *"), P("name", "char const *")], ret="PyObject *"))
handwritten("capsule_type_query", Sig([P("capsule", "PyObject *"), P("name", "char const *")], ret="PyObject *"))
handwritten("floor_integer_value", Sig([P("self", "Quorvane::GenApi::IInteger *")], ret="int64_t"))
handwritten("floor_node_by_name", Sig([P("self", "Quorvane::GenApi::INodeMap *"), P("name", "char const *")],
                                      ret="PyObject *"))
handwritten("floor_entry_by_name", Sig([P("self", "Quorvane::GenApi::IEnumeration *"), P("name", "char const *")],
                                       ret="PyObject *"))
handwritten("holder_at", Sig([P("address", "size_t"), P("type", "char const *"), P("like", "PyObject *", default="None")],
                             ret="PyObject *"))
handwritten("as_base", Sig([P("obj", "PyObject *"), P("type", "char const *")], ret="PyObject *"))

block("TestBase")
fn("new_TestBase", Sig([], ret=Obj("TestBase *", how=NEW), call="new TestBase()", rdoc="TestBase"))
handwritten("floor_call", Sig([P("self", "TestBase *")], ret="int"))
handwritten("floor_call_text", Sig([P("self", "TestBase *"), P("text", "char const *")], ret="int"))
fn("TestBase_pick", Sig([P("other", "TestBase *")], ret="int", call="1"),
   Sig([P("other", "TestOther *")], ret="int", call="2"),
   Sig([P("value", "int")], ret="int", call="3"), self_t="TestBase *")
fn("TestBase_field_set", Sig([P("field", "int")], call="{self}field = {a1}"), self_t="TestBase *", self_kind=SELF_SET)
fn("TestBase_field_get", Sig([], ret="int", call="{self}field"), self_t="TestBase *")
fn("TestBase_Value", Sig([], ret="int", const=True), self_t="TestBase const *", sdk_name="Value",
   sdk_doc="int TestBase::Value() const\n")
fn("TestBase_ref", Sig([P("other", "TestBase &")], ret="int", call="{a1}.Value()"), self_t="TestBase *")
fn("TestBase___eq__", Sig([P("other", "TestBase const &")], ret="bool", call="&{a1} == {a0}", proto="TestBase::operator ==(TestBase const &) const"),
   Sig([P("other", "int")], ret="bool", call="{a1} == {self}field", proto="TestBase::operator ==(int) const"),
   self_t="TestBase *", compare=True)
fn("TestBase_slow_field", Sig([P("ms", "int")], ret="int", call="testmod::slow_field({a0}, {a1})"),
   self_t="TestBase *")
# The same wait as one of two overloads of one count (chosen by checking them).
fn("TestBase_slow_either", Sig([P("ms", "int")], ret="int", call="testmod::slow_field({a0}, {a1})"),
   Sig([P("other", "TestOther *")], ret="int", call="-1"), self_t="TestBase *")
# The same wait using an object given as a later argument, by each kind that takes a holder there.
fn("slow_field_ptr", Sig([P("ms", "int"), P("b", "TestBase *")], ret="int", call="testmod::slow_field({a1}, {a0})"))
fn("slow_field_ref", Sig([P("ms", "int"), P("b", "TestBase &")], ret="int", call="testmod::slow_field(&{a1}, {a0})"))
fn("slow_field_voidp", Sig([P("ms", "int"), P("b", "void *")], ret="int",
                           call="testmod::slow_field(static_cast<TestBase*>({a1}), {a0})"))
fn("destroyed_while_busy", Sig([], ret="int", call="TestBase::destroyed_while_busy.load()"))
fn("slow_waiting", Sig([], ret="int", call="testmod::slow_waiting()"))
fn("release_slow", Sig([], call="testmod::release_slow()"))
fn("delete_TestBase", Sig([], call="delete {a0}"), self_t="TestBase *", self_kind=SELF_DEL)
register("TestBase")

block("TestDerived")
fn("new_TestDerived", Sig([], ret=Obj("TestDerived *", how=NEW), call="new TestDerived()", rdoc="TestDerived"))
fn("delete_TestDerived", Sig([], call="delete {a0}"), self_t="TestDerived *", self_kind=SELF_DEL)
fn("make_derived", Sig([], ret=Obj("TestDerived *", how=COPY), call="TestDerived()", rdoc="TestDerived"))
fn("borrow_derived", Sig([], ret=Obj("TestDerived *", how=REF), call="testmod::borrowed()", rdoc="TestDerived"))
fn("derived_live", Sig([], ret="int", call="TestDerived::live"))
fn("null_derived", Sig([], ret=Obj("TestDerived *", how=NEW), call="static_cast<TestDerived*>(nullptr)",
                       rdoc="TestDerived"))
fn("mixin_of", Sig([P("d", "TestDerived *")], ret=Obj("TestMixin *", how=PTR), call="static_cast<TestMixin*>({a0})"))
fn("mixin_value", Sig([P("m", "TestMixin *")], ret="int", call="{a0} ? {a0}->mix : -1"))
fn("base_address", Sig([P("b", "TestBase *")], ret="size_t", call="reinterpret_cast<uintptr_t>({a0})"))
# Takes the object over (the holder gives it up) and frees it: its Value(), -1 for None.
fn("adopt_derived", Sig([P("d", "TestDerived *", kind="PTR_DISOWN", rec="TestDerived *")], ret="int",
                        call="testmod::adopt({a0})"))
register("TestDerived")

block("TestMixin")
register("TestMixin")
block("TestOther")
fn("new_TestOther", Sig([], ret=Obj("TestOther *", how=NEW), call="new TestOther()", rdoc="TestOther"))
register("TestOther")

# Overloads of one count that the checks must tell apart: the same kind of
# holder first, of another type each; a proxy taken as the object itself
# where another overload wants a holder at that place.
block("overload checks")
fn("pick_pair", Sig([P("a", "TestBase *"), P("n", "int")], ret="int", call="1", proto="pick_pair(TestBase *,int)"),
   Sig([P("b", "TestOther *"), P("s", "char const *")], ret="int", call="2",
       proto="pick_pair(TestOther *,char const *)"))
fn("pick_object", Sig([P("a", "TestBase *"), P("n", "int")], ret="PyObject *", call="(Py_INCREF(Py_None), Py_None)", hold=True,
                      proto="pick_object(TestBase *,int)"),
   Sig([P("o", "PyObject *"), P("s", "char const *")], ret="PyObject *", call="(Py_INCREF({a0}), {a0})", hold=True,
       proto="pick_object(PyObject *,char const *)"))

block("gcstring")
fn("new_gcstring", Sig([P("text", "char const *")], ret=Obj("Quorvane::GenICam::gcstring *", how=NEW),
                       call="new Quorvane::GenICam::gcstring({a0})", rdoc="gcstring"))
fn("gcstring_c_str", Sig([], ret="char const *", call="{self}c_str()"), self_t="Quorvane::GenICam::gcstring *")
register("gcstring")

block("directors")
fn("director_raise", Sig([P("kind", "int"), P("msg", "char const *")], call="testmod::director_raise({args})"))
fn("director_raise_pending", Sig([P("kind", "int")], call="testmod::director_raise_pending({args})"))
fn("new_TestDirector", Sig([P("self", "PyObject *")], ret=Obj("TestDirector *", how=NEW),
                           call="new TestDirector({a0})", rdoc="TestDirector"))
fn("delete_TestDirector", Sig([], call="delete {a0}"), self_t="TestDirector *", self_kind=SELF_DEL)
fn("disown_TestDirector", Sig([], call="{self}swig_disown()"), self_t="TestDirector *", hold=True, nodoc=True)
register("TestDirector")

# The call loop at its limits: a row with as many arguments as it takes, and
# an owned result whose call leaves a Python error pending.
block("limits")
fn("sum8", Sig([P(f"a{i}", "int") for i in range(8)], ret="int64_t", call="testmod::sum8({args})"))
fn("derived_with_pending_error", Sig([], ret=Obj("TestDerived *", how=COPY), rdoc="TestDerived",
                                     call="testmod::derived_with_pending_error()"))

# A director class with more parameters than any handler of the module, one
# method with an SDK implementation and one pure virtual.
block("TestSink")
director_class("TestSink", [
    Virtual("Take", [("a", "int"), ("b", "unsigned int"), ("c", "uint64_t"), ("d", "bool"), ("e", "std::string"),
                     ("f", "TestBase &")], ret="int64_t"),
    Virtual("Note", [("text", "std::string")], base=False),
], cpp="TestSink")
fn("sink_feed", Sig([P("sink", "TestSink &"), P("base", "TestBase &"), P("text", "std::string")], ret="int64_t",
                    call="testmod::feed({args})"))
fn("hold_delivery", Sig([P("sink", "TestSink &")], call="testmod::hold_delivery({args})"))
fn("hold_destroy", Sig([P("sink", "TestSink *"), P("past_ms", "int")], call="testmod::hold_destroy({args})"))
fn("request_while_unwinding", Sig([P("where", "int")], ret="bool", call="testmod::request_while_unwinding({a0})"))

# The module's image copies over an image whose answers the test chooses.
block("images")
fn("fake_copy", Sig([P("kind", "int"), P("height", "uint64_t"), P("width", "uint64_t"), P("channels", "uint64_t"),
                     P("stride", "uint64_t"), P("size", "uint64_t"), P("bufferSize", "uint64_t"), P("hasData", "bool")],
                    ret="PyObject *", call="testmod::fake_copy({args})"))
fn("set_feature", Sig([P("map", "Quorvane::GenApi::INodeMap &"), P("name", "char const *"), P("value", "char const *")],
                      call="testmod::set_feature({args})"))
fn("get_feature", Sig([P("map", "Quorvane::GenApi::INodeMap &"), P("name", "char const *")], ret="std::string",
                      call="testmod::get_feature({args})"))
fn("inference_bytes", Sig([], ret=Obj("uint8_t *", how=PTR), call="const_cast<uint8_t*>(testmod::inference_bytes())"))

# Typed enumeration nodes over a node map's feature, one function per
# enumeration of the camera's and the transport layer's tables: the address of
# the node's IEnumerationT< E > (tm.holder_at gives the holder). The nodes note
# the operations called on them (typed_enum_calls) and fail the next one on
# request (typed_enum_fail: 1 a failed Python callback, 2 std::runtime_error, 3 an int).
include("testenums.h")
block("typed enumerations", weight=10)   # each row compiles a node class of its own
for path in ("PyQuor/camera_enums/camera_enums.def", "PyQuor/transport_layer/tl_enums.def"):
    for e in enum_table(path):
        fn("typed_enum_" + e.name, Sig([P("map", "Quorvane::GenApi::INodeMap *")], ret="size_t",
                                        call=f"testmod::typed_enum<Quorvane::{e.name}>({{a0}})"))
fn("release_typed_enums", Sig([], call="testmod::release_typed_enums()"))
# For the benchmark: a typed node that notes nothing, the floors of its
# operations, and the SDK's own time per operation measured in C++.
fn("plain_typed_enum_PixelFormatEnums", Sig([P("map", "Quorvane::GenApi::INodeMap *")], ret="size_t",
                                            call="testmod::plain_typed_enum<Quorvane::PixelFormatEnums>({a0})"))
handwritten("floor_enum_get_value", Sig([P("self", "Quorvane::GenApi::IEnumerationT< PixelFormatEnums > *")],
                                        ret="int"))
handwritten("floor_enum_set_value", Sig([P("self", "Quorvane::GenApi::IEnumerationT< PixelFormatEnums > *"),
                                         P("Value", "int")]))
handwritten("sdk_enum_ns", Sig([P("self", "Quorvane::GenApi::IEnumerationT< PixelFormatEnums > *"),
                                P("set", "bool"), P("count", "int")], ret="double"))
fn("typed_enum_calls", Sig([], ret="std::string", call="testmod::typed_enum_calls()"))
fn("typed_enum_fail", Sig([P("how", "int")], call="testmod::typed_enum_fail({a0})"))

# Holders of the concrete node classes of a node map's nodes (borrowed, None
# for a node of another class), selector sets over a node (owned), and a
# register space in memory for node maps loaded from Python.
include("testnodes.h")
block("node classes")
GENAPI = "Quorvane::GenApi::"
for cls in ("Node", "ValueNode", "BooleanNode", "FloatNode", "IntegerNode", "StringNode", "CommandNode", "CategoryNode",
            "EnumNode", "EnumEntryNode", "RegisterNode", "IntRegNode", "FloatRegNode", "StringRegNode"):
    fn("node_as_" + cls, Sig([P("node", GENAPI + "INode *")], ret=Obj(f"{GENAPI}{cls} *", how=PTR),
                             call=f"dynamic_cast<{GENAPI}{cls}*>({{a0}})"))
# A node object of the caller's own (not one of a node map's): empty until it is
# made to refer to a node (SetReference, SetNodeHandle); owned.
for cls in ("Node", "ValueNode", "IntegerNode", "FloatNode", "StringNode", "EnumNode", "RegisterNode"):
    fn("new_free_" + cls, Sig([], ret=Obj(f"{GENAPI}{cls} *", how=TAKE), call=f"new {GENAPI}{cls}()"))
fn("new_selector_set", Sig([P("node", GENAPI + "INode *")], ret=Obj(GENAPI + "CSelectorSet *", how=TAKE),
                           call=f"new {GENAPI}CSelectorSet({{a0}})"))
fn("connect_port", Sig([P("map", GENAPI + "INodeMap *"), P("port", "TestPort *"), P("name", "char const *")],
                       ret="bool", call="{a0}->Connect({a1}, {a2})"))
# The stand-in's own cost of loading, storing and loading back (benchmark floors).
fn("floor_load", Sig([P("xml", "std::string"), P("rounds", "int"), P("count", "int")], ret="double",
                     call="testmod::floor_load({args})"))
fn("floor_store", Sig([P("map", GENAPI + "INodeMap *"), P("rounds", "int"), P("count", "int")], ret="double",
                      call="testmod::floor_store({args})"))
fn("floor_load_bag", Sig([P("map", GENAPI + "INodeMap *"), P("verify", "bool"), P("rounds", "int"), P("count", "int")],
                         ret="double", call="testmod::floor_load_bag({args})"))

block("TestPort")
fn("new_TestPort", Sig([P("size", "int64_t")], ret=Obj("TestPort *", how=NEW), rdoc="TestPort", call="new TestPort({a0})"))
fn("delete_TestPort", Sig([], call="delete {a0}"), self_t="TestPort *", self_kind=SELF_DEL)
fn("TestPort_put", Sig([P("address", "int64_t"), P("data", "uint8_t const *", kind="U8ARRAY")],
                       call="{self}Put({a1}, {a2})"), self_t="TestPort *")
fn("TestPort_get", Sig([P("address", "int64_t"), P("pBuffer", "uint8_t *", kind="U8LEN")], ret=Buffer(2),
                       call="{self}Get({a1}, {a2})"), self_t="TestPort *")
fn("TestPort_reads", Sig([], ret="int64_t", call="{self}reads"), self_t="TestPort *")
fn("TestPort_writes", Sig([], ret="int64_t", call="{self}writes"), self_t="TestPort *")
fn("TestPort_set_mode", Sig([P("mode", "int")], call="{self}mode = static_cast<Quorvane::GenApi::EAccessMode>({a1})"),
   self_t="TestPort *")
register("TestPort")

# The end-of-program rules: a callback held before its admission while the
# program ends, a director method with a result called on a thread of the
# module's own, a director deleted by a C++ exception's unwinding, a callback
# made by a destructor that cannot unwind.
include("testrules.h")
block("end-of-program rules")
fn("hold_admission", Sig([P("sink", "TestSink &"), P("until", "int")], call="testmod::hold_admission({args})"))
fn("director_result_on_thread", Sig([P("handler", "void *"), P("which", "int")], ret="std::string",
                                    call="testmod::director_result_on_thread({args})"))
fn("throw_owning_sink", Sig([P("sink", "TestSink *", kind="PTR_DISOWN", rec="TestSink *")],
                            call="testmod::throw_owning_sink({args})"))
fn("note_in_noexcept_destroy", Sig([P("sink", "TestSink &")], call="testmod::note_in_noexcept_destroy({args})"))

# A node callback object of the module owned by the SDK: the address of an SDK
# callback object over a node (INode_RegisterCallback takes it over) that calls
# and owns the module's object at an address (its holder owning it no more).
block("owned node callbacks")
handwritten("owning_node_callback", Sig([P("node", "size_t"), P("callback", "size_t")], ret="size_t"))

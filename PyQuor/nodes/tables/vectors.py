# The node and feature lists as objects (node_vector, value_vector: out-
# parameters of the node interfaces, and lists Python builds itself) and the
# valid-value vectors of integer and float nodes (int64_autovector_t,
# double_autovector_t).
include("nodes/node_helpers.h")

GENAPI = "Quorvane::GenApi::"


@row
class PointerList:
    cls: str            # node_vector / value_vector
    element: str        # INode / IValue
    assign_value: str   # the name of assign's value parameter
    resize_value: bool  # resize takes the value to fill with


LISTS = (PointerList("node_vector", "INode", "val", False), PointerList("value_vector", "IValue", "obj", True))


def pointer_list(lst):
    cls = GENAPI + lst.cls
    self_t, self_const = cls + " *", cls + " const *"
    iterator, const_iterator = cls + "::iterator", cls + "::const_iterator"
    prefix = cls + "::"

    def value(name="val"):
        # Any object that converts to the element interface, or None for a null element.
        return P(name, cls + "::T", doc=cls + "::T const &", proto=cls + "::T const &", kind="PTR",
                 rec=GENAPI + lst.element + " *")

    def member(name, *sigs, const=False, **kw):
        fn(f"{lst.cls}_{name}", *sigs, self_t=self_const if const else self_t, sdk_name=name, proto_prefix=prefix, **kw)

    def both_forms(name, params, ret, const_ret, rdoc, const_rdoc):
        """An operation with a plain and a constant SDK form: both take the same
        arguments, so the plain form always takes the call."""
        args = ", ".join(f"{{a{k + 1}}}" for k in range(len(params)))
        member(name, Sig(params, ret=ret, rdoc=rdoc),
               Sig(params, ret=const_ret, rdoc=const_rdoc, const=True,
                   call=f"static_cast<const {cls}*>({{a0}})->{name}({args})"), const=True)

    made = Obj(self_t, how=NEW)
    block(lst.cls)
    fn("new_" + lst.cls,
       Sig([], ret=made, rdoc="", doc_name=lst.cls, call=f"new {cls}()"),
       Sig([P("uiSize", "size_t")], ret=made, rdoc="", doc_name=lst.cls, call=f"new {cls}({{a0}})"),
       Sig([P("obj", cls + " const &")], ret=made, rdoc=lst.cls, call=f"new {cls}({{a0}})"),
       sdk_name=lst.cls, proto_prefix=prefix)
    delete_row(lst.cls, self_t=self_t)
    member("assign", Sig([P("n", "size_t"), value(lst.assign_value)]))
    member("clear", Sig())
    slot = Obj(GENAPI + lst.element + " **", how=REF, cpp=GENAPI + lst.element + "* const")
    for name in ("at", "back", "front"):
        params = [P("uiIndex", "size_t")] if name == "at" else []
        both_forms(name, params, slot, slot, lst.element, lst.element)
    for name in ("begin", "end"):
        both_forms(name, [], Obj(iterator + " *", how=COPY), Obj(const_iterator + " *", how=COPY), iterator,
                   const_iterator)
    member("capacity", Sig(ret="size_t"), const=True)
    member("max_size", Sig(ret="size_t"), const=True)
    member("size", Sig(ret="size_t"), const=True)
    member("empty", Sig(ret="bool"), const=True)
    member("pop_back", Sig())
    member("push_back", Sig([value()]))
    member("resize", Sig([P("uiSize", "size_t")] + ([value()] if lst.resize_value else [])))
    member("reserve", Sig([P("uiSize", "size_t")]))
    pos = P("pos", iterator)
    member("erase", Sig([pos], ret=Obj(iterator + " *", how=COPY), rdoc=iterator), Sig([P("uiIndex", "size_t")]))
    member("insert", Sig([pos, value()], ret=Obj(iterator + " *", how=COPY), rdoc=iterator),
           Sig([P("uiIndex", "size_t"), value()]))
    register(lst.cls)


Family(pointer_list).over(LISTS)


def valid_values(cls, element, element_type):
    qual = GENAPI + cls
    self_t, self_const = qual + " *", qual + " const *"
    made = Obj(self_t, how=NEW)
    block(cls)
    fn("new_" + cls,
       Sig([], ret=made, rdoc="", doc_name=cls, call=f"new {qual}()"),
       Sig([P("obj", qual + " const &")], ret=made, rdoc="", doc_name=cls, call=f"new {qual}({{a0}})"),
       Sig([P("n", "size_t")], ret=made, rdoc=cls, call=f"new {qual}({{a0}})"),
       sdk_name=cls, proto_prefix=qual + "::",
       sdk_doc=sdk_after_gap(f"Quorvane::GenApi::{cls}::{cls}(size_t n)",
                             f"Makes an empty vector, a copy of another, or a vector of n {element_type} zeros."))
    delete_row(cls, self_t=self_t, doc=sdk_after_gap(f"virtual Quorvane::GenApi::{cls}::~{cls}(void)",
                                                     "Destroys the vector."))
    size_doc = sdk_after_gap(f"virtual size_t Quorvane::GenApi::{cls}::size(void) const", "The number of values.")
    fn(cls + "_size", Sig([], ret="size_t", const=True), self_t=self_const, sdk_name="size", sdk_doc=size_doc)
    fn(cls + "___len__", Sig([], ret="size_t", call="{self}size()"), self_t=self_const)
    fn(cls + "___getitem__", Sig([P("i", "size_t")], ret=element, call="pyquor::item(*{a0}, {a1})"),
       self_t=self_t, index=True)
    register(cls)


valid_values("int64_autovector_t", "int64_t", "integer")
valid_values("double_autovector_t", "double", "floating-point")

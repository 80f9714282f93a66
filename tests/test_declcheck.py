"""The generator refuses a row whose docstring quotes an SDK declaration that
disagrees with the row's signatures (the parameters' names, defaults and
types; the function's name, result and const), naming the row's table and
line; spellings that differ only in how they write the same thing pass."""
import pytest

from helpers import generate

pytestmark = pytest.mark.any_build


def row(params, decl, more=""):
    return f'block("main")\nfn("f", Sig([{params}]{more}), self_t="Thing *", sdk_doc={decl!r})\n'


@pytest.mark.parametrize("params,decl,message", [
    ('P("Value", "int")', "virtual void Thing::f(int Count)\n",
     "parameter 1 'int Count': the row names it 'Value'"),
    ('P("Value", "int")', "void Thing::f(double Value) const\n\nSets it.\n",
     "parameter 1 'double Value': the row's type is 'int'"),
    # a declared type that only begins the row's
    ('P("Value", "int64_t")', "void Thing::f(int Value)\n", "parameter 1 'int Value': the row's type is 'int64_t'"),
    ('P("Verify", "bool", default="False")', "void Thing::f(bool Verify=true)\n",
     "parameter 1 'bool Verify=true': the row's default is False"),
    ('P("Verify", "bool")', "void Thing::f(bool Verify=true)\n",
     "parameter 1 'bool Verify=true': the row's default is none"),
    ('P("Verify", "bool", default="True")', "void Thing::f(bool Verify)\n",
     "parameter 1 'bool Verify': the row's default is True"),
    ('P("Value", "int")', "void Thing::f(int Value, bool Verify=true)\n",
     "declares 2 parameters where the row has 1"),
    ('P("Name", "Thing const &")', "void Thing::f(Thing &Name)\n",
     "parameter 1 'Thing &Name': the row's type is 'Thing const &'"),
    # a reference where the row takes the value
    ('P("Name", "Quorvane::GenICam::gcstring")', "void Thing::f(const GenICam::gcstring &Name)\n",
     "parameter 1 'const GenICam::gcstring &Name': the row's type is 'Quorvane::GenICam::gcstring'"),
])
def test_disagreeing_declaration_refused(tmp_path, params, decl, message):
    r = generate(tmp_path, row(params, decl))
    assert r.returncode != 0
    assert "rows.py:2 (f): the docstring's declaration 'void" in r.stderr.replace("'virtual void", "'void"), r.stderr
    assert message in r.stderr, r.stderr


@pytest.mark.parametrize("params,decl,more", [
    # namespaces; enum; const before or after; a constant value is a value
    ('P("Text", "Quorvane::GenICam::gcstring const &"), P("n", "int64_t const"), '
     'enum_param("e", "Quorvane::GenApi::EVisibility")',
     "void Quorvane::Thing::f(const GenICam::gcstring &Text, const int64_t n, EVisibility e)", ""),
    # a template's parameters stand for the row's types
    ('P("ptr", "Thing const &")', "bool Quorvane::f(const T &ptr)", ', ret="bool"'),
    # the SDK's defaults in Python spellings; one Python cannot spell is shown bare
    ('P("Verify", "bool", default="True"), P("p", "Thing *", default="None"), P("k", "int", default=BARE)',
     "void Thing::f(bool Verify=true, Thing *p=NULL, int k=kDefault)", ""),
    # the list a list result fills is no Python parameter
    ('P("Verify", "bool", default="False")', "void Thing::f(StringList_t &Names, bool Verify=false) const",
     ", ret=STRING_LIST, const=True"),
    # an unnamed parameter; several overloads quoted as one; a sentence with parentheses
    ('P("arg2", "int const")', "void Thing::f(int const)\n\nMakes one (or none).", ""),
    ('P("x", "int")', "void Thing::f(...)\n\nEither form.", ""),
    ('P("x", "int")', "Sets the value (as an int), see Thing::g(double y)", ""),
])
def test_agreeing_declaration_passes(tmp_path, params, decl, more):
    r = generate(tmp_path, row(params, decl, more))
    assert r.returncode == 0, r.stderr


def test_default_as_separate_overload(tmp_path):
    # The SDK's default made a signature of its own: the declaration agrees.
    table = ('block("main")\nfn("f", Sig([P("Name", "int")]), Sig([]), self_t="Thing *", '
             'sdk_doc="void Thing::f(int Name=3)")\n')
    assert generate(tmp_path, table).returncode == 0


# The function quoted against the row's: its name, result and const.
GET_MAX = 'fn("Thing_GetMax", Sig([P("Value", "double")], ret={ret}{more}), self_t="Thing *", sdk_name="GetMax", sdk_doc={decl!r})'


@pytest.mark.parametrize("ret,more,decl,message", [
    ('"double"', "", "virtual int64_t Thing::GetMin(double Value)",
     "the declared name 'GetMin' is not the row's 'GetMax'; the declared result 'int64_t' is not the row's 'double'"),
    ('"int64_t"', "", "virtual int64_t Thing::GetMin(double Value)",
     "the declared name 'GetMin' is not the row's 'GetMax'"),
    # a declaration that is not qualified: its specifier tells it from a sentence
    ('"int64_t"', "", "virtual int64_t GetMin(double Value)", "the declared name 'GetMin' is not the row's 'GetMax'"),
    ('"double"', "", "virtual int64_t Thing::GetMax(double Value)",
     "the declared result 'int64_t' is not the row's 'double'"),
    ('"int"', "", "int64_t Thing::GetMax(double Value)", "the declared result 'int64_t' is not the row's 'int'"),
    ('"int64_t"', "", "virtual int64_t Thing::GetMax(double Value) const",
     "declared const where the row's method is not"),
    ('"int64_t"', ", const=True", "virtual int64_t Thing::GetMax(double Value)",
     "declared not const where the row's method is const"),
    # an object lent by reference is not one by value, nor one by pointer
    ('Obj("Thing *", REF)', "", "Thing Thing::GetMax(double Value)", "the declared result 'Thing' is not the row's 'Thing &'"),
    ('Obj("Thing *", COPY)', "", "Thing * Thing::GetMax(double Value)",
     "the declared result 'Thing *' is not the row's 'Thing'"),
    ('Obj("Thing *", PTR)', "", "const Thing & Thing::GetMax(double Value)",
     "the declared result 'const Thing &' is not the row's 'Thing *'"),
    # several overloads quoted as one: their name, result and const still count
    ('"int64_t"', "", "double Thing::GetMax(...)", "the declared result 'double' is not the row's 'int64_t'"),
    # a row that names its SDK function is not matched by its Python name
    ('"int64_t"', "", "virtual int64_t Thing::Thing_GetMax(double Value)",
     "the declared name 'Thing_GetMax' is not the row's 'GetMax'"),
    # a constructor or destructor quoted on a row that is neither
    ('"int64_t"', "", "Thing::Thing(double Value)", "the declared name 'Thing' is not the row's 'GetMax'"),
    ('"int64_t"', "", "virtual Thing::~Thing(double Value)", "the declared name '~Thing' is not the row's 'GetMax'"),
])
def test_declared_function_that_is_not_the_rows_refused(tmp_path, ret, more, decl, message):
    r = generate(tmp_path, 'block("main")\n' + GET_MAX.format(ret=ret, more=more, decl=decl) + "\n")
    assert r.returncode != 0
    assert r.stderr.endswith(f"/rows.py:2 (Thing_GetMax): the docstring's declaration '{decl}' disagrees with the row: "
                             f"{message}\n"), r.stderr


# Rows of other shapes: (name, row, its declaration, the refusal).
@pytest.mark.parametrize("name,row,decl,message", [
    # a row whose result is a constructor's object quotes no plain function with a result
    ("new_Thing", 'fn("new_Thing", Sig([], ret=Obj("Thing *", NEW)), sdk_name="MakeThing", sdk_doc={decl!r})',
     "Thing * Quorvane::MakeThing()", "the declared result 'Thing *' is not the row's 'None'"),
    # the Python name ends with the declared name only after a "_"
    ("X_GetMax", 'fn("X_GetMax", Sig([], ret="int"), self_t="Thing *", sdk_doc={decl!r})', "int Thing::Max()",
     "the declared name 'Max' is not the row's 'X_GetMax'"),
])
def test_declared_function_of_another_row_shape_refused(tmp_path, name, row, decl, message):
    r = generate(tmp_path, 'block("main")\n' + row.format(decl=decl) + "\n")
    assert r.returncode != 0
    assert r.stderr.endswith(f"/rows.py:2 ({name}): the docstring's declaration '{decl}' disagrees with the row: "
                             f"{message}\n"), r.stderr


@pytest.mark.parametrize("row", [
    # name, result and const the same; const as the signature's, the self type's or the prototype's
    GET_MAX.format(ret='"int64_t"', more=", const=True", decl="virtual int64_t Thing::GetMax(double Value) const"),
    GET_MAX.format(ret='"int64_t"', more=', proto="Thing::GetMax(double) const"',
                   decl="virtual int64_t Thing::GetMax(double Value) const"),
    'fn("Thing_GetMax", Sig([], ret="int64_t const"), self_t="Thing const *", sdk_name="GetMax", '
    'sdk_doc="virtual int64_t const Quorvane::Thing::GetMax() const")',
    # the docstring's result type is a spelling of the result
    'fn("Thing_Name", Sig([], ret="std::string", rdoc="char const *", call="std::string({self}Name())"), '
    'self_t="Thing const *", sdk_doc="virtual const char * Thing::Name(void) const")',
    # a static function called through a template, named by the row's Python name
    'fn("Thing_Describe", Sig([P("k", "int")], ret="char const *", call="Thing::Describe({a0})"), '
    'sdk_doc="static const char* Thing::Describe(int k)")',
    # a function template's arguments are not part of its name
    'fn("Available", Sig([P("ptr", "Thing const &")], ret="bool", call="Available({a0})", sdk="Available< A,B >"), '
    'sdk_doc="bool Quorvane::Available(const T &ptr)")',
    # objects by value, by reference (const or not) and by pointer
    'fn("Thing_Copy", Sig([], ret=Obj("Thing *", COPY)), self_t="Thing *", sdk_doc="Thing Thing::Copy()")',
    'fn("Thing_Ref", Sig([], ret=Obj("Thing *", REF)), self_t="Thing *", sdk_doc="const Thing& Thing::Ref()")',
    'fn("Thing_Ptr", Sig([], ret=Obj("Thing *", PTR)), self_t="Thing *", sdk_doc="Thing * Thing::Ptr()")',
    # a list the call fills, whatever the function returns
    'fn("Thing_Names", Sig([], ret=STRING_LIST, call="Names({list})"), sdk_doc="size_t Thing::Names(StringList_t &Names)")',
    # constructors, destructors and operators
    'fn("new_Thing", Sig([], ret=Obj("Thing *", NEW)), sdk_doc="Thing::Thing()")',
    'fn("delete_Thing", Sig([], call="delete {a0}"), self_t="Thing *", self_kind=SELF_DEL, '
    'sdk_doc="virtual Thing::~Thing()")',
    'fn("Thing___eq__", Sig([P("other", "Thing const &")], ret="bool"), self_t="Thing const *", sdk_name="__eq__", '
    'sdk_doc="bool Thing::operator==(const Thing &other) const")',
])
def test_declared_function_that_is_the_rows_passes(tmp_path, row):
    r = generate(tmp_path, 'block("main")\n' + row + "\n")
    assert r.returncode == 0, r.stderr

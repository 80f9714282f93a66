"""The generator refuses a row whose docstring quotes an SDK declaration that
disagrees with the row's signatures (names, defaults, types), naming the row's
table and line; spellings that differ only in how they write the same thing
pass."""
import pytest

from helpers import generate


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
    ('P("ptr", "Thing const &")', "bool Quorvane::f(const T &ptr)", ""),
    # the SDK's defaults in Python spellings; one Python cannot spell is shown bare
    ('P("Verify", "bool", default="True"), P("p", "Thing *", default="None"), P("k", "int", default=BARE)',
     "void Thing::f(bool Verify=true, Thing *p=NULL, int k=kDefault)", ""),
    # the list a list result fills is no Python parameter
    ('P("Verify", "bool", default="False")', "void Thing::f(StringList_t &Names, bool Verify=false) const",
     ", ret=STRING_LIST"),
    # an unnamed parameter; several overloads quoted as one; a sentence with parentheses
    ('P("arg2", "int const")', "Thing::Thing(int const)\n\nMakes one (or none).", ""),
    ('P("x", "int")', "Thing::f(...)\n\nEither form.", ""),
    ('P("x", "int")', "Sets the value (as an int), see Thing::g(double y)", ""),
])
def test_agreeing_declaration_passes(tmp_path, params, decl, more):
    r = generate(tmp_path, row(params, decl, more))
    assert r.returncode == 0, r.stderr


def test_default_as_separate_overload(tmp_path):
    # The SDK's default made a signature of its own: the declaration agrees.
    table = ('block("main")\nfn("f", Sig([P("Name", "int")]), Sig([]), self_t="Thing *", '
             'sdk_doc="Thing::f(int Name=3)")\n')
    assert generate(tmp_path, table).returncode == 0

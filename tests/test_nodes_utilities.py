"""The GenICam utility functions with real folders and environment variables,
and their constants."""
import ctypes
import os

import pytest

from helpers import BUILD, check_doc, overload_text, signatures

NS = "Quorvane::GenICam::"
GCS = NS + "gcstring"

# function, its environment variable
FOLDERS = [("CLProtocolFolder", "GENICAM_CLPROTOCOL"), ("LogConfig", "GENICAM_LOG_CONFIG_V3_2"),
           ("CacheFolder", "GENICAM_CACHE_V3_2")]


@pytest.mark.parametrize("what,variable", FOLDERS)
def test_folders(pq, monkeypatch, what, variable):
    set_, get = getattr(pq, "SetGenICam" + what), getattr(pq, "GetGenICam" + what)
    monkeypatch.delenv(variable, raising=False)
    set_("")
    with pytest.raises(pq.QuorvaneException):
        get()                                               # neither a stored path nor the variable
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_RUN_TIME
    monkeypatch.setenv(variable, "/from/environment")
    assert get() == "/from/environment"
    assert set_(b"/stored/\xc3\xa9") is None                # bytes as they are
    assert get() == "/stored/\xe9"
    set_("")
    assert get() == "/from/environment"
    with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
        set_(5)
    with pytest.raises(TypeError):
        get(1)
    assert signatures(get.__doc__) == [f"GetGenICam{what}() -> gcstring"]
    assert signatures(set_.__doc__) == [f"SetGenICam{what}(path)"]


def test_environment_variables(pq, nodes, monkeypatch):
    monkeypatch.setenv("QUOR_UTIL_A", "alpha beta")
    monkeypatch.delenv("QUOR_UTIL_MISSING", raising=False)
    assert pq.DoesEnvironmentVariableExist("QUOR_UTIL_A") is True
    assert pq.DoesEnvironmentVariableExist(b"QUOR_UTIL_MISSING") is False
    assert pq.GetValueOfEnvironmentVariable("QUOR_UTIL_A") == "alpha beta"
    with pytest.raises(pq.QuorvaneException):
        pq.GetValueOfEnvironmentVariable("QUOR_UTIL_MISSING")
    content = nodes.gcstring("kept")
    assert pq.GetValueOfEnvironmentVariable("QUOR_UTIL_MISSING", content) is False
    assert pq.gcstring_c_str(content) == "kept"
    assert pq.GetValueOfEnvironmentVariable("QUOR_UTIL_A", content) is True
    assert pq.gcstring_c_str(content) == "alpha beta"
    with pytest.raises(ValueError) as e:
        pq.GetValueOfEnvironmentVariable("QUOR_UTIL_A", None)
    assert str(e.value) == ("invalid null reference in method 'GetValueOfEnvironmentVariable', argument 2 of type "
                            "'Quorvane::GenICam::gcstring &'")
    protos = [f"{NS}GetValueOfEnvironmentVariable({GCS} const &)",
              f"{NS}GetValueOfEnvironmentVariable({GCS} const &,{GCS} &)"]
    for args in ((b"QUOR_UTIL_A",), ("QUOR_UTIL_A", "x"), ()):
        with pytest.raises(NotImplementedError) as e:
            pq.GetValueOfEnvironmentVariable(*args)
        assert str(e.value) == overload_text("GetValueOfEnvironmentVariable", *protos)
    buffer = nodes.gcstring("x $(QUOR_UTIL_A) $(QUOR_UTIL_MISSING)")
    assert pq.ReplaceEnvironmentVariables(buffer) is None
    assert pq.gcstring_c_str(buffer) == "x alpha beta $(QUOR_UTIL_MISSING)"
    buffer = nodes.gcstring("$(QUOR_UTIL_A) y")
    pq.ReplaceEnvironmentVariables(buffer, True)
    assert pq.gcstring_c_str(buffer) == "alpha%20beta%20y"
    with pytest.raises(ValueError) as e:
        pq.ReplaceEnvironmentVariables(None)
    assert str(e.value) == ("invalid null reference in method 'ReplaceEnvironmentVariables', argument 1 of type "
                            "'Quorvane::GenICam::gcstring &'")
    protos = [f"{NS}ReplaceEnvironmentVariables({GCS} &,bool)", f"{NS}ReplaceEnvironmentVariables({GCS} &)"]
    for args in (("text",), (buffer, 1), ()):
        with pytest.raises(NotImplementedError) as e:
            pq.ReplaceEnvironmentVariables(*args)
        assert str(e.value) == overload_text("ReplaceEnvironmentVariables", *protos)


def test_url_coding_and_tokens(pq):
    assert pq.UrlEncode("C:\\dir name\\f\xfc.xml?") == "C:/dir%20name/f%C3%BC.xml%3F"
    assert pq.UrlDecode("C:/dir%20name/f%C3%bc.xml%3F%2") == "C:/dir name/f\xfc.xml?%2"
    assert pq.UrlDecode(pq.UrlEncode("a b&c=\u20ac")) == "a b&c=\u20ac"
    assert pq.Tokenize("  a b,,c ") == ["a", "b,,c"]
    assert pq.Tokenize("a b,,c", ",") == ["a b", "c"]
    assert pq.Tokenize("", " ") == [] and pq.Tokenize("abc", "") == ["abc"]
    protos = [f"{NS}Tokenize({GCS} const &,{GCS}_vector &,{GCS} const &)", f"{NS}Tokenize({GCS} const &,{GCS}_vector &)"]
    for args in ((b"a b",), ("a b", b","), (), ("a", "b", "c")):
        with pytest.raises(NotImplementedError) as e:
            pq.Tokenize(*args)
        assert str(e.value) == overload_text("Tokenize", *protos)
    assert signatures(pq.Tokenize.__doc__) == ["Tokenize(str, delimiters)", "Tokenize(str)"]


def test_files(pq, tmp_path):
    for name in ("b.xml", "a.xml", "c.txt", ".hidden.xml"):
        (tmp_path / name).write_text("x")
    (tmp_path / "sub.xml").mkdir()
    assert pq.GetFiles(str(tmp_path / "*.xml")) == ["a.xml", "b.xml", "sub.xml"]
    assert pq.GetFiles(str(tmp_path / "*.xml"), False) == ["a.xml", "b.xml", "sub.xml"]
    assert pq.GetFiles(str(tmp_path / "*"), True) == ["sub.xml"]
    assert pq.GetFiles(str(tmp_path / "?.txt")) == ["c.txt"]
    assert pq.GetFiles(str(tmp_path / "missing" / "*")) == []
    protos = [f"{NS}GetFiles({GCS} const &,{GCS}_vector &,bool const)", f"{NS}GetFiles({GCS} const &,{GCS}_vector &)"]
    for args in ((str(tmp_path), 0), (str(tmp_path).encode(),), ()):
        with pytest.raises(NotImplementedError) as e:
            pq.GetFiles(*args)
        assert str(e.value) == overload_text("GetFiles", *protos)
    assert signatures(pq.GetFiles.__doc__) == ["GetFiles(FileTemplate, DirectoriesOnly=False)", "GetFiles(FileTemplate)"]


def test_modules_and_bad_allocation(pq, tm, nodes):
    assert pq.GetModulePathFromFunction(None) == ""
    assert pq.GetModulePathFromFunction(nodes.gcstring()) == ""          # heap memory is in no module
    lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
    function = ctypes.cast(lib.quorvane_sim_flush_events, ctypes.c_void_p).value
    path = pq.GetModulePathFromFunction(tm.holder_at(function, "char *"))   # any holder's pointer
    assert os.path.realpath(path) == os.path.realpath(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
    with pytest.raises(TypeError) as e:
        pq.GetModulePathFromFunction(5)
    assert str(e.value) == "in method 'GetModulePathFromFunction', argument 1 of type 'void *'"
    with pytest.raises(pq.QuorvaneException):
        pq.ThrowBadAlloc()
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_BAD_ALLOCATION
    with pytest.raises(TypeError):
        pq.ThrowBadAlloc(1)


def test_constants(pq):
    assert (pq.USE_TEMP_CACHE_FILE, pq.PLATFORM_NAME, pq.__LINE_STR__) == (1, "Linux32_i86", "242")
    assert pq.__LOCATION__ == "../../include/QuorGenApi/GCUtilities(243)"
    assert pq.__WARN__ == "../../include/QuorGenApi/GCUtilities(247) : WARNING : "
    assert pq.__ERR__ == "../../include/QuorGenApi/GCUtilities(248) : ERROR : "
    assert pq.__TODO__ == "../../include/QuorGenApi/GCUtilities(249) : TBD : "
    names = list(vars(pq))
    order = ["USE_TEMP_CACHE_FILE", "PLATFORM_NAME", "__LINE_STR__", "__LOCATION__", "__WARN__", "__ERR__", "__TODO__"]
    assert [names.index(n) for n in order] == sorted(names.index(n) for n in order)


DOCS = [
    ("DoesEnvironmentVariableExist", ["DoesEnvironmentVariableExist(VariableName) -> bool"],
     [f"VariableName: {GCS} const &"]),
    ("GetValueOfEnvironmentVariable", ["GetValueOfEnvironmentVariable(VariableName) -> gcstring",
                                       "GetValueOfEnvironmentVariable(VariableName, VariableContent) -> bool"],
     [f"VariableName: {GCS} const &", f"VariableContent: {GCS} &"]),
    ("ReplaceEnvironmentVariables", ["ReplaceEnvironmentVariables(Buffer, ReplaceBlankBy20=False)",
                                     "ReplaceEnvironmentVariables(Buffer)"], [f"Buffer: {GCS} &"]),
    ("UrlEncode", ["UrlEncode(Input) -> gcstring"], [f"Input: {GCS} const &"]),
    ("GetFiles", ["GetFiles(FileTemplate, DirectoriesOnly=False)", "GetFiles(FileTemplate)"],
     [f"FileTemplate: {GCS} const &"]),
    ("GetModulePathFromFunction", ["GetModulePathFromFunction(pFunction) -> gcstring"], ["pFunction: void *"]),
    ("SetGenICamCacheFolder", ["SetGenICamCacheFolder(path)"], [f"path: {GCS} const &"]),
]


@pytest.mark.parametrize("name,sigs,params", DOCS)
def test_docstrings(pq, name, sigs, params):
    check_doc(getattr(pq, name).__doc__, sigs, params, sdk_text=True)
    assert getattr(pq, name).__doc__.split("\n\n\n\n")[1].startswith(("void ", "bool ", "gcstring ", "size_t "))


def test_docstrings_without_parameters(pq):
    for name in ("GetGenICamCacheFolder", "ThrowBadAlloc"):
        doc = getattr(pq, name).__doc__
        assert doc.startswith(f"\n{name}()") and "\n\n\n\n" in doc
    assert "GENICAM_CACHE_Vx_y" in pq.GetGenICamCacheFolder.__doc__

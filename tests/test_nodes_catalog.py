"""Every function of the node layer's strings, interfaces, vectors and
utilities, by name and place in the method table: one run of rows from the
string class to the category interface."""
import pytest

from helpers import method_rows

ENUM_CLASSES = ["ESign", "EEndianess", "ERepresentation", "EVisibility", "EAccessMode", "ECachingMode", "ENameSpace",
                "EYesNo", "EStandardNameSpace", "ESlope", "EDisplayNotation", "EInputDirection", "EGenApiSchemaVersion"]


def members(cls, *ops):
    return [f"{cls}_{op}" for op in ops] + [f"{cls}_swigregister"]


def pointer_list(cls):
    return (["new_" + cls, "delete_" + cls] +
            members(cls, "assign", "clear", "at", "back", "front", "begin", "end", "capacity", "max_size", "size",
                    "empty", "pop_back", "push_back", "resize", "reserve", "erase", "insert"))


def valid_values(cls):
    return ["new_" + cls, "delete_" + cls] + members(cls, "size", "__len__", "__getitem__")


ROWS = (
    ["new_gcstring", "delete_gcstring"] +
    members("gcstring", "append", "assign", "compare", "c_str", "empty", "find", "length", "size", "resize",
            "max_size", "substr", "find_first_of", "find_first_not_of", "_npos", "swap", "__ne__", "__eq__", "__lt__",
            "__gt__", "__repr__") +
    [row for e in ENUM_CLASSES for row in ["new_" + e + "Class"] + members(e + "Class", "FromString", "ToString")] +
    ["IsVisible", "IsCacheable", "Combine"] +
    members("IBase", "GetAccessMode") +
    members("ISelector", "IsSelector", "GetSelectedFeatures", "GetSelectingFeatures") +
    members("INode", "GetName", "GetNameSpace", "GetVisibility", "InvalidateNode", "IsCachable",
            "IsAccessModeCacheable", "GetCachingMode", "GetPollingTime", "GetToolTip", "GetDescription",
            "GetDisplayName", "GetDeviceName", "GetChildren", "GetParents", "RegisterCallback", "DeregisterCallback",
            "GetNodeMap", "GetEventID", "IsStreamable", "GetPropertyNames", "GetProperty", "ImposeAccessMode",
            "ImposeVisibility", "GetAlias", "GetCastAlias", "GetDocuURL", "IsDeprecated", "GetPrincipalInterfaceType",
            "IsFeature", "__eq__", "__ne__") +
    members("IValue", "GetNode", "ToString", "FromString", "IsValueCacheValid") +
    members("INodeMap", "GetNodes", "GetNode", "InvalidateNodes", "Connect", "GetDeviceName", "Poll", "GetNumNodes") +
    members("INodeMapDyn", "ClearAllNodes", "LoadXMLFromFile", "LoadXMLFromFileInject", "LoadXMLFromString",
            "LoadXMLFromStringInject", "PreprocessXMLFromFile", "MergeXMLFiles", "ExtractIndependentSubtree",
            "GetSupportedSchemaVersions", "LoadXMLFromZIPFile", "LoadXMLFromZIPData", "PreprocessXMLFromZIPFile") +
    members("IDeviceInfo", "GetModelName", "GetVendorName", "GetToolTip", "GetStandardNameSpace", "GetGenApiVersion",
            "GetSchemaVersion", "GetDeviceVersion", "GetProductGuid", "GetVersionGuid") +
    members("ISelectorDigit", "SetFirst", "SetNext", "Restore", "ToString", "GetSelectorList") +
    members("IReference", "SetReference") +
    members("IEnumReference", "SetEnumReference", "SetNumEnums") +
    members("IDestroy", "Destroy") +
    pointer_list("node_vector") + pointer_list("value_vector") +
    valid_values("int64_autovector_t") + valid_values("double_autovector_t") +
    members("IRegister", "Set", "Get", "GetLength", "GetAddress") +
    ["SetGenICamCLProtocolFolder", "GetGenICamCLProtocolFolder", "SetGenICamLogConfig", "GetGenICamLogConfig",
     "SetGenICamCacheFolder", "GetGenICamCacheFolder", "DoesEnvironmentVariableExist",
     "GetValueOfEnvironmentVariable", "ReplaceEnvironmentVariables", "UrlEncode", "UrlDecode", "Tokenize", "GetFiles",
     "GetModulePathFromFunction", "ThrowBadAlloc"] +
    members("IInteger", "SetValue", "GetValue", "__call__", "__ref__", "GetMin", "GetMax", "GetIncMode", "GetInc",
            "GetListOfValidValues", "GetRepresentation", "GetUnit", "ImposeMin", "ImposeMax") +
    members("IFloat", "SetValue", "GetValue", "__call__", "__ref__", "GetMin", "GetMax", "HasInc", "GetIncMode",
            "GetInc", "GetListOfValidValues", "GetRepresentation", "GetUnit", "GetDisplayNotation",
            "GetDisplayPrecision", "ImposeMin", "ImposeMax") +
    members("IEnumeration", "GetSymbolics", "GetEntries", "SetIntValue", "__ref__", "GetIntValue", "GetEntryByName",
            "GetEntry", "GetCurrentEntry") +
    members("IEnumEntry", "GetValue", "GetSymbolic", "GetNumericValue", "IsSelfClearing") +
    members("IBoolean", "SetValue", "GetValue", "__call__") +
    members("ICommand", "Execute", "__call__", "IsDone") +
    members("IString", "SetValue", "GetValue", "__call__", "__ref__", "GetMaxLength") +
    members("ICategory", "GetFeatures")
)


@pytest.fixture(scope="module")
def rows(pq):
    return method_rows(pq)


def test_every_function_in_its_place(rows):
    assert len(ROWS) == len(set(ROWS)) == 298
    start = rows.index("new_gcstring")
    assert rows[start:start + len(ROWS)] == ROWS
    # The version record closes the rows before the string class.
    assert rows[start - 1] == "Version_t_swigregister"


def test_docstrings_are_there(pq):
    for name in ROWS:
        doc = getattr(pq, name).__doc__
        if name.endswith("_swigregister"):
            assert doc is None, name
        else:
            assert doc and (doc.startswith("\n") or doc == f"{name}() -> {doc.split(' -> ')[-1]}"), name
            assert f"{name}(" in doc, name

# The GenApi enumeration classes (an enumeration value to its text and back),
# and the access-mode, visibility and caching helpers that the SDK's headers
# define inline. Enumeration values cross as ints.

GENAPI = "Quorvane::GenApi::"
GCS = "Quorvane::GenICam::gcstring"

# The enumerations that have a text class, in the SDK's order.
CLASSES = ("ESign", "EEndianess", "ERepresentation", "EVisibility", "EAccessMode", "ECachingMode", "ENameSpace",
           "EYesNo", "EStandardNameSpace", "ESlope", "EDisplayNotation", "EInputDirection", "EGenApiSchemaVersion")


def enum(name, e):
    return enum_param(name, GENAPI + e)


def text_class(e):
    cls = e + "Class"
    qual = GENAPI + cls
    block(cls)
    fn("new_" + cls, Sig([], ret=Obj(qual + " *", how=NEW), rdoc=cls, call=f"new {qual}()"))
    fn(cls + "_FromString",
       Sig([P("ValueStr", GCS + " const &"), P("pValue", GENAPI + e + " *")], ret="bool",
           call=f"{qual}::FromString({{args}})"),
       sdk_name="FromString", proto_prefix=qual + "::", sdk_doc=sdk_after_gap(
           f"static bool {qual}::FromString(const GenICam::gcstring &ValueStr, {e} *pValue)",
           f"Parses the text of an {e} value into *pValue; false when the text names no value."))
    fn(cls + "_ToString",
       Sig([P("ValueStr", GCS + " &"), P("pValue", GENAPI + e + " *")], doc_name="ToString",
           call=f"{qual}::ToString({{args}})"),
       Sig([enum("Value", e)], ret="gcstring", call=f"{qual}::ToString({{args}})"),
       sdk_name="ToString", proto_prefix=qual + "::", sdk_doc=sdk_after_gap(
           f"static GenICam::gcstring {qual}::ToString({e} Value)",
           f"The text of an {e} value; the two-argument form writes the text of *pValue into ValueStr."))
    register(cls)


Family(text_class).over(CLASSES)

block("GenApi helpers")
fn("IsVisible", Sig([enum("Visibility", "EVisibility"), enum("MaxVisiblity", "EVisibility")], ret="bool",
                    call=GENAPI + "IsVisible({args})"),
   sdk_doc=sdk_after_gap("bool Quorvane::GenApi::IsVisible(EVisibility Visibility, EVisibility MaxVisiblity)",
                         "True when a node of this visibility shows at the wanted level: Visibility is at most "
                         "MaxVisiblity."))
fn("IsCacheable", Sig([enum("CachingMode", "ECachingMode")], ret="bool", call=GENAPI + "IsCacheable({args})"),
   sdk_doc=sdk_after_gap("bool Quorvane::GenApi::IsCacheable(ECachingMode CachingMode)",
                         "True for every caching mode but NoCache."))
# Python passes all three as ints: the access-mode form always takes the call.
fn("Combine", *[Sig([enum("Peter", e), enum("Paul", e)], ret=GENAPI + e, call=GENAPI + "Combine({args})")
                for e in ("EAccessMode", "EVisibility", "ECachingMode")],
   proto_prefix=GENAPI, sdk_doc=sdk_after_gap(
       "EAccessMode Quorvane::GenApi::Combine(EAccessMode Peter, EAccessMode Paul)",
       "The access mode of two combined: NI if either is NI, else NA if either is NA or one is RO and the other "
       "WO, else WO if either is WO, else RO if either is RO, else RW."))

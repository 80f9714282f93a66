# Selector sets (walking every combination of the selectors of a node), the
# persistence script interface and the feature bag that stores the streamable
# features of a node map and loads them back, and the feature bag's text form
# on streams (whose stream types no Python object has).

GENAPI = "Quorvane::GenApi::"
GCS = "Quorvane::GenICam::gcstring"


def doc(decl, description=None):
    return sdk_after_gap(decl, description)


def flag(name, default):
    return P(name, "bool", default=default)


# ---------------------------------------------------------------------------
# CSelectorSet
SEL = GENAPI + "CSelectorSet"
SEL_PREFIX = SEL + "::"


def selector_set(name, *sigs, decl, description=None):
    fn("CSelectorSet_" + name, *sigs, self_t=SEL + " *", sdk_name=name, proto_prefix=SEL_PREFIX,
       sdk_doc=doc(decl, description))


block("CSelectorSet")
delete_row("CSelectorSet", self_t=SEL + " *", doc=doc(SEL_PREFIX + "~CSelectorSet()", "Destructor"))
selector_set("IsEmpty", Sig(ret="bool"), decl=f"bool {SEL_PREFIX}IsEmpty()",
             description="returns true if no selectors are present")
selector_set("SetFirst", Sig(ret="bool"), decl=f"virtual bool {SEL_PREFIX}SetFirst()",
             description="Sets all selectors to their first value; false when there are none")
selector_set("SetNext", Sig([flag("Tick", "True")], ret="bool"), decl=f"virtual bool {SEL_PREFIX}SetNext(bool Tick=true)",
             description="Moves to the next combination of selector values (setting the selectors when Tick is "
                         "true); false when the walk is over")
selector_set("Restore", Sig(), decl=f"virtual void {SEL_PREFIX}Restore()",
             description="Puts the selectors back to the values they had before the walk")
selector_set("ToString", Sig(ret="gcstring"), decl=f"virtual GenICam::gcstring {SEL_PREFIX}ToString()",
             description="The current combination of selector values as text")
# The list is the SDK's output vector, returned as a list; it stays in the prototypes.
selector_set("GetSelectorList", Sig([flag("Incremental", "False")], ret=FEATURE_LIST,
                                    call="{self}GetSelectorList({list}{rest})",
                                    proto=[SEL_PREFIX + "GetSelectorList(Quorvane::GenApi::FeatureList_t &,bool)",
                                           SEL_PREFIX + "GetSelectorList(Quorvane::GenApi::FeatureList_t &)"]),
             decl=f"virtual void {SEL_PREFIX}GetSelectorList(FeatureList_t &SelectorList, bool Incremental=false)",
             description="Gets the selectors (with Incremental only those the last step changed)")
register("CSelectorSet")

# ---------------------------------------------------------------------------
# IPersistScript and CFeatureBag
INFO = P("Info", GCS + " &")
ITEM = P("item", GENAPI + "IValue &")
PS = GENAPI + "IPersistScript"
BAG = GENAPI + "CFeatureBag"
BAG_PREFIX = BAG + "::"
NODE_MAP = P("pNodeMap", GENAPI + "INodeMap *")

block("IPersistScript")
fn("IPersistScript_SetInfo", Sig([INFO]), self_t=PS + " *", sdk_name="SetInfo", proto_prefix=PS + "::")
fn("IPersistScript_PersistFeature", Sig([ITEM]), self_t=PS + " *", sdk_name="PersistFeature", proto_prefix=PS + "::")
register("IPersistScript")


def bag(name, *sigs, decl, description=None, const=False, **kw):
    fn("CFeatureBag_" + name, *sigs, self_t=BAG + (" const *" if const else " *"), sdk_name=name,
       proto_prefix=BAG_PREFIX, sdk_doc=doc(decl, description), **kw)


block("CFeatureBag")
fn("new_CFeatureBag", Sig([], ret=Obj(BAG + " *", how=NEW), rdoc="CFeatureBag", call=f"new {BAG}()"),
   sdk_name="CFeatureBag", proto_prefix=BAG_PREFIX, sdk_doc=doc(BAG_PREFIX + "CFeatureBag()", "Constructor"))
delete_row("CFeatureBag", self_t=BAG + " *", doc=doc(f"virtual {BAG_PREFIX}~CFeatureBag()", "Destructor"))
bag("SetInfo", Sig([INFO]), decl=f"virtual void {BAG_PREFIX}SetInfo(GenICam::gcstring &Info)",
    description="Sets a text describing the bag's content")
bag("PersistFeature", Sig([ITEM]), decl=f"virtual void {BAG_PREFIX}PersistFeature(IValue &item)",
    description="Stores the value of one feature")
bag("LoadFromBag", Sig([NODE_MAP, flag("Verify", "True"), P("pErrorList", "Quorvane::GenICam::gcstring_vector *",
                                                         default="None")], ret="bool"),
    decl=f"bool {BAG_PREFIX}LoadFromBag(INodeMap *pNodeMap, bool Verify=true, "
         "GenICam::gcstring_vector *pErrorList=NULL)",
    description="Loads the features from the bag into the node tree.\n\n"
                "Verify: reads every streamable feature back when true (selectors are set from the bag, the other "
                "values are read from the camera and compared).\n\n"
                "pErrorList: collects the error messages; loading goes on after an error.\n\n"
                "Returns true when every feature loaded.")
bag("StoreToBag", Sig([NODE_MAP, P("MaxNumPersistSkriptEntries", "int const", default="-1")], ret="int64_t"),
    decl=f"int64_t {BAG_PREFIX}StoreToBag(INodeMap *pNodeMap, const int MaxNumPersistSkriptEntries=-1)",
    description="Stores the streamable nodes of the node map in the bag.\n\n"
                "MaxNumPersistSkriptEntries: the most entries to store; -1 means no limit.\n\n"
                "Returns the number of entries.")
bag("__eq__", Sig([P("FeatureBag", BAG + " const &")], ret="bool", call="(*{a0}) == {a1}"), const=True,
    decl=f"bool {BAG_PREFIX}operator==(const CFeatureBag &FeatureBag) const",
    description="True when both bags hold the same entries")
bag("GetFeatureBagHandle", Sig(ret=Obj("void *", how=PTR), rdoc="void *"), decl=f"void * {BAG_PREFIX}GetFeatureBagHandle()",
    description="Gets a handle on the bag's content")
register("CFeatureBag")

# The bag's text form: stream arguments convert only from holders of exactly
# their stream type, which this module never makes.
block("Feature bag streams")
fn("EatComments", Sig([P("is", "std::istream &", shown="arg1")], ret=Obj("std::istream *", how=REF),
                      rdoc="std::istream &", call=GENAPI + "EatComments({a0})"),
   sdk_doc=doc(f"std::istream & {GENAPI}EatComments(std::istream &is)",
               "Skips the lines that begin with the comment character \"#\""))
fn("__rshift__", Sig([P("is", "std::istream &", shown="arg1"), P("FeatureBag", BAG + " &")],
                     ret=Obj("std::istream *", how=REF), rdoc="std::istream &", call=GENAPI + "operator>>({a0}, {a1})"))
fn("__lshift__", Sig([P("os", "std::ostream &"), P("FeatureBag", BAG + " const &")],
                     ret=Obj("std::ostream *", how=REF), rdoc="std::ostream &", call=GENAPI + "operator<<({a0}, {a1})"))

// Building the nodes of a node map from a parsed device description.
#include <algorithm>
#include <deque>
#include <functional>
#include <set>
#include <unordered_set>
#include "Kinds.h"

namespace Quorvane {
namespace GenApi {

namespace {

// Add refuses a node once this many exist. Enum entries and StructReg entries count; address
// formulas do not, since they never pass through Add.
constexpr size_t kMaxNodes = 200000;

// Every description error ends here as GENICAM_ERR_RUN_TIME with a common prefix. Being
// [[noreturn]] lets Lookup and Offering end without a return.
[[noreturn]] void Invalid(const std::string& why) {
    std::string msg = "Invalid device description: " + why;
    QUOR_THROW(GENICAM_ERR_RUN_TIME, msg.c_str());
}

// One row of the text-to-value tables below.
template <class T>
struct Named {
    const char* name;
    T value;
};

// Exact, case-sensitive match. Unknown text throws with what in the message, so "yes" as a flag
// gives "unknown flag 'yes'".
template <class T, size_t N>
T Lookup(const Named<T> (&table)[N], const std::string& text, const char* what) {
    for (auto& e : table)
        if (text == e.name) return e.value;
    Invalid(std::string("unknown ") + what + " '" + text + "'");
}

const Named<EVisibility> kVisibility[] = {{"Beginner", Beginner}, {"Expert", Expert}, {"Guru", Guru}, {"Invisible", Invisible}};
const Named<EAccessMode> kAccess[] = {{"RW", RW}, {"RO", RO}, {"WO", WO}, {"NA", NA}, {"NI", NI}};
const Named<ECachingMode> kCaching[] = {{"NoCache", NoCache}, {"WriteThrough", WriteThrough}, {"WriteAround", WriteAround}};
const Named<ERepresentation> kRepresentation[] = {{"Linear", Linear},         {"Logarithmic", Logarithmic},
                                                  {"Boolean", Boolean},       {"PureNumber", PureNumber},
                                                  {"HexNumber", HexNumber},   {"IPV4Address", IPV4Address},
                                                  {"MACAddress", MACAddress}};
const Named<EDisplayNotation> kNotation[] = {{"Automatic", fnAutomatic}, {"Fixed", fnFixed}, {"Scientific", fnScientific}};
// Six spellings are accepted for a flag; Flag trims the text before looking it up.
const Named<bool> kYesNo[] = {{"Yes", true}, {"No", false}, {"true", true}, {"false", false}, {"1", true}, {"0", false}};
// The bool becomes the register's littleEndian.
const Named<bool> kEndian[] = {{"LittleEndian", true}, {"BigEndian", false}};
// The bool becomes the register's isSigned.
const Named<bool> kSign[] = {{"Signed", true}, {"Unsigned", false}};

const Named<ESlope> kSlope[] = {{"Increasing", Increasing}, {"Decreasing", Decreasing}, {"Varying", Varying},
                                 {"Automatic", Automatic}};

// One node element with the implementation made for it.
struct Pending {
    // Owned through the node list too; kept here so Configure can reach the element the node was
    // declared from.
    std::shared_ptr<NodeImpl> impl;
    // Points into the merged tree BuildNodes holds or into m_made, and both outlive Configure.
    const XmlElement* element;
};

// The node elements of the schema (versions 1.0 and 1.1) and what each makes.
// Register kinds give the access mode a register has when the description
// names none.
struct Kind {
    const char* element;
    // Several elements share one implementation, so m_kind records the element to tell them apart
    // later.
    std::shared_ptr<NodeImpl> (*make)();
    // Set on the register in Declare before any property is read, so an AccessMode element
    // overrides it.
    EAccessMode registerAccess = RW;
};

template <class T>
std::shared_ptr<NodeImpl> MakeOf() {
    return std::make_shared<T>();
}

// IntSwissKnife and IntConverter become IntegerImpl, and SwissKnife and Converter become
// FloatImpl. LinkNumber tells a computed node from a plain one by its recorded element, not by its
// class.
const Kind kKinds[] = {
    {"Node", MakeOf<NodeImpl>},
    {"Category", MakeOf<CategoryImpl>},
    {"Integer", MakeOf<IntegerImpl>},
    {"IntSwissKnife", MakeOf<IntegerImpl>},
    {"IntConverter", MakeOf<IntegerImpl>},
    {"Float", MakeOf<FloatImpl>},
    {"SwissKnife", MakeOf<FloatImpl>},
    {"Converter", MakeOf<FloatImpl>},
    {"Boolean", MakeOf<BooleanImpl>},
    {"Command", MakeOf<CommandImpl>},
    {"Enumeration", MakeOf<EnumImpl>},
    {"String", MakeOf<StringImpl>},
    {"Port", MakeOf<PortImpl>},
    {"Register", MakeOf<RegisterImpl>},
    {"IntReg", MakeOf<IntRegImpl>},
    {"MaskedIntReg", MakeOf<IntRegImpl>},
    {"FloatReg", MakeOf<FloatRegImpl>},
    {"StringReg", MakeOf<StringRegImpl>},
    {"ConfRom", MakeOf<IntRegImpl>, RO},
    {"TextDesc", MakeOf<StringRegImpl>, RO},
    {"IntKey", MakeOf<IntRegImpl>, WO},
    {"AdvFeatureLock", MakeOf<IntRegImpl>, WO},
    {"SmartFeature", MakeOf<IntRegImpl>, RO},
};

// nullptr for any element not in kKinds, which Declare reports.
const Kind* KindOf(const std::string& element) {
    for (const Kind& k : kKinds)
        if (element == k.element) return &k;
    return nullptr;
}

bool IsOneOf(const std::string& s, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (s == n) return true;
    return false;
}

// Works in two phases. Declare creates every node and registers its name; Configure then reads
// properties and Link wires and checks them. References are resolved by name in Configure, so they
// may name nodes declared later in the description.
class Builder {
public:
    explicit Builder(MapState& st) : m_st(st) {}

    // A StructReg makes no node of its own. Every other element needs a nonempty Name and a schema
    // kind, or the build aborts.
    void Declare(const XmlElement& e) {
        if (e.name == "StructReg") return DeclareStruct(e);
        const std::string* name = e.Attribute("Name");
        if (!name || name->empty()) Invalid("a <" + e.name + "> has no Name");
        const Kind* kind = KindOf(e.name);
        if (!kind) Invalid("node '" + *name + "' is a <" + e.name + ">, which is no node element of the schema");
        std::shared_ptr<NodeImpl> impl = kind->make();
        // Only register implementations carry a default access mode.
        if (auto* r = dynamic_cast<RegisterImpl*>(impl.get())) r->registerAccess = kind->registerAccess;
        Add(impl, *name, e);
        // Each entry becomes a node of its own right after its enumeration. Entry Mono8 of
        // PixelFormat is named EnumEntry_PixelFormat_Mono8, so two enumerations may share entry
        // names.
        if (e.name == "Enumeration") {
            auto* en = static_cast<EnumImpl*>(impl.get());
            for (const XmlElement& c : e.children) {
                // The other children of an enumeration are its properties, which Configure
                // handles.
                if (c.name != "EnumEntry") continue;
                const std::string* entryName = c.Attribute("Name");
                if (!entryName || entryName->empty()) Invalid("an entry of '" + *name + "' has no Name");
                auto entry = std::make_shared<EnumEntryImpl>();
                entry->symbolic = *entryName;
                Add(entry, "EnumEntry_" + *name + "_" + *entryName, c);
                // The enumeration keeps a raw pointer; the entry is owned through the node list
                // that Add fills.
                en->entries.push_back(entry.get());
            }
        }
    }

    // Handles nodes in declaration order. A reference only needs its target to exist, which
    // Declare has ensured for every name.
    void Configure() {
        for (Pending& p : m_pending) {
            NodeImpl& n = *p.impl;
            for (const XmlElement& prop : p.element->children) {
                std::string attrs;
                // Attributes are joined as name=value pairs separated by ';', for example
                // Index=1;Offset=4.
                for (auto& a : prop.attributes) attrs += (attrs.empty() ? "" : ";") + a.first + "=" + a.second;
                // EnumEntry children stay out of the raw list because they are nodes themselves.
                // They still reach Property, which skips them for an enumeration.
                if (prop.name != "EnumEntry") n.properties.push_back({prop.name, Trim(prop.text), attrs});
                Property(n, prop);
            }
        }
        // Link needs every property in place, so it runs only after the last node is configured.
        Link();
    }

private:
    // A StructReg is one masked integer register per StructEntry: each has the
    // StructReg's elements (address, length, port, ...) and its entry's own,
    // which win where they name the same element.
    void DeclareStruct(const XmlElement& s) {
        size_t entries = 0;
        std::vector<NodeImpl*> siblings;
        for (const XmlElement& entry : s.children) {
            if (entry.name != "StructEntry") continue;
            ++entries;
            const std::string* name = entry.Attribute("Name");
            if (!name || name->empty()) Invalid("a <StructEntry> of a <StructReg> has no Name");
            // A deque keeps earlier elements in place as it grows, and Pending's pointers into
            // m_made rely on that.
            XmlElement& m = m_made.emplace_back();
            m.name = "MaskedIntReg";
            // The entry's attributes, including its Name, become the register's.
            m.attributes = entry.attributes;
            std::set<std::string> own;
            for (const XmlElement& c : entry.children) own.insert(c.name);
            // Shared elements are copied unless the entry has its own of that name. A StructReg
            // with Address and Length and an entry with Bit gives a register with Address, Length
            // and Bit.
            for (const XmlElement& c : s.children)
                if (c.name != "StructEntry" && !own.count(c.name)) m.children.push_back(c);
            for (const XmlElement& c : entry.children) m.children.push_back(c);
            Declare(m);
            // A MaskedIntReg adds exactly one node, so the last node in the list is the one just
            // declared.
            siblings.push_back(m_st.nodes.back().get());
        }
        if (!entries) Invalid("a <StructReg> has no <StructEntry>");
        // The entries share the register's bytes: a write of one makes what the
        // others hold in their caches stale.
        for (NodeImpl* a : siblings)
            for (NodeImpl* b : siblings)
                if (a != b) a->invalidators.push_back(b);
    }

    // The cap is checked before the name, so a full map reports too many nodes even for a
    // duplicate name.
    void Add(const std::shared_ptr<NodeImpl>& impl, const std::string& name, const XmlElement& e) {
        if (m_st.nodes.size() >= kMaxNodes) Invalid("too many nodes");
        // Names are unique across all nodes, including the generated names of enum entries; a
        // second node of a name aborts the build.
        if (!m_st.byName.emplace(name, impl.get()).second) Invalid("two nodes are named '" + name + "'");
        impl->name = name;
        // Any NameSpace other than Standard counts as Custom; without the attribute the node keeps
        // its default.
        if (const std::string* ns = e.Attribute("NameSpace")) impl->nameSpace = *ns == "Standard" ? Standard : Custom;
        m_kind[impl.get()] = e.name;
        m_st.nodes.push_back(impl);
        m_pending.push_back({impl, &e});
    }

    // ---- references
    NodeImpl* Find(NodeImpl& from, const std::string& target, const std::string& element) {
        NodeImpl* n = m_st.Find(target);
        if (!n) Invalid("node '" + from.name + "' refers to the unknown node '" + target + "' in <" + element + ">");
        return n;
    }
    // Trims the element text before looking up the name.
    NodeImpl* Ref(NodeImpl& from, const XmlElement& prop) { return Find(from, Trim(prop.text), prop.name); }
    // Accepts the node if it offers any one of the kinds; a pPort naming an Integer, for example,
    // aborts.
    NodeImpl* Offering(NodeImpl& from, NodeImpl* n, const std::string& element, std::initializer_list<EInterfaceType> kinds) {
        for (EInterfaceType k : kinds)
            if (n->Offers(k)) return n;
        Invalid("node '" + from.name + "': <" + element + "> names '" + n->name + "', a node of the wrong kind");
    }
    NodeImpl* RefOffering(NodeImpl& from, const XmlElement& prop, std::initializer_list<EInterfaceType> kinds) {
        return Offering(from, Ref(from, prop), prop.name, kinds);
    }
    // A reference whose value is read as an integer may name an integer, enumeration, boolean or
    // float node.
    NodeImpl* IntRef(NodeImpl& from, const XmlElement& prop) {
        return RefOffering(from, prop, {intfIInteger, intfIEnumeration, intfIBoolean, intfIFloat});
    }

    // ---- texts
    static int64_t Int(NodeImpl& n, const XmlElement& prop) {
        int64_t v;
        if (!ParseInt(prop.text, v)) Invalid("node '" + n.name + "': <" + prop.name + "> is not an integer");
        return v;
    }
    static double Float(NodeImpl& n, const XmlElement& prop) {
        double v;
        if (!ParseFloat(prop.text, v)) Invalid("node '" + n.name + "': <" + prop.name + "> is not a number");
        return v;
    }
    static bool Flag(const XmlElement& prop) { return Lookup(kYesNo, Trim(prop.text), "flag"); }
    // ValueIndexed and pValueIndexed must carry an integer Index attribute.
    static int64_t IndexOf(NodeImpl& n, const XmlElement& prop) {
        const std::string* index = prop.Attribute("Index");
        int64_t v;
        if (!index || !ParseInt(*index, v)) Invalid("node '" + n.name + "': <" + prop.name + "> needs an integer Index");
        return v;
    }
    // Splits on ';', trims each part and skips empty ones: "1; 2;;5;" gives 1, 2, 5. Any other
    // part that ParseInt rejects aborts.
    static std::vector<int64_t> IntList(NodeImpl& n, const XmlElement& prop) {
        std::vector<int64_t> out;
        std::string s = prop.text;
        size_t pos = 0;
        // The <= lets the part after the last separator be read; npos ends the loop.
        while (pos <= s.size()) {
            size_t end = s.find(';', pos);
            std::string part = Trim(s.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
            if (!part.empty()) {
                int64_t v;
                if (!ParseInt(part, v)) Invalid("node '" + n.name + "': bad <" + prop.name + ">");
                out.push_back(v);
            }
            if (end == std::string::npos) break;
            pos = end + 1;
        }
        return out;
    }
    // Picks the parser at compile time: integer nodes parse with Int, float nodes with Float.
    template <class T>
    static T Value(NodeImpl& n, const XmlElement& p) {
        if constexpr (std::is_integral_v<T>) return Int(n, p);
        else return Float(n, p);
    }

    // Every read dependency lands in reading. Link turns it into parent and dependent links, and
    // CheckChains follows it.
    void Reads(NodeImpl& n, NodeImpl* target) { n.reading.push_back(target); }
    // Limits are read only to check a value: a limit of one node may depend on
    // another node whose limit depends on the first (width and offset).
    void ReadsLimit(NodeImpl& n, NodeImpl* target) {
        Reads(n, target);
        // CheckChains skips the pairs in this set, so a limit cycle is no error while the link
        // still counts as a dependency.
        m_limitLinks.emplace(&n, target);
    }

    // ---- properties
    // Properties every node may have; false when the property is not one of them.
    bool Common(NodeImpl& n, const XmlElement& p) {
        const std::string& t = p.name;
        std::string text = Trim(p.text);
        if (t == "ToolTip") n.toolTip = text;
        else if (t == "Description") n.description = text;
        else if (t == "DisplayName") n.displayName = text;
        else if (t == "DocuURL") n.docuURL = text;
        else if (t == "EventID") n.eventID = text;
        else if (t == "Visibility") n.visibility = Lookup(kVisibility, text, "visibility");
        else if (t == "IsDeprecated") n.deprecated = Flag(p);
        else if (t == "Streamable") n.streamable = Flag(p);
        else if (t == "ImposedAccessMode") n.imposedAccess = Lookup(kAccess, text, "access mode");
        else if (t == "Cachable") n.caching = Lookup(kCaching, text, "caching mode");
        else if (t == "PollingTime") n.pollingTime = Int(n, p);
        else if (t == "pIsImplemented") Reads(n, n.pIsImplemented = IntRef(n, p));
        else if (t == "pIsAvailable") Reads(n, n.pIsAvailable = IntRef(n, p));
        else if (t == "pIsLocked") Reads(n, n.pIsLocked = IntRef(n, p));
        else if (t == "pAlias") n.pAlias = Ref(n, p);
        else if (t == "pCastAlias") n.pCastAlias = Ref(n, p);
        else if (t == "pSelected") n.selected.push_back(Ref(n, p));
        else if (t == "pInvalidator") n.invalidators.push_back(Ref(n, p));
        else if (t == "pError" || t == "pBlockPolling") Ref(n, p);  // must name a node; not evaluated
        else if (t == "Extension" || t == "Comment") {}
        else return false;
        return true;
    }

    // The value elements of a node that keeps its value (with an index: per index).
    template <class T, class Parse>
    bool StoreProperty(NodeImpl& n, Store<T>& s, const XmlElement& p, Parse parse,
                       std::initializer_list<EInterfaceType> sources) {
        const std::string& t = p.name;
        // Value and ValueDefault share one slot, so whichever comes later in element order wins.
        if (t == "Value" || t == "ValueDefault") s.value = parse(p);
        else if (t == "ValueIndexed") s.indexed[IndexOf(n, p)] = parse(p);
        else if (t == "pValueIndexed") Reads(n, s.indexedNodes[IndexOf(n, p)] = RefOffering(n, p, sources));
        else if (t == "pValueDefault") Reads(n, s.pDefault = RefOffering(n, p, sources));
        else if (t == "pIndex") Reads(n, s.pIndex = RefOffering(n, p, {intfIInteger, intfIEnumeration, intfIBoolean}));
        else return false;
        // Every element except Value and pIndex is listed for Link. Link aborts unless the node
        // also has a pIndex, with ValueDefault excepted.
        if (t != "Value" && t != "pIndex") m_needsIndex.emplace_back(&n, t);
        return true;
    }

    // Properties of integer and float nodes; false for others.
    template <class T>
    bool Number(NumberImpl<T>& n, const XmlElement& p) {
        const std::string& t = p.name;
        std::string text = Trim(p.text);
        constexpr bool kInt = std::is_integral_v<T>;
        // The store's elements are tried first; anything left is a number property.
        if (StoreProperty(n, n.store, p, [&](const XmlElement& e) { return Value<T>(n, e); },
                          {intfIInteger, intfIFloat, intfIEnumeration, intfIBoolean}))
            return true;
        if (t == "pValue") Reads(n, n.pValue = RefOffering(n, p, {intfIInteger, intfIFloat, intfIEnumeration, intfIBoolean}));
        else if (t == "pValueCopy") n.copies.push_back(RefOffering(n, p, {intfIInteger, intfIFloat, intfIEnumeration, intfIBoolean}));
        else if (t == "Min") n.min.constant = Value<T>(n, p);
        else if (t == "Max") n.max.constant = Value<T>(n, p);
        else if (t == "Inc") n.inc = Value<T>(n, p), n.hasInc = true;
        else if (t == "pMin") ReadsLimit(n, n.min.pNode = RefOffering(n, p, {intfIInteger, intfIFloat}));
        else if (t == "pMax") ReadsLimit(n, n.max.pNode = RefOffering(n, p, {intfIInteger, intfIFloat}));
        else if (t == "pInc") ReadsLimit(n, n.pInc = RefOffering(n, p, {intfIInteger, intfIFloat}));
        else if (t == "ValidValueSet") {
            for (int64_t v : IntList(n, p)) n.validSet.push_back(static_cast<T>(v));
        } else if (t == "Representation") n.representation = Lookup(kRepresentation, text, "representation");
        else if (t == "Unit") n.unit = text;
        else if (t == "DisplayNotation" && !kInt) n.notation = Lookup(kNotation, text, "display notation");
        else if (t == "DisplayPrecision" && !kInt) n.precision = Int(n, p);
        else if (t == "pVariable") Variable(n, n.scope, p);
        else if (t == "Constant") Constant(n, n.scope, p);
        else if (t == "Expression") Expression(n, n.scope, p);
        else if (t == "Formula") n.formula = std::make_unique<Formula>(text);
        else if (t == "FormulaFrom") n.formulaFrom = std::make_unique<Formula>(text);
        else if (t == "FormulaTo") n.formulaTo = std::make_unique<Formula>(text);
        else if (t == "Slope") n.slope = Lookup(kSlope, text, "slope");
        else if (t == "IsLinear") (void)Flag(p);  // a hint only
        else return false;
        return true;
    }

    // Variables, constants and expressions all need a nonempty Name attribute.
    static std::string NameOf(NodeImpl& n, const XmlElement& p) {
        const std::string* name = p.Attribute("Name");
        if (!name || name->empty()) Invalid("node '" + n.name + "': a <" + p.name + "> has no Name");
        return *name;
    }
    // Binds a formula name to a node whose value the formula reads.
    void Variable(NodeImpl& n, FormulaScope& scope, const XmlElement& p) {
        NodeImpl* target = RefOffering(n, p, {intfIInteger, intfIFloat, intfIBoolean, intfIEnumeration});
        scope.variables.emplace_back(NameOf(n, p), target);
        Reads(n, target);
    }
    // The text must parse as a float. Its integer form is parsed separately, or else truncated
    // from the float: "2.7" gives 2.7 and 2, "10" gives 10 and 10.
    void Constant(NodeImpl& n, FormulaScope& scope, const XmlElement& p) {
        FormulaScope::Constant c{NameOf(n, p), Float(n, p), 0};
        if (!ParseInt(p.text, c.integer)) c.integer = static_cast<int64_t>(c.value);
        scope.constants.push_back(c);
    }
    // Only stored here; CheckNames later finds undefined names and expressions that use
    // themselves.
    void Expression(NodeImpl& n, FormulaScope& scope, const XmlElement& p) {
        scope.expressions.emplace_back(NameOf(n, p), std::make_unique<Formula>(Trim(p.text)));
    }

    // The declared element decides which properties are allowed. ir and fr stay null for register
    // classes without integer or float fields, so Sign on a StringReg aborts as misplaced.
    bool Register(RegisterImpl& r, const XmlElement& p) {
        const std::string& t = p.name;
        std::string text = Trim(p.text);
        const std::string& kind = m_kind[&r];
        auto* ir = dynamic_cast<IntRegImpl*>(&r);
        auto* fr = dynamic_cast<FloatRegImpl*>(&r);
        if (t == "Address") r.addresses.push_back(Int(r, p));
        else if (t == "pAddress") Reads(r, *r.pAddresses.insert(r.pAddresses.end(), IntRef(r, p)));
        else if (t == "IntSwissKnife") Knife(r, p);
        else if (t == "pIndex") Index(r, p);
        else if (t == "Length") r.length = Int(r, p);
        else if (t == "pLength") Reads(r, r.pLength = RefOffering(r, p, {intfIInteger}));
        else if (t == "AccessMode") r.registerAccess = Lookup(kAccess, text, "access mode");
        else if (t == "pPort") {
            NodeImpl* port = RefOffering(r, p, {intfIPort});
            r.port = static_cast<PortImpl*>(port);
            Reads(r, port);
        } else if (t == "Endianess") r.littleEndian = Lookup(kEndian, text, "byte order");
        else if (t == "Sign" && ir) ir->isSigned = Lookup(kSign, text, "sign");
        else if (t == "Unit" && ir) ir->unit = text;
        else if (t == "Unit" && fr) fr->unit = text;
        else if (t == "Representation" && ir) ir->representation = Lookup(kRepresentation, text, "representation");
        else if (t == "Representation" && fr) fr->representation = Lookup(kRepresentation, text, "representation");
        else if (t == "DisplayNotation" && fr) fr->notation = Lookup(kNotation, text, "display notation");
        else if (t == "DisplayPrecision" && fr) fr->precision = Int(r, p);
        else if ((t == "LSB" || t == "MSB" || t == "Bit") && kind == "MaskedIntReg") {
            int64_t bit = Int(r, p);
            if (bit < 0 || bit > 63) Invalid("node '" + r.name + "': <" + t + "> is no bit of a register");
            if (t != "MSB") ir->lsb = bit;
            if (t != "LSB") ir->msb = bit;
        } else if (t == "FeatureID" && IsOneOf(kind, {"AdvFeatureLock", "SmartFeature"})) {
        } else return false;
        return true;
    }

    // An address part computed by a formula of its own (an unnamed IntSwissKnife).
    void Knife(RegisterImpl& r, const XmlElement& p) {
        auto knife = std::make_shared<IntegerImpl>();
        // This name appears only in error messages. The knife never enters the node list, so it
        // can't be found by name and doesn't count against kMaxNodes.
        knife->name = r.name + " (address formula)";
        for (const XmlElement& c : p.children)
            if (!IsOneOf(c.name, {"pVariable", "Constant", "Expression", "Formula"}) || !Number(*knife, c))
                Invalid("node '" + r.name + "': the address formula has the unknown property <" + c.name + ">");
        if (!knife->formula) Invalid("node '" + r.name + "': an address <IntSwissKnife> has no <Formula>");
        // Its names are checked right away, because Link never visits a knife.
        CheckNames(*knife, *knife->formula, nullptr, "formula");
        // The formula's variables become reads of the register itself.
        for (auto& v : knife->scope.variables) Reads(r, v.second);
        r.knives.push_back(knife);
    }

    // An index of a register: its value times Offset (or pOffset's value; the
    // register's length when neither is given) moves the address.
    void Index(RegisterImpl& r, const XmlElement& p) {
        RegisterImpl::Index i{IntRef(r, p), 0, nullptr};
        Reads(r, i.node);
        const std::string* off = p.Attribute("Offset");
        const std::string* pOff = p.Attribute("pOffset");
        if (off && pOff) Invalid("node '" + r.name + "': a <pIndex> has both Offset and pOffset");
        // An Offset must be a nonzero integer. Offset and pOffset exclude each other, and pOffset
        // must name an Integer node.
        if (off && (!ParseInt(*off, i.offset) || i.offset == 0)) Invalid("node '" + r.name + "': bad index Offset");
        if (pOff) Reads(r, i.pOffset = Offering(r, Find(r, Trim(*pOff), "pIndex pOffset"), "pIndex", {intfIInteger}));
        r.indexes.push_back(i);
    }

    bool Port(PortImpl& port, const XmlElement& p) {
        const std::string& t = p.name;
        std::string text = Trim(p.text);
        if (t == "ChunkID") {
            // ChunkID is hexadecimal, with or without a 0x prefix, and has one to sixteen digits:
            // "1A" and "0x1A" both give 26.
            std::string hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? text.substr(2) : text;
            int64_t id;
            if (hex.empty() || hex.size() > 16 || !ParseInt("0x" + hex, id)) Invalid("port '" + port.name + "': bad <ChunkID>");
            port.chunk = true;
            port.chunkID = static_cast<uint64_t>(id);
        } else if (t == "SwapEndianess") port.swapEndianess = Flag(p);
        else if (t == "CacheChunkData") (void)Flag(p);  // chunk data is always read from the attached chunk
        else return false;
        return true;
    }

    // Common properties come first. The rest go by the implementation's class, and the first cast
    // that matches handles them.
    void Property(NodeImpl& n, const XmlElement& p) {
        if (Common(n, p)) return;
        const std::string& t = p.name;
        bool ok = true;
        auto intValue = [&](const XmlElement& e) { return Int(n, e); };
        auto flagValue = [&](const XmlElement& e) { return Flag(e); };
        auto textValue = [&](const XmlElement& e) { return e.text; };
        if (auto* i = dynamic_cast<NumberImpl<int64_t>*>(&n)) {
            ok = Number(*i, p);
        } else if (auto* f = dynamic_cast<NumberImpl<double>*>(&n)) {
            ok = Number(*f, p);
        } else if (auto* b = dynamic_cast<BooleanImpl*>(&n)) {
            if (StoreProperty(n, b->store, p, flagValue, {intfIBoolean, intfIInteger, intfIEnumeration})) {}
            else if (t == "pValue") Reads(n, b->pValue = RefOffering(n, p, {intfIInteger, intfIEnumeration, intfIBoolean}));
            else if (t == "OnValue") b->onValue = Int(n, p);
            else if (t == "OffValue") b->offValue = Int(n, p);
            else ok = false;
        } else if (auto* s = dynamic_cast<StringImpl*>(&n)) {
            if (StoreProperty(n, s->store, p, textValue, {intfIString})) {}
            else if (t == "pValue") Reads(n, s->pValue = RefOffering(n, p, {intfIString}));
            else if (t == "MaxLength") s->maxLength = Int(n, p);
            else ok = false;
        } else if (auto* c = dynamic_cast<CommandImpl*>(&n)) {
            if (t == "pValue") Reads(n, c->pValue = RefOffering(n, p, {intfIInteger, intfIEnumeration, intfIBoolean}));
            else if (t == "CommandValue") c->commandValue = Int(n, p);
            else if (t == "pCommandValue") Reads(n, c->pCommandValue = RefOffering(n, p, {intfIInteger}));
            else ok = false;
        } else if (auto* en = dynamic_cast<EnumImpl*>(&n)) {
            if (StoreProperty(n, en->store, p, intValue, {intfIInteger, intfIEnumeration})) {}
            else if (t == "pValue") Reads(n, en->pValue = RefOffering(n, p, {intfIInteger}));
            else if (t == "EnumEntry") {}
            else ok = false;
        } else if (auto* ee = dynamic_cast<EnumEntryImpl*>(&n)) {
            if (t == "Value") ee->value = Int(n, p);
            else if (t == "NumericValue") ee->numeric = Float(n, p), ee->numericGiven = true;
            else if (t == "IsSelfClearing") ee->selfClearing = Flag(p);
            else if (t == "Symbolic") ee->symbolic = Trim(p.text);
            else ok = false;
        } else if (auto* cat = dynamic_cast<CategoryImpl*>(&n)) {
            if (t == "pFeature") cat->features.push_back(Ref(n, p));
            else ok = false;
        } else if (auto* r = dynamic_cast<RegisterImpl*>(&n)) {
            ok = Register(*r, p);
        } else if (auto* port = dynamic_cast<PortImpl*>(&n)) {
            ok = Port(*port, p);
        } else {
            ok = false;
        }
        // Any element that no branch accepts aborts the build, naming both the node and the
        // element.
        if (!ok) Invalid("node '" + n.name + "' has the unknown or misplaced property <" + t + ">");
    }

    // Every name a formula uses must be defined where it is evaluated.
    template <class T>
    void CheckNames(NumberImpl<T>& n, const Formula& f, const char* extra, const char* what) {
        bool cycle;
        // extra is one more name the formula may use: TO in FormulaFrom, FROM in FormulaTo.
        std::string bad = n.scope.Undefined(f, extra, cycle);
        if (cycle) Invalid(std::string(what) + " of '" + n.name + "': expression '" + bad + "' uses itself");
        if (!bad.empty()) Invalid(std::string(what) + " of '" + n.name + "' uses the undefined variable '" + bad + "'");
    }

    // Enforces which element may carry which formula. SwissKnife and IntSwissKnife need Formula,
    // and converters need FormulaTo, FormulaFrom and pValue. Formula variables belong to these two
    // groups only.
    template <class T>
    void LinkNumber(NumberImpl<T>& n, const std::string& kind) {
        bool knife = IsOneOf(kind, {"SwissKnife", "IntSwissKnife"});
        bool converter = IsOneOf(kind, {"Converter", "IntConverter"});
        if (knife && !n.formula) Invalid("computed node '" + n.name + "' has no <Formula>");
        if (!knife && n.formula) Invalid("node '" + n.name + "' has a <Formula> but is not a computed node");
        if (converter && (!n.formulaTo || !n.formulaFrom || !n.pValue))
            Invalid("converter '" + n.name + "' needs <FormulaTo>, <FormulaFrom> and <pValue>");
        if (!converter && (n.formulaTo || n.formulaFrom))
            Invalid("node '" + n.name + "' has a converter's formula but is not a converter");
        if (!knife && !converter && !n.scope.Empty())
            Invalid("node '" + n.name + "' has formula variables but is not a computed node");
        if (n.formula) CheckNames(n, *n.formula, nullptr, "formula");
        if (n.formulaFrom) CheckNames(n, *n.formulaFrom, "TO", "<FormulaFrom>");
        if (n.formulaTo) CheckNames(n, *n.formulaTo, "FROM", "<FormulaTo>");
        // pValue and every pValueCopy become write targets, so a write of this node reaches them.
        if (n.pValue) n.writing.push_back(n.pValue);
        for (NodeImpl* c : n.copies) n.writing.push_back(c);
    }

    // Lengths are checked only when fixed; with pLength the length is known only once it is read.
    void LinkRegister(RegisterImpl& r, const std::string& kind) {
        if (!r.port) Invalid("register '" + r.name + "' has no <pPort>");
        if (r.addresses.empty() && r.pAddresses.empty() && r.knives.empty())
            Invalid("register '" + r.name + "' has no address (<Address>, <pAddress> or <IntSwissKnife>)");
        if (!r.pLength && r.length <= 0) Invalid("register '" + r.name + "' has no positive <Length>");
        // 64 MiB is 67108864 bytes.
        if (!r.pLength && r.length > (int64_t(64) << 20)) Invalid("register '" + r.name + "' is longer than 64 MiB");
        if (auto* ir = dynamic_cast<IntRegImpl*>(&r)) {
            if (!r.pLength && r.length > 8) Invalid("integer register '" + r.name + "' is longer than 8 bytes");
            if (kind == "MaskedIntReg") {
                if (ir->lsb < 0 || ir->msb < 0) Invalid("masked register '" + r.name + "' needs <LSB> and <MSB>, or <Bit>");
                // Bit positions must fall inside at most 8 bytes. A 4-byte register allows bits 0
                // to 31, so LSB 32 aborts.
                int64_t bits = std::min<int64_t>(r.length, 8) * 8;
                if (!r.pLength && (ir->lsb >= bits || ir->msb >= bits))
                    Invalid("masked register '" + r.name + "': its bits lie outside the register");
                // In little endian, MSB may not lie below LSB; in big endian, it may not lie
                // above. A big-endian 32-bit field with LSB 31 and MSB 24 passes.
                if (r.littleEndian ? ir->msb < ir->lsb : ir->msb > ir->lsb)
                    Invalid("masked register '" + r.name + "': <MSB> lies below <LSB> in its byte order");
            }
        }
        // A fixed-length float register must be 4 or 8 bytes long.
        if (auto* fr = dynamic_cast<FloatRegImpl*>(&r); fr && !r.pLength && r.length != 4 && r.length != 8)
            Invalid("float register '" + r.name + "' must be 4 or 8 bytes long");
    }

    // Runs after every property is set. The pIndex check comes first, then the per-node rules and
    // links, then the chain check and the marking of features.
    void Link() {
        for (auto& [node, element] : m_needsIndex) {
            auto hasIndex = [&](auto* impl) { return impl && impl->store.pIndex; };
            bool ok = hasIndex(dynamic_cast<NumberImpl<int64_t>*>(node)) || hasIndex(dynamic_cast<NumberImpl<double>*>(node)) ||
                      hasIndex(dynamic_cast<BooleanImpl*>(node)) || hasIndex(dynamic_cast<StringImpl*>(node)) ||
                      hasIndex(dynamic_cast<EnumImpl*>(node));
            // ValueDefault alone needs no pIndex, since it also sets the plain value.
            if (!ok && element != "ValueDefault") Invalid("node '" + node->name + "' has a <" + element + "> but no <pIndex>");
        }
        for (auto& np : m_st.nodes) {
            NodeImpl& n = *np;
            const std::string& kind = m_kind[&n];
            if (auto* num = dynamic_cast<NumberImpl<int64_t>*>(&n)) LinkNumber(*num, kind);
            if (auto* flt = dynamic_cast<NumberImpl<double>*>(&n)) LinkNumber(*flt, kind);
            if (auto* c = dynamic_cast<CommandImpl*>(&n); c && c->pValue) n.writing.push_back(c->pValue);
            if (auto* b = dynamic_cast<BooleanImpl*>(&n); b && b->pValue) n.writing.push_back(b->pValue);
            if (auto* s = dynamic_cast<StringImpl*>(&n); s && s->pValue) n.writing.push_back(s->pValue);
            if (auto* e = dynamic_cast<EnumImpl*>(&n)) {
                if (e->pValue) n.writing.push_back(e->pValue);
                // An enumeration reads its entries, so a change of an entry reaches the
                // enumeration.
                for (EnumEntryImpl* entry : e->entries) n.reading.push_back(entry);
            }
            if (auto* r = dynamic_cast<RegisterImpl*>(&n)) LinkRegister(*r, kind);
            // Reads of ports make no parent or dependent links.
            for (NodeImpl* x : n.reading) {
                if (x->Offers(intfIPort)) continue;
                x->parents.push_back(&n);
                x->dependents.push_back(&n);
            }
            // The invalidator lists this node as a dependent, so a change of the invalidator
            // reaches this node.
            for (NodeImpl* x : n.invalidators) x->dependents.push_back(&n);
            // pSelected is mirrored: the selected node records this one as its selector, and a
            // change of this node reaches the selected node.
            for (NodeImpl* f : n.selected) {
                f->selecting.push_back(&n);
                n.dependents.push_back(f);
            }
        }
        CheckChains();
        // Features are the nodes reachable from the root category.
        if (NodeImpl* root = m_st.Find("Root")) {
            std::vector<NodeImpl*> todo{root};
            // seen keeps categories that list each other from looping forever; every node reached,
            // category or not, is marked.
            std::unordered_set<NodeImpl*> seen{root};
            while (!todo.empty()) {
                NodeImpl* c = todo.back();
                todo.pop_back();
                c->isFeature = true;
                if (auto* cat = dynamic_cast<CategoryImpl*>(c))
                    for (NodeImpl* f : cat->features)
                        if (seen.insert(f).second) todo.push_back(f);
            }
        }
    }

    // Reading a node reads the nodes it refers to: refuse cycles (a read would
    // never end) and chains too long to follow safely.
    void CheckChains() {
        constexpr int kMaxChain = 200;
        std::unordered_map<NodeImpl*, int> depth;  // -1 while being visited
        // Depth is the longest read chain below a node, memoized: if A reads B and B reads C, then
        // C has 0, B has 1 and A has 2.
        std::function<int(NodeImpl*)> visit = [&](NodeImpl* n) -> int {
            auto it = depth.find(n);
            if (it != depth.end()) {
                // Meeting a node still marked -1 means the read path led back to it.
                if (it->second < 0) Invalid("node '" + n->name + "' depends on itself");
                return it->second;
            }
            depth[n] = -1;
            int d = 0;
            for (NodeImpl* r : n->reading)
                if (!m_limitLinks.count({n, r})) d = std::max(d, visit(r) + 1);
            if (d > kMaxChain) Invalid("node '" + n->name + "' depends on a chain of more than " + std::to_string(kMaxChain) + " nodes");
            depth[n] = d;
            return d;
        };
        // Visits every node, including those that no other node reads.
        for (auto& n : m_st.nodes) visit(n.get());
    }

    MapState& m_st;
    // Read links made only for limits, as (reader, target) pairs.
    std::set<std::pair<NodeImpl*, NodeImpl*>> m_limitLinks;
    std::vector<Pending> m_pending;
    std::unordered_map<NodeImpl*, std::string> m_kind;        // the element each node was declared by
    std::vector<std::pair<NodeImpl*, std::string>> m_needsIndex;  // index elements, checked for a <pIndex>
    std::deque<XmlElement> m_made;                           // the elements made from StructReg entries
};

// Flattens Group elements at any depth; all other children keep document order.
void CollectNodes(const XmlElement& parent, std::vector<const XmlElement*>& out) {
    for (const XmlElement& c : parent.children) {
        if (c.name == "Group") CollectNodes(c, out);
        else out.push_back(&c);
    }
}

// Missing attributes leave the fields as they were. Numbers that don't parse, or that lie outside
// 0 to 65535, are ignored as well.
void ReadDeviceInfo(MapState& st, const XmlElement& root) {
    auto text = [&](const char* key, std::string& out) {
        if (const std::string* v = root.Attribute(key)) out = *v;
    };
    auto num = [&](const char* key, uint16_t& out) {
        int64_t v;
        if (const std::string* s = root.Attribute(key); s && ParseInt(*s, v) && v >= 0 && v <= 0xFFFF)
            out = static_cast<uint16_t>(v);
    };
    text("ModelName", st.modelName);
    text("VendorName", st.vendorName);
    text("ToolTip", st.toolTip);
    text("StandardNameSpace", st.standardNameSpace);
    text("ProductGuid", st.productGuid);
    text("VersionGuid", st.versionGuid);
    num("SchemaMajorVersion", st.schemaVersion.Major);
    num("SchemaMinorVersion", st.schemaVersion.Minor);
    num("SchemaSubMinorVersion", st.schemaVersion.SubMinor);
    num("MajorVersion", st.deviceVersion.Major);
    num("MinorVersion", st.deviceVersion.Minor);
    num("SubMinorVersion", st.deviceVersion.SubMinor);
}

} // namespace

// Returns a flat copy under the target's root attributes. An injected element replaces the target
// element of the same Name in place, or else is appended: A, B, C with B' and D injected gives A,
// B', C, D.
XmlElement MergeDescriptions(const XmlElement& target, const XmlElement* inject) {
    if (target.name != "RegisterDescription") Invalid("the root element is <" + target.name + ">, not <RegisterDescription>");
    std::vector<const XmlElement*> elements;
    CollectNodes(target, elements);
    if (inject) {
        if (inject->name != "RegisterDescription") Invalid("the injected root element is <" + inject->name + ">");
        std::vector<const XmlElement*> extra;
        CollectNodes(*inject, extra);
        for (const XmlElement* e : extra) {
            const std::string* name = e->Attribute("Name");
            auto same = std::find_if(elements.begin(), elements.end(), [&](const XmlElement* x) {
                const std::string* n = x->Attribute("Name");
                // Unnamed injected elements never match, so they are always appended.
                return name && n && *n == *name;
            });
            if (same != elements.end()) *same = e;
            else elements.push_back(e);
        }
    }
    XmlElement merged;
    merged.name = target.name;
    merged.attributes = target.attributes;
    for (const XmlElement* e : elements) merged.children.push_back(*e);
    return merged;
}

// Returns rootNode plus every node it refers to, directly or through others. They come in the
// order of the flattened description, under the description's root attributes.
XmlElement ExtractSubtree(const XmlElement& description, const std::string& rootNode) {
    XmlElement all = MergeDescriptions(description, nullptr);
    auto find = [&](const std::string& name) -> const XmlElement* {
        for (const XmlElement& e : all.children)
            if (const std::string* n = e.Attribute("Name"); n && *n == name) return &e;
        return nullptr;
    };
    std::unordered_set<std::string> wanted{rootNode};
    std::vector<const XmlElement*> todo;
    if (const XmlElement* root = find(rootNode)) todo.push_back(root);
    else Invalid("no node named '" + rootNode + "'");
    // Every element whose name begins with "p" names a node that is referred to.
    std::function<void(const XmlElement&)> refs = [&](const XmlElement& e) {
        for (const XmlElement& c : e.children) {
            // A reference element is one named p followed by an uppercase letter, at any depth, so
            // both pIndex and a pVariable inside an IntSwissKnife count.
            if (c.name.size() > 1 && c.name[0] == 'p' && isupper(static_cast<unsigned char>(c.name[1]))) {
                std::string target = Trim(c.text);
                // Each name is followed once, which also stops reference cycles. A name that no
                // element describes aborts.
                if (wanted.insert(target).second) {
                    const XmlElement* t = find(target);
                    if (!t) Invalid("node '" + target + "' is referred to but not described");
                    todo.push_back(t);
                }
            }
            // Children are searched too, so references inside EnumEntry or StructEntry elements
            // count as well.
            refs(c);
        }
    };
    while (!todo.empty()) {
        const XmlElement* e = todo.back();
        todo.pop_back();
        refs(*e);
    }
    XmlElement out;
    out.name = all.name;
    out.attributes = all.attributes;
    for (const XmlElement& e : all.children)
        if (const std::string* n = e.Attribute("Name"); n && wanted.count(*n)) out.children.push_back(e);
    return out;
}

// merged must live until Configure returns, because the builder keeps pointers into it; the nodes
// themselves go into st.
void BuildNodes(MapState& st, const XmlElement& root, const XmlElement* inject) {
    XmlElement merged = MergeDescriptions(root, inject);
    ReadDeviceInfo(st, merged);
    Builder b(st);
    for (const XmlElement& e : merged.children) b.Declare(e);
    b.Configure();
}

} // namespace GenApi
} // namespace Quorvane

// Building the nodes of a node map from a parsed device description.
#include <algorithm>
#include <functional>
#include <set>
#include <unordered_set>
#include "Kinds.h"

namespace Quorvane {
namespace GenApi {

namespace {

constexpr size_t kMaxNodes = 200000;

[[noreturn]] void Invalid(const std::string& why) {
    std::string msg = "Invalid device description: " + why;
    QUOR_THROW(GENICAM_ERR_RUN_TIME, msg.c_str());
}

template <class T>
struct Named {
    const char* name;
    T value;
};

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
const Named<bool> kYesNo[] = {{"Yes", true}, {"No", false}, {"true", true}, {"false", false}, {"1", true}, {"0", false}};
const Named<bool> kEndian[] = {{"LittleEndian", true}, {"BigEndian", false}};
const Named<bool> kSign[] = {{"Signed", true}, {"Unsigned", false}};

// One node element with the implementation made for it.
struct Pending {
    std::shared_ptr<NodeImpl> impl;
    const XmlElement* element;
};

class Builder {
public:
    explicit Builder(MapState& st) : m_st(st) {}

    void Declare(const XmlElement& e) {
        const std::string* name = e.Attribute("Name");
        if (!name || name->empty()) Invalid("a <" + e.name + "> has no Name");
        std::shared_ptr<NodeImpl> impl = Make(e.name);
        if (!impl) return;  // not a node kind this library knows
        Add(impl, *name, e);
        if (e.name == "Enumeration") {
            auto* en = static_cast<EnumImpl*>(impl.get());
            for (const XmlElement& c : e.children) {
                if (c.name != "EnumEntry") continue;
                const std::string* entryName = c.Attribute("Name");
                if (!entryName || entryName->empty()) Invalid("an entry of '" + *name + "' has no Name");
                auto entry = std::make_shared<EnumEntryImpl>();
                entry->symbolic = *entryName;
                Add(entry, "EnumEntry_" + *name + "_" + *entryName, c);
                en->entries.push_back(entry.get());
            }
        }
    }

    void Configure() {
        for (Pending& p : m_pending) {
            NodeImpl& n = *p.impl;
            for (const XmlElement& prop : p.element->children) {
                std::string attrs;
                for (auto& a : prop.attributes) attrs += (attrs.empty() ? "" : ";") + a.first + "=" + a.second;
                if (prop.name != "EnumEntry") n.properties.push_back({prop.name, Trim(prop.text), attrs});
                Property(n, prop);
            }
        }
        Link();
    }

private:
    std::shared_ptr<NodeImpl> Make(const std::string& kind) {
        if (kind == "Integer") return std::make_shared<IntegerImpl>();
        if (kind == "IntSwissKnife") return std::make_shared<IntegerImpl>();
        if (kind == "Float" || kind == "SwissKnife") return std::make_shared<FloatImpl>();
        if (kind == "Boolean") return std::make_shared<BooleanImpl>();
        if (kind == "String") return std::make_shared<StringImpl>();
        if (kind == "Command") return std::make_shared<CommandImpl>();
        if (kind == "Enumeration") return std::make_shared<EnumImpl>();
        if (kind == "Category") return std::make_shared<CategoryImpl>();
        if (kind == "Port") return std::make_shared<PortImpl>();
        if (kind == "Register") return std::make_shared<RegisterImpl>();
        if (kind == "IntReg") return std::make_shared<IntRegImpl>();
        if (kind == "FloatReg") return std::make_shared<FloatRegImpl>();
        if (kind == "StringReg") return std::make_shared<StringRegImpl>();
        return nullptr;
    }

    void Add(const std::shared_ptr<NodeImpl>& impl, const std::string& name, const XmlElement& e) {
        if (m_st.nodes.size() >= kMaxNodes) Invalid("too many nodes");
        if (!m_st.byName.emplace(name, impl.get()).second) Invalid("two nodes are named '" + name + "'");
        impl->name = name;
        if (const std::string* ns = e.Attribute("NameSpace")) impl->nameSpace = *ns == "Standard" ? Standard : Custom;
        if (e.name == "IntSwissKnife" || e.name == "SwissKnife") m_formulaNodes.push_back(impl.get());
        m_st.nodes.push_back(impl);
        m_pending.push_back({impl, &e});
    }

    NodeImpl* Ref(NodeImpl& from, const XmlElement& prop) {
        std::string target = Trim(prop.text);
        NodeImpl* n = m_st.Find(target);
        if (!n) Invalid("node '" + from.name + "' refers to the unknown node '" + target + "'");
        return n;
    }
    NodeImpl* RefOffering(NodeImpl& from, const XmlElement& prop, std::initializer_list<EInterfaceType> kinds) {
        NodeImpl* n = Ref(from, prop);
        for (EInterfaceType k : kinds)
            if (n->Offers(k)) return n;
        Invalid("node '" + from.name + "': <" + prop.name + "> names '" + n->name + "', a node of the wrong kind");
    }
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
    static int64_t IndexOf(NodeImpl& n, const XmlElement& prop) {
        const std::string* index = prop.Attribute("Index");
        int64_t v;
        if (!index || !ParseInt(*index, v)) Invalid("node '" + n.name + "': <" + prop.name + "> needs an integer Index");
        return v;
    }
    template <class T>
    void SetIndex(Store<T>& store, NodeImpl& n, const XmlElement& prop) {
        store.pIndex = RefOffering(n, prop, {intfIInteger, intfIEnumeration, intfIBoolean});
        n.reading.push_back(store.pIndex);
    }
    static std::vector<int64_t> IntList(NodeImpl& n, const XmlElement& prop) {
        std::vector<int64_t> out;
        std::string s = prop.text;
        size_t pos = 0;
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
    void Reads(NodeImpl& n, NodeImpl* target) { n.reading.push_back(target); }
    // Limits are read only to check a value: a limit of one node may depend on
    // another node whose limit depends on the first (width and offset).
    void ReadsLimit(NodeImpl& n, NodeImpl* target) {
        Reads(n, target);
        m_limitLinks.emplace(&n, target);
    }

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
        else if (t == "IsDeprecated") n.deprecated = Lookup(kYesNo, text, "flag");
        else if (t == "Streamable") n.streamable = Lookup(kYesNo, text, "flag");
        else if (t == "ImposedAccessMode") n.imposedAccess = Lookup(kAccess, text, "access mode");
        else if (t == "Cachable") n.caching = Lookup(kCaching, text, "caching mode");
        else if (t == "PollingTime") n.pollingTime = Int(n, p);
        else if (t == "pIsImplemented") Reads(n, n.pIsImplemented = RefOffering(n, p, {intfIInteger, intfIBoolean, intfIEnumeration}));
        else if (t == "pIsAvailable") Reads(n, n.pIsAvailable = RefOffering(n, p, {intfIInteger, intfIBoolean, intfIEnumeration}));
        else if (t == "pIsLocked") Reads(n, n.pIsLocked = RefOffering(n, p, {intfIInteger, intfIBoolean, intfIEnumeration}));
        else if (t == "pAlias") n.pAlias = Ref(n, p);
        else if (t == "pCastAlias") n.pCastAlias = Ref(n, p);
        else if (t == "pSelected") n.selected.push_back(Ref(n, p));
        else if (t == "pInvalidator") n.invalidators.push_back(Ref(n, p));
        else if (t == "Extension" || t == "pError" || t == "pBlockPolling" || t == "Comment") {}
        else return false;
        return true;
    }

    template <class T>
    static T Value(NodeImpl& n, const XmlElement& p) {
        if constexpr (std::is_integral_v<T>) return Int(n, p);
        else return Float(n, p);
    }

    // Properties of integer and float nodes; false for others.
    template <class T>
    bool Number(NumberImpl<T>& n, const XmlElement& p) {
        const std::string& t = p.name;
        std::string text = Trim(p.text);
        if (t == "Value") n.store.value = Value<T>(n, p);
        else if (t == "ValueIndexed") n.store.indexed[IndexOf(n, p)] = Value<T>(n, p);
        else if (t == "pIndex") SetIndex(n.store, n, p);
        else if (t == "pValue") Reads(n, n.pValue = RefOffering(n, p, {intfIInteger, intfIFloat, intfIEnumeration, intfIBoolean}));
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
        else if (t == "DisplayNotation" && !std::is_integral_v<T>) n.notation = Lookup(kNotation, text, "display notation");
        else if (t == "DisplayPrecision" && !std::is_integral_v<T>) n.precision = Int(n, p);
        else if (t == "pVariable") Variable(n, n.variables, p);
        else if (t == "Formula") n.formula = std::make_unique<Formula>(text);
        else return false;
        return true;
    }

    void Property(NodeImpl& n, const XmlElement& p) {
        if (Common(n, p)) return;
        const std::string& t = p.name;
        bool ok = true;
        if (auto* i = dynamic_cast<NumberImpl<int64_t>*>(&n)) {
            ok = Number(*i, p);
        } else if (auto* f = dynamic_cast<NumberImpl<double>*>(&n)) {
            ok = Number(*f, p);
        } else if (auto* b = dynamic_cast<BooleanImpl*>(&n)) {
            if (t == "Value") b->store.value = Lookup(kYesNo, Trim(p.text), "boolean");
            else if (t == "ValueIndexed") b->store.indexed[IndexOf(n, p)] = Lookup(kYesNo, Trim(p.text), "boolean");
            else if (t == "pIndex") SetIndex(b->store, n, p);
            else if (t == "pValue") Reads(n, b->pValue = RefOffering(n, p, {intfIInteger, intfIEnumeration}));
            else if (t == "OnValue") b->onValue = Int(n, p);
            else if (t == "OffValue") b->offValue = Int(n, p);
            else ok = false;
        } else if (auto* s = dynamic_cast<StringImpl*>(&n)) {
            if (t == "Value") s->store.value = p.text;
            else if (t == "ValueIndexed") s->store.indexed[IndexOf(n, p)] = p.text;
            else if (t == "pIndex") SetIndex(s->store, n, p);
            else if (t == "MaxLength") s->maxLength = Int(n, p);
            else ok = false;
        } else if (auto* c = dynamic_cast<CommandImpl*>(&n)) {
            if (t == "pValue") Reads(n, c->pValue = RefOffering(n, p, {intfIInteger}));
            else if (t == "CommandValue") c->commandValue = Int(n, p);
            else ok = false;
        } else if (auto* en = dynamic_cast<EnumImpl*>(&n)) {
            if (t == "Value") en->store.value = Int(n, p);
            else if (t == "ValueIndexed") en->store.indexed[IndexOf(n, p)] = Int(n, p);
            else if (t == "pIndex") SetIndex(en->store, n, p);
            else if (t == "pValue") Reads(n, en->pValue = RefOffering(n, p, {intfIInteger}));
            else if (t == "EnumEntry") {}
            else ok = false;
        } else if (auto* ee = dynamic_cast<EnumEntryImpl*>(&n)) {
            if (t == "Value") ee->value = Int(n, p);
            else if (t == "NumericValue") ee->numeric = Float(n, p), ee->numericGiven = true;
            else if (t == "IsSelfClearing") ee->selfClearing = Lookup(kYesNo, Trim(p.text), "flag");
            else if (t == "Symbolic") ee->symbolic = Trim(p.text);
            else ok = false;
        } else if (auto* cat = dynamic_cast<CategoryImpl*>(&n)) {
            if (t == "pFeature") cat->features.push_back(Ref(n, p));
            else ok = false;
        } else if (auto* r = dynamic_cast<RegisterImpl*>(&n)) {
            if (t == "Address") r->address = Int(n, p);
            else if (t == "Length") r->length = Int(n, p);
            else if (t == "AccessMode") r->registerAccess = Lookup(kAccess, Trim(p.text), "access mode");
            else if (t == "pPort") {
                NodeImpl* port = RefOffering(n, p, {intfIPort});
                r->port = static_cast<PortImpl*>(port);
                Reads(n, port);
            } else if (t == "pIndex") {
                Reads(n, r->pIndex = RefOffering(n, p, {intfIInteger, intfIEnumeration}));
                if (const std::string* off = p.Attribute("Offset")) {
                    if (!ParseInt(*off, r->indexOffset)) Invalid("node '" + n.name + "': bad index Offset");
                } else {
                    r->indexOffset = r->length;
                }
            } else if (auto* ir = dynamic_cast<IntRegImpl*>(&n)) {
                if (t == "Sign") ir->isSigned = Lookup(kSign, Trim(p.text), "sign");
                else if (t == "Endianess") ir->littleEndian = Lookup(kEndian, Trim(p.text), "byte order");
                else if (t == "Unit") ir->unit = Trim(p.text);
                else if (t == "Representation") ir->representation = Lookup(kRepresentation, Trim(p.text), "representation");
                else ok = false;
            } else if (auto* fr = dynamic_cast<FloatRegImpl*>(&n)) {
                if (t == "Endianess") fr->littleEndian = Lookup(kEndian, Trim(p.text), "byte order");
                else if (t == "Unit") fr->unit = Trim(p.text);
                else ok = false;
            } else {
                ok = false;
            }
        } else {
            ok = false;
        }
        if (!ok) Invalid("node '" + n.name + "' has the unknown or misplaced property <" + t + ">");
    }

    void Variable(NodeImpl& n, std::vector<std::pair<std::string, NodeImpl*>>& vars, const XmlElement& p) {
        const std::string* name = p.Attribute("Name");
        if (!name || name->empty()) Invalid("node '" + n.name + "': a <pVariable> has no Name");
        NodeImpl* target = RefOffering(n, p, {intfIInteger, intfIFloat, intfIBoolean, intfIEnumeration});
        vars.emplace_back(*name, target);
        Reads(n, target);
    }

    void Link() {
        for (auto& np : m_st.nodes) {
            NodeImpl& n = *np;
            auto* num = dynamic_cast<NumberImpl<int64_t>*>(&n);
            auto* flt = dynamic_cast<NumberImpl<double>*>(&n);
            bool computed = (num && num->formula) || (flt && flt->formula);
            if (std::find(m_formulaNodes.begin(), m_formulaNodes.end(), &n) != m_formulaNodes.end()) {
                if (!computed) Invalid("computed node '" + n.name + "' has no <Formula>");
                auto& vars = num ? num->variables : flt->variables;
                for (const std::string& v : (num ? num->formula : flt->formula)->Variables()) {
                    bool known = v == "PI" || v == "E";
                    for (auto& d : vars) known |= d.first == v;
                    if (!known) Invalid("formula of '" + n.name + "' uses the undefined variable '" + v + "'");
                }
            } else if (computed) {
                Invalid("node '" + n.name + "' has a <Formula> but is not a computed node");
            }
            if (auto* c = dynamic_cast<CommandImpl*>(&n); c && c->pValue) n.writing.push_back(c->pValue);
            if (num && num->pValue) n.writing.push_back(num->pValue);
            if (flt && flt->pValue) n.writing.push_back(flt->pValue);
            if (auto* b = dynamic_cast<BooleanImpl*>(&n); b && b->pValue) n.writing.push_back(b->pValue);
            if (auto* e = dynamic_cast<EnumImpl*>(&n)) {
                if (e->pValue) n.writing.push_back(e->pValue);
                for (EnumEntryImpl* entry : e->entries) n.reading.push_back(entry);
            }
            if (auto* r = dynamic_cast<RegisterImpl*>(&n); r && r->length <= 0)
                Invalid("register '" + n.name + "' has no positive <Length>");
            if (auto* r = dynamic_cast<IntRegImpl*>(&n); r && r->length > 8) Invalid("integer register '" + n.name + "' is longer than 8 bytes");
            if (auto* r = dynamic_cast<FloatRegImpl*>(&n); r && r->length != 4 && r->length != 8)
                Invalid("float register '" + n.name + "' must be 4 or 8 bytes long");
            if (auto* r = dynamic_cast<RegisterImpl*>(&n); r && !r->port) Invalid("register '" + n.name + "' has no <pPort>");
            for (NodeImpl* x : n.reading) {
                if (x->Offers(intfIPort)) continue;
                x->parents.push_back(&n);
                x->dependents.push_back(&n);
            }
            for (NodeImpl* x : n.invalidators) x->dependents.push_back(&n);
            for (NodeImpl* f : n.selected) {
                f->selecting.push_back(&n);
                n.dependents.push_back(f);
            }
        }
        CheckChains();
        // Features are the nodes reachable from the root category.
        if (NodeImpl* root = m_st.Find("Root")) {
            std::vector<NodeImpl*> todo{root};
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
        std::function<int(NodeImpl*)> visit = [&](NodeImpl* n) -> int {
            auto it = depth.find(n);
            if (it != depth.end()) {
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
        for (auto& n : m_st.nodes) visit(n.get());
    }

    MapState& m_st;
    std::set<std::pair<NodeImpl*, NodeImpl*>> m_limitLinks;
    std::vector<Pending> m_pending;
    std::vector<NodeImpl*> m_formulaNodes;
};

void CollectNodes(const XmlElement& parent, std::vector<const XmlElement*>& out) {
    for (const XmlElement& c : parent.children) {
        if (c.name == "Group") CollectNodes(c, out);
        else out.push_back(&c);
    }
}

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
            if (c.name.size() > 1 && c.name[0] == 'p' && isupper(static_cast<unsigned char>(c.name[1]))) {
                std::string target = Trim(c.text);
                if (wanted.insert(target).second) {
                    const XmlElement* t = find(target);
                    if (!t) Invalid("node '" + target + "' is referred to but not described");
                    todo.push_back(t);
                }
            }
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

void BuildNodes(MapState& st, const XmlElement& root, const XmlElement* inject) {
    XmlElement merged = MergeDescriptions(root, inject);
    ReadDeviceInfo(st, merged);
    Builder b(st);
    for (const XmlElement& e : merged.children) b.Declare(e);
    b.Configure();
}

} // namespace GenApi
} // namespace Quorvane

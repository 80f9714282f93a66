// Reading device descriptions: XML through expat, zip archives through minizip.
// Input is untrusted: document types and entities are refused, and sizes,
// nesting and element counts are bounded.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <expat.h>
#include <minizip/unzip.h>
#include "Internal.h"

namespace Quorvane {
namespace GenApi {

namespace {

// 32 << 20 is 33,554,432 bytes, the bound on description text, zip archives, unpacked entries and
// files read.
constexpr size_t kMaxDescriptionBytes = 32u << 20;
constexpr size_t kMaxElements = 1u << 20;
constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxTextBytes = 1u << 20;

[[noreturn]] void Malformed(const std::string& what) {
    std::string msg = "Invalid device description: " + what;
    QUOR_THROW(GENICAM_ERR_RUN_TIME, msg.c_str());
}

// Only the innermost open element's children vector grows, and none of its children is on the
// stack then, so the pointers in stack stay valid.
struct ParseState {
    XML_Parser parser = nullptr;
    std::vector<XmlElement*> stack;
    XmlElement root;
    bool haveRoot = false;
    size_t elements = 0;
    std::string error;

    // Keeps only the first reason, then asks expat to stop without the option of resuming.
    void Stop(const std::string& why) {
        if (error.empty()) error = why;
        XML_StopParser(parser, XML_FALSE);
    }
};

// Strips a namespace prefix ("ns:Integer" or the expanded form) from a name.
std::string LocalName(const char* name) {
    // Keeps what follows the last colon: "ns:Integer" gives "Integer", and a name without a colon
    // stays whole.
    const char* colon = strrchr(name, ':');
    return colon ? colon + 1 : name;
}

void XMLCALL OnStart(void* data, const char* name, const char** attrs) {
    auto* st = static_cast<ParseState*>(data);
    // Events that still arrive after an error are ignored.
    if (!st->error.empty()) return;
    // Every start tag counts, the root included, before the depth test.
    if (++st->elements > kMaxElements) return st->Stop("too many elements");
    // The stack holds the open elements, so with 64 open a 65th is refused.
    if (st->stack.size() >= kMaxDepth) return st->Stop("elements nested too deeply");
    XmlElement* e;
    if (st->stack.empty()) {
        if (st->haveRoot) return st->Stop("more than one root element");
        st->haveRoot = true;
        e = &st->root;
    } else {
        st->stack.back()->children.emplace_back();
        e = &st->stack.back()->children.back();
    }
    e->name = LocalName(name);
    // attrs is a null-terminated list of name, value pairs; attribute names lose their prefix too.
    for (size_t i = 0; attrs[i]; i += 2) e->attributes.emplace_back(LocalName(attrs[i]), attrs[i + 1]);
    st->stack.push_back(e);
}

void XMLCALL OnEnd(void* data, const char*) {
    auto* st = static_cast<ParseState*>(data);
    // Guarded, since an element refused in OnStart was never pushed.
    if (!st->stack.empty()) st->stack.pop_back();
}

void XMLCALL OnText(void* data, const char* s, int len) {
    auto* st = static_cast<ParseState*>(data);
    if (st->stack.empty() || !st->error.empty()) return;
    // Text may arrive in several pieces; all of them go to the innermost open element, so text on
    // both sides of a child joins into its parent's one string.
    std::string& text = st->stack.back()->text;
    // The sum is tested before appending, each element on its own.
    if (text.size() + static_cast<size_t>(len) > kMaxTextBytes) return st->Stop("element text too long");
    text.append(s, static_cast<size_t>(len));
}

void XMLCALL OnDoctype(void* data, const char*, const char*, const char*, int) {
    static_cast<ParseState*>(data)->Stop("document type declarations are not accepted");
}

void XMLCALL OnEntityDecl(void* data, const char*, int, const char*, int, const char*, const char*, const char*,
                          const char*) {
    static_cast<ParseState*>(data)->Stop("entity declarations are not accepted");
}

// Refusing makes expat report an error instead of loading anything.
int XMLCALL OnExternalEntity(XML_Parser, const char*, const char*, const char*, const char*) {
    return XML_STATUS_ERROR;  // never fetch anything
}

} // namespace

XmlElement ParseXml(const std::string& text) {
    // Checked before a parser is made, which also keeps the size within the int passed to
    // XML_Parse.
    if (text.size() > kMaxDescriptionBytes) Malformed("larger than " + std::to_string(kMaxDescriptionBytes) + " bytes");
    ParseState st;
    // An encoding given here takes precedence over the document's own declaration in expat.
    st.parser = XML_ParserCreate("UTF-8");
    if (!st.parser) QUOR_THROW(GENICAM_ERR_BAD_ALLOCATION, "Cannot create the XML parser");
    // Frees the parser on every exit, throws included.
    struct Free {
        XML_Parser p;
        ~Free() { XML_ParserFree(p); }
    } freeParser{st.parser};
    XML_SetUserData(st.parser, &st);
    XML_SetElementHandler(st.parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(st.parser, OnText);
    XML_SetStartDoctypeDeclHandler(st.parser, OnDoctype);
    XML_SetEntityDeclHandler(st.parser, OnEntityDecl);
    XML_SetExternalEntityRefHandler(st.parser, OnExternalEntity);
    XML_SetParamEntityParsing(st.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // The whole text in one call, marked as the final piece.
    XML_Status status = XML_Parse(st.parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    // The reason recorded by a handler comes before expat's error code, which after a stop only
    // reports the abort.
    if (!st.error.empty()) Malformed(st.error);
    if (status != XML_STATUS_OK)
        Malformed(std::string(XML_ErrorString(XML_GetErrorCode(st.parser))) + " at line " +
                  std::to_string(XML_GetCurrentLineNumber(st.parser)));
    if (!st.haveRoot) Malformed("no root element");
    return std::move(st.root);
}

// ---------------------------------------------------------------- writing
namespace {
// Escapes &, <, > and double quotes, enough for element text and double-quoted attribute values;
// every other byte is copied as it is.
std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Two spaces per level; text is trimmed, so an element with no children and only whitespace closes
// itself. An element A with attribute x="1" and one child B holding "v" is written as <A x="1">,
// then   <B>v</B> on its own line, then </A>.
void Write(const XmlElement& e, int indent, std::string& out) {
    out.append(static_cast<size_t>(indent) * 2, ' ').append(1, '<').append(e.name);
    for (auto& a : e.attributes) out.append(1, ' ').append(a.first).append("=\"").append(Escaped(a.second)).append(1, '"');
    std::string text = Trim(e.text);
    if (e.children.empty() && text.empty()) {
        out.append("/>\n");
        return;
    }
    out.append(1, '>').append(Escaped(text));
    if (!e.children.empty()) {
        out.append(1, '\n');
        for (auto& c : e.children) Write(c, indent + 1, out);
        out.append(static_cast<size_t>(indent) * 2, ' ');
    }
    out.append("</").append(e.name).append(">\n");
}
} // namespace

// An XML declaration line, then the root with everything below it.
std::string WriteXml(const XmlElement& root) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    Write(root, 0, out);
    return out;
}

void WriteFile(const std::string& path, const std::string& data) {
    // An existing file is truncated; failing to open, write or flush throws.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(data.data(), static_cast<std::streamsize>(data.size())) || !out.flush()) {
        std::string msg = "Cannot write '" + path + "'";
        QUOR_THROW(GENICAM_ERR_RUN_TIME, msg.c_str());
    }
}

// ---------------------------------------------------------------- zip in memory
namespace {

struct MemoryFile {
    const uint8_t* data;
    uint64_t size;
    uint64_t pos;
};

// The opaque pointer, the MemoryFile, becomes the stream every other callback gets; name and mode
// are ignored.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* f = static_cast<MemoryFile*>(stream);
    // Reads no more than remains, and 0 at the end.
    uLong n = static_cast<uLong>(std::min<uint64_t>(size, f->size - f->pos));
    memcpy(buf, f->data + f->pos, n);
    f->pos += n;
    return n;
}

// Nothing is ever written: the archive is only read.
uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->pos; }

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* f = static_cast<MemoryFile*>(stream);
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->pos : f->size;
    // No position past the end: with size 100 and pos 90, a SEEK_CUR by 10 gives 100, while 11 is
    // refused with -1.
    if (offset > f->size - std::min(base, f->size)) return -1;
    f->pos = base + offset;
    return 0;
}

// Close and error do nothing; the caller owns the bytes.
int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

// Lowers only s's characters, so tail must be written in lower case.
bool EndsWith(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

// An archive ends with its end record (and the record's comment): an archive
// cut short is refused, also where the unzip library would read on without
// the record's last fields.
bool EndRecordWhole(const uint8_t* d, size_t n) {
    // The end record is 22 bytes with its comment length in bytes 20 and 21, little-endian; since
    // a comment holds at most 0xFFFF bytes, the record starts within the last 22 + 65535 bytes.
    constexpr size_t kRecord = 22;
    if (n < kRecord) return false;
    size_t lowest = n > kRecord + 0xFFFF ? n - kRecord - 0xFFFF : 0;
    // Scans backward from n - 22, the last place a record can start; the first signature met
    // decides. With n 100 and an empty comment, the record must start at 78.
    for (size_t i = n - kRecord + 1; i-- > lowest;)
        if (d[i] == 'P' && d[i + 1] == 'K' && d[i + 2] == 5 && d[i + 3] == 6)
            return i + kRecord + (d[i + 20] | size_t(d[i + 21]) << 8) == n;
    return false;
}

} // namespace

std::string UnzipDescription(const void* data, size_t size) {
    if (!data) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null zip data");
    if (size > kMaxDescriptionBytes) Malformed("zip archive too large");
    // Tested before the unzip library reads any of the data.
    if (!EndRecordWhole(static_cast<const uint8_t*>(data), size)) Malformed("not a whole zip archive");
    MemoryFile file{static_cast<const uint8_t*>(data), size, 0};
    zlib_filefunc64_def io{};
    io.zopen64_file = MemOpen;
    io.zread_file = MemRead;
    io.zwrite_file = MemWrite;
    io.ztell64_file = MemTell;
    io.zseek64_file = MemSeek;
    io.zclose_file = MemClose;
    io.zerror_file = MemError;
    io.opaque = &file;
    unzFile zip = unzOpen2_64("memory", &io);
    if (!zip) Malformed("not a zip archive");
    struct Close {
        unzFile z;
        ~Close() { unzClose(z); }
    } closeZip{zip};
    // The first entry ending in ".xml" in directory order is returned; the rest are ignored.
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        // The entry's name whole, however long (the format allows 65,535 bytes).
        unz_file_info64 info;
        // The first call only learns the name's length; the second reads the name into a string of
        // exactly that length.
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            Malformed("unreadable zip directory");
        std::string name(static_cast<size_t>(info.size_filename), '\0');
        if (!name.empty() &&
            unzGetCurrentFileInfo64(zip, &info, &name[0], static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
            Malformed("unreadable zip directory");
        if (!EndsWith(name, ".xml")) continue;
        // The declared size is tested before inflating; the loop below also counts the bytes
        // actually produced.
        if (info.uncompressed_size > kMaxDescriptionBytes) Malformed("description in the archive too large");
        if (unzOpenCurrentFile(zip) != UNZ_OK) Malformed("cannot open the description in the archive");
        std::string out;
        char buf[65536];
        int n;
        while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) {
            if (out.size() + static_cast<size_t>(n) > kMaxDescriptionBytes) {
                unzCloseCurrentFile(zip);
                Malformed("description in the archive too large");
            }
            out.append(buf, static_cast<size_t>(n));
        }
        // Closing an entry that was read to its end reports a CRC mismatch as an error; n < 0
        // means a read failed.
        bool crcOk = unzCloseCurrentFile(zip) == UNZ_OK;
        if (n < 0 || !crcOk) Malformed("damaged zip archive");
        return out;
    }
    // Also reached when the directory ends without an entry ending in ".xml".
    Malformed("the zip archive holds no .xml description");
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::string msg = "Cannot open '" + path + "': " + strerror(errno);
        QUOR_THROW(GENICAM_ERR_RUN_TIME, msg.c_str());
    }
    std::string out;
    char buf[65536];
    // The last, partial read fails the stream, but gcount is still above 0, so those bytes are
    // kept; the loop ends at a read that yields nothing.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        out.append(buf, static_cast<size_t>(in.gcount()));
        // Tested after each chunk, so at most one 64 KiB chunk past the bound is read before the
        // refusal.
        if (out.size() > kMaxDescriptionBytes) Malformed("file larger than " + std::to_string(kMaxDescriptionBytes) + " bytes");
    }
    return out;
}

// ---------------------------------------------------------------- text helpers
std::string Trim(const std::string& s) {
    // Trims spaces, tabs, CR and LF from both ends; a string of only these gives an empty one.
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool ParseInt(const std::string& text, int64_t& value) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    const char* s = t.c_str();
    bool neg = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16, s += 2;
    // A digit must follow at once, so a second sign or a space that strtoull would skip is
    // refused; "a" passes this test in decimal, but strtoull stops at it and *end refuses it.
    if (!*s || !isxdigit(static_cast<unsigned char>(*s))) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long u = strtoull(s, &end, base);
    if (*end || errno == ERANGE) return false;
    if (neg) {
        // A magnitude of up to 2^63 is allowed: "-9223372036854775808" gives the lowest int64_t,
        // and "-0x1" gives -1.
        if (u > 9223372036854775808ULL) return false;
        value = static_cast<int64_t>(0 - u);
    } else {
        // Hexadecimal spells any 64-bit pattern; decimal must fit.
        if (base == 10 && u > 9223372036854775807ULL) return false;
        // Hexadecimal up to 64 bits wraps: "0xFFFFFFFFFFFFFFFF" gives -1.
        value = static_cast<int64_t>(u);
    }
    return true;
}

bool ParseFloat(const std::string& text, double& value) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    int64_t i;
    // Text with an x goes to ParseInt first, so "0x10" gives 16.0; should ParseInt refuse it,
    // strtod still reads hexadecimal forms such as "0x1.8p1".
    if (t.find_first_of("xX") != std::string::npos && ParseInt(t, i)) {
        value = static_cast<double>(i);
        return true;
    }
    errno = 0;
    char* end = nullptr;
    double v = strtod(t.c_str(), &end);
    // The whole trimmed text must be consumed, and NaN is refused.
    if (*end || std::isnan(v)) return false;
    value = v;
    return true;
}

} // namespace GenApi
} // namespace Quorvane

# The SDK string class gcstring: constructors, destructor, search, substring,
# assignment, appending, comparison and the text. The text is taken from a copy
# that the SDK makes under the string's lock: the address c_str() gives is
# valid only until another thread changes the string. Inside this class a
# "gcstring const &" parameter takes a gcstring object (not a str), "char
# const *" takes a str, "char" a one-byte str or a small int. A length or
# count given with a text may not exceed the text's encoded bytes.

GCS = "Quorvane::GenICam::gcstring"
SELF = GCS + " *"
SELF_CONST = GCS + " const *"
MADE = Obj(SELF, how=NEW)
SAME = Obj(SELF, how=REF)          # the string the SDK returned a reference to: borrowed
PREFIX = GCS + "::"


def other(name="str"):
    """A gcstring object of this class's own parameters."""
    return P(name, GCS + " const &", kind="GCSTR_PTR", rec=SELF)


def pc(name="pc"):
    return P(name, "char const *")


def sized(name="pc"):
    """A text whose byte length bounds a count that follows it."""
    return P(name, "char const *", kind="CSTR_SIZED")


def count(name, within):
    return P(name, "size_t", within=within)


def member(name, *sigs, const=False, text=None, decl=None, **kw):
    for s in sigs:
        s.const = const
    fn("gcstring_" + name, *sigs, self_t=SELF_CONST if const else SELF, sdk_name=name, proto_prefix=PREFIX,
       sdk_doc=sdk_after_gap(decl, text) if decl else None, **kw)


block("gcstring")
fn("new_gcstring",
   Sig([], ret=MADE, rdoc="", doc_name="gcstring", call=f"new {GCS}()"),
   Sig([pc()], ret=MADE, rdoc="", doc_name="gcstring", call=f"new {GCS}({{a0}})"),
   Sig([sized(), count("n", "pc")], ret=MADE, rdoc="", doc_name="gcstring", call=f"new {GCS}({{a0}}, {{a1}})"),
   Sig([P("count", "size_t"), P("ch", "char")], ret=MADE, rdoc="", doc_name="gcstring", call=f"new {GCS}({{a0}}, {{a1}})"),
   Sig([other()], ret=MADE, rdoc="gcstring", call=f"new {GCS}({{a0}})"),
   sdk_name="gcstring", proto_prefix=PREFIX,
   sdk_doc=sdk_after_gap("Quorvane::GenICam::gcstring::gcstring(...)",
                         "Makes an empty string, a string of a text (up to its first NUL, or its first n bytes), "
                         "count copies of a character, or a copy of another string."))
delete_row("gcstring", self_t=SELF, doc=sdk_after_gap("virtual Quorvane::GenICam::gcstring::~gcstring()",
                                                      "Destroys the string."))
member("append", Sig([other()], ret=SAME, rdoc="gcstring"), Sig([P("count", "size_t"), P("ch", "char")], ret=SAME),
       decl="virtual gcstring & Quorvane::GenICam::gcstring::append(...)",
       text="Appends another string, or count copies of a character; returns this string.")
member("assign", Sig([other()], ret=SAME, rdoc="gcstring"), Sig([P("count", "size_t"), P("ch", "char")], ret=SAME),
       Sig([pc()], ret=SAME), Sig([sized(), count("n", "pc")], ret=SAME),
       decl="virtual gcstring & Quorvane::GenICam::gcstring::assign(...)",
       text="Replaces the content by another string, count copies of a character, a text, or the first n bytes of "
            "a text; returns this string.")
member("compare", Sig([other()], ret="int"), const=True,
       decl="virtual int Quorvane::GenICam::gcstring::compare(const gcstring &str) const",
       text="Compares byte by byte: negative when this string sorts first, 0 when equal, positive otherwise.")
# The text of a copy (up to its first NUL, as c_str() gives it).
TEXT = f"std::string({GCS}(*{{a0}}).c_str())"
member("c_str", Sig([], ret="std::string", rdoc="char const *", call=TEXT), const=True,
       decl="virtual const char * Quorvane::GenICam::gcstring::c_str(void) const",
       text="The content as a NUL-terminated text.")
member("empty", Sig([], ret="bool"), const=True,
       decl="virtual bool Quorvane::GenICam::gcstring::empty(void) const", text="True for the empty string.")
member("find",
       Sig([P("ch", "char"), P("offset", "size_t", default="0")], ret="size_t"),
       Sig([other(), P("offset", "size_t", default="0")], ret="size_t"),
       Sig([other(), P("offset", "size_t"), P("count", "size_t")], ret="size_t"),
       Sig([pc(), P("offset", "size_t", default="0")], ret="size_t"),
       Sig([sized(), P("offset", "size_t"), count("count", "pc")], ret="size_t"),
       const=True, decl="virtual size_t Quorvane::GenICam::gcstring::find(...) const",
       text="The first position from offset on where the character, the string, the text or the first count "
            "bytes of it occur; npos when nowhere.")
member("length", Sig([], ret="size_t"), const=True,
       decl="virtual size_t Quorvane::GenICam::gcstring::length(void) const", text="The number of bytes.")
member("size", Sig([], ret="size_t"), const=True,
       decl="virtual size_t Quorvane::GenICam::gcstring::size(void) const", text="The number of bytes.")
member("resize", Sig([P("n", "size_t")]),
       decl="virtual void Quorvane::GenICam::gcstring::resize(size_t n)",
       text="Cuts the string to n bytes or fills it up with NUL bytes.")
member("max_size", Sig([], ret="size_t"), const=True,
       decl="virtual size_t Quorvane::GenICam::gcstring::max_size() const", text="The longest possible string.")
member("substr", Sig([P("offset", "size_t", default="0"), P("count", "size_t", default=BARE)],
                     ret=Obj(SELF, how=COPY), rdoc="gcstring"), const=True,
       decl="virtual gcstring Quorvane::GenICam::gcstring::substr(size_t offset = 0, size_t count = GCSTRING_NPOS) "
            "const", text="A new string of up to count bytes from offset on.")
member("find_first_of", Sig([other(), P("offset", "size_t", default="0")], ret="size_t"), const=True,
       decl="virtual size_t Quorvane::GenICam::gcstring::find_first_of(const gcstring &str, size_t offset = 0) const",
       text="The first position from offset on of any byte of str; npos when none.")
member("find_first_not_of", Sig([other(), P("offset", "size_t", default="0")], ret="size_t"), const=True,
       decl="virtual size_t Quorvane::GenICam::gcstring::find_first_not_of(const gcstring &str, size_t offset = 0) "
            "const", text="The first position from offset on of a byte that str does not hold; npos when none.")
# No SDK text: the function's docstring is the bare signature line.
fn("gcstring__npos", Sig([], ret="size_t", call=f"{GCS}::_npos()"), sdk_name="_npos", proto_prefix=PREFIX)
member("swap", Sig([P("Right", GCS + " &")]),
       decl="virtual void Quorvane::GenICam::gcstring::swap(gcstring &Right)",
       text="Exchanges the contents of the two strings.")
for op, word in (("__ne__", "!="), ("__eq__", "==")):
    member(op, Sig([other()], ret="bool", call=f"{{self}}operator {word}({{a1}})"),
           Sig([pc()], ret="bool", call=f"{{self}}operator {word}({{a1}})"), const=True, compare=True,
           decl=f"bool Quorvane::GenICam::gcstring::operator {word}(...) const",
           text=("True when" if word == "==" else "False when") + " both hold the same bytes.")
for op, word, text in (("__lt__", "<", "sorts before"), ("__gt__", ">", "sorts after")):
    member(op, Sig([other()], ret="bool", call=f"{{self}}operator {word}({{a1}})"), const=True,
           decl=f"bool Quorvane::GenICam::gcstring::operator {word}(const gcstring &str) const",
           text=f"True when this string {text} str, byte by byte.")
member("__repr__", Sig([], ret="std::string", rdoc="char const *", call=TEXT),
       decl="const char * Quorvane::GenICam::gcstring::__repr__()", text="The text of the string.")
register("gcstring")

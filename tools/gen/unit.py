"""Rendering: the C++ text of one generated file from the lowered rows of
the functions it holds (lowering.py)."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gencommon import GenError, cstr  # noqa: E402

# The line that switches the compiler's file and line back to the generated
# file itself after a row's code (see place_lines).
RESUME = "#line (resume)"


def row_line(where):
    """The #line directive that makes the compiler name a row's table file
    and line ("path:line", as the generator's own errors name it); None for
    a row without a line."""
    m = re.match(r"(.+?):(\d+)\b", where or "")
    return f"#line {m.group(2)} {cstr(m.group(1))}" if m else None


def place_lines(text, name):
    """The text of a generated file with each RESUME made the #line directive
    that names the file (as `name`) and the line that follows it; a RESUME
    right before another row's directive is left out."""
    lines = text.split("\n")
    out = []
    for k, line in enumerate(lines):
        if line == RESUME:
            if k + 1 < len(lines) and lines[k + 1].startswith("#line "):
                continue
            line = f"#line {len(out) + 2} {cstr(name)}"
        out.append(line)
    return "\n".join(out)


class Unit:
    """The C++ text of one generated file. Its records hold no pointers (no
    load-time relocations: their pages stay untouched until a row is used):
    texts are offsets into the unit's one text, argument rows and overloads
    are indices into the unit's arrays, and thunks are numbered cases of the
    unit's one call function. Identical thunks, argument rows, overload
    records and texts are written once and shared by the rows that need them.
    The unit's record (rt::Unit) ties them together; rt::Fn records name their
    unit by its number in the module's list (rt::units)."""

    def __init__(self, number, cname):
        self.number = number   # place in the module's list of units
        self.cname = cname     # C++ name of the unit's record
        self.lines = []
        self.entries = []
        self.records = []
        self.texts = {}        # text -> offset
        self.text_parts = []
        self.text_size = 0
        self.thunks = {}       # body -> (case number, the first row's name)
        self.args = []         # argument rows, flat
        self.argrows = {}      # rows' text -> index of the first
        self.ovls = []         # overload records, flat
        self.ovlrows = {}      # overload records' text -> index of the first
        self.drops = {"nullptr": 0}
        self.checks = set()    # the SDK members' checks written

    def text(self, s):
        if s not in self.texts:
            self.texts[s] = self.text_size
            self.text_parts.append(s)
            self.text_size += len(s.encode("utf-8")) + 1
        return self.texts[s]

    def thunk(self, name, body, where):
        if body not in self.thunks:
            self.thunks[body] = (len(self.thunks), name)
            # Kept out of the call function, which only dispatches (a tail
            # call): its frame stays that of the smallest thunk. The compiler
            # names the row's table line for an error in its typed call.
            line = f"[[gnu::noinline]] void {name}(rt::Slot* a, rt::Slot* r) {{ (void)a; (void)r; {body} }}"
            directive = row_line(where)
            self.lines += [directive, line, RESUME] if directive else [line]
        return self.thunks[body][0]

    def argrow(self, rows):
        text = ", ".join(rows)
        if text not in self.argrows:
            self.argrows[text] = len(self.args)
            self.args += rows
        return self.argrows[text]

    def drop(self, name):
        if len(self.drops) == 255 and name not in self.drops:
            raise GenError(f"{self.cname}: more than 254 deleters in one file")
        return self.drops.setdefault(name or "nullptr", len(self.drops))

    def unit_text(self):
        """The unit's arrays, call function and record."""
        out = ["const char text[] ="]
        out += [f"    {cstr(t)[:-1]}\\0\"" for t in self.text_parts] or ['    ""']
        out[-1] += ";"
        out.append("void call(unsigned k, rt::Slot* a, rt::Slot* r) {")
        out.append("    (void)a;\n    (void)r;\n    switch (k) {")
        for k, name in self.thunks.values():
            out.append(f"        case {k}: return {name}(a, r);")
        out.append("    }\n}")
        out.append(f"const rt::ArgRow args[] = {{{', '.join(self.args) or '{0, 0, 0}'}}};")
        out.append("const rt::Ovl ovls[] = {" + (",\n    ".join(self.ovls) or "{}") + "};")
        out.append(f"const rt::Drop drops[] = {{{', '.join(self.drops)}}};")
        return out

    def record(self):
        return [f"extern const rt::Unit {self.cname};",
                f"const rt::Unit {self.cname} = {{text, call, args, ovls, drops}};"]

    def function(self, low):
        """Writes a lowered function (lowering.Lowered): its thunks, argument
        rows, overload records and function record."""
        ovls = []
        for o in low.overloads:
            if o.check and o.check not in self.checks:
                self.checks.add(o.check)
                directive = row_line(low.where)
                self.lines += [directive, o.check, RESUME] if directive else [o.check]
            thunk = self.thunk(o.thunk, o.body, low.where)
            arows = [f"{{rt::A_{kind}, {rec.ti if rec else 0}, {self.text(t)}}}" for kind, rec, t in o.args]
            first_arg = self.argrow(arows) if arows else 0
            pol = " | ".join(f"rt::P_{x}" for x in o.policy) or "0"
            ovls.append(f"{{{thunk}, {first_arg}, {len(o.args)}, rt::R_{o.rkind}, {o.own}, {pol}, "
                        f"{o.rrec.ti if o.rrec else 0}, {o.rarg}, {self.drop(o.drop)}}}")
        otext = ", ".join(ovls[k] for k in low.order)
        if otext not in self.ovlrows:
            self.ovlrows[otext] = len(self.ovls)
            self.ovls += [ovls[k] for k in low.order]
        first_ovl = self.ovlrows[otext]
        flags = "rt::F_COMPARE" if low.compare else "0"
        ptext = self.text(low.prototypes) if low.prototypes is not None else "rt::kNoText"
        counts = ", ".join(map(str, low.by_count))
        # The function record is the row's one external name; its entry point
        # lives in the method table's file (see methodtable.py).
        self.records.append(f'// {low.where}\nextern const rt::Fn fn_{low.name};\n'
                            f'const rt::Fn fn_{low.name} = {{{self.number}, {first_ovl}, {self.text(low.name)}, '
                            f'{ptext}, {len(ovls)}, {flags}, {{{counts}}}, {low.first_value}}};')

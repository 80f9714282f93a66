"""The type table (types.def): the records of the wrapped types, found by the
spellings the tables use, and its generated file of records and casts."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tabledata as D  # noqa: E402
from gencommon import GenError, cstr, write_if_changed  # noqa: E402


def norm_spelling(s):
    return s.replace(" ", "")



class TypeTable:
    def __init__(self, path):
        try:
            self.records = D.load_types(path)
        except D.TableError as e:
            raise GenError(str(e)) from None
        self.by_mangled = {r.mangled: r for r in self.records}
        self.by_spelling = {}
        self.by_proxy = {}
        for r in self.records:
            for sp in r.spellings:
                self.by_spelling.setdefault(norm_spelling(sp), r)
            if r.proxy:
                self.by_proxy[r.proxy] = r

    def lookup(self, spelling):
        """The record of a pointer spelling such as 'Quorvane::Camera *'."""
        return self.by_spelling.get(norm_spelling(spelling)) or self.by_mangled.get(spelling)

    def ancestors(self, rec):
        """All wrapped bases of rec, each once, nearest first."""
        seen = []
        todo = [rec]
        while todo:
            cur = todo.pop(0)
            for b, _ in cur.bases:
                br = self.by_mangled[b]
                if br not in seen:
                    seen.append(br)
                    todo.append(br)
        return seen

    def emit(self, out_cpp, out_h, includes):
        casts = {r.mangled: [] for r in self.records}  # target -> [source]
        for r in self.records:
            for anc in self.ancestors(r):
                casts[anc.mangled].append(r)
        lines = ["// Generated from the type table; do not edit.", '#include "runtime.h"']
        lines += [f'#include "{inc}"' for inc in includes]
        lines.append("")
        for r in self.records:
            lines.append(f'static swig_type_info _swigt_{r.mangled} = {{"{r.mangled}", {cstr(r.text)}, 0, 0, 0, 0}};')
        lines.append("")
        for target in self.records:
            for src in casts[target.mangled]:
                fname = f"{src.mangled}To{target.mangled}"
                if src.cpp.endswith("*") or target.cpp.endswith("*"):
                    body = "return x;"
                else:
                    body = (f"return x ? static_cast<void*>(static_cast<{target.cpp}*>"
                            f"(static_cast<{src.cpp}*>(x))) : nullptr;")
                lines.append(f"static void* {fname}(void* x, int*) noexcept {{ {body} }}")
        lines.append("")
        for target in self.records:
            entries = [f"{{&_swigt_{target.mangled}, 0, 0, 0}}"]
            for src in casts[target.mangled]:
                entries.append(f"{{&_swigt_{src.mangled}, {src.mangled}To{target.mangled}, 0, 0}}")
            entries.append("{0, 0, 0, 0}")
            lines.append(f"static swig_cast_info _swigc_{target.mangled}[] = {{{', '.join(entries)}}};")
        lines += ["", "static swig_type_info* swig_type_initial[] = {"]
        lines += [f"    &_swigt_{r.mangled}," for r in self.records]
        lines += ["};", "static swig_cast_info* swig_cast_initial[] = {"]
        lines += [f"    _swigc_{r.mangled}," for r in self.records]
        lines.append("};")
        n = len(self.records)
        lines.append(f"swig_type_info* swig_types[{n + 1}];")
        lines.append(f"swig_module_info swig_module = {{swig_types, {n}, 0, swig_type_initial, swig_cast_initial, 0}};")
        write_if_changed(out_cpp, "\n".join(lines) + "\n")
        hl = ["// Generated from the type table; do not edit.", "#pragma once", ""]
        for r in self.records:
            hl.append(f"#define SWIGTYPE{r.mangled} swig_types[{r.index}]")
            hl.append(f"#define {r.ti} {r.index}")
        write_if_changed(out_h, "\n".join(hl) + "\n")
        return sum(len(v) for v in casts.values())


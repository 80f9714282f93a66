"""The constant table (constants_gen.inc) and the compile-time checks of the
enumeration constants against the SDK's enumerations."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tabledata as D  # noqa: E402
from gencommon import GenError, cstr, write_if_changed  # noqa: E402


def emit_enum_checks(enum_tables, out_path, includes):
    """Compile-time checks that the enumeration constants of the module's tables
    have the values of the SDK's own enumerations."""
    lines = ["// Generated from the enumeration tables; do not edit.",
             "// The module's enumeration constants against the SDK's enumerations."]
    lines += [f'#include "{inc}"' for inc in includes]
    for path in enum_tables:
        for e in D.load_enums(path):
            for name, value in e.constants:
                lines.append(f'static_assert(Quorvane::{name} == {value}, "{e.where}: {name}");')
    write_if_changed(out_path, "\n".join(lines) + "\n")


def emit_constants(path, out_path):
    try:
        events = D.load_constants(path)
    except D.TableError as e:
        raise GenError(str(e)) from None
    segments = [[]]
    for ev in events:
        if ev[0] == "const":
            segments[-1].append(ev[1:])
        else:
            segments.append([])
    # Names and texts are offsets into one text: the table holds no pointers
    # (no load-time relocations).
    texts, parts, size = {}, [], 0

    def offset(t):
        nonlocal size
        if t not in texts:
            texts[t] = size
            parts.append(t)
            size += len(t.encode("utf-8")) + 1
        return texts[t]
    lines = ["// Generated constant table; do not edit."]
    for k, seg in enumerate(segments):
        lines.append(f"static const rt_const kConstants{k}[] = {{")
        for name, value in seg:
            if isinstance(value, str):
                lines.append(f"    {{{offset(name)}, {offset(value)}, 0}},")
            else:
                lines.append(f"    {{{offset(name)}, kNoConstantText, {value}L}},")
        lines.append("    {kNoConstantText, kNoConstantText, 0},")
        lines.append("};")
    lines.append("static const char kConstantText[] =")
    lines += [f"    {cstr(t)[:-1]}\\0\"" for t in parts] or ['    ""']
    lines[-1] += ";"
    lines.append(f"static const int kConstantCount = {sum(len(s) for s in segments)};")
    lines.append(f"static const int kConstantSegments = {len(segments)};")
    write_if_changed(out_path, "\n".join(lines) + "\n")


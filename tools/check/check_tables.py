#!/usr/bin/python3
"""Checks the module's data tables for consistency: the typed enumerations, the
constants in registration order and the type table, against the counts the
module must have. Reads the tables through the shared loaders
(tools/gen/tabledata.py). Run without arguments; the exit status is 1 when a
check fails.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "gen"))
import tabledata as D  # noqa: E402

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1


def enum_prefix(name):
    """The enumerator prefix: the name without its "Enums" (camera) or "Enum" (TL) ending."""
    for ending in ("Enums", "Enum"):
        if name.endswith(ending):
            return name[:-len(ending)]
    return None


# ---------------------------------------------------------------------- checks

class Checker:
    def __init__(self):
        self.failures = []

    def check(self, cond, msg):
        if not cond:
            self.failures.append(msg)
        return cond

    def equal(self, got, want, what):
        return self.check(got == want, '%s: %r, expected %r' % (what, got, want))


ENUM_BLOCKS = {12: (46, 237), 13: (50, 558), 14: (38, 490), 15: (46, 380), 16: (14, 72)}
CAST_LIST_SIZES = {
    '_p_Quorvane__GenApi__IBase': 221, '_p_Quorvane__GenApi__IReference': 220,
    '_p_Quorvane__GenApi__ISelector': 220, '_p_Quorvane__GenApi__INode': 219,
    '_p_Quorvane__GenApi__IValue': 216, '_p_Quorvane__GenApi__IEnumeration': 195,
    '_p_Quorvane__GenApi__IEnumReference': 194, '_p_Quorvane__GenApi__Node': 14,
    '_p_Quorvane__EventHandler': 12, '_p_Quorvane__GenApi__ValueNode': 12,
}
VIRTUAL_CROSSINGS = {0: 22, 1: 446, 2: 239, 3: 233, 4: 420, 5: 209, 6: 3}


def check_enums(c, enums):
    for block, (ntypes, nconsts) in ENUM_BLOCKS.items():
        mine = [e for e in enums if e.block == block]
        c.equal(len(mine), ntypes, 'block %d enumerations' % block)
        c.equal(sum(len(e.constants) for e in mine), nconsts, 'block %d constants' % block)
    c.equal(len(set(e.name for e in enums)), len(enums), 'distinct enumeration names')
    for e in enums:
        where, name = e.where, e.name
        camera = e.camera
        c.check(name.endswith('Enums') == camera, '%s: %s ending does not fit block %d' % (where, name, e.block))
        p = enum_prefix(name)
        if not c.check(p is not None, '%s: %s has no Enum(s) ending' % (where, name)):
            continue
        c.check(e.member == p, '%s: member %s is not %s' % (where, e.member, p))
        c.check(e.last in D.SPELLINGS, '%s: unknown spelling %s' % (where, e.last))
        c.check(e.full_order, '%s: %s gives only the last of its readable names' % (where, name))
        c.equal(e.count[0], ('NUM_' if camera else 'NUM') + p.upper(), '%s: count constant' % where)
        for i, (vname, value) in enumerate(e.values):
            c.check(vname.startswith(p + '_') or vname == 'UNKNOWN_PIXELFORMAT',
                    '%s: %s does not start with %s_' % (where, vname, p))
            c.check(value == i, '%s: %s is %d, not at its place %d' % (where, vname, value, i))


def check_constants(c, events):
    consts = [ev for ev in events if ev[0] == 'const']
    names = [ev[1] for ev in consts]
    c.equal(len(consts), 1986, 'constants')
    c.equal(sum(1 for ev in consts if isinstance(ev[2], int)), 1980, 'int constants')
    c.equal(sum(1 for ev in consts if isinstance(ev[2], str)), 6, 'str constants')
    dups = sorted(set(n for n in names if names.count(n) > 1))
    c.check(not dups, 'constant names used twice: %s' % ' '.join(dups))
    for ev in consts:
        if isinstance(ev[2], int):
            c.check(INT32_MIN <= ev[2] <= INT32_MAX, 'constant %s = %d out of the signed 32-bit range' % ev[1:])
    # where the exception class and gcstring_npos come
    pos = {}
    n = 0
    for ev in events:
        if ev[0] == 'const':
            n += 1
        else:
            c.check(ev[0] not in pos, '@%s given twice' % ev[0])
            pos[ev[0]] = n
    c.equal(pos.get('exception'), 151, 'constants before @exception')
    c.equal(pos.get('npos'), 1900, 'constants before @npos')


def check_types(c, types, enums):
    names = [t.mangled for t in types]
    c.equal(len(types), 371, 'type records')
    c.equal(names, sorted(names), 'record order (ascending byte order)')
    c.equal(len(set(names)), len(names), 'distinct record names')
    proxies = [t.proxy for t in types if t.proxy]
    c.equal(len(proxies), 330, 'records with a proxy class')
    c.equal(len(set(proxies)), len(proxies), 'distinct proxy classes')
    known = set(names)
    for t in types:
        for b, _ in t.bases:
            c.check(b in known, '%s: unknown base %s' % (t.where, b))
        for s in t.spellings:
            c.check(bool(s.strip()) and s == s.strip(), '%s: bad spelling %r' % (t.where, s))
    if c.failures:
        return
    conv = D.conversions(types)
    c.equal(len(conv), 1572, 'conversions (derived, base)')
    sizes = {}
    for (_, b) in conv:
        sizes[b] = sizes.get(b, 0) + 1
    c.equal(len(sizes), 45, 'records with conversions')
    for rec, want in CAST_LIST_SIZES.items():
        c.equal(sizes.get(rec, 0), want, 'conversions into %s' % rec)
    crossings = {}
    for v in conv.values():
        crossings[v] = crossings.get(v, 0) + 1
    c.equal(crossings, VIRTUAL_CROSSINGS, 'conversions by virtual bases crossed')
    # the typed enumeration records follow the enumeration tables
    by_rec = {t.mangled: t for t in types}
    enum_recs = [n for n in names if n.startswith('_p_Quorvane__GenApi__IEnumerationTT_')]
    c.equal(len(enum_recs), len(enums), 'typed enumeration records')
    for e in enums:
        E = e.name
        rec = by_rec.get(e.record)
        if not c.check(rec is not None, 'no type record for %s' % E):
            continue
        forms = rec.spellings
        c.equal(sorted(forms), sorted(s.format(E=E) for s in D.SPELLINGS.values()), 'spellings of %s' % E)
        c.equal(forms[-1], D.SPELLINGS[e.last].format(E=E), 'last spelling of %s' % E)
        if e.full_order:
            c.equal(forms, e.spellings, 'spellings of %s in order' % E)
        c.equal(rec.proxy, 'IEnumerationT_' + E, 'proxy class of %s' % E)
        c.equal(rec.cpp, 'Quorvane::GenApi::IEnumerationT<Quorvane::%s>' % E, 'C++ type of %s' % E)


def main():
    c = Checker()
    try:
        enums = D.load_all_enums()
        check_enums(c, enums)
        events = D.load_constants(enums=enums)
        check_constants(c, events)
        types = D.load_types()
        check_types(c, types, enums)
    except (D.TableError, ValueError, OSError) as exc:
        c.failures.append(str(exc))
    if c.failures:
        for f in c.failures:
            print('FAIL:', f)
        return 1
    print('tables ok: %d typed enumerations, %d constants, %d type records, %d conversions'
          % (len(enums), sum(1 for ev in events if ev[0] == 'const'), len(types), len(D.conversions(types))))
    return 0


if __name__ == '__main__':
    sys.exit(main())

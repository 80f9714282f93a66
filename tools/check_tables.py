#!/usr/bin/python3
"""Check the module's data tables for consistency.

Reads only files of this repository:
  PyQuor/camera_enums/camera_enums.def   typed camera enumerations
  PyQuor/transport_layer/tl_enums.def    typed transport-layer enumerations
  PyQuor/constants.def                   module constants in registration order
  PyQuor/runtime/types.def               the type table

The loaders below are also meant for the code generators, so that every tool
reads the tables the same way.  Run without arguments to check everything;
the exit status is 1 when a check fails.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CAMERA_ENUMS = 'PyQuor/camera_enums/camera_enums.def'
TL_ENUMS = 'PyQuor/transport_layer/tl_enums.def'
CONSTANTS = 'PyQuor/constants.def'
TYPES = 'PyQuor/runtime/types.def'

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1
SPELLINGS = {
    'bare': 'Quorvane::GenApi::IEnumerationT< {E} > *',
    'qual': 'Quorvane::GenApi::IEnumerationT< Quorvane::{E} > *',
    'enum': 'Quorvane::GenApi::IEnumerationT< enum Quorvane::{E} > *',
}


class TableError(Exception):
    pass


def _lines(relpath, root=ROOT):
    with open(os.path.join(root, relpath), encoding='utf-8') as f:
        for no, raw in enumerate(f, 1):
            line = raw.rstrip('\n')
            if line.strip() and not line.startswith('#'):
                yield no, line


# ---------------------------------------------------------------- enumerations

def enum_prefix(name):
    """The enumerator prefix: the name without its "Enums" (camera) or "Enum" (TL) ending."""
    if name.endswith('Enums'):
        return name[:-5]
    if name.endswith('Enum'):
        return name[:-4]
    raise TableError('enumeration name %s has no Enum(s) ending' % name)


def load_enums(relpath, root=ROOT):
    """One dict per line: block, name, member, last, values [(name, value)], count (name, value)."""
    out = []
    for no, line in _lines(relpath, root):
        f = line.split(' ')
        if len(f) < 6:
            raise TableError('%s:%d: too few fields' % (relpath, no))
        values = []
        for i, tok in enumerate(f[4:-1]):
            name, _, v = tok.partition('=')
            values.append((name, int(v) if v else i))
        out.append(dict(block=int(f[0]), name=f[1], member=f[2], last=f[3], values=values,
                        count=(f[-1], len(values)), where='%s:%d' % (relpath, no)))
    return out


def load_all_enums(root=ROOT):
    return load_enums(CAMERA_ENUMS, root) + load_enums(TL_ENUMS, root)


def enum_constants(e):
    """The module constants of one enumeration, in registration order."""
    return e['values'] + [e['count']]


# ------------------------------------------------------------------- constants

def _c_unescape(body):
    return bytes(body, 'utf-8').decode('unicode_escape').encode('latin-1').decode('utf-8')


def load_constants(root=ROOT):
    """Expand constants.def: a list of events in registration order.

    Each event is ('const', name, value) with value an int or a str, or
    ('exception',) / ('npos',) where start-up makes the exception class or adds
    gcstring_npos to cvar.  Group comments are checked against the running count."""
    enums = load_all_enums(root)
    by_block = {}
    by_name = {}
    for e in enums:
        by_block.setdefault(e['block'], []).append(e)
        by_name[e['name']] = e
    events = []
    count = 0
    group = None
    path = os.path.join(root, CONSTANTS)
    with open(path, encoding='utf-8') as f:
        for no, raw in enumerate(f, 1):
            line = raw.rstrip('\n')
            m = re.match(r'^# group (\d+)-(\d+) ', line)
            if m:
                if group and count != group[1]:
                    raise TableError('%s:%d: group %d-%d ends at %d' % (CONSTANTS, no, group[0], group[1], count))
                group = (int(m.group(1)), int(m.group(2)))
                if group[0] != count + 1:
                    raise TableError('%s:%d: group starts at %d, expected %d' % (CONSTANTS, no, group[0], count + 1))
                continue
            if not line.strip() or line.startswith('#'):
                continue
            f2 = line.split(' ')
            if f2[0] == '@exception' or f2[0] == '@npos':
                events.append((f2[0][1:],))
                continue
            if f2[0] == '@enums':
                if f2[1] != 'camera' or len(f2) != 3:
                    raise TableError('%s:%d: bad directive' % (CONSTANTS, no))
                block_enums = by_block.get(int(f2[2]), [])
                if not block_enums:
                    raise TableError('%s:%d: no enumerations in block %s' % (CONSTANTS, no, f2[2]))
                for e in block_enums:
                    for name, value in enum_constants(e):
                        events.append(('const', name, value))
                        count += 1
                continue
            if f2[0] == '@enum':
                if f2[1] != 'tl' or len(f2) != 3 or f2[2] not in by_name or by_name[f2[2]]['block'] != 16:
                    raise TableError('%s:%d: bad directive' % (CONSTANTS, no))
                for name, value in enum_constants(by_name[f2[2]]):
                    events.append(('const', name, value))
                    count += 1
                continue
            name, _, rest = line.partition(' ')
            if rest.startswith('"'):
                if not rest.endswith('"') or len(rest) < 2:
                    raise TableError('%s:%d: unterminated string' % (CONSTANTS, no))
                value = _c_unescape(rest[1:-1])
            else:
                value = int(rest)
            events.append(('const', name, value))
            count += 1
    if group and count != group[1]:
        raise TableError('%s: last group %d-%d ends at %d' % (CONSTANTS, group[0], group[1], count))
    return events


# ----------------------------------------------------------------------- types

def load_types(root=ROOT):
    """One dict per record: name, str, cxx, bases [(name, virtual)], proxy (or None)."""
    out = []
    for no, line in _lines(TYPES, root):
        f = line.split(' | ')
        if len(f) != 5:
            raise TableError('%s:%d: expected 5 fields, found %d' % (TYPES, no, len(f)))
        bases = [] if f[3] == '-' else [(b.lstrip('!'), not b.startswith('!')) for b in f[3].split(' ')]
        out.append(dict(name=f[0], str=f[1], cxx=f[2], bases=bases, proxy=None if f[4] == '-' else f[4],
                        where='%s:%d' % (TYPES, no)))
    return out


def conversions(types):
    """All (derived, base) pairs of the transitive closure, mapped to the number of
    virtual bases crossed on the way (the fewest, where several paths lead there)."""
    direct = {t['name']: t['bases'] for t in types}
    result = {}
    for start in direct:
        best = {}
        todo = [(start, 0)]
        while todo:
            node, virt = todo.pop()
            for b, v in direct[node]:
                nv = virt + (1 if v else 0)
                if b not in best or nv < best[b]:
                    best[b] = nv
                    todo.append((b, nv))
        for b, nv in best.items():
            result[(start, b)] = nv
    return result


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
        mine = [e for e in enums if e['block'] == block]
        c.equal(len(mine), ntypes, 'block %d enumerations' % block)
        c.equal(sum(len(enum_constants(e)) for e in mine), nconsts, 'block %d constants' % block)
    c.equal(len(set(e['name'] for e in enums)), len(enums), 'distinct enumeration names')
    for e in enums:
        where, name = e['where'], e['name']
        camera = e['block'] != 16
        c.check(name.endswith('Enums') == camera, '%s: %s ending does not fit block %d' % (where, name, e['block']))
        p = enum_prefix(name)
        c.check(e['member'] == p, '%s: member %s is not %s' % (where, e['member'], p))
        c.check(e['last'] in SPELLINGS, '%s: unknown spelling %s' % (where, e['last']))
        c.equal(e['count'][0], ('NUM_' if camera else 'NUM') + p.upper(), '%s: count constant' % where)
        for i, (vname, value) in enumerate(e['values']):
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
    names = [t['name'] for t in types]
    c.equal(len(types), 371, 'type records')
    c.equal(names, sorted(names), 'record order (ascending byte order)')
    c.equal(len(set(names)), len(names), 'distinct record names')
    proxies = [t['proxy'] for t in types if t['proxy']]
    c.equal(len(proxies), 330, 'records with a proxy class')
    c.equal(len(set(proxies)), len(proxies), 'distinct proxy classes')
    known = set(names)
    for t in types:
        for b, _ in t['bases']:
            c.check(b in known, '%s: unknown base %s' % (t['where'], b))
        for s in t['str'].split('|'):
            c.check(bool(s.strip()) and s == s.strip(), '%s: bad spelling %r' % (t['where'], s))
    if c.failures:
        return
    conv = conversions(types)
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
    by_rec = {t['name']: t for t in types}
    enum_recs = [n for n in names if n.startswith('_p_Quorvane__GenApi__IEnumerationTT_')]
    c.equal(len(enum_recs), len(enums), 'typed enumeration records')
    for e in enums:
        E = e['name']
        rec = by_rec.get('_p_Quorvane__GenApi__IEnumerationTT_Quorvane__%s_t' % E)
        if not c.check(rec is not None, 'no type record for %s' % E):
            continue
        forms = rec['str'].split('|')
        c.equal(sorted(forms), sorted(s.format(E=E) for s in SPELLINGS.values()), 'spellings of %s' % E)
        c.equal(forms[-1], SPELLINGS[e['last']].format(E=E), 'last spelling of %s' % E)
        c.equal(rec['proxy'], 'IEnumerationT_' + E, 'proxy class of %s' % E)
        c.equal(rec['cxx'], 'Quorvane::GenApi::IEnumerationT<Quorvane::%s>' % E, 'C++ type of %s' % E)


def main():
    c = Checker()
    try:
        enums = load_all_enums()
        check_enums(c, enums)
        events = load_constants()
        check_constants(c, events)
        types = load_types()
        check_types(c, types, enums)
    except (TableError, ValueError, OSError) as exc:
        c.failures.append(str(exc))
    if c.failures:
        for f in c.failures:
            print('FAIL:', f)
        return 1
    print('tables ok: %d typed enumerations, %d constants, %d type records, %d conversions'
          % (len(enums), sum(1 for ev in events if ev[0] == 'const'), len(types), len(conversions(types))))
    return 0


if __name__ == '__main__':
    sys.exit(main())

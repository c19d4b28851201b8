#!/usr/bin/env python3
"""Batches a test program's units into unity sources.

Each batch source includes every header its units include first, then each
unit inside a namespace of its own, so that the helpers of two units (their
anonymous namespaces, file-scope statics) stay apart. Those namespaces sit
in an anonymous one, so that nothing a unit defines is seen beyond its
batch: a test class on a fixture of the unit's anonymous namespace would
otherwise be a type with linkage built on one without (in a unit compiled
alone, the main file, the compiler lets that pass). Units whose shape the
wrapping could change are left to compile alone: those outside the test_*
files (fixtures define functions their headers declare), and those with
preprocessor conditions or definitions, a named namespace, a declaration in
namespace std, an include after their first line of code, or an include
that is not a plain one of a header.

Prints "unity <batch file>" for each batch, "batched <unit>" for each unit
in one and "alone <unit>" for the others. A batch file is rewritten only
when its text changes.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]\s*(//.*)?$')
REFUSED = re.compile(
    r'^\s*#\s*(if|ifdef|ifndef|define|undef|pragma|line)\b'
    r'|^\s*namespace\s+[A-Za-z_][\w:]*\s*\{'
    r'|\bnamespace\s+std\b|\bstd::hash\s*<|^\s*template\s*<\s*>\s*struct\s+std::'
    r'|^\s*extern\s+"C"')


def strip_comments(text):
    """The text with its comments blanked and string contents kept in place."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            block = text[i:n if j < 0 else j + 2]
            out.append(''.join('\n' if ch == '\n' else ' ' for ch in block))
            i = n if j < 0 else j + 2
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(')' + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(text[i:j])
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def scan(path):
    """The unit's includes as they are to be hoisted, or None if it stays alone."""
    if not os.path.basename(path).startswith('test_'):
        return None
    with open(path, encoding='utf-8') as f:
        text = strip_comments(f.read())
    includes, code_seen = [], False
    for line in text.splitlines():
        if not line.strip():
            continue
        if REFUSED.search(line):
            return None
        m = INCLUDE.match(line)
        if m:
            if code_seen:
                return None
            kind, name = m.group(1), m.group(2)
            if kind == '"':
                local = os.path.join(os.path.dirname(path), name)
                if os.path.exists(local):
                    includes.append(('local', local))
                else:
                    includes.append(('plain', '#include "%s"' % name))
            else:
                includes.append(('plain', '#include <%s>' % name))
        elif line.lstrip().startswith('#'):
            return None
        else:
            code_seen = True
    return includes


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--out-dir', required=True)
    parser.add_argument('--name', required=True)
    parser.add_argument('--batch', type=int, default=8)
    parser.add_argument('units', nargs='*')
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    batches, current = [], []
    for unit in args.units:
        includes = scan(unit)
        if includes is None:
            print('alone ' + unit)
            continue
        current.append((unit, includes))
        if len(current) == args.batch:
            batches.append(current)
            current = []
    if len(current) > 1:
        batches.append(current)
    elif current:
        print('alone ' + current[0][0])
    # Paths relative to the batch file: a clone elsewhere writes the same
    # text, so the compiler cache serves it.
    def rel(path):
        return os.path.relpath(os.path.abspath(path), os.path.abspath(args.out_dir))

    for k, batch in enumerate(batches):
        lines = ['// Generated: units of %s compiled together, each in its own namespace.'
                 % args.name]
        seen = set()
        for _, includes in batch:
            for kind, inc in includes:
                if kind == 'local':
                    inc = '#include "%s"' % rel(inc)
                if inc not in seen:
                    seen.add(inc)
                    lines.append(inc)
        lines.append('namespace {')
        for i, (unit, _) in enumerate(batch):
            lines.append('namespace ombrelix_unit_%d {' % i)
            lines.append('#include "%s"' % rel(unit))
            lines.append('}  // namespace ombrelix_unit_%d' % i)
        lines.append('}  // namespace')
        path = os.path.join(args.out_dir, '%s_unity_%d.cpp' % (args.name, k))
        write_if_changed(path, '\n'.join(lines) + '\n')
        print('unity ' + path)
        for unit, _ in batch:
            print('batched ' + unit)
    return 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Lists the sources that must compile on their own in a unity build.

A unity build puts up to eight sources of one target into one translation unit, so two sources
of a target may not both define a name of their own (in an anonymous namespace, or static) at
file scope. This scans each target's sources (the library's three groups and each test folder)
for such names and prints, for every name defined in more than one source, the sources after the
first, with the names they share. Put the printed sources in cmake/CompiledAlone.cmake, or give
their names distinct spellings.

A name inside a named namespace (a test source wraps its body in a namespace named after the
file) clashes only with the same name in the same namespace, or with one in an enclosing
namespace when the other source has code inside the inner one, where lookup would take the
wrong one. Sources already in cmake/CompiledAlone.cmake clash with none, so a name stays with a
batched source first; what the file lists and this script no longer prints may be batched.
Names brought in by a file-scope using-directive, which a batch carries into the sources after
it, are not seen here: the build shows those.

    scripts/unity-clashes.py [checkout]
"""
import collections
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))

GROUPS = {
    'platform': ['src/platform'],
    'siblings': ['src/siblings'],
    'core': ['src/frame', 'src/layerdocs', 'src/sheets', 'src/display', 'src/tools', 'src/renderers',
             'src/formats', 'src/resources'],
}
for folder, _, files in os.walk(os.path.join(ROOT, 'tests')):
    rel = os.path.relpath(folder, ROOT)
    if rel.startswith(('tests/support', 'tests/install')) or not any(f.endswith('.cpp') for f in files):
        continue
    GROUPS[rel] = [rel]

TYPE = re.compile(r'^(?:static\s+)?(?:inline\s+)?(?:constexpr\s+)?(?:const\s+)?(?:struct|class|enum class|enum)\s+(\w+)')
VALUE = re.compile(r'^(?:static\s+)?(?:inline\s+)?(?:constexpr\s+)?(?:const\s+)?(?:(?:unsigned|signed|long|short)\s+)*[\w:<>,\*&]+(?:<[^;{]*>)?[\s\*&]+(\w+)\s*(?:\(|=|\{|\[)')
ALIAS = re.compile(r'^using\s+(\w+)\s*=')
# A namespace alias may be declared again for the same namespace, so two such aliases agree.
NAMESPACE_ALIAS = re.compile(r'^namespace\s+(\w+)\s*=\s*([\w:]+)\s*;')


def local_names(path):
    """Names defined at file scope inside anonymous namespaces, or static, in one source, each
    with the named namespace it is in (a tuple, empty at global scope) and, for a namespace
    alias, the namespace it stands for; and the named namespaces the source opens."""
    names = []
    opens = set()
    anonymous = 0
    named = []
    for line in open(path, errors='replace').read().split('\n'):
        if re.match(r'^namespace\s*\{', line):
            anonymous += 1
            continue
        if anonymous and re.match(r'^\}\s*//\s*namespace\s*$', line):
            anonymous -= 1
            continue
        opened = re.match(r'^namespace\s+([\w:]+)\s*\{\s*(?://.*)?$', line)
        if opened:
            named.extend(opened.group(1).split('::'))
            opens.add(tuple(named))
            continue
        closed = re.match(r'^\}\s*//\s*namespace\s+([\w:]+)\s*$', line)
        if closed:
            parts = closed.group(1).split('::')
            if named[-len(parts):] == parts:
                del named[-len(parts):]
            continue
        if not line or line[0] in ' \t/#':
            continue
        if not (anonymous or line.startswith('static ')):
            continue
        alias = NAMESPACE_ALIAS.match(line)
        if alias:
            name = (alias.group(1), tuple(named), alias.group(2).lstrip(':'))
        else:
            match = TYPE.match(line) or VALUE.match(line) or ALIAS.match(line)
            if not match or match.group(1) == 'operator':
                continue
            name = (match.group(1), tuple(named), None)
        if name not in names:
            names.append(name)
    return names, opens


def hides(inner, outer):
    """Whether a local name in namespace inner hides, in a shared translation unit, the same name
    of another source in namespace outer: both are in one namespace, or the other source has code
    inside inner (or deeper), where lookup finds inner's name first."""
    space, _ = inner
    other, other_opens = outer
    if space == other:
        return True
    if space[:len(other)] != other:
        return False
    return any(opened[:len(space)] == space for opened in other_opens)


def sources(group, folders):
    for folder in folders:
        base = os.path.join(ROOT, folder)
        if group.startswith('tests'):
            walk = [(base, [], os.listdir(base))]
        else:
            walk = os.walk(base)
        for path, folders_below, files in walk:
            folders_below.sort()
            for name in sorted(files):
                if name.endswith('.cpp'):
                    yield os.path.join(path, name)


# Sources already compiled alone clash with none: a name keeps to a batched source before them.
listed = os.path.join(ROOT, 'cmake', 'CompiledAlone.cmake')
alone = set(re.findall(r'^\s+((?:src|tests)/\S+\.cpp)\s*$', open(listed).read(), re.M)) if os.path.exists(listed) else set()

clashes = collections.defaultdict(set)
for group, folders in GROUPS.items():
    owners = collections.defaultdict(list)
    for path in sources(group, folders):
        names, opens = local_names(path)
        for name, space, alias in names:
            owners[name].append((os.path.relpath(path, ROOT), space, alias, opens))
    for name, defined in owners.items():
        # The first source of a name keeps it, batched sources first; a later one clashing with
        # a source kept so far is listed (and compiles alone).
        kept = []
        for path, space, alias, opens in sorted(defined, key=lambda owner: owner[0] in alone):
            if any((alias is None or alias != other_alias) and
                   (hides((space, opens), (other, other_opens)) or hides((other, other_opens), (space, opens)))
                   for _, other, other_alias, other_opens in kept):
                clashes[path].add('::'.join(space + (name,)))
            else:
                kept.append((path, space, alias, opens))
for path in sorted(clashes):
    print(path, ' '.join(sorted(clashes[path])))

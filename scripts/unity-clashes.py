#!/usr/bin/env python3
"""Lists the sources that must compile on their own in a unity build.

A unity build puts up to eight sources of one target into one translation unit, so two sources
of a target may not both define a name of their own (in an anonymous namespace, or static) at
file scope. This scans each target's sources (the library's three groups and each test folder)
for such names and prints, for every name defined in more than one source, the sources after the
first, with the names they share. Put the printed sources in cmake/CompiledAlone.cmake, or give
their names distinct spellings.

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
VALUE = re.compile(r'^(?:static\s+)?(?:inline\s+)?(?:constexpr\s+)?(?:const\s+)?[\w:<>,\*&]+(?:<[^;{]*>)?[\s\*&]+(\w+)\s*(?:\(|=|\{|\[)')
ALIAS = re.compile(r'^using\s+(\w+)\s*=')


def local_names(path):
    """Names defined at file scope inside anonymous namespaces, or static, in one source."""
    names = []
    anonymous = 0
    for line in open(path, errors='replace').read().split('\n'):
        if re.match(r'^namespace\s*\{', line):
            anonymous += 1
            continue
        if anonymous and re.match(r'^\}\s*//\s*namespace\s*$', line):
            anonymous -= 1
            continue
        if not line or line[0] in ' \t/#':
            continue
        if not (anonymous or line.startswith('static ')):
            continue
        match = TYPE.match(line) or VALUE.match(line) or ALIAS.match(line)
        if match and match.group(1) != 'operator' and match.group(1) not in names:
            names.append(match.group(1))
    return names


def sources(group, folders):
    for folder in folders:
        base = os.path.join(ROOT, folder)
        if group.startswith('tests'):
            walk = [(base, [], os.listdir(base))]
        else:
            walk = os.walk(base)
        for path, _, files in walk:
            for name in sorted(files):
                if name.endswith('.cpp'):
                    yield os.path.join(path, name)


clashes = collections.defaultdict(set)
for group, folders in GROUPS.items():
    owners = collections.defaultdict(list)
    for path in sources(group, folders):
        for name in local_names(path):
            owners[name].append(os.path.relpath(path, ROOT))
    for name, paths in owners.items():
        for path in paths[1:]:
            clashes[path].add(name)
for path in sorted(clashes):
    print(path, ' '.join(sorted(clashes[path])))

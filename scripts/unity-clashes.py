# Finds names defined at file scope (column 0 inside anonymous namespaces or static) in more than
# one source of the same target group; prints the sources to compile alone (all but the first).
import re, os, sys, collections
root = sys.argv[1]
groups = {
 'platform': ['src/platform'], 'siblings': ['src/siblings'],
 'core': ['src/frame','src/layerdocs','src/sheets','src/display','src/tools','src/renderers','src/formats','src/resources'],
}
tests = [d for d,_,fs in os.walk(os.path.join(root,'tests')) if any(f.endswith('.cpp') for f in fs)]
for t in tests:
    rel = os.path.relpath(t, root)
    if rel.startswith('tests/support') or rel.startswith('tests/install'): continue
    groups[rel] = [rel]
defre = re.compile(r'^(?:static\s+|inline\s+)?(?:constexpr\s+|const\s+)*(?:struct|class|enum(?:\s+class)?|using)?\s*(?:[\w:<>,\*&\s]+?\s+[\*&]?)?(\w+)\s*(?:\(|=|\{|;|:\s|$)')
out = []
for g, dirs in groups.items():
    names = collections.defaultdict(list)
    for d in dirs:
        base = os.path.join(root, d)
        walker = os.walk(base) if not g.startswith('tests') else [(base, [], os.listdir(base))]
        for dp, _, fs in walker:
            for f in sorted(fs):
                if not f.endswith('.cpp'): continue
                p = os.path.join(dp, f)
                src = open(p, errors='replace').read().split('\n')
                depth = 0; anon = 0; seen=set()
                for line in src:
                    if re.match(r'^namespace\s*\{', line): anon += 1; continue
                    if anon and re.match(r'^\}\s*//\s*namespace\s*$', line): anon -= 1; continue
                    if line.startswith(' ') or line.startswith('\t') or line.startswith('//') or line.startswith('#'): continue
                    if not (anon or line.startswith('static ')): continue
                    m = re.match(r'^(?:static\s+)?(?:inline\s+)?(?:constexpr\s+)?(?:const\s+)?(?:struct|class|enum class|enum)\s+(\w+)', line)
                    if not m:
                        m = re.match(r'^(?:static\s+)?(?:inline\s+)?(?:constexpr\s+)?(?:const\s+)?[\w:<>,\*&]+(?:<[^;{]*>)?[\s\*&]+(\w+)\s*(?:\(|=|\{|\[)', line)
                    if not m:
                        m = re.match(r'^using\s+(\w+)\s*=', line)
                    if m:
                        n = m.group(1)
                        if n in ('operator',): continue
                        if n not in seen:
                            seen.add(n); names[n].append(os.path.relpath(p, root))
    for n, files in names.items():
        if len(files) > 1:
            for f in files[1:]:
                out.append((f, n))
files = collections.defaultdict(list)
for f, n in out: files[f].append(n)
for f in sorted(files): print(f, ' '.join(sorted(set(files[f]))))

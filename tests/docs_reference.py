#!/usr/bin/env python3
"""The reference under docs/ against the sources, so it cannot fall behind them.

Reads the program's C++ sources (every .cpp and .h of the project outside tests/, bench/
and build folders) and checks:

1. Every environment variable the program reads appears in a page of docs/:
   - every string literal that starts with a MORVEK_ name;
   - every host_getenv("NAME") call, as MORVEK_NAME (host_getenv prefixes MORVEK_);
   - every getenv("NAME") and platform_getenv("NAME") call, any name;
   - the names that reach a reader through the wrappers of WRAPPERS below (a wrapper
     passes a parameter on: its names come from the literal arguments of its calls, from
     the initialisers of a record type, from the literals of its own body).
   A reader called with an argument that is neither a string literal nor an expression
   holding one (a descriptor's default, as the code-generation driver's), inside a
   function WRAPPERS does not list, fails the test: the new wrapper's names would be
   missed. So does a call of a listed wrapper whose name argument is not a literal.
2. Every config.ini key the reader accepts appears in docs/settings.md: the names of
   host/settings/config_keys.cpp's table of keys and of the sections that also set them,
   its player rows as families (EnableGamepadN, SourcePN), the command names of
   kKeyCommandTable in host/settings/keymap.cpp (the numbered player rows as ControlsPN),
   the sections of its kConfigSections and the file names the reader
   (host/settings/config_read.cpp) reads.

Names are looked for as whole words. The test needs no build product.

usage: docs_reference.py PROJECT_ROOT
"""
import os
import re
import sys

READERS = {"host_getenv": "MORVEK_", "getenv": "", "platform_getenv": ""}

# Functions that pass a name on to a reader. "reader": the reader they call; "sources":
# where their names come from ("calls": literal first arguments of calls of the function,
# "init TYPE": the first literal of each TYPE initialiser, "body": the name-like literals
# of the function's own body, "none": they add no names of their own); "prefix": what the
# reader puts before a name; "callers": functions that may call them without a literal.
WRAPPERS = {
    # host_getenv's wrappers in the host.
    "env_number": {"reader": "host_getenv", "sources": ["calls"]},
    "env_decimal": {"reader": "host_getenv", "sources": ["calls"]},
    "dump_once": {"reader": "host_getenv", "sources": ["calls"]},
    "selftest_frame": {"reader": "host_getenv", "sources": ["calls", "init HostSelftestSwitch"],
                       "callers": ["host_selftest_due"]},
    # The readers themselves, which pass their parameter on to getenv.
    "host_getenv": {"reader": "getenv", "sources": ["none"]},
    "platform_getenv": {"reader": "getenv", "sources": ["none"]},
    # Full names.
    "env_atoi": {"reader": "getenv", "sources": ["calls"]},
    "env_u32": {"reader": "getenv", "sources": ["calls"]},
    "env_is_one": {"reader": "getenv", "sources": ["calls"]},
    "env_switch_read": {"reader": "platform_getenv", "sources": ["macro ENV_SWITCH"]},
    "trace_file_open": {"reader": "platform_getenv", "sources": ["init MemTrace", "init TraceFile"],
                        "callers": ["trace_open", "dspout_frame"]},
    "toolchain_cache_candidates": {"reader": "getenv", "sources": ["body"]},
    "tool_from_var": {"reader": "getenv", "sources": ["calls"]},
}

# Functions that set MORVEK_ variables under a short name (the self-test switches the
# in-game launcher's restart clears): the name-like literals of their bodies are names.
SHORT_NAME_SETTERS = {"clear_selftest_switches"}

ENV_NAME = re.compile(r"^[A-Z][A-Z0-9_]*[A-Z0-9]$")
MORVEK_NAME = re.compile(r"^(MORVEK_[A-Z0-9_]*[A-Z0-9])")
SKIP_DIRS = {"tests", "bench", ".git"}


def fail_exit(lines):
    for line in lines:
        print("FAIL: " + line, file=sys.stderr)
    sys.exit(1)


# ---- a small C++ tokenizer: identifiers, numbers, string and char literals, punctuation;
# comments dropped. Each token: (kind, text, line).

TOKEN = re.compile(r"""
    (?P<nl>\n)
  | (?P<ws>[ \t\r\f\v\\]+)
  | (?P<line_comment>//[^\n]*)
  | (?P<block_comment>/\*.*?(?:\*/|\Z))
  | (?P<raw>R"(?P<delim>[^(\s"]*)\((?P<raw_body>.*?)\)(?P=delim)")
  | (?P<str>"(?P<str_body>(?:\\.|[^"\\\n])*)"?)
  | (?P<chr>'(?:\\.|[^'\\\n])*'?)
  | (?P<id>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<num>[0-9][0-9A-Za-z_.']*)
  | (?P<op>::|->|==|!=|<=|>=|&&|\|\||<<|>>|.)
""", re.VERBOSE | re.DOTALL)


def tokenize(text):
    toks = []
    line = 1
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind in ("delim", "raw_body", "str_body"):  # an inner group: take the outer one
            kind = "raw" if m.group("raw") is not None else "str"
        if kind == "nl":
            line += 1
        elif kind in ("ws", "line_comment"):
            pass
        elif kind == "block_comment":
            line += m.group(0).count("\n")
        elif kind == "raw":
            toks.append(("str", m.group("raw_body"), line))
            line += m.group(0).count("\n")
        elif kind == "str":
            toks.append(("str", m.group("str_body"), line))
        elif kind == "chr":
            toks.append(("chr", m.group(0), line))
        else:
            toks.append((kind, m.group(0), line))
    return toks


def matching(toks, k, open_ch, close_ch):
    """Index of the token closing the bracket at k."""
    depth = 0
    for j in range(k, len(toks)):
        if toks[j][0] == "op":
            if toks[j][1] == open_ch:
                depth += 1
            elif toks[j][1] == close_ch:
                depth -= 1
                if depth == 0:
                    return j
    return len(toks) - 1


def functions(toks):
    """For every token index, the name of the function whose body holds it (or None)."""
    owner = [None] * len(toks)
    k = 0
    while k < len(toks):
        kind, text, _ = toks[k]
        if kind == "op" and text == "{":
            # A function body: the brace follows ')' (perhaps past const, noexcept,
            # override, final or a trailing return type) at file, namespace or class scope.
            j = k - 1
            while j >= 0 and toks[j][0] == "id" and toks[j][1] in ("const", "noexcept", "override", "final"):
                j -= 1
            if j >= 0 and toks[j] == ("op", ")", toks[j][2]):
                depth, p = 0, j
                while p >= 0:
                    if toks[p][0] == "op" and toks[p][1] == ")":
                        depth += 1
                    elif toks[p][0] == "op" and toks[p][1] == "(":
                        depth -= 1
                        if depth == 0:
                            break
                    p -= 1
                if p > 0 and toks[p - 1][0] == "id" and toks[p - 1][1] not in ("if", "for", "while", "switch",
                                                                               "catch", "sizeof", "return"):
                    end = matching(toks, k, "{", "}")
                    name = toks[p - 1][1]
                    for q in range(k, end + 1):
                        owner[q] = name
                    k = end + 1
                    continue
        k += 1
    return owner


def call_args(toks, k):
    """The argument token lists of the call whose name is at k (k + 1 is '(')."""
    end = matching(toks, k + 1, "(", ")")
    args, cur, depth = [], [], 0
    for t in toks[k + 2:end]:
        if t[0] == "op" and t[1] in "([{":
            depth += 1
        elif t[0] == "op" and t[1] in ")]}":
            depth -= 1
        if depth == 0 and t == ("op", ",", t[2]):
            args.append(cur)
            cur = []
        else:
            cur.append(t)
    if cur or args:
        args.append(cur)
    return args


def is_call(toks, k):
    """The identifier at k is called here (not declared or defined)."""
    if k + 1 >= len(toks) or toks[k + 1][:2] != ("op", "("):
        return False
    prev = toks[k - 1] if k > 0 else ("op", ";", 0)
    args = call_args(toks, k)
    first = args[0] if args else []
    # A declaration or definition: a type before the name, or a parameter list.
    if first and first[0][0] == "id" and first[0][1] in ("const", "char", "int", "u32", "i64", "long", "unsigned",
                                                       "EnvSwitch", "MemTrace", "TraceFile", "HostSelftestSwitch",
                                                       "void"):
        return False
    if prev[0] == "op" and prev[1] == "*" and k > 1 and toks[k - 2][0] == "id" and toks[k - 2][1] == "char":
        return False
    return True


class Sources:
    def __init__(self, root):
        self.files = []
        for base, dirs, names in os.walk(root):
            rel = os.path.relpath(base, root)
            top = rel.split(os.sep)[0]
            if rel != "." and (top in SKIP_DIRS or top.startswith("build") or top.startswith(".")):
                dirs[:] = []
                continue
            for name in names:
                if name.endswith((".cpp", ".h", ".cc", ".c")):
                    path = os.path.join(base, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        toks = tokenize(f.read())
                    self.files.append((os.path.relpath(path, root), toks, functions(toks)))
        self.files.sort()

    def each(self):
        return self.files


def literal_of(arg):
    """The text of an argument that is one string literal (adjacent literals joined)."""
    if arg and all(t[0] == "str" for t in arg):
        return "".join(t[1] for t in arg)
    return None


def env_names(root):
    src = Sources(root)
    names = {}  # name -> first place seen
    problems = []

    def add(name, where):
        names.setdefault(name, where)

    defined = set()
    for path, toks, owner in src.each():
        for k, (kind, text, line) in enumerate(toks):
            if kind == "id" and owner[k] is None and k + 1 < len(toks) and toks[k + 1][:2] == ("op", "("):
                defined.add(text)

    for path, toks, owner in src.each():
        for k, (kind, text, line) in enumerate(toks):
            where = "%s:%d" % (path, line)
            if kind == "str":
                m = MORVEK_NAME.match(text)
                if m:
                    add(m.group(1), where)
                continue
            if kind != "id" or not is_call(toks, k):
                continue
            func = owner[k]
            if text in READERS:
                args = call_args(toks, k)
                lit = literal_of(args[0]) if args else None
                if lit is not None:
                    add(READERS[text] + lit, where)
                    continue
                inner = [t[1] for t in (args[0] if args else []) if t[0] == "str" and ENV_NAME.match(t[1])]
                if inner:  # a descriptor's field with its default name
                    for name in inner:
                        add(READERS[text] + name, where)
                    continue
                w = WRAPPERS.get(func)
                if w is None or w["reader"] != text:
                    problems.append("%s: %s() is called with a name that is not a string literal inside %s(), "
                                    "which tests/docs_reference.py does not know: add %s to its WRAPPERS table "
                                    "(with where its names come from) and document those names in docs/"
                                    % (where, text, func or "(file scope)", func or "the caller"))
            elif text in WRAPPERS and "calls" in WRAPPERS[text]["sources"] and func != text:
                args = call_args(toks, k)
                lit = literal_of(args[0]) if args else None
                if lit is not None:
                    add(READERS[WRAPPERS[text]["reader"]] + lit, where)
                elif func not in WRAPPERS[text].get("callers", []):
                    problems.append("%s: %s() is called with a name that is not a string literal inside %s(): "
                                    "tests/docs_reference.py cannot tell which variable it reads; pass a literal "
                                    "or teach the test where the name comes from" % (where, text, func))

    # The other sources of the wrappers' names, in one pass over the tokens.
    inits, macros, bodies = {}, {}, {}
    for wname, w in WRAPPERS.items():
        if wname not in defined:
            problems.append("the wrapper %s() of tests/docs_reference.py is no longer defined in the sources: "
                            "remove it from the test's WRAPPERS table" % wname)
        prefix = READERS[w["reader"]]
        for source in w["sources"]:
            if source.startswith("init "):
                inits[source.split()[1]] = prefix
            elif source.startswith("macro "):
                macros[source.split()[1]] = prefix
            elif source == "body":
                bodies[wname] = prefix
    for setter in SHORT_NAME_SETTERS:
        bodies[setter] = "MORVEK_"
    for path, toks, owner in src.each():
        for k, t in enumerate(toks):
            if t[0] == "str":
                if owner[k] in bodies and ENV_NAME.match(t[1]):
                    add(bodies[owner[k]] + t[1], "%s:%d" % (path, t[2]))
            elif t[0] == "id" and t[1] in inits and k + 1 < len(toks) and toks[k + 1][0] == "id":
                # "TYPE name = {"NAME", ...}": the first literal before the statement ends.
                for j in range(k + 2, min(k + 6, len(toks))):
                    if toks[j][0] == "str":
                        add(inits[t[1]] + toks[j][1], "%s:%d" % (path, toks[j][2]))
                        break
                    if toks[j][:2] == ("op", ";"):
                        break
            elif t[0] == "id" and t[1] in macros and k + 2 < len(toks) and toks[k + 2][0] == "str":
                add(macros[t[1]] + toks[k + 2][1], "%s:%d" % (path, toks[k + 2][2]))
    return names, problems


def config_keys(root):
    """(keys, sections, files) the settings reader accepts, with where each was found."""
    keys, sections, files = {}, {}, {}
    for name in ("config_keys.cpp", "config_read.cpp"):
        rel = "host/settings/" + name
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            toks = tokenize(f.read())
        for k, (kind, text, line) in enumerate(toks):
            where = "%s:%d" % (rel, line)
            if kind == "id" and text in ("kConfigKeys", "kConfigKeyAlso", "kConfigSections") and k + 3 < len(toks) and \
                    toks[k + 1][:2] == ("op", "[") and toks[k + 3][:2] == ("op", "="):
                # The table's rows: {.section = "Section", .name = "Name", ...}; an alias row also
                # names the key where the reader also takes it (its 4th text); a section's row
                # its name (a prefix when it ends in '.').
                end = matching(toks, k + 4, "{", "}")
                j = k + 5
                while j < end:
                    if toks[j][:2] == ("op", "{"):
                        close = matching(toks, j, "{", "}")
                        lits = [t for t in toks[j:close] if t[0] == "str"]
                        if text == "kConfigSections":
                            if lits:
                                n = lits[0][1]
                                sections.setdefault("[" + n + ("" if n.endswith(".") else "]"), "%s:%d" % (rel, lits[0][2]))
                        else:
                            for n in ([lits[1]] if len(lits) > 1 else []) + ([lits[3]] if text == "kConfigKeyAlso" else []):
                                m = re.match(r"^(EnableGamepad|SourceP)[1-8]$", n[1])
                                keys.setdefault(m.group(1) + "N" if m else n[1], "%s:%d" % (rel, n[2]))
                        j = close
                    j += 1
            elif kind == "str" and text.endswith(".ini"):
                files.setdefault(text, where)
    path = os.path.join(root, "host", "settings", "keymap.cpp")
    with open(path, encoding="utf-8") as f:
        toks = tokenize(f.read())
    for k, t in enumerate(toks):
        if t[:2] == ("id", "kKeyCommandTable") and k + 3 < len(toks) and toks[k + 1][:2] == ("op", "["):
            close = matching(toks, k + 1, "[", "]")
            if close + 2 < len(toks) and toks[close + 1][:2] == ("op", "="):
                end = matching(toks, close + 2, "{", "}")
                depth = 0
                for j in range(close + 2, end):
                    tj = toks[j]
                    if tj[:2] == ("op", "{"):
                        depth += 1
                        if depth == 2 and toks[j + 1][0] == "str":
                            name = toks[j + 1][1]
                            if name == "Null":  # row 0, never found by name
                                continue
                            m = re.match(r"^(.*P)[2-8]$", name)
                            keys.setdefault(m.group(1) + "N" if m else name, "host/settings/keymap.cpp:%d" % tj[2])
                    elif tj[:2] == ("op", "}"):
                        depth -= 1
    return keys, sections, files


def lit_is_header(text):
    return text.startswith("[") and (text.endswith("]") or text.endswith("."))


def whole_word(text, word):
    return re.search(r"(?<![A-Za-z0-9_])" + re.escape(word) + r"(?![A-Za-z0-9_])", text) is not None


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = sys.argv[1]
    docs_dir = os.path.join(root, "docs")
    pages = {}
    for name in sorted(os.listdir(docs_dir)):
        if name.endswith(".md"):
            with open(os.path.join(docs_dir, name), encoding="utf-8") as f:
                pages[name] = f.read()
    all_docs = "\n".join(pages.values())
    settings = pages.get("settings.md", "")
    failures = []

    names, problems = env_names(root)
    failures += problems
    morvek = sorted(n for n in names if n.startswith("MORVEK_"))
    others = sorted(n for n in names if not n.startswith("MORVEK_"))
    # A parser that found next to nothing would pass every time: the sources hold far more.
    if len(morvek) < 80 or len(others) < 10:
        failures.append("only %d MORVEK_ and %d other variable names found in the sources: the test's reader of "
                        "the sources is broken" % (len(morvek), len(others)))
    for n in morvek + others:
        if not whole_word(all_docs, n):
            failures.append("%s (read at %s) is not named in docs/" % (n, names[n]))

    keys, sections, files = config_keys(root)
    if len(keys) < 50 or len(sections) < 12:
        failures.append("only %d config.ini keys and %d sections found in host/settings/: the "
                        "test's reader of the sources is broken" % (len(keys), len(sections)))
    if not settings:
        failures.append("docs/settings.md is missing")
    for k in sorted(keys):
        if not whole_word(settings, k):
            failures.append("the config.ini key %s (%s) is not named in docs/settings.md" % (k, keys[k]))
    for s in sorted(sections):
        if s not in settings:
            failures.append("the config.ini section %s (%s) is not named in docs/settings.md" % (s, sections[s]))
    for f in sorted(files):
        if f not in settings:
            failures.append("the settings file %s (%s) is not named in docs/settings.md" % (f, files[f]))
    if "!include" not in settings:
        failures.append("the settings reader's !include is not described in docs/settings.md")

    if failures:
        fail_exit(failures)
    print("docs/ names all %d MORVEK_ variables and %d other environment variables the sources read; "
          "docs/settings.md names all %d config.ini keys, %d sections and %d settings files"
          % (len(morvek), len(others), len(keys), len(sections), len(files)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Every ACE log format of the tree is one ACE reads as meant.

ACE's logger is no printf: "%l" is the line number, "%t" the thread id, "%z" a wide
character, and it knows no length modifiers, so "%lld" prints "180ld" and "%zu" a character
and a "u". 64-bit values go out with ACE's own "%q" (int64) and "%Q" (uint64), or are formatted
into a string first.

This check reads every C and C++ source of the tree, finds each ACE log call (ACE_DEBUG,
ACE_ERROR, ACE_ERROR_RETURN, ACE_ERROR_BREAK and ->log( of ACE_LOG_MSG) and fails when its
format holds a printf length modifier before a conversion ("%ld", "%lu", "%lld", "%llu",
"%li", "%lx", "%hd", "%zu", "%jd" ...), an <inttypes.h> macro (PRId64 ...), or is no string
literal at all (a format made elsewhere could not be read here). It first runs its own table
of cases, so a check that stopped seeing anything fails too.

    check_ace_log_formats.py <source root>
"""
import os
import re
import sys

SOURCE_ENDINGS = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".inl")
SKIP_FOLDERS = {".git", "node_modules"}

# printf length modifiers before a conversion: ACE reads the modifier as a conversion of its own.
BAD_CONVERSION = re.compile(r"%[-+ #0']*(?:\*|\d+)?(?:\.(?:\*|\d+))?(?:hh|h|ll|l|z|j|L|I64|I32|t(?=[diouxX]))"
                            r"[diouxXeEfFgGaAcsp]")
INTTYPES_MACRO = re.compile(r"\bPRI[diouxX](?:8|16|32|64|LEAST\d+|FAST\d+|MAX|PTR)\b")
CALL_START = re.compile(r"\b(?:ACE_DEBUG|ACE_ERROR|ACE_ERROR_RETURN|ACE_ERROR_BREAK)\s*\(\s*\(|"
                        r"\bACE_LOG_MSG\s*->\s*log\s*\(")
STRING_LITERAL = re.compile(r'(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"')


def strip_comments(text):
    """The text with its comments blanked (line breaks kept), string and character literals untouched."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def call_arguments(text, open_paren):
    """The top-level arguments of the parenthesis opened at `open_paren`, and where it closes."""
    args, depth, start, i, n = [], 0, open_paren + 1, open_paren, len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(text[start:i])
                return args, i
        elif c == "," and depth == 1:
            args.append(text[start:i])
            start = i + 1
        i += 1
    return args, n


def format_problems(format_arg):
    """What is wrong with one call's format argument (C++ source text), as short texts."""
    literals = STRING_LITERAL.findall(format_arg)
    if not literals:
        return ["the format is no string literal: %s" % " ".join(format_arg.split())[:80]]
    problems = []
    if INTTYPES_MACRO.search(format_arg):
        problems.append("an <inttypes.h> macro in the format (%s)" % INTTYPES_MACRO.search(format_arg).group(0))
    text = "".join(literals)
    for m in BAD_CONVERSION.finditer(text.replace("%%", "")):
        problems.append("\"%s\" (use %%d for int, %%q for int64, %%Q for uint64)" % m.group(0))
    return problems


def file_problems(text):
    """(line, problem) for every ACE log call of a source text."""
    code = strip_comments(text)
    found = []
    for m in CALL_START.finditer(code):
        args, _ = call_arguments(code, m.end() - 1)
        if len(args) < 2:
            continue
        line = code.count("\n", 0, m.start()) + 1
        for problem in format_problems(args[1]):
            found.append((line, problem))
    return found


def sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_FOLDERS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.join(folder, name)


SELF_TEST = [
    # (source text, number of problems it must show)
    ('ACE_DEBUG((LM_INFO, "%D took %lld ms\\n", x));', 1),
    ('ACE_ERROR((LM_ERROR, "%ld %lu %llu %li %lx %5lu %-8lld\\n", a, b, c, d, e, f, g));', 7),
    ('ACE_DEBUG((LM_DEBUG, "%zu bytes %hd %jd %Lf %ls\\n", a, b, c, d, e));', 5),
    ('ACE_ERROR_RETURN((LM_ERROR, "%D %s failed %lu" "\\n", who, n), -1);', 1),
    ('ACE_LOG_MSG->log(LM_INFO, "%lld\\n", n);', 1),
    ('ACE_DEBUG((LM_INFO, "%D %" PRId64 "\\n", n));', 1),
    ('ACE_DEBUG((LM_INFO, format, n));', 1),
    ('ACE_DEBUG((LM_INFO,\n  "%D (%s)"\n  " %ld\\n",\n  f(a, ")", "x,y"), n));', 1),
    ('ACE_DEBUG((LM_INFO, "%D %d %q %Q %s %@ %t %T %l:%N %%lld %%%d 100%%\\n", a, b, c, d, e));', 0),
    ('ACE_ERROR((LM_ERROR, flag ? "%D no input.\\n" : "%D no output.\\n"));', 0),
    ('// ACE_DEBUG((LM_INFO, "%lld", n));\n/* ACE_ERROR((LM_ERROR, "%lu", n)); */', 0),
    ('std::printf("%lld\\n", n); FormatString("%zu", n);', 0),
]


def self_test():
    failures = []
    for text, expected in SELF_TEST:
        got = file_problems(text)
        if len(got) != expected:
            failures.append("self-test: %d problems (%d expected) in %r: %s" % (len(got), expected, text, got))
    return failures


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    failures = self_test()
    root = sys.argv[1]
    calls = 0
    for path in sources(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        calls += len(CALL_START.findall(strip_comments(text)))
        for line, problem in file_problems(text):
            failures.append("%s:%d: %s" % (os.path.relpath(path, root), line, problem))
    for failure in failures:
        print(failure)
    if calls == 0:
        print("no ACE log call found below %s" % root)
        return 1
    if not failures:
        print("%d ACE log calls read, every format is one ACE reads" % calls)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that the pages stay true to the tree they describe.

- Every relative link of README.md and docs/**/*.md (inline, image or
  reference-style, outside code) names an existing file or folder, and a
  link's #anchor names a heading (GitHub's slug) or an <a id/name> of the
  Markdown page it points at.
- README.md has at most 150 lines, and its section "What Ombrelix does not
  do" at most 15 bullets of one line each.
- The commands of the README's "A first problem" are commands of
  docs/tutorials/first-2d-problem.md (which CI runs); the commands of its
  other sections parse as bash and the scripts they name exist and are
  executable.

Each problem is one line "<file>:<line>: <what>"; the exit status is 1 when
there is any, 0 otherwise.
    scripts/check-docs.py [--root FOLDER]     (default: the repository)
"""
import argparse
import os
import re
import subprocess
import sys
import unicodedata
from urllib.parse import unquote

README = "README.md"
README_MAX_LINES = 150
NOT_DONE_TITLE = "What Ombrelix does not do"
NOT_DONE_MAX_BULLETS = 15
FIRST_PROBLEM_TITLE = "A first problem"
FIRST_PROBLEM_TUTORIAL = "docs/tutorials/first-2d-problem.md"

FENCE = re.compile(r"^\s*(```|~~~)")
INLINE_CODE = re.compile(r"(`+)(?:.+?)\1")
# [text](target "title") and ![alt](target): the target up to a space or ")".
INLINE_LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
HTML_ANCHOR = re.compile(r"<a\s+(?:[^>]*\s)?(?:id|name)=\"([^\"]+)\"", re.IGNORECASE)
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
SCRIPT_NAME = re.compile(r"\bscripts/[A-Za-z0-9_./-]+\.(?:sh|py)\b")


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().split("\n")


def prose_lines(lines):
    """(number, text) of the lines outside fenced and indented code, inline code blanked."""
    fenced = False
    previous_blank = True
    in_indented = False
    for number, line in enumerate(lines, 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if fenced:
            continue
        blank = not line.strip()
        if line.startswith("    ") and (previous_blank or in_indented) and not line.lstrip().startswith(("-", "*")):
            in_indented = True
        elif not blank:
            in_indented = False
        previous_blank = blank
        if in_indented:
            continue
        yield number, INLINE_CODE.sub(lambda m: " " * len(m.group(0)), line)


def code_lines(lines):
    """The 4-space indented lines without their indent, with their numbers."""
    return [(number, line[4:]) for number, line in enumerate(lines, 1) if line.startswith("    ")]


def slug(heading):
    """GitHub's anchor of a heading: markup dropped, lower case, punctuation gone, spaces to '-'."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"<[^>]+>", "", text).replace("`", "").lower()
    kept = "".join(c for c in text if c in " -_" or unicodedata.category(c)[0] in "LN")
    return kept.replace(" ", "-")


def anchors(path):
    """The anchors a Markdown page offers: its headings' slugs (repeats numbered) and <a id/name>."""
    found, seen = set(), {}
    lines = read_lines(path)
    for number, line in prose_lines(lines):
        # A heading's inline code counts in its anchor: match the line as written.
        heading = HEADING.match(lines[number - 1])
        if heading:
            base = slug(heading.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else "%s-%d" % (base, count))
        found.update(HTML_ANCHOR.findall(line))
    return found


def link_targets(lines):
    for number, line in prose_lines(lines):
        definition = REFERENCE_DEFINITION.match(line)
        if definition:
            yield number, definition.group(1)
            continue
        for match in INLINE_LINK.finditer(line):
            yield number, match.group(1)


def is_external(target):
    return not target or re.match(r"^[A-Za-z][A-Za-z0-9+.-]*:", target) or target.startswith("//")


def check_links(root, page, problems, anchor_cache):
    lines = read_lines(os.path.join(root, page))
    for number, target in link_targets(lines):
        if is_external(target):
            continue
        path_part, _, anchor = target.partition("#")
        path_part = unquote(path_part)
        if not path_part:
            resolved = os.path.join(root, page)
        elif path_part.startswith("/"):
            resolved = os.path.normpath(os.path.join(root, path_part.lstrip("/")))
        else:
            resolved = os.path.normpath(os.path.join(root, os.path.dirname(page), path_part))
        if not os.path.exists(resolved):
            problems.append("%s:%d: broken link %s: no file %s" % (page, number, target, os.path.relpath(resolved, root)))
            continue
        if not anchor or not resolved.endswith(".md") or not os.path.isfile(resolved):
            continue
        if resolved not in anchor_cache:
            anchor_cache[resolved] = anchors(resolved)
        if unquote(anchor) not in anchor_cache[resolved]:
            problems.append("%s:%d: broken link %s: no heading #%s in %s" % (page, number, target, anchor, os.path.relpath(resolved, root)))


def sections(lines):
    """Title -> (first line number, lines) of each "## " section."""
    out, title, start, body = {}, None, 0, []
    for number, line in enumerate(lines, 1):
        if line.startswith("## "):
            if title is not None:
                out[title] = (start, body)
            title, start, body = line[3:].strip(), number, []
        elif title is not None:
            body.append(line)
    if title is not None:
        out[title] = (start, body)
    return out


def check_not_done(lines, problems):
    found = sections(lines).get(NOT_DONE_TITLE)
    if found is None:
        problems.append('%s:1: no section "## %s"' % (README, NOT_DONE_TITLE))
        return
    start, body = found
    bullets = 0
    for offset, line in enumerate(body, 1):
        if line.startswith("- "):
            bullets += 1
        elif line.strip() and bullets and not line.startswith("#"):
            problems.append('%s:%d: a bullet of "%s" runs over one line' % (README, start + offset, NOT_DONE_TITLE))
    if bullets > NOT_DONE_MAX_BULLETS:
        problems.append('%s:%d: "%s" has %d bullets, more than %d' % (README, start, NOT_DONE_TITLE, bullets, NOT_DONE_MAX_BULLETS))


def normalised(command):
    return " ".join(command.split())


def check_commands(root, lines, problems):
    for title, (start, body) in sections(lines).items():
        commands = code_lines(body)
        if not commands:
            continue
        if title == FIRST_PROBLEM_TITLE:
            tutorial = os.path.join(root, FIRST_PROBLEM_TUTORIAL)
            known = set()
            if os.path.exists(tutorial):
                known = {normalised(c) for _, c in code_lines(read_lines(tutorial))}
            for offset, command in commands:
                if normalised(command) not in known:
                    problems.append("%s:%d: command not in %s: %s" % (README, start + offset, FIRST_PROBLEM_TUTORIAL, command))
            continue
        text = "\n".join(c for _, c in commands) + "\n"
        parsed = subprocess.run(["bash", "-n"], input=text, text=True, capture_output=True)
        if parsed.returncode != 0:
            problems.append('%s:%d: the commands of "%s" do not parse: %s' % (README, start, title, parsed.stderr.strip()))
        for offset, command in commands:
            for script in SCRIPT_NAME.findall(command):
                if not os.access(os.path.join(root, script), os.X_OK):
                    problems.append("%s:%d: %s is not an executable script" % (README, start + offset, script))


def pages(root):
    found = [README] if os.path.exists(os.path.join(root, README)) else []
    for folder, subfolders, files in os.walk(os.path.join(root, "docs")):
        subfolders.sort()
        for name in sorted(files):
            if name.endswith(".md"):
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return found


def check(root):
    problems = []
    anchor_cache = {}
    for page in pages(root):
        check_links(root, page, problems, anchor_cache)
    readme = os.path.join(root, README)
    if not os.path.exists(readme):
        return problems + ["%s:1: missing" % README]
    lines = read_lines(readme)
    count = len(lines) - (1 if lines and lines[-1] == "" else 0)
    if count > README_MAX_LINES:
        problems.append("%s:%d: %d lines, more than %d" % (README, README_MAX_LINES + 1, count, README_MAX_LINES))
    check_not_done(lines, problems)
    check_commands(root, lines, problems)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    root = os.path.abspath(parser.parse_args().root)
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print("check-docs: %d problem%s" % (len(problems), "" if len(problems) == 1 else "s"), file=sys.stderr)
        return 1
    print("ok: the pages' links, the README's length and list, its commands")
    return 0


if __name__ == "__main__":
    sys.exit(main())

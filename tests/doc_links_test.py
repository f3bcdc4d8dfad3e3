"""Every relative link of the Markdown pages (README.md, doc/*.md,
tests/README.md) leads to a file of the tree, and a link with an anchor
to a heading of that file, as GitHub names headings.

    python3 tests/doc_links_test.py SOURCE_DIR
"""
import os
import re
import sys


def anchors(path):
    """The anchors of a Markdown file's headings, outside code blocks."""
    found = set()
    in_code = False
    with open(path, encoding="utf-8") as text:
        for line in text:
            if line.startswith("```"):
                in_code = not in_code
                continue
            heading = None if in_code else re.match(r"#+\s+(.*)", line)
            if heading:
                name = heading.group(1).strip().lower()
                found.add(re.sub(r"[^\w\- ]", "", name).replace(" ", "-"))
    return found


def main(root):
    pages = ["README.md", "tests/README.md"]
    pages += sorted("doc/" + f for f in os.listdir(os.path.join(root, "doc")) if f.endswith(".md"))
    links = bad = 0
    for page in pages:
        with open(os.path.join(root, page), encoding="utf-8") as text:
            body = text.read()
        for match in re.finditer(r"\]\(([^)\s]+)\)", body):
            link = match.group(1)
            if re.match(r"[a-z]+:", link):
                continue
            links += 1
            target, _, anchor = link.partition("#")
            path = os.path.normpath(os.path.join(root, os.path.dirname(page), target)) if target \
                else os.path.join(root, page)
            if not os.path.exists(path):
                print(f"{page}: {link}: no such file")
                bad += 1
            elif anchor and path.endswith(".md") and anchor not in anchors(path):
                print(f"{page}: {link}: no such heading")
                bad += 1
    print(f"{links} links, {bad} broken")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

#!/usr/bin/python3
"""Turns docs/manual.md into the self-standing HTML page the package installs.

usage: manual-html.py MANUAL.md OUT.html
Image paths stay relative, so OUT.html needs the manual/ image folder beside it.
"""
import html
import sys

import markdown

STYLE = """
body { max-width: 60em; margin: 2em auto; padding: 0 1em; font-family: sans-serif;
       line-height: 1.5; color: #1d1d2b; }
h1, h2, h3 { color: #12122a; }
img { max-width: 100%; border: 1px solid #333355; }
table { border-collapse: collapse; }
th, td { border: 1px solid #b8b8c8; padding: 0.25em 0.6em; text-align: left; }
code { background: #eeeef4; padding: 0 0.2em; }
pre { background: #eeeef4; padding: 0.6em; overflow-x: auto; }
"""


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    converter = markdown.Markdown(extensions=["tables", "fenced_code", "toc", "attr_list"])
    body = converter.convert(text)
    title = text.splitlines()[0].lstrip("# ").strip() if text else "Manual"
    page = (
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        f"<title>{html.escape(title)}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n{body}\n</body>\n</html>\n"
    )
    with open(target, "w", encoding="utf-8") as f:
        f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())

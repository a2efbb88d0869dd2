# Checks rendered pages: each SVG file parses as XML with an <svg> root, and
# page N holds the text runs, images and placeholders the test expects.
#   python3 render_check.py DIR EXPECTED.json
# EXPECTED maps file names to {"texts": [...], "absent": [...], "images": [...],
# "placeholders": [...]}; exactly those files must be in DIR.
import json
import os
import sys
import xml.dom.minidom


def texts_of(dom, cls=None):
    out = []
    for t in dom.getElementsByTagName("text"):
        if (t.getAttribute("class") == "placeholder") == (cls == "placeholder"):
            out.append("".join(n.data for n in t.childNodes if n.nodeType == n.TEXT_NODE))
    return out


def main(folder, expected_path):
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    found = sorted(n for n in os.listdir(folder) if not n.startswith("."))
    problems = []
    if found != sorted(expected):
        problems.append("files %s, expected %s" % (found, sorted(expected)))
    for name in sorted(set(found) & set(expected)):
        try:
            dom = xml.dom.minidom.parse(os.path.join(folder, name))
        except Exception as e:  # any parse failure is the finding
            problems.append("%s is not well-formed: %s" % (name, e))
            continue
        if dom.documentElement.tagName != "svg":
            problems.append("%s: root is %s" % (name, dom.documentElement.tagName))
        want = expected[name]
        runs = texts_of(dom)
        for text in want.get("texts", []):
            if text not in runs:
                problems.append("%s lacks the text run %r (has %r)" % (name, text, runs))
        for text in want.get("absent", []):
            if any(text in r for r in runs):
                problems.append("%s shows %r" % (name, text))
        hrefs = [i.getAttribute("xlink:href") for i in dom.getElementsByTagName("image")]
        if hrefs != want.get("images", []):
            problems.append("%s images %r, expected %r" % (name, hrefs, want.get("images", [])))
        labels = texts_of(dom, "placeholder")
        if labels != want.get("placeholders", []):
            problems.append("%s placeholders %r, expected %r" % (name, labels, want.get("placeholders", [])))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))

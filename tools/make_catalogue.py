#!/usr/bin/env python3
"""Writes the example product catalogue: a document in the stand-in's JSON
form, its data descriptor set (descriptor with two maps, price styles, an
initialization file, pictures) and a tab-delimited snapshot of products.
Deterministic: the same arguments give the same bytes.

  tools/make_catalogue.py OUT [--pages 12] [--records 300]
"""
import argparse
import json
import os
import struct
import zlib

DESCRIPTOR = "Catalogue.dd"
SET = "Catalogue Set"
PER_PAGE = 4  # products on each product page
NAMES = ["Garden chair", "Patio table", "Parasol", "Lantern", "Hammock", "Bird bath", "Planter",
         "Trellis", "Bench", "Swing seat", "Deck lamp", "Water can", "Hose reel", "Seed tray",
         "Pruner", "Rake", "Spade", "Trowel", "Gloves", "Apron", "Kneeler", "Sprinkler"]
COLOURS = ["Red", "Green", "Blue", "Sand", "Slate"]
PICTURES = ["leaf.png", "sun.png", "water.png", "stone.png", "bloom.gif", "frost.gif"]
PALETTE = {"leaf": (60, 140, 60), "sun": (230, 190, 40), "water": (40, 110, 200),
           "stone": (128, 128, 120), "bloom": (210, 80, 150), "frost": (200, 230, 245)}


def png(rgb, size=24):
    """A small PNG: a square of the colour with a darker frame."""
    dark = tuple(c // 2 for c in rgb)
    rows = b""
    for y in range(size):
        row = b"\x00"
        for x in range(size):
            edge = x < 2 or y < 2 or x >= size - 2 or y >= size - 2
            row += bytes(dark if edge else rgb)
        rows += row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def gif(rgb, size=24):
    """A small GIF of one colour, uncompressed codes (clear, pixel, ...)."""
    header = b"GIF89a" + struct.pack("<HHBBB", size, size, 0x80, 0, 0) + bytes(rgb) + b"\x00\x00\x00"
    image = b"," + struct.pack("<HHHHB", 0, 0, size, size, 0)
    # Minimum code size 2 (codes of 3 bits): a clear code before every
    # pixel keeps the code width at 3 bits without a table.
    codes = []
    for _ in range(size * size):
        codes += [4, 0]
    codes.append(5)
    bits, nbits, out = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += 3
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + bytes(out[i:i + 255]) for i in range(0, len(out), 255))
    return header + image + b"\x02" + blocks + b"\x00;"


def field(tag, value):
    return "%s%d%s" % (tag, len(value), value)


def code(key, name, style=None, sub=None):
    """A link's code: its descriptor, key and field (with the sub-field of a
    repeating field), and for a price its style."""
    text = ("BP" if style else "") + field("YD", DESCRIPTOR) + field("ZK", key) + field("ZF", name)
    if sub is not None:
        text += "D#%d" % sub
    return text + (field("ZS", style) if style else "")


def link(shown, key, name, style=None, sub=None):
    return "{link}%s{/link %s}" % (shown, code(key, name, style, sub))


def sku(i):
    return "G%04d" % (i + 1)


def product(i):
    """SKU, Name, Price, Trade, Blurb, Picture, Colours, SalePrice, ShortName."""
    name = "%s %d" % (NAMES[i % len(NAMES)], i // len(NAMES) + 1)
    price = 5 + (i * 37 % 1000) / 4
    colours = "\x1d".join(COLOURS[(i + k) % len(COLOURS)] for k in range(1 + i % 3))
    blurb = "<B>New<B> this spring" if i % 5 == 0 else "Weatherproof, %d cm" % (30 + i * 7 % 90)
    return [sku(i), name, "%.2f" % price, "%.2f" % (price * 0.8), blurb, PICTURES[i % len(PICTURES)],
            colours, "%.2f" % (price * 0.7), NAMES[i % len(NAMES)]]


def box(name, kind, top, left, bottom, right, **extra):
    item = {"name": name, "kind": kind, "rect": [top, left, bottom, right]}
    item.update(extra)
    return item


def document(pages, records):
    spreads, stories = [], []
    table_page = pages - 1
    next_product = 0
    for p in range(pages):
        items = []
        if p == 0:
            # The cover: a title, a text of links and a group of boxes.
            items.append(box("cover", "text", 36, 36, 200, 576))
            stories.append({"chain": ["cover"], "text": "Garden catalogue\rOur %s from %s.\r%s" % (
                link("chair", sku(0), "Name"), link("0", sku(0), "Price", "Retail"),
                link("blurb", sku(0), "Blurb"))})
            members = [box("offer-title", "text", 220, 36, 260, 576),
                       box("offer-price", "text", 260, 36, 300, 300),
                       box("offer-picture", "picture", 220, 400, 300, 576,
                           data={"AIPd": code(sku(1), "Picture")})]
            items.append(box("offer", "group", 220, 36, 300, 576, items=members))
            stories.append({"chain": ["offer-title"], "text": "Offer: " + link("x", sku(1), "Name")})
            stories.append({"chain": ["offer-price"], "text": "Trade " + link("0", sku(1), "Trade", "Trade")})
        elif p == table_page and pages > 2:
            # The price list: a table of names and prices.
            rows = 6
            cells = []
            for r in range(rows):
                for c in range(2):
                    name = "list-%d-%d" % (r, c)
                    cells.append(box(name, "text", 100 + r * 40, 36 + c * 270, 140 + r * 40, 306 + c * 270))
                    key = sku((r * 11) % records)
                    stories.append({"chain": [name], "text": link("n", key, "Name") if c == 0 else
                                    link("0", key, "Price", "Retail")})
            items.append(box("list", "table", 100, 36, 100 + rows * 40, 576, rows=rows, columns=2, cells=cells))
        else:
            for k in range(PER_PAGE):
                i = next_product % records
                next_product += 1
                top = 36 + k * 180
                pic, txt = "pic-%d-%d" % (p, k), "text-%d-%d" % (p, k)
                items.append(box(pic, "picture", top, 36, top + 160, 196, data={"AIPd": code(sku(i), "Picture")}))
                items.append(box(txt, "text", top, 210, top + 160, 576))
                stories.append({"chain": [txt], "text": "%s\r%s / %s\rColours: %s\r%s" % (
                    link("name", sku(i), "Name"), link("0", sku(i), "Price", "Retail"),
                    link("0", sku(i), "Trade", "Trade"), link("c", sku(i), "Colours", sub=1),
                    link("blurb", sku(i), "Blurb"))})
        spreads.append({"pages": [{"rect": [0, 0, 792, 612]}], "items": items})
    return {"name": "Catalogue", "layers": [{"name": "Default"}], "data": {}, "spreads": spreads,
            "stories": stories}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--pages", type=int, default=12)
    parser.add_argument("--records", type=int, default=300)
    args = parser.parse_args()
    assert args.pages >= 1 and args.records >= 2
    out = args.out
    fields = ["SKU[*]", "Name", 'Price[P"Retail" ? "n/a"]', 'Trade[P"Trade" ? "n/a"]', "Blurb[T]", "Picture",
              "Colours[R]"]
    # Two maps: sale prices in place of the retail ones, and the short names.
    descriptor = "\t" + "\t".join(fields) + "\r\nSale\t1\t2\t8\t4\t5\t6\t7\r\nShort\t1\t9\t3\t4\t5\t6\t7\r\n"
    write(os.path.join(out, SET, DESCRIPTOR), descriptor.encode("ascii"))
    write(os.path.join(out, SET, "(Price Styles)"),
          "\ufeffRetail\tT2\t$^W^.^F\t$^W\t^F\u00a2\tfree\tcall\t\u2014\r\n"
          "Trade\tT2\t^W^.^F net\t^W net\t0^.^F net\tno charge\ton request\t\u2014\r\n".encode("utf-8"))
    write(os.path.join(out, SET, "(Vextil Initialization)"),
          b'<v1.70><e1>\r@Normal=<f"Arial"><z10>\r@Price=<f"Arial"><z12><B>\r')
    for name in PICTURES:
        stem, ext = os.path.splitext(name)
        write(os.path.join(out, SET, "Pictures", name), png(PALETTE[stem]) if ext == ".png" else gif(PALETTE[stem]))
    snapshot = "".join("\t".join(product(i)) + "\r" for i in range(args.records))
    write(os.path.join(out, "Products.txt"), snapshot.encode("ascii"))
    text = json.dumps(document(args.pages, args.records), indent=1, ensure_ascii=False) + "\n"
    write(os.path.join(out, "Catalogue.json"), text.encode("utf-8"))


if __name__ == "__main__":
    main()

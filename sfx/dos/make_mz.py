#!/usr/bin/env python3
# make_mz.py - puts the MZ header in front of the DOS self-extractor module's image.
#   make_mz.py IMAGE OUT
# IMAGE is the program linked for offset 0x100 of one 64 KB segment (as a .COM file is);
# the header starts it there: CS:IP = PSP:0100, SS:SP = PSP:FFFE (segments relative to
# the load segment, which is PSP + 0x10), and asks for exactly the 64 KB segment, so
# that the rest of memory stays free for the decoder's block. Bytes 0x1C-0x1F hold the
# module's tag "ZSFX".
import os
import struct
import sys

HEADER = 32
SEARCH_LIMIT = 50000
image = open(sys.argv[1], "rb").read()
size = HEADER + len(image)
if size >= SEARCH_LIMIT:
    sys.exit("the module is %d bytes: its archive search ends at %d" % (size, SEARCH_LIMIT))
if bytes([0x5A, 0x6F, 0x6B, 0x21, 0x1A, 0x07, 0x00]) in image:
    sys.exit("the module's image holds the archive marker")
load = (len(image) + 15) // 16
extra = 0x1000 - 0x10 - load          # paragraphs after the image up to 64 KB
header = struct.pack("<2s13H", b"MZ", size % 512, (size + 511) // 512, 0, HEADER // 16,
                     extra, extra, 0xFFF0, 0xFFFE, 0, 0x100, 0xFFF0, HEADER, 0) + b"ZSFX"
assert len(header) == HEADER
with open(sys.argv[2] + ".tmp", "wb") as out:
    out.write(header + image)
os.replace(sys.argv[2] + ".tmp", sys.argv[2])

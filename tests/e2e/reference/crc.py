# crc.py - the CRC-32 table and the two running checksums of the format (CRC-32 register and the old 16-bit sum).

def _make_table():
    table = []
    for i in range(256):
        v = i
        for _ in range(8):
            v = (v >> 1) ^ 0xEDB88320 if v & 1 else v >> 1
        table.append(v)
    return table


CRC_TABLE = _make_table()


def crc_register(data, initial=0xFFFFFFFF):
    """Runs data through the CRC-32 register; no complement (callers start at 0xFFFFFFFF and complement)."""
    crc = initial
    table = CRC_TABLE
    for b in data:
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8)
    return crc


def crc32(data):
    """The complemented CRC-32 of data, as stored in file_crc."""
    return crc_register(data) ^ 0xFFFFFFFF


def head_check(data):
    """The 16-bit header check value over the given header bytes."""
    return crc32(data) & 0xFFFF


def old_checksum(data, initial=0):
    s = initial & 0xFFFF
    for b in data:
        s = (s + b) & 0xFFFF
        s = ((s << 1) | (s >> 15)) & 0xFFFF
    return s

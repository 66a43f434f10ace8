# cipher.py - the three ciphers of enciphered members (the 16-byte block cipher, the 1.5 and 1.3 stream ciphers) and the password key set-up.
#
# The key constants (initial block keys, stored substitution table, 1.5 addend) are the product's
# own choice; they are the only thing taken from the C++ sources: parsed out of
# codec/cipher_constants.cpp, nothing else of the codec is read.
import os
import re
import struct

from .crc import CRC_TABLE, crc_register

_CONSTANTS = os.path.normpath(os.path.join(os.path.dirname(__file__), "../../../codec/cipher_constants.cpp"))


def _load_constants():
    with open(_CONSTANTS) as f:
        text = f.read()

    def numbers(name):
        body = re.search(name + r"[^=]*=\s*\{([^}]*)\}", text).group(1)
        return [int(x, 16) for x in re.findall(r"0x[0-9A-Fa-f]+", body)]

    keys = numbers("INITIAL_BLOCK_KEYS")
    table = numbers("STORED_SUBST_TABLE")
    addend = int(re.search(r"STREAM15_ADDEND\s*=\s*(0x[0-9A-Fa-f]+)", text).group(1), 16)
    assert len(keys) == 4 and sorted(table) == list(range(256))
    return keys, table, addend


INITIAL_BLOCK_KEYS, STORED_SUBST_TABLE, STREAM15_ADDEND = _load_constants()
M32 = 0xFFFFFFFF


def _rol(x, n):
    return ((x << n) | (x >> (32 - n))) & M32


def _ror16(x, n):
    return ((x >> n) | (x << (16 - n))) & 0xFFFF


class Keys:
    """The key state that SetPasswordKey builds; one per member."""

    def __init__(self, password):
        p = password if isinstance(password, bytes) else password.encode("latin-1")
        length = len(p)
        c = crc_register(p)
        self.k = [c & 0xFFFF, c >> 16, 0, 0]
        s = x = r = 0
        for b in p:
            s = (s + b) & 0xFF
            x ^= b
            r = (r + b) & 0xFF
            r = ((r << 1) | (r >> 7)) & 0xFF
            self.k[2] = (self.k[2] ^ b ^ (CRC_TABLE[b] & 0xFFFF)) & 0xFFFF
            self.k[3] = (self.k[3] + b + (CRC_TABLE[b] >> 16)) & 0xFFFF
        self.sum, self.xor, self.rot = s, x, r
        self.block_keys = list(INITIAL_BLOCK_KEYS)
        buf = bytearray(256)
        buf[:length] = p
        t = list(STORED_SUBST_TABLE)
        for j in range(256):
            for i in range(0, length, 2):
                x = CRC_TABLE[(buf[i] - j) & 0xFF] & 0xFF
                y = CRC_TABLE[(buf[i + 1] + j) & 0xFF] & 0xFF
                k = 1
                while x != y:
                    a, b2 = x, (x + i + k) & 0xFF
                    t[a], t[b2] = t[b2], t[a]
                    x = (x + 1) & 0xFF
                    k += 1
        self.subst = t
        for start in range(0, length, 16):
            self.encipher_block(bytes(buf[start:start + 16]))

    def _s(self, v):
        t = self.subst
        return t[v & 0xFF] | t[(v >> 8) & 0xFF] << 8 | t[(v >> 16) & 0xFF] << 16 | t[v >> 24] << 24

    def _round(self, a, b, c, d, r):
        key = self.block_keys[r & 3]
        t1 = ((c + _rol(d, 11)) & M32) ^ key
        t2 = ((d ^ _rol(c, 17)) + key) & M32
        return c, d, a ^ self._s(t1), b ^ self._s(t2)

    def _update(self, cipher):
        for i in range(0, 16, 4):
            for w in range(4):
                self.block_keys[w] ^= CRC_TABLE[cipher[i + w]]

    def _run(self, block, rounds):
        k = self.block_keys
        a, b, c, d = (w ^ k[i] for i, w in enumerate(struct.unpack("<4I", block)))
        for r in rounds:
            a, b, c, d = self._round(a, b, c, d, r)
        return struct.pack("<4I", c ^ k[0], d ^ k[1], a ^ k[2], b ^ k[3])

    def encipher_block(self, block):
        out = self._run(block, range(32))
        self._update(out)
        return out

    def decipher_block(self, block):
        out = self._run(block, range(31, -1, -1))
        self._update(block)
        return out

    def stream15(self, data):
        k = self.k
        out = bytearray(data)
        for i in range(len(out)):
            k[0] = (k[0] + STREAM15_ADDEND) & 0xFFFF
            t = CRC_TABLE[(k[0] >> 1) & 0xFF]
            k[1] ^= t & 0xFFFF
            k[2] = (k[2] - (t >> 16)) & 0xFFFF
            k[0] ^= k[2]
            k[3] = _ror16(k[3], 1) ^ k[1]
            k[3] = _ror16(k[3], 1)
            k[0] ^= k[3]
            out[i] ^= k[0] >> 8
        return bytes(out)

    def stream13_decode(self, data):
        out = bytearray(data)
        for i in range(len(out)):
            self.xor = (self.xor + self.rot) & 0xFF
            self.sum = (self.sum + self.xor) & 0xFF
            out[i] = (out[i] - self.sum) & 0xFF
        return bytes(out)


def decipher(data, password, unp_ver):
    """Deciphers a member's whole packed data (all its volume parts joined) from a fresh key state."""
    keys = Keys(password)
    if unp_ver >= 20:
        out = bytearray()
        for i in range(0, len(data), 16):
            block = data[i:i + 16]
            if len(block) < 16:
                block = block.ljust(16, b"\0")  # only damaged data ends inside a block
            out += keys.decipher_block(block)
        return bytes(out[:len(data)])
    if unp_ver == 15:
        return keys.stream15(data)
    return keys.stream13_decode(data)


def encipher(data, password):
    """Block-enciphers data padded with zeros to a multiple of 16 bytes (the writer's side)."""
    keys = Keys(password)
    data = data + bytes(-len(data) % 16)
    return b"".join(keys.encipher_block(data[i:i + 16]) for i in range(0, len(data), 16))

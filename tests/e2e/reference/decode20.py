# decode20.py - a plain, slow method 2.0 decoder (LZ and audio modes, solid carry-over, dictionaries up to 1 MB) written to be read, not to be fast.

LENGTH_BASE = [0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4
DIST_EXTRA = [0, 0, 0, 0] + [v for v in range(1, 16) for _ in (0, 1)] + [16] * 14
DIST_BASE = [0]
for _e in DIST_EXTRA[:-1]:
    DIST_BASE.append(DIST_BASE[-1] + (1 << _e))
SHORT_DIST_BASE = [0, 4, 8, 16, 32, 64, 128, 192]
SHORT_DIST_EXTRA = [2, 2, 3, 4, 5, 6, 6, 6]

MAIN_SIZE, DIST_SIZE, REP_SIZE, AUDIO_SIZE = 298, 48, 28, 257
LZ_TABLE_SIZE = MAIN_SIZE + DIST_SIZE + REP_SIZE     # 374
NEW_TABLES_LZ, NEW_TABLES_AUDIO = 269, 256
BUFFER_SIZE = 8192


def s8(v):
    v &= 0xFF
    return v - 256 if v & 0x80 else v


def s16(v):
    v &= 0xFFFF
    return v - 65536 if v & 0x8000 else v


class BitInput:
    """The 8,192-byte input buffer with its refill rule: the last 32 bytes move to the front."""

    def __init__(self, data):
        self.data = data
        self.read_pos = 0
        self.buf = bytearray(BUFFER_SIZE + 4)
        self.in_addr = self.in_bit = 0
        n = self._read(self.buf, 0, BUFFER_SIZE)
        self.read_top = n

    def _read(self, buf, at, count):
        piece = self.data[self.read_pos:self.read_pos + count]
        self.read_pos += len(piece)
        buf[at:at + len(piece)] = piece
        return len(piece)

    def refill(self):
        self.buf[0:32] = self.buf[8160:8192]
        self.in_addr &= 31
        n = self._read(self.buf, 32, 8160)
        self.read_top = n + 32 if n > 0 else self.in_addr

    def peek16(self):
        a = self.in_addr
        v = (self.buf[a] << 16) | (self.buf[a + 1] << 8) | self.buf[a + 2]
        return (v >> (8 - self.in_bit)) & 0xFFFF

    def skip(self, n):
        self.in_bit += n
        self.in_addr += self.in_bit >> 3
        self.in_bit &= 7

    def get(self, n):
        if n == 0:
            return 0
        v = self.peek16() >> (16 - n)
        self.skip(n)
        return v


class HuffTable:
    """A canonical code decoded through left-justified 16-bit length limits."""

    def __init__(self, lengths):
        lengths = [l & 15 for l in lengths]
        self.symbol_count = len(lengths)
        count = [0] * 16
        for l in lengths:
            if l:
                count[l] += 1
        self.limit = [0] * 16
        self.first_pos = [0] * 16
        n = 0
        for k in range(1, 16):
            n = 2 * (n + count[k])
            self.limit[k] = min(n << (15 - k), 0xFFFF)
            self.first_pos[k] = self.first_pos[k - 1] + (count[k - 1] if k > 1 else 0)
        self.sorted = [0] * self.symbol_count
        nxt = list(self.first_pos)
        for sym, l in enumerate(lengths):
            if l:
                self.sorted[nxt[l]] = sym
                nxt[l] += 1

    def decode(self, bits):
        b = bits.peek16() & 0xFFFE
        k = 15
        for j in range(1, 15):
            if b < self.limit[j]:
                k = j
                break
        bits.skip(k)
        pos = self.first_pos[k] + ((b - self.limit[k - 1]) >> (16 - k))
        if pos >= self.symbol_count:
            pos = 0
        return self.sorted[pos]


class Channel:
    def __init__(self):
        self.weight = [0] * 5
        self.delta = [0] * 4
        self.last_delta = 0
        self.error_sum = [0] * 11
        self.byte_count = 0
        self.last_byte = 0


class Decoder:
    """The decoder state that a solid archive carries from member to member."""

    def __init__(self):
        self.stats = {}
        self.reset()
        self.large = False

    def reset(self):
        self.history = bytearray()      # everything produced since the last non-solid start
        self.old_dist = [0, 0, 0, 0]
        self.old_dist_index = 0
        self.last_length = self.last_dist = 0
        self.old_lengths = [0] * 1028
        self.audio = False
        self.channels = 1
        self.cur_channel = 0
        self.channel_delta = 0
        self.states = [Channel() for _ in range(4)]
        self.main = self.dist = self.rep = None
        self.audio_tables = []

    # Tables.
    def read_tables(self, bits):
        self.stats["tables"] = self.stats.get("tables", 0) + 1
        if bits.in_addr > 8167:
            bits.refill()
        head = bits.peek16()
        self.audio = bool(head & 0x8000)
        if not head & 0x4000:
            self.old_lengths = [0] * 1028
        else:
            self.stats["kept_lengths"] = self.stats.get("kept_lengths", 0) + 1
        bits.skip(2)
        if self.audio:
            self.channels = bits.get(2) + 1
            if self.cur_channel >= self.channels:
                self.cur_channel = 0
            size = AUDIO_SIZE * self.channels
            self.stats["audio_blocks"] = self.stats.get("audio_blocks", 0) + 1
        else:
            size = LZ_TABLE_SIZE
        pre = HuffTable([bits.get(4) for _ in range(19)])
        lengths = [0] * size
        i = 0
        while i < size:
            if bits.in_addr > 8187:
                bits.refill()
            s = pre.decode(bits)
            if s < 16:
                lengths[i] = (s + self.old_lengths[i]) & 15
                i += 1
            elif s == 16:
                n = bits.get(2) + 3
                prev = lengths[i - 1] if i > 0 else 0   # a repeat at position 0 has no meaning
                while n > 0 and i < size:
                    lengths[i] = prev
                    i += 1
                    n -= 1
            else:
                n = bits.get(3) + 3 if s == 17 else bits.get(7) + 11
                while n > 0 and i < size:
                    lengths[i] = 0
                    i += 1
                    n -= 1
        if self.audio:
            self.audio_tables = [HuffTable(lengths[AUDIO_SIZE * c:AUDIO_SIZE * (c + 1)]) for c in range(self.channels)]
        else:
            self.main = HuffTable(lengths[:MAIN_SIZE])
            self.dist = HuffTable(lengths[MAIN_SIZE:MAIN_SIZE + DIST_SIZE])
            self.rep = HuffTable(lengths[MAIN_SIZE + DIST_SIZE:])
        self.old_lengths[:size] = lengths

    # Audio prediction.
    def decode_audio_byte(self, s):
        v = self.states[self.cur_channel]
        d = v.delta
        v.byte_count = s16(v.byte_count + 1)
        d[3] = d[2]
        d[2] = d[1]
        d[1] = s16(v.last_delta - d[0])
        d[0] = v.last_delta
        w = v.weight
        p = 8 * v.last_byte + w[0] * d[0] + w[1] * d[1] + w[2] * d[2] + w[3] * d[3] + w[4] * self.channel_delta
        predicted = (s16(p) >> 3) & 0xFF
        out = (predicted - s) & 0xFF
        e = s8(s) * 8
        cd = self.channel_delta
        terms = [e, e - d[0], e + d[0], e - d[1], e + d[1], e - d[2], e + d[2], e - d[3], e + d[3], e - cd, e + cd]
        for i, t in enumerate(terms):
            v.error_sum[i] = (v.error_sum[i] + abs(s16(t))) & 0xFFFF
        v.last_delta = s8(out - v.last_byte)
        self.channel_delta = v.last_delta
        v.last_byte = out
        if v.byte_count & 31 == 0:
            sums = v.error_sum
            best = min(range(11), key=lambda i: (sums[i], i))
            v.error_sum = [0] * 11
            if best:
                j = (best - 1) >> 1
                if best & 1:
                    if w[j] >= -16:
                        w[j] -= 1
                elif w[j] < 16:
                    w[j] += 1
        return out

    # Copies.
    def copy(self, length, distance):
        self.old_dist[self.old_dist_index & 3] = distance
        self.old_dist_index += 1
        self.last_dist = distance
        self.last_length = length
        h = self.history
        back = distance if (self.large or distance) else 65536   # 16-bit distance 0 reaches 65,536 back
        for _ in range(length):
            src = len(h) - back
            h.append(h[src] if src >= 0 else 0)
        return length

    def distance_value(self, value):
        return value if self.large else value & 0xFFFF

    def decode_file(self, packed, unp_size, solid, large=False):
        """Decodes one member from its (deciphered) packed bytes; returns the bytes produced."""
        if large and not self.large:
            self.large = True
        if not solid:
            large_flag = self.large
            self.reset()
            self.large = large_flag
        bits = BitInput(packed)
        if not solid:
            self.read_tables(bits)
        start = len(self.history)
        h = self.history
        stats = self.stats
        remaining = unp_size - 1
        while remaining >= 0:
            if bits.in_addr > 8162:
                bits.refill()
            if self.audio:
                s = self.audio_tables[self.cur_channel].decode(bits)
                if s == NEW_TABLES_AUDIO:
                    self.read_tables(bits)
                    continue
                h.append(self.decode_audio_byte(s))
                self.cur_channel = (self.cur_channel + 1) % self.channels
                remaining -= 1
                continue
            s = self.main.decode(bits)
            if s < 256:
                h.append(s)
                remaining -= 1
            elif s >= 270:
                i = s - 270
                length = LENGTH_BASE[i] + 3 + bits.get(LENGTH_EXTRA[i])
                dcode = self.dist.decode(bits)
                distance = self.distance_value(DIST_BASE[dcode] + 1 + bits.get(DIST_EXTRA[dcode]))
                if distance >= 0x2000:
                    length += 1
                if distance >= 0x40000:
                    length += 1
                stats["match"] = stats.get("match", 0) + 1
                remaining -= self.copy(length, distance)
            elif s == NEW_TABLES_LZ:
                self.read_tables(bits)
            elif s == 256:
                stats["repeat"] = stats.get("repeat", 0) + 1
                remaining -= self.copy(self.last_length, self.last_dist)
            elif s <= 260:
                distance = self.old_dist[(self.old_dist_index - (s - 256)) & 3]
                r = self.rep.decode(bits)
                length = LENGTH_BASE[r] + 2 + bits.get(LENGTH_EXTRA[r])
                if distance >= 0x101:
                    length += 1
                if distance >= 0x2000:
                    length += 1
                if distance >= 0x40000:
                    length += 1
                stats["old_dist"] = stats.get("old_dist", 0) + 1
                remaining -= self.copy(length, distance)
            else:
                i = s - 261
                distance = SHORT_DIST_BASE[i] + 1 + bits.get(SHORT_DIST_EXTRA[i])
                stats["short"] = stats.get("short", 0) + 1
                remaining -= self.copy(2, distance)
        # Look ahead for a new-table symbol right behind the last byte, for the next solid member.
        if bits.in_addr + 5 <= bits.read_top:
            if self.audio:
                s = self.audio_tables[self.cur_channel].decode(bits)
                if s == NEW_TABLES_AUDIO:
                    self.stats["trailing_tables"] = 1
                    self.read_tables(bits)
            else:
                s = self.main.decode(bits)
                if s == NEW_TABLES_LZ:
                    self.stats["trailing_tables"] = 1
                    self.read_tables(bits)
        out = bytes(h[start:])
        if len(h) > (1 << 21):
            del h[:len(h) - (1 << 20) - 300]
        return out

# encode20.py - writes hand-chosen method 2.0 streams (every symbol kind, table forms, audio blocks, solid members) for zok's decoder to read.
import copy
import heapq

from .decode20 import (AUDIO_SIZE, DIST_BASE, DIST_EXTRA, DIST_SIZE, LENGTH_BASE, LENGTH_EXTRA, LZ_TABLE_SIZE,
                       MAIN_SIZE, NEW_TABLES_AUDIO, NEW_TABLES_LZ, SHORT_DIST_BASE, SHORT_DIST_EXTRA, Decoder)


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, n, value):
        assert 0 <= value < (1 << n) or n == value == 0, "value %d does not fit %d bits" % (value, n)
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def finish(self):
        """The bytes written so far (zero bits up to a whole byte); starts the next member's stream."""
        bits = self.bits + [0] * (-len(self.bits) % 8)
        self.bits = []
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def code_of(table, value):
    """The index i of a base table with table[i] <= value < table[i+1]."""
    i = 0
    while i + 1 < len(table) and table[i + 1] <= value:
        i += 1
    return i


def huffman_lengths(weights, limit=15):
    """Code lengths (at most `limit`) for the symbols with a non-zero weight; a lone symbol gets length 1."""
    used = [s for s, w in weights.items() if w > 0]
    if len(used) == 1:
        return {used[0]: 1}
    w = dict(weights)
    while True:
        heap = [(w[s], i, [s]) for i, s in enumerate(used)]
        heapq.heapify(heap)
        depth = {s: 0 for s in used}
        tie = len(heap)
        while len(heap) > 1:
            a, b = heapq.heappop(heap), heapq.heappop(heap)
            for s in a[2] + b[2]:
                depth[s] += 1
            tie += 1
            heapq.heappush(heap, (a[0] + b[0], tie, a[2] + b[2]))
        if max(depth.values()) <= limit:
            return depth
        w = {s: v // 2 + 1 for s, v in w.items()}


def canonical(lengths):
    """Codes for a {symbol: length} map: by length, then by symbol number."""
    codes, code, prev = {}, 0, 0
    for s, l in sorted(lengths.items(), key=lambda kv: (kv[1], kv[0])):
        code <<= l - prev
        codes[s] = (l, code)
        code += 1
        prev = l
    return codes


class StreamWriter:
    """Writes blocks of tokens; a mirror decoder state gives the bytes the stream stands for."""

    def __init__(self):
        self.out = BitWriter()
        self.old_lengths = [0] * 1028
        self.mirror = Decoder()
        self.codes = None           # the tables in force: list of {symbol: (length, code)} per table
        self.audio = False
        self.channels = 1
        self.produced = bytearray()
        self.collect = None         # a dry run counts symbols per table instead of writing them

    # Tables.
    def write_tables(self, tables, audio_channels=0, keep_old=False, runs=True, precode_skew=False):
        """tables: list of {symbol: length} (main, dist, rep for LZ; one per channel for audio)."""
        w = self.out
        sizes = [AUDIO_SIZE] * audio_channels if audio_channels else [MAIN_SIZE, DIST_SIZE, LZ_TABLE_SIZE - MAIN_SIZE - DIST_SIZE]
        lengths = []
        for size, t in zip(sizes, tables):
            lengths += [t.get(s, 0) for s in range(size)]
        w.put(1, 1 if audio_channels else 0)
        w.put(1, 1 if keep_old else 0)
        if not keep_old:
            self.old_lengths = [0] * 1028
        if audio_channels:
            w.put(2, audio_channels - 1)
        items = self._precode_items(lengths, runs)
        freq = {}
        for sym, _, _ in items:
            freq[sym] = freq.get(sym, 0) + 1
        if precode_skew:
            freq = {s: 1 << min(i, 16) for i, s in enumerate(sorted(freq, key=lambda s: -freq[s]))}
        pre = canonical(huffman_lengths(freq))
        for s in range(19):
            w.put(4, pre[s][0] if s in pre else 0)
        for sym, nbits, extra in items:
            w.put(*pre[sym])
            if nbits:
                w.put(nbits, extra)
        self.old_lengths[:len(lengths)] = lengths
        self.codes = [canonical({s: l for s, l in t.items() if l}) for t in tables]
        self.audio = bool(audio_channels)
        if audio_channels:
            self.channels = audio_channels
            if self.mirror.cur_channel >= audio_channels:
                self.mirror.cur_channel = 0

    def _precode_items(self, lengths, runs):
        items, i, n = [], 0, len(lengths)
        while i < n:
            if runs and i + 2 < n and lengths[i] == lengths[i + 1] == lengths[i + 2] == 0:
                j = i
                while j < n and lengths[j] == 0 and j - i < 138:
                    j += 1
                count = j - i
                items.append((17, 3, count - 3) if count <= 10 else (18, 7, count - 11))
                i = j
            elif runs and 0 < i and i + 2 < n and lengths[i] == lengths[i + 1] == lengths[i + 2] == lengths[i - 1]:
                j = i
                while j < n and lengths[j] == lengths[i - 1] and j - i < 6:
                    j += 1
                items.append((16, 2, j - i - 3))
                i = j
            else:
                items.append(((lengths[i] - self.old_lengths[i]) & 15, 0, 0))
                i += 1
        return items

    # Symbols.
    def sym(self, table, s):
        if self.collect is not None:
            self.collect[table][s] = self.collect[table].get(s, 0) + 1
            return
        self.out.put(*self.codes[table][s])

    def new_tables_symbol(self):
        if self.audio:
            self.sym(self.mirror.cur_channel, NEW_TABLES_AUDIO)
        else:
            self.sym(0, NEW_TABLES_LZ)

    def literal(self, b):
        self.sym(0, b)
        self.mirror.history.append(b)

    def match(self, length, distance):
        value = length - 3 - (distance >= 0x2000) - (distance >= 0x40000)
        i = code_of(LENGTH_BASE, value)
        self.sym(0, 270 + i)
        self.out.put(LENGTH_EXTRA[i], value - LENGTH_BASE[i])
        d = code_of(DIST_BASE, distance - 1)
        self.sym(1, d)
        self.out.put(DIST_EXTRA[d], distance - 1 - DIST_BASE[d])
        self.mirror.copy(length, distance)

    def repeat(self):
        self.sym(0, 256)
        self.mirror.copy(self.mirror.last_length, self.mirror.last_dist)

    def old_distance(self, k, length):
        m = self.mirror
        distance = m.old_dist[(m.old_dist_index - 1 - k) & 3]
        value = length - 2 - (distance >= 0x101) - (distance >= 0x2000) - (distance >= 0x40000)
        r = code_of(LENGTH_BASE, value)
        self.sym(0, 257 + k)
        self.sym(2, r)
        self.out.put(LENGTH_EXTRA[r], value - LENGTH_BASE[r])
        m.copy(length, distance)

    def short(self, distance):
        i = code_of(SHORT_DIST_BASE, distance - 1)
        self.sym(0, 261 + i)
        self.out.put(SHORT_DIST_EXTRA[i], distance - 1 - SHORT_DIST_BASE[i])
        self.mirror.copy(2, distance)

    def audio_byte(self, x):
        m = self.mirror
        trial = copy.deepcopy(m.states[m.cur_channel]), m.channel_delta
        predicted = m.decode_audio_byte(0)
        m.states[m.cur_channel], m.channel_delta = trial
        s = (predicted - x) & 0xFF
        self.sym(m.cur_channel, s)
        m.history.append(m.decode_audio_byte(s))
        m.cur_channel = (m.cur_channel + 1) % self.channels

    def audio_symbols_for(self, data):
        """The audio symbols that the given bytes will need, per channel (a dry run on a copy of the state)."""
        m = copy.deepcopy(self.mirror)
        used = [dict() for _ in range(self.channels)]
        for x in data:
            c = m.cur_channel
            trial = copy.deepcopy(m.states[c]), m.channel_delta
            predicted = m.decode_audio_byte(0)
            m.states[c], m.channel_delta = trial
            s = (predicted - x) & 0xFF
            m.decode_audio_byte(s)
            used[c][s] = used[c].get(s, 0) + 1
            m.cur_channel = (c + 1) % self.channels
        return used

    def run(self, tokens):
        for t in tokens:
            kind = t[0]
            if kind == "lit":
                for b in t[1]:
                    self.literal(b)
            elif kind == "audio":
                for b in t[1]:
                    self.audio_byte(b)
            else:
                getattr(self, kind)(*t[1:])

    def block(self, tokens, audio_channels=0, keep_old=False, runs=True, skew=False, announce=True, run_tokens=True,
              also=()):
        """New tables fitted to the tokens (announced with the new-table symbol unless the member starts), then the
        tokens; with run_tokens False only the tables are written, for tokens that follow in the next solid member.
        The tokens in `also` come later under the same tables: their symbols are given codes too."""
        if announce:
            self.new_tables_symbol()
        dry = copy.deepcopy(self)
        dry.audio, dry.channels = bool(audio_channels), audio_channels or 1
        if audio_channels and dry.mirror.cur_channel >= audio_channels:
            dry.mirror.cur_channel = 0
        dry.collect = [dict() for _ in range(audio_channels or 3)]
        dry.run(list(tokens) + list(also))
        tables = []
        for i, counts in enumerate(dry.collect):
            if audio_channels or i == 0:
                counts.setdefault(NEW_TABLES_AUDIO if audio_channels else NEW_TABLES_LZ, 1)
            if skew:
                counts = {s: 1 << min(r, 24) for r, s in enumerate(sorted(counts, key=lambda s: (-counts[s], s)))}
            tables.append(huffman_lengths(counts) if counts else {})
        self.write_tables(tables, audio_channels, keep_old, runs)
        if run_tokens:
            self.run(tokens)

    def finish_member(self):
        """Ends one member's packed data on a whole byte; returns (packed, the bytes it stands for)."""
        packed = self.out.finish()
        data = bytes(self.mirror.history[len(self.produced):])
        self.produced += data
        return packed, data

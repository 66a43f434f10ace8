// huffman_encode.cpp - BuildHuffmanCode: length-limited Huffman codes from frequencies.
//
// The tree is built with a 1-based binary min-heap whose sift order decides between
// equal frequencies, so the same frequencies always give the same lengths. Depths over
// 15 are cut to 15 and the Kraft sum is brought back to 2^15 one unit at a time by
// moving a leaf from the deepest used level above 15 down one level. Lengths are dealt
// out along the order in which leaves left the heap (rarest first, longest codes).
#include "codec/huffman_encode.h"

#include <cstring>

namespace {

constexpr int MAX_NODES = 2 * HUFF_ENCODE_MAX_SYMBOLS;

struct HuffWork {
  uint32_t freq[MAX_NODES];
  int heap[HUFF_ENCODE_MAX_SYMBOLS + 1];
  int left[MAX_NODES], right[MAX_NODES];
  uint8_t depth[MAX_NODES];
  int order[HUFF_ENCODE_MAX_SYMBOLS];
};

// Moves heap[i] down until neither child is smaller. The right child is taken only when
// it is strictly smaller than the left one.
void SiftDown(HuffWork& w, int count, int i) {
  int node = w.heap[i];
  uint32_t f = w.freq[node];
  for (;;) {
    int c = 2 * i;
    if (c > count) break;
    if (c + 1 <= count && w.freq[w.heap[c + 1]] < w.freq[w.heap[c]]) c++;
    if (f <= w.freq[w.heap[c]]) break;
    w.heap[i] = w.heap[c];
    i = c;
  }
  w.heap[i] = node;
}

}  // namespace

void CanonicalCodes(int n, const uint8_t* lengths, uint16_t* codes) {
  int count[16] = {};
  for (int s = 0; s < n; s++) count[lengths[s] & 15]++;
  uint32_t next[17] = {};
  next[1] = 0;
  for (int d = 1; d < 16; d++) next[d + 1] = (next[d] + count[d]) * 2;
  for (int s = 0; s < n; s++) {
    int len = lengths[s] & 15;
    codes[s] = len ? static_cast<uint16_t>(next[len]++) : 0;
  }
}

void BuildHuffmanCode(int n, const uint32_t* freq, uint8_t* lengths, uint16_t* codes) {
  HuffWork w;
  std::memset(lengths, 0, n);
  std::memset(codes, 0, n * sizeof(uint16_t));
  int count = 0;
  for (int s = 0; s < n; s++) {
    if (freq[s] == 0) continue;
    w.freq[s] = freq[s];
    w.heap[++count] = s;
  }
  if (count < 2) return;

  for (int i = count / 2; i >= 1; i--) SiftDown(w, count, i);
  int leaves = 0;
  int next_node = n;
  while (count > 1) {
    int i = w.heap[1];
    if (i < n) w.order[leaves++] = i;
    w.heap[1] = w.heap[count--];
    SiftDown(w, count, 1);
    int j = w.heap[1];
    if (j < n) w.order[leaves++] = j;
    int k = next_node++;
    w.freq[k] = w.freq[i] + w.freq[j];
    w.left[k] = i;
    w.right[k] = j;
    w.heap[1] = k;
    SiftDown(w, count, 1);
  }

  // Depths from the root (the last node made); children always have lower numbers.
  int bl_count[16] = {};
  int root = next_node - 1;
  w.depth[root] = 0;
  for (int k = root; k >= n; k--) {
    uint8_t d = static_cast<uint8_t>(w.depth[k] < 255 ? w.depth[k] + 1 : 255);
    w.depth[w.left[k]] = d;
    w.depth[w.right[k]] = d;
  }
  for (int i = 0; i < leaves; i++) {
    int d = w.depth[w.order[i]];
    bl_count[d > 15 ? 15 : d]++;
  }

  uint32_t kraft = 0;
  for (int d = 1; d <= 15; d++) kraft += static_cast<uint32_t>(bl_count[d]) << (15 - d);
  while (kraft > 32768) {
    if (bl_count[15] == 0) break;  // cannot happen for a tree; keeps the loop finite
    int d = 14;
    while (d > 0 && bl_count[d] == 0) d--;
    if (d == 0) break;
    bl_count[15]--;
    bl_count[d]--;
    bl_count[d + 1] += 2;
    kraft--;
  }

  int pos = 0;
  for (int d = 15; d >= 1; d--)
    for (int c = 0; c < bl_count[d] && pos < leaves; c++) lengths[w.order[pos++]] = static_cast<uint8_t>(d);
  CanonicalCodes(n, lengths, codes);
}

// parallel_decode.cpp - decode workers for non-solid archives: the walk over the headers
// ahead, a worker's record of one member's decoding, and its replay in the member loop.
#include "extract/parallel_decode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/bit_reader.h"
#include "codec/checksum.h"
#include "codec/cipher.h"
#include "codec/decompress20.h"
#include "codec/method20_tables.h"
#include "codec/stream_driver.h"
#include "extract/extract_state.h"
#include "files/safe_io.h"
#include "format/archive_state.h"
#include "format/blocks.h"
#include "frame/ordered_workers.h"
#include "frame/state.h"
#include "frame/thread_count.h"
#include "memory/work_area.h"
#include "platform/platform.h"

namespace {

enum EventKind : uint8_t {
  EVENT_PACKED = 1,  // u32 count: packed bytes read
  EVENT_OUTPUT = 2,  // u32 count, u32 running CRC, then the bytes: decoded output
  EVENT_END = 3,     // u32 0, then the remaining size the decoder left (64-bit)
};

constexpr size_t PUBLISH_BYTES = 512 * 1024;
constexpr uint32_t DECODE_WORKER_MIN_SIZE = 128 * 1024;
constexpr uint32_t DECODE_WORKER_MAX_SIZE = 16u << 20;

struct DecodeJob : WorkerJob {
  FileHeader header;      // as the walk read it
  int64_t data_pos = 0;   // the packed data
  char password[sizeof options.password] = {};
  ~DecodeJob() { std::memset(password, 0, sizeof password); }
};

struct Decode {
  std::unique_ptr<OrderedWorkers> workers;
  int threads = 0;
  size_t live_limit = 0;   // members handed out ahead, at most
  int handle = -1;        // the archive
  int64_t next_pos = -1;  // the next block the walk looks at; -1 before the first call
  bool walk_end = false;
};

Decode* decode = nullptr;

// ---- worker side ----------------------------------------------------------------------

struct WorkerMemory {
  uint8_t window[65536];
  uint8_t input[DECODE_INPUT_BYTES + 64];
};

struct WorkerContext {
  DecodeJob* job = nullptr;
  std::vector<uint8_t>& out = WorkerEventBuffer();  // events not yet published
  int64_t offset = 0;      // next packed byte
  int64_t packed_left = 0;
  uint32_t crc = 0xFFFFFFFFu;
  bool cancelled = false;
};
thread_local WorkerContext* context = nullptr;

bool PublishIfLarge(WorkerContext& c) {
  if (c.out.size() >= PUBLISH_BYTES && !c.job->pool->Publish(*c.job, c.out)) c.cancelled = true;
  return !c.cancelled;
}

// As ReadPacked: the member's packed bytes (no volumes here), deciphered.
int WorkerReadPacked(uint8_t* buffer, int count) {
  WorkerContext& c = *context;
  if (c.cancelled) return 0;
  int total = 0;
  while (count > 0 && c.packed_left > 0) {
    size_t n = static_cast<size_t>(std::min<int64_t>(count, c.packed_left));
    long got = DosReadAt(c.job->handle, buffer + total, n, c.offset);
    if (got < 0) got = c.job->pool->ReadThroughMain(*c.job, c.out, buffer + total, n, c.offset);
    if (got < 0) {
      c.cancelled = true;
      return 0;
    }
    if (got == 0) break;
    c.packed_left -= got;
    c.offset += got;
    count -= static_cast<int>(got);
    total += static_cast<int>(got);
    c.out.push_back(EVENT_PACKED);
    PutEvent32(c.out, static_cast<uint32_t>(got));
  }
  if (cipher.cipher_version >= CIPHER_BLOCK) {
    for (int off = 0; off < total; off += CIPHER_BLOCK_SIZE) DecipherBlock(buffer + off);
  }
  if (!PublishIfLarge(c)) return 0;
  return total;
}

int WorkerWriteUnpacked(const uint8_t* buffer, int count) {
  WorkerContext& c = *context;
  if (c.cancelled) {
    stream.remaining_size = VIEW_STOP_SIZE;  // the decoder stops at its next flush
    return count;
  }
  c.crc = Checksum(c.crc, buffer, static_cast<size_t>(count), CHECKSUM_CRC32);
  c.out.push_back(EVENT_OUTPUT);
  PutEvent32(c.out, static_cast<uint32_t>(count));
  PutEvent32(c.out, c.crc);
  c.out.insert(c.out.end(), buffer, buffer + count);
  if (!PublishIfLarge(c)) stream.remaining_size = VIEW_STOP_SIZE;
  return count;
}

bool RunDecodeJob(WorkerJob& base) {
  DecodeJob& job = static_cast<DecodeJob&>(base);
  static thread_local std::unique_ptr<WorkerMemory> tables;
  if (!tables) tables = std::make_unique<WorkerMemory>();
  WorkerContext c;
  c.job = &job;
  c.offset = job.data_pos;
  c.packed_left = job.header.pack_size;
  context = &c;
  stream.remaining_size = job.header.unp_size;
  stream.pause_after_flush = false;
  stream.decoder_feeds = false;
  bool encrypted = (job.header.head_flags & FILE_ENCRYPTED) != 0;
  cipher.cipher_version = encrypted ? job.header.unp_ver : 0;
  if (encrypted) SetPasswordKey(job.password);
  decode_io = DecodeIo{WorkerReadPacked, WorkerWriteUnpacked};
  Decompress20(tables->window, tables->input, false);
  if (encrypted) SetPasswordKey("");
  c.out.push_back(EVENT_END);
  PutEvent32(c.out, 0);  // (the count field of every event)
  PutEvent32(c.out, static_cast<uint32_t>(static_cast<uint64_t>(stream.remaining_size)));
  PutEvent32(c.out, static_cast<uint32_t>(static_cast<uint64_t>(stream.remaining_size) >> 32));
  bool ok = !c.cancelled && job.pool->Publish(job, c.out);
  context = nullptr;
  return ok;
}

// ---- member loop side -------------------------------------------------------------------

// A member a worker can decode exactly as the member loop would.
bool Eligible(const FileHeader& h) {
  if (h.unp_ver != 20 || h.method < '1' || h.method > '5') return false;
  if (h.head_flags & (FILE_SOLID | FILE_CONT_PREV | FILE_CONT_NEXT | FILE_DICT_MASK)) return false;
  if (h.file_attr & (ATTR_DIRECTORY | ATTR_VOLUME)) return false;
  if ((h.head_flags & FILE_ENCRYPTED) && options.password[0] == 0) return false;  // a prompt comes first
  // A small member is decoded by the member loop itself: handing it over and back costs
  // about as much as decoding it. So is one larger than a worker may hold ahead: its
  // worker would wait for the loop at every piece, and the hand-overs cost more than the
  // loop decoding it while the workers decode the members after it.
  return h.pack_size <= 0x7FFFFFFFu && h.unp_size >= DECODE_WORKER_MIN_SIZE && h.unp_size <= DECODE_WORKER_MAX_SIZE;
}

// The next block of the walk: false at its end (the end of the archive, or anything the
// member loop will have to report).
bool WalkOne(FileHeader* h, int64_t* block_pos) {
  uint8_t raw[FILE_HEADER_SIZE] = {};
  int64_t pos = decode->next_pos;
  long n = DosReadAt(decode->handle, raw, sizeof raw, pos);
  if (n < static_cast<long>(BLOCK_PREFIX_SIZE)) return false;
  BlockHeader b;
  ParseBlockHeader(raw, &b);
  if (b.head_size < BLOCK_HEADER_SIZE) return false;
  uint64_t next = static_cast<uint64_t>(pos) + b.head_size + ((b.head_flags & BLOCK_HAS_DATA) ? b.add_size : 0);
  if (next > UINT32_MAX) return false;
  decode->next_pos = static_cast<int64_t>(next);
  *block_pos = pos;
  if (b.head_type != BLOCK_FILE) {
    h->head_type = b.head_type;
    return true;
  }
  if (n < static_cast<long>(FILE_HEADER_SIZE)) return false;
  ParseFileHeader(raw, h);
  return true;
}

bool Replay(std::vector<uint8_t>& events, void*) {
  size_t at = 0;
  while (at < events.size()) {
    uint8_t kind = events[at++];
    uint32_t count = GetEvent32(&events[at]);
    at += 4;
    if (kind == EVENT_PACKED) {
      stream.packed_left -= static_cast<int32_t>(count);
      stream.packed_read += count;
      if (stream.progress != nullptr) stream.progress(PROGRESS_PACKED_READ, count);
    } else if (kind == EVENT_OUTPUT) {
      // As WriteUnpacked does with the decoder's output.
      uint32_t crc = GetEvent32(&events[at]);
      at += 4;
      const uint8_t* data = &events[at];
      at += count;
      stream.last_output = data;
      stream.last_output_count = static_cast<int>(count);
      if (stream.output_mode == OUTPUT_WRITE && count > 0) SafeWrite(stream.file_handle, data, count);
      stream.unpacked_total += count;
      if (!stream.crc_suspended) stream.unpacked_crc = crc;
      if (stream.output_mode != OUTPUT_QUIET && stream.progress != nullptr) stream.progress(PROGRESS_UNPACKED, count);
    } else {
      uint64_t low = GetEvent32(&events[at]), high = GetEvent32(&events[at + 4]);
      at += 8;
      stream.remaining_size = static_cast<int64_t>(low | high << 32);
    }
  }
  return true;
}

}  // namespace

void StartDecodeWorkers() {
  StopDecodeWorkers();
  // As many workers as the work area would hold decoders for (ZOK_CONV_MEMORY).
  int threads = std::min<int>(ThreadCount(), static_cast<int>(memory.work_size / EXTRACT_MEMORY_NEED));
  if (threads <= 1 || arc.arc_solid || arc.layout != LAYOUT_CURRENT) return;
  if (arc.main_header.head_flags & ARC_VOLUME) return;
  if (extract.target != TARGET_TEST && extract.target != TARGET_FILE && extract.target != TARGET_PRINT) return;
  if (DosFaultsMayAffectReads(arc.archive_handle)) return;  // injected faults come where they come on one thread
  decode = new Decode;
  decode->threads = threads;
  decode->live_limit = 4 * static_cast<size_t>(threads);
  decode->handle = arc.archive_handle;
}

void StopDecodeWorkers() {
  delete decode;
  decode = nullptr;
}

void DecodeAhead() {
  if (decode == nullptr || arc.archive_handle != decode->handle) return;
  const int64_t here = arc.block_pos;
  if (decode->workers) {
    auto& live = decode->workers->Live();
    while (!live.empty() && static_cast<int64_t>(live.front()->key) < here) decode->workers->DropFront();
  }
  if (decode->next_pos < here) decode->next_pos = here;
  // The members handed out hold at most DECODE_AHEAD_TOTAL decoded bytes between them.
  size_t held = 0;
  if (decode->workers) {
    for (auto& job : decode->workers->Live()) held += static_cast<DecodeJob&>(*job).header.unp_size;
  }
  while (!decode->walk_end && !(decode->workers && decode->workers->Full())) {
    FileHeader h;
    int64_t pos = 0;
    int64_t before = decode->next_pos;
    if (!WalkOne(&h, &pos)) {
      decode->walk_end = true;
      break;
    }
    if (h.head_type != BLOCK_FILE || !Eligible(h)) continue;
    if (held + h.unp_size > DECODE_AHEAD_TOTAL) {
      decode->next_pos = before;  // looked at again once the members before it are taken
      break;
    }
    held += h.unp_size;
    if (!decode->workers) {
      decode->workers = std::make_unique<OrderedWorkers>(decode->threads, decode->live_limit,
                                                         DECODE_WORKER_MAX_SIZE, RunDecodeJob);
    }
    auto job = std::make_shared<DecodeJob>();
    job->key = static_cast<uint64_t>(pos);
    job->handle = decode->handle;
    job->owns_handle = false;
    job->header = h;
    job->data_pos = pos + h.head_size;
    std::memcpy(job->password, options.password, sizeof job->password);
    decode->workers->Add(job);
  }
}

bool ReplayWorkerDecodedMember() {
  if (decode == nullptr || !decode->workers || decode->workers->Live().empty()) return false;
  if (arc.archive_handle != decode->handle) return false;
  auto& job = static_cast<DecodeJob&>(*decode->workers->Live().front());
  const FileHeader& a = arc.file_header;
  const FileHeader& b = job.header;
  if (job.key != arc.block_pos || a.head_size != b.head_size || a.pack_size != b.pack_size ||
      a.unp_size != b.unp_size || a.head_flags != b.head_flags || a.unp_ver != b.unp_ver || a.method != b.method ||
      std::strcmp(job.password, options.password) != 0) {
    return false;
  }
  bool replayed = false;
  bool ok = decode->workers->TakeFront(Replay, nullptr, &replayed);
  return ok || replayed;  // a worker that stopped part way has been replayed so far: the CRC check tells
}

// parallel_pack.cpp - pack workers for non-solid archives: the job list in update-list
// order, the workers' record of one file's packing, and its replay by the ordered writer.
#include "update/parallel_pack.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/checksum.h"
#include "codec/cipher.h"
#include "codec/compress20.h"
#include "codec/encode_tokens.h"
#include "codec/parallel_parse.h"
#include "codec/source_ahead.h"
#include "codec/stream_driver.h"
#include "files/safe_io.h"
#include "format/blocks.h"
#include "frame/err_exit.h"
#include "frame/ordered_workers.h"
#include "frame/state.h"
#include "frame/thread_count.h"
#include "memory/work_area.h"
#include "platform/platform.h"
#include "update/codec_link.h"
#include "update/pending_headers.h"
#include "update/update_list.h"
#include "update/update_run.h"

namespace {

// The record of one file's packing: a byte stream of events.
enum EventKind : uint8_t {
  EVENT_SOURCE = 1,    // u32 running CRC, u32 count: a source read
  EVENT_BOUNDARY = 2,  // u8 kind: FileBoundary(kind)
  EVENT_WRITE = 3,     // u32 count, then the bytes padded to 16: WritePacked(bytes, count)
};

constexpr size_t PUBLISH_BYTES = 64 * 1024;  // a worker hands over its record in pieces of this
// Smaller files are packed by the writer itself: handing one over and back costs about as
// much as packing it (measured with thousands of small files on a busy machine).
constexpr int64_t PACK_WORKER_MIN_SIZE = 32 * 1024;

struct Settings {
  int chain_limit = 0;
  uint8_t hash_mask_high = 0xFF;
  int multimedia = 0;
  int cipher_version = 0;
  uint16_t head_flags = 0;
};

struct PackJob : WorkerJob {
  std::string name;  // the record's disk name
  int64_t size = 0;  // its size when opened
  std::atomic<bool> counted{false};  // its size is in the pack's pending bytes
};

// The files handed to the workers and not yet packed (or dropped), and their bytes.
struct Pending {
  std::mutex mutex;
  int64_t bytes = 0;
  int files = 0;
  void Add(PackJob& job) {
    std::lock_guard<std::mutex> lock(mutex);
    bytes += job.size;
    files++;
    job.counted = true;
  }
  void Remove(PackJob& job) {
    if (!job.counted.exchange(false)) return;
    std::lock_guard<std::mutex> lock(mutex);
    bytes -= job.size;
    files--;
  }
  void Get(int64_t* bytes_out, int* files_out) {
    std::lock_guard<std::mutex> lock(mutex);
    *bytes_out = bytes;
    *files_out = files;
  }
};

struct Pack {
  Settings settings;
  int threads = 0;
  Pending pending;  // before workers: the workers are joined before it goes
  std::unique_ptr<OrderedWorkers> workers;  // made when the first file is handed out
  uint32_t current = 0;      // the record the writer is at
  uint32_t next_record = 0;  // the first record not yet looked at
  bool list_end = false;
};

Pack* pack = nullptr;  // never destroyed at exit: workers may still run while the program ends

// ---- worker side ----------------------------------------------------------------------

struct WorkerMemory {
  uint8_t window[65536];
  uint16_t links[2 * CHAIN_TABLE_ENTRIES];
  uint16_t hash_heads[32768];
  uint8_t tokens[TOKEN_BUFFER_BYTES + 64];
};

// The file is read as the packer reads it (codec/source_ahead.h). A read that fails is
// made again by the writer with the very same call the packer would make, so its question
// comes when it comes there and its answer gives the same data (Ignore: zeros up to the
// end of the failing 4 KB page).

struct WorkerContext {
  WorkerJob* job = nullptr;
  std::vector<uint8_t>& out = WorkerEventBuffer();  // events not yet published
  int64_t offset = 0;        // next source byte
  uint32_t crc = 0xFFFFFFFFu;
  int64_t file_offset = 0;   // next byte of the file to read into the read-ahead
  SourceAheadCursor ahead;
  // Counts of the events recorded, and of those a second packing of the file from its
  // start leaves out because they are recorded already (they come out the same).
  uint32_t sources = 0, writes = 0, boundaries = 0;
  uint32_t skip_sources = 0, skip_writes = 0, skip_boundaries = 0;
};
thread_local WorkerContext* context = nullptr;

uint8_t* ReadAheadBuffer() {
  static thread_local std::unique_ptr<uint8_t[]> buffer(new uint8_t[SOURCE_AHEAD_BYTES]);
  return buffer.get();
}

bool PublishIfLarge(WorkerContext& c) {
  return c.out.size() < PUBLISH_BYTES || c.job->pool->Publish(*c.job, c.out);
}

long ReadFile(WorkerContext& c, uint8_t* buffer, size_t count) {
  long n = DosReadAt(c.job->handle, buffer, count, c.file_offset);
  if (n < 0) n = c.job->pool->ReadThroughMain(*c.job, c.out, buffer, count, c.file_offset);
  if (n > 0) c.file_offset += n;
  return n;
}

void RecordSource(WorkerContext& c, const uint8_t* data, uint32_t count) {
  c.offset += count;
  c.crc = Checksum(c.crc, data, count, CHECKSUM_CRC32);
  c.sources++;
  if (c.skip_sources > 0) {
    c.skip_sources--;
    return;
  }
  c.out.push_back(EVENT_SOURCE);
  PutEvent32(c.out, c.crc);
  PutEvent32(c.out, count);
}

int WorkerRead(uint8_t* buffer, int count) {
  WorkerContext& c = *context;
  long total = ReadThroughAhead(c.ahead, ReadAheadBuffer(), buffer, static_cast<size_t>(count),
                                [&c](uint8_t* into, size_t n) { return ReadFile(c, into, n); });
  if (total < 0) return -1;
  RecordSource(c, buffer, static_cast<uint32_t>(total));
  return PublishIfLarge(c) ? static_cast<int>(total) : -1;
}

int WorkerWritePacked(uint8_t* buffer, int count) {
  WorkerContext& c = *context;
  c.writes++;
  if (c.skip_writes > 0) {
    c.skip_writes--;
    return count;
  }
  c.out.push_back(EVENT_WRITE);
  PutEvent32(c.out, static_cast<uint32_t>(count));
  size_t padded = (static_cast<size_t>(count) + CIPHER_BLOCK_SIZE - 1) & ~static_cast<size_t>(CIPHER_BLOCK_SIZE - 1);
  c.out.insert(c.out.end(), buffer, buffer + count);
  c.out.resize(c.out.size() + (padded - static_cast<size_t>(count)), 0);
  return PublishIfLarge(c) ? count : -1;
}

// A large file's parse in pieces (codec/parallel_parse.h): the pre-pass reads the file,
// and every read Compress20 makes is recorded here in its order.
long PieceReadAt(void* context_arg, uint8_t* buffer, size_t count, int64_t offset) {
  return DosReadAt(static_cast<WorkerContext*>(context_arg)->job->handle, buffer, count, offset);
}

bool PieceOnRead(void* context_arg, const uint8_t* data, int count) {
  WorkerContext& c = *static_cast<WorkerContext*>(context_arg);
  RecordSource(c, data, static_cast<uint32_t>(count));
  return PublishIfLarge(c);
}

bool PieceCancelled(void* context_arg) {
  WorkerJob& job = *static_cast<WorkerContext*>(context_arg)->job;
  return job.pool->Cancelled(job);
}

void WorkerBoundary(int kind) {
  context->boundaries++;
  if (context->skip_boundaries > 0) {
    context->skip_boundaries--;
    return;
  }
  context->out.push_back(EVENT_BOUNDARY);
  context->out.push_back(static_cast<uint8_t>(kind));
}

uint16_t WorkerFirstFlags() { return pack->settings.head_flags; }

// ZOK_PIECE_STATS names a file that gets a line per file parsed in pieces (for tests and
// benchmarks): name, pieces, pieces parsed again, bytes parsed twice, most bytes held.
void NotePieceStats(const std::string& name) {
  static const char* path = DosGetEnv("ZOK_PIECE_STATS");
  if (path == nullptr || *path == 0) return;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  PieceStats st = LastPieceStats();
  if (FILE* out = std::fopen(path, "a")) {
    std::fprintf(out, "%s %u %u %llu %zu\n", name.c_str(), st.pieces, st.reparsed,
                 static_cast<unsigned long long>(st.overlap_bytes), st.peak_bytes);
    std::fclose(out);
  }
}

// Whether a large file is packed in pieces: when fewer files are under way than there are
// threads (a worker would idle), or when the file is more than twice as large as all the
// others under way together (the writer, which takes the files in order, would wait for it
// while the other workers, which may run only so far ahead, idle). Otherwise the files are
// packed whole side by side: every thread is busy with a file, and pieces beside them
// would only add their extra work (a quarter to a half more) and threads competing for
// the cores. Measured with bench/bench_pieces.sh. ZOK_PIECES=1 (or a ZOK_PIECE_SIZE) takes
// pieces for every large file, ZOK_PIECES=0 for none.
bool UsePieces(PackJob& job) {
  static const int forced = [] {
    const char* text = DosGetEnv("ZOK_PIECES");
    if (text != nullptr && *text != 0) return text[0] == '0' ? 0 : 1;
    const char* size = DosGetEnv("ZOK_PIECE_SIZE");
    return size != nullptr && *size != 0 ? 1 : -1;
  }();
  if (pack->threads <= 1 || forced == 0 || !ParseInPieces(job.size)) return false;
  if (forced == 1) return true;
  int64_t bytes;
  int files;
  pack->pending.Get(&bytes, &files);
  return files < pack->threads || job.size >= 2 * (bytes - job.size);
}

// Packs one file as PackSource and FlushPacker do for a non-solid archive.
bool RunPackJob(WorkerJob& job) {
  static thread_local std::unique_ptr<WorkerMemory> tables;
  if (!tables) tables = std::make_unique<WorkerMemory>();
  const Settings& s = pack->settings;
  WorkerContext c;
  c.job = &job;
  context = &c;
  auto start = [&] {
    ResetEncoder(false);
    cipher.cipher_version = s.cipher_version;
    packed_output = PackedOutputHooks{WorkerWritePacked, WorkerBoundary, WorkerFirstFlags};
    compress20.multimedia = s.multimedia;
  };
  start();
  int result = PIECES_READ_FAILED;
  if (UsePieces(static_cast<PackJob&>(job))) {
    PieceSource source{PieceReadAt, PieceOnRead, PieceCancelled, &c, job.key, pack->threads};
    result = Compress20Pieces(tables->window, tables->links, tables->links + CHAIN_TABLE_ENTRIES, tables->hash_heads,
                              s.hash_mask_high, EncodeTokens, s.chain_limit, tables->tokens, source);
    NotePieceStats(static_cast<PackJob&>(job).name);
    if (result == PIECES_READ_FAILED) {
      // A read of the pre-pass failed: the file is packed again from its start as here,
      // where that read is asked of the writer in its turn (with its question). What was
      // recorded before comes out the same and is not recorded twice.
      c.skip_sources = c.sources;
      c.skip_writes = c.writes;
      c.skip_boundaries = c.boundaries;
      c.sources = c.writes = c.boundaries = 0;
      c.offset = c.file_offset = 0;
      c.crc = 0xFFFFFFFFu;
      c.ahead = {};
      start();
    }
  }
  if (result == PIECES_READ_FAILED) {
    result = Compress20(tables->window, tables->links, tables->links + CHAIN_TABLE_ENTRIES, tables->hash_heads,
                        s.hash_mask_high, WorkerRead, EncodeTokens, false, s.chain_limit, tables->tokens);
  }
  if (result == 0) result = EncodeTokens();
  if (result == 0) result = FinishPackedOutput();
  bool ok = result == 0 && job.pool->Publish(job, c.out);
  pack->pending.Remove(static_cast<PackJob&>(job));
  context = nullptr;
  return ok;
}

// ---- writer side ----------------------------------------------------------------------

bool Eligible(const UpdateItem& item) {
  if (item.item_action != ACT_ADD && item.item_action != ACT_REPLACE) return false;
  return (item.item_attr & (ATTR_DIRECTORY | ATTR_VOLUME)) == 0;
}

// Opens the file for a worker, quietly: whatever goes wrong is met again, with its
// messages, when the writer opens the file in its turn. -1 also for a file the writer
// packs itself (a small one, or one whose reads ZOK_FAULT read_eio makes fail: it counts
// the bytes of all files in the order they are read).
int OpenForWorker(const char* name, int64_t* size_out) {
  int saved_error = dos_error;
  bool saved_silent = frame.crit_fail_silently;
  frame.crit_fail_silently = true;
  int handle = DosOpen(name, DOS_READ | DOS_DENY_NONE);
  if (handle >= 0) {
    int64_t size = DosSeek(handle, 0, DOS_SEEK_END);
    *size_out = size;
    if (size < static_cast<int64_t>(PACK_WORKER_MIN_SIZE) || size > 0xFFFFFFFFLL || DosFaultsCountReadsInOrder(handle)) {
      DosClose(handle);
      handle = -1;
    }
  }
  frame.crit_fail_silently = saved_silent;
  dos_error = saved_error;
  return handle;
}

struct ReplayState {
  bool write_failed = false;
};

// Replays events through the calls the packer makes here. false: a write failed, and
// the encoder call that made it has ended (the command ends as packing here ends it).
bool Replay(std::vector<uint8_t>& events, void* context_arg) {
  ReplayState& state = *static_cast<ReplayState*>(context_arg);
  size_t at = 0;
  while (at < events.size()) {
    uint8_t kind = events[at++];
    if (kind == EVENT_SOURCE) {
      uint32_t crc = GetEvent32(&events[at]), count = GetEvent32(&events[at + 4]);
      at += 8;
      stream.source_total += count;
      stream.source_crc = crc;
      if (stream.record_source != nullptr) stream.record_source(crc, count);
      if (stream.progress != nullptr) stream.progress(PROGRESS_SOURCE_READ, count);
    } else if (kind == EVENT_BOUNDARY) {
      int boundary = events[at++];
      if (packed_output.file_boundary != nullptr) packed_output.file_boundary(boundary);
      if (boundary == BOUNDARY_CARRY && state.write_failed) return false;
    } else {
      uint32_t count = GetEvent32(&events[at]);
      at += 4;
      if (WritePacked(&events[at], static_cast<int>(count)) < 0) state.write_failed = true;
      at += (count + CIPHER_BLOCK_SIZE - 1) & ~static_cast<uint32_t>(CIPHER_BLOCK_SIZE - 1);
    }
  }
  return true;
}

}  // namespace

void StartPackWorkers() {
  StopPackWorkers();
  // The work area holds one packer's tables; further workers start as far as it would
  // hold theirs too (ZOK_CONV_MEMORY makes every worker count).
  int threads = std::min<int>(ThreadCount(), static_cast<int>(memory.work_size / sizeof(WorkerMemory)));
  if (threads <= 1 || packing.archive_solid || update_run.level == 0) return;
  pack = new Pack;
  pack->threads = threads;
  Settings& s = pack->settings;
  s.chain_limit = ChainLimitOf(update_run.level);
  s.multimedia = setup.multimedia;
  s.cipher_version = options.password[0] ? CIPHER_BLOCK : 0;
  s.head_flags = static_cast<uint16_t>(BLOCK_HAS_DATA | (options.password[0] ? FILE_ENCRYPTED : 0));
}

void StopPackWorkers() {
  delete pack;
  pack = nullptr;
}

void PackAhead(uint32_t index) {
  if (pack == nullptr) return;
  pack->current = index;
  if (pack->workers) {
    auto& live = pack->workers->Live();
    while (!live.empty() && live.front()->key < index) {
      pack->pending.Remove(static_cast<PackJob&>(*live.front()));
      pack->workers->DropFront();
    }
  }
  if (pack->next_record < index) pack->next_record = index;
  UpdateItem item;
  // The files handed out here are counted as pending before the first one starts, so that
  // its worker chooses between pieces and whole knowing the files beside it.
  std::vector<std::shared_ptr<PackJob>> batch;
  const size_t live_limit = static_cast<size_t>(pack->threads) + 2;
  while (!pack->list_end && (pack->workers ? pack->workers->Live().size() : 0) + batch.size() < live_limit) {
    if (!PeekUpdateItem(static_cast<int>(pack->next_record - index), &item)) {
      pack->list_end = true;
      break;
    }
    uint32_t record = pack->next_record++;
    if (!Eligible(item)) continue;
    int64_t size = 0;
    int handle = OpenForWorker(item.item_name, &size);
    if (handle < 0) continue;
    if (!pack->workers) {
      pack->settings.hash_mask_high = static_cast<uint8_t>(PackLayoutHashMask() >> 8);
      size_t ahead = std::clamp<size_t>(PACK_AHEAD_TOTAL / live_limit, 1u << 20, 16u << 20);
      pack->workers = std::make_unique<OrderedWorkers>(pack->threads, live_limit, ahead, RunPackJob);
    }
    auto job = std::make_shared<PackJob>();
    job->key = record;
    job->name = item.item_name;
    job->handle = handle;
    job->size = size;
    pack->pending.Add(*job);
    batch.push_back(job);
  }
  for (auto& job : batch) pack->workers->Add(job);
}

void NoteFilePieceStats(const char* name) { NotePieceStats(name); }

bool ReplayWorkerPackedFile(const char* item_name) {
  if (pack == nullptr || !pack->workers || pack->workers->Live().empty()) return false;
  auto& front = pack->workers->Live().front();
  if (front->key != pack->current || static_cast<PackJob&>(*front).name != item_name) return false;
  ReplayState state;
  bool replayed = false;
  bool ok = pack->workers->TakeFront(Replay, &state, &replayed);
  if (state.write_failed) ErrExit(ERR_WRITE, EXIT_WRITE);
  if (!ok && replayed) ErrExit(ERR_READ, EXIT_FATAL);  // a worker does not give up once its file is begun
  return ok;
}

// parallel_decode.cpp - decode workers for non-solid archives: the walk over the headers
// ahead, a worker's record of one member's decoding, and its replay in the member loop.
#include "extract/parallel_decode.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/bit_reader.h"
#include "codec/checksum.h"
#include "codec/cipher.h"
#include "codec/decompress20.h"
#include "codec/method20_tables.h"
#include "codec/stream_driver.h"
#include "extract/confined_output.h"
#include "extract/extract_state.h"
#include "files/mask_list.h"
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
  EVENT_COUNTED = 4, // u32 count, u32 running CRC: decoded output not kept (T), or in the job's own file
  EVENT_SPILL = 5,   // u32 0, then a 64-bit offset: the job's own file could not be written from
                     // there on; the output follows in EVENT_OUTPUT events, for the member loop
};

constexpr size_t PUBLISH_BYTES = 512 * 1024;
constexpr uint32_t PUBLISH_OUTPUT = 1u << 20;  // output counted or written between hand-overs
constexpr uint32_t DECODE_WORKER_MIN_SIZE = 128 * 1024;
constexpr uint32_t DECODE_WORKER_MAX_SIZE = 16u << 20;  // members kept in memory, at most
constexpr uint64_t DECODE_AHEAD_FILES = 1ull << 30;     // written ahead into files, at most

// Where a worker puts a member's decoded output.
enum JobMode : uint8_t {
  MODE_BUFFER,  // in the events, for the member loop to write or print
  MODE_COUNT,   // nowhere: only its size and check value (T)
  MODE_FILE,    // into a file of its own in the destination (X, E), adopted at the member's turn
};

struct DecodeJob : WorkerJob {
  FileHeader header;      // as the walk read it
  int64_t data_pos = 0;   // the packed data
  char password[sizeof options.password] = {};
  JobMode mode = MODE_BUFFER;
  // MODE_FILE: the worker writes out_handle only under file_mutex and while !abandoned; the
  // main thread closes it (abandoning the job) or takes it over (adopted).
  std::mutex file_mutex;
  bool abandoned = false;  // written by the main thread under file_mutex
  bool taking = false;     // under file_mutex: the member loop has begun to take the job
  bool failed_ahead = false;  // under file_mutex: the file failed before that (the job stopped)
  bool adopted = false;    // main thread only
  int out_handle = -1;
  std::string out_name;
  ~DecodeJob() { std::memset(password, 0, sizeof password); }
};

struct Decode {
  std::unique_ptr<OrderedWorkers> workers;
  int threads = 0;
  size_t live_limit = 0;   // members handed out ahead, at most
  int handle = -1;        // the archive
  int64_t next_pos = -1;  // the next block the walk looks at; -1 before the first call
  bool walk_end = false;
  bool files_allowed = false;  // members may be decoded ahead into files (X, E)
  // Every member the walk has passed from the loop's current one on: its position and size.
  std::deque<std::pair<int64_t, uint32_t>> walked;
  uint64_t walked_bytes = 0;   // their sizes added up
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
  bool spilled = false;        // MODE_FILE: the own file failed, the output goes in the events
  int64_t file_pos = 0;        // decoded bytes so far
  uint32_t unpublished = 0;    // output counted or written since the last hand-over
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

void PutEvent64(std::vector<uint8_t>& out, uint64_t x) {
  PutEvent32(out, static_cast<uint32_t>(x));
  PutEvent32(out, static_cast<uint32_t>(x >> 32));
}

// MODE_FILE: the piece into the job's own file. False when it could not be written (the
// output then goes in the events from this piece on); a job abandoned meanwhile is cancelled.
bool WriteOwnFile(WorkerContext& c, const uint8_t* buffer, int count) {
  DecodeJob& job = *c.job;
  std::lock_guard<std::mutex> lock(job.file_mutex);
  if (job.abandoned) {
    c.cancelled = true;
    return true;
  }
  if (DosWriteAt(job.out_handle, buffer, static_cast<size_t>(count), c.file_pos) == count) return true;
  if (!job.taking) {
    // Not its turn yet: the member loop will decode the member itself (nothing of it has
    // been replayed), rather than this worker holding its output in memory until then.
    job.failed_ahead = true;
    c.cancelled = true;
    return true;
  }
  c.spilled = true;
  c.out.push_back(EVENT_SPILL);
  PutEvent32(c.out, 0);
  PutEvent64(c.out, static_cast<uint64_t>(c.file_pos));
  return false;
}

int WorkerWriteUnpacked(const uint8_t* buffer, int count) {
  WorkerContext& c = *context;
  if (c.cancelled) {
    stream.remaining_size = VIEW_STOP_SIZE;  // the decoder stops at its next flush
    return count;
  }
  c.crc = Checksum(c.crc, buffer, static_cast<size_t>(count), CHECKSUM_CRC32);
  JobMode mode = c.job->mode;
  bool kept_elsewhere = mode == MODE_COUNT || (mode == MODE_FILE && !c.spilled && WriteOwnFile(c, buffer, count));
  if (c.cancelled) {
    stream.remaining_size = VIEW_STOP_SIZE;
    return count;
  }
  c.file_pos += count;
  if (kept_elsewhere) {
    c.out.push_back(EVENT_COUNTED);
    PutEvent32(c.out, static_cast<uint32_t>(count));
    PutEvent32(c.out, c.crc);
    // Handed over now and then, so that the member loop's progress keeps up.
    c.unpublished += static_cast<uint32_t>(count);
    if (c.unpublished >= PUBLISH_OUTPUT) {
      c.unpublished = 0;
      if (!c.job->pool->Publish(*c.job, c.out)) {
        c.cancelled = true;
        stream.remaining_size = VIEW_STOP_SIZE;
      }
    }
    return count;
  }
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
  PutEvent64(c.out, static_cast<uint64_t>(stream.remaining_size));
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
  // A small member is decoded by the member loop itself: handing it over and back costs
  // about as much as decoding it.
  return h.pack_size <= 0x7FFFFFFFu && h.unp_size >= DECODE_WORKER_MIN_SIZE;
}

enum Fit { FIT_NOW, FIT_LATER, FIT_NEVER };

// How a member goes to a worker, given what the live jobs hold: T keeps no output, so any
// size goes. X and E write into files of their own while the member, with every member
// from the loop's current one up to it (before_bytes), fits in half the destination's
// free space and DECODE_AHEAD_FILES: whatever the loop writes before the member's turn
// still finds the room it would find without workers, so reading ahead is never what
// fills the disk. Otherwise the output waits in memory, within DECODE_AHEAD_TOTAL, and a
// member larger than a worker may hold ahead (its worker would wait for the loop at every
// piece) is left to the loop.
Fit Place(const FileHeader& h, bool files, size_t held, uint64_t before_bytes, JobMode* mode) {
  if (extract.target == TARGET_TEST) {
    *mode = MODE_COUNT;
    return FIT_NOW;
  }
  if (files) {
    int64_t free_space = DestinationFreeSpace();
    uint64_t room = std::min<uint64_t>(DECODE_AHEAD_FILES, free_space > 0 ? static_cast<uint64_t>(free_space) / 2 : 0);
    if (before_bytes + h.unp_size <= room) {
      *mode = MODE_FILE;
      return FIT_NOW;
    }
    if (before_bytes > 0) return FIT_LATER;  // there may be room once the loop has come nearer
  }
  if (h.unp_size > DECODE_WORKER_MAX_SIZE) return FIT_NEVER;
  if (held + h.unp_size > DECODE_AHEAD_TOTAL) return FIT_LATER;
  *mode = MODE_BUFFER;
  return FIT_NOW;
}

// A MODE_FILE job the member loop will not take: its worker stops writing, the file goes.
void Abandon(DecodeJob& job) {
  if (job.mode != MODE_FILE || job.adopted) return;
  {
    std::lock_guard<std::mutex> lock(job.file_mutex);
    if (job.abandoned) return;
    job.abandoned = true;
    if (job.out_handle > 4) DosClose(job.out_handle);
    job.out_handle = -1;
  }
  DiscardAheadFile(job.out_name);
}

void DropFrontJob() {
  Abandon(static_cast<DecodeJob&>(*decode->workers->Live().front()));
  decode->workers->DropFront();
}

// The own file of a worker could not be written (a full disk, say): the member loop writes
// that member (or its rest) itself, and the other files written ahead go first, so that
// the loop finds the disk as it would without workers. No member is written ahead any more.
void GiveUpFilesAhead() {
  decode->files_allowed = false;
  auto& live = decode->workers->Live();
  for (size_t i = 1; i < live.size(); i++) Abandon(static_cast<DecodeJob&>(*live[i]));
}

// The next block of the walk: false at its end (the end of the archive, or anything the
// member loop will have to report).
bool WalkOne(FileHeader* h, int64_t* block_pos, char (&name)[FILE_NAME_BUFFER]) {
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
  // The name as the member loop will see it (read_header: '\' separators).
  std::memset(name, 0, sizeof name);
  size_t name_size = std::min<size_t>(h->name_size, sizeof name - 1);
  long got = DosReadAt(decode->handle, reinterpret_cast<uint8_t*>(name), name_size, pos + FILE_HEADER_SIZE);
  name[got > 0 ? got : 0] = 0;
  for (char* p = name; *p; p++)
    if (*p == '/') *p = '\\';
  return true;
}

// As WriteUnpacked does with a piece of the decoder's output (data: null when the worker
// kept it elsewhere).
void ReplayOutput(const uint8_t* data, uint32_t count, uint32_t crc) {
  stream.last_output = data;
  stream.last_output_count = static_cast<int>(count);
  if (data != nullptr && stream.output_mode == OUTPUT_WRITE && count > 0) SafeWrite(stream.file_handle, data, count);
  stream.unpacked_total += count;
  if (!stream.crc_suspended) stream.unpacked_crc = crc;
  if (stream.output_mode != OUTPUT_QUIET && stream.progress != nullptr) stream.progress(PROGRESS_UNPACKED, count);
}

uint64_t GetEvent64(const uint8_t* p) { return GetEvent32(p) | static_cast<uint64_t>(GetEvent32(p + 4)) << 32; }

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
      uint32_t crc = GetEvent32(&events[at]);
      at += 4;
      const uint8_t* data = &events[at];
      at += count;
      ReplayOutput(data, count, crc);
    } else if (kind == EVENT_COUNTED) {
      uint32_t crc = GetEvent32(&events[at]);
      at += 4;
      ReplayOutput(nullptr, count, crc);
    } else if (kind == EVENT_SPILL) {
      int64_t offset = static_cast<int64_t>(GetEvent64(&events[at]));
      at += 8;
      GiveUpFilesAhead();
      SafeSeek(stream.file_handle, offset, DOS_SEEK_SET);  // the output goes on from there
    } else {
      stream.remaining_size = static_cast<int64_t>(GetEvent64(&events[at]));
      at += 8;
    }
  }
  return true;
}

// MODE_FILE, at the member's turn (its output begun): the file written ahead becomes the
// member's output file. False when it cannot (the job is dropped then).
bool AdoptFile(DecodeJob& job) {
  if (extract.out_handle <= 4 || AdoptAheadFile(job.out_name) != 0) {
    DropFrontJob();
    return false;
  }
  job.adopted = true;
  DosClose(extract.out_handle);  // the staged file's handle: that file has been replaced
  extract.out_handle = job.out_handle;
  cmd_files.data_handle = job.out_handle;
  stream.file_handle = job.out_handle;
  return true;
}

// Hands a member to the workers.
void AddJob(const FileHeader& h, int64_t pos, JobMode mode, int out_handle, const std::string& out_name) {
  if (!decode->workers) {
    decode->workers = std::make_unique<OrderedWorkers>(decode->threads, decode->live_limit,
                                                       DECODE_WORKER_MAX_SIZE, RunDecodeJob);
  }
  auto job = std::make_shared<DecodeJob>();
  job->mode = mode;
  job->out_handle = out_handle;
  job->out_name = out_name;
  job->key = static_cast<uint64_t>(pos);
  job->handle = decode->handle;
  job->owns_handle = false;
  job->header = h;
  job->data_pos = pos + h.head_size;
  std::memcpy(job->password, options.password, sizeof job->password);
  decode->workers->Add(job, h.unp_size);  // the largest first: they decide when all is done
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
  decode->files_allowed = extract.target == TARGET_FILE && !DosFaultsMayAffectWrites();
}

void StopDecodeWorkers() {
  if (decode != nullptr && decode->workers) {
    for (auto& job : decode->workers->Live()) Abandon(static_cast<DecodeJob&>(*job));
  }
  delete decode;
  decode = nullptr;
}

void DecodeAhead() {
  if (decode == nullptr || arc.archive_handle != decode->handle) return;
  const int64_t here = arc.block_pos;
  if (decode->workers) {
    auto& live = decode->workers->Live();
    while (!live.empty() && static_cast<int64_t>(live.front()->key) < here) DropFrontJob();
  }
  if (decode->next_pos < here) decode->next_pos = here;
  while (!decode->walked.empty() && decode->walked.front().first < here) {
    decode->walked_bytes -= decode->walked.front().second;
    decode->walked.pop_front();
  }
  size_t held = 0;  // decoded bytes the live jobs keep in memory
  if (decode->workers) {
    for (auto& live : decode->workers->Live()) {
      auto& job = static_cast<DecodeJob&>(*live);
      if (job.mode == MODE_BUFFER) held += job.header.unp_size;
    }
  }
  bool files = decode->files_allowed;
  while (!decode->walk_end && !(decode->workers && decode->workers->Full())) {
    FileHeader h;
    char name[FILE_NAME_BUFFER];
    int64_t pos = 0;
    int64_t before = decode->next_pos;
    if (!WalkOne(&h, &pos, name)) {
      decode->walk_end = true;
      break;
    }
    if (h.head_type != BLOCK_FILE) continue;
    JobMode mode = MODE_BUFFER;
    // A member the names given do not select is passed over by the loop: not decoded ahead.
    Fit fit = !Eligible(h) || MemberMatches(0, name, false) == 0 ? FIT_NEVER
              : (h.head_flags & FILE_ENCRYPTED) && options.password[0] == 0
                  ? FIT_LATER  // the member loop asks for the password first
                  : Place(h, files, held, decode->walked_bytes, &mode);
    if (fit == FIT_LATER) {
      decode->next_pos = before;  // looked at again once the members before it are taken
      break;
    }
    if (fit == FIT_NOW && mode == MODE_FILE) {
      std::string name;
      int handle = CreateAheadFile(static_cast<int>(h.file_attr), name);
      if (handle < 0) {
        // The destination does not take them: not in this archive, or (not made yet)
        // not before the loop's next member.
        if (handle != -2) decode->files_allowed = false;
        files = false;
        decode->next_pos = before;
        continue;
      }
      decode->walked.emplace_back(pos, h.unp_size);
      decode->walked_bytes += h.unp_size;
      AddJob(h, pos, mode, handle, name);
      continue;
    }
    decode->walked.emplace_back(pos, h.unp_size);
    decode->walked_bytes += h.unp_size;
    if (fit == FIT_NEVER) continue;
    held += h.unp_size;
    AddJob(h, pos, mode, -1, "");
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
  // Not begun yet (heavier members went first): the member loop decodes it itself rather
  // than wait, so it never waits for workers that in turn wait for it.
  if (!decode->workers->Started(job)) {
    DropFrontJob();
    return false;
  }
  if (job.mode == MODE_FILE) {
    bool failed_ahead;
    {
      std::lock_guard<std::mutex> lock(job.file_mutex);
      job.taking = true;
      failed_ahead = job.failed_ahead;
    }
    if (failed_ahead) GiveUpFilesAhead();  // the disk is full: the loop writes from here on
    if (failed_ahead || job.abandoned) {   // the loop decodes it
      DropFrontJob();
      return false;
    }
    if (!AdoptFile(job)) return false;
  }
  bool replayed = false;
  bool ok = decode->workers->TakeFront(Replay, nullptr, &replayed);
  return ok || replayed;  // a worker that stopped part way has been replayed so far: the CRC check tells
}

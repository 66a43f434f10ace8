// times.cpp - DOS packed dates and times on POSIX: file times, the clock, conversions.
//
// A packed value holds the local time: the date in the high 16 bits (year-1980:7
// month:4 day:5), the time in the low 16 bits (hour:5 minute:6 second/2:5). Host times
// before 1980 become 1980-01-01 00:00:00, times after 2107 the last DOS second.
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/posix/posix_internal.h"

// Year field 0, month 1, day 1, which packs to 0x00210000; months and days count from 1, so an
// all-zero value is below this minimum.
static constexpr uint32_t DOS_TIME_MIN = (1u << 21) | (1u << 16);
// 2107-12-31 23:59:58: the year field ends at 127 and the seconds field holds 29 pairs.
static constexpr uint32_t DOS_TIME_MAX =
    (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;

uint32_t DosTimeFromUnix(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm;
  // The conversion fails when the year does not fit struct tm, so the sign alone tells which end
  // of the range to return.
  if (localtime_r(&t, &tm) == nullptr) return unix_seconds < 0 ? DOS_TIME_MIN : DOS_TIME_MAX;
  int year = tm.tm_year + 1900;
  if (year < 1980) return DOS_TIME_MIN;
  if (year > 2107) return DOS_TIME_MAX;
  // Halving drops odd seconds: 12:30:45 stores 22 and reads back as 12:30:44.
  return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(tm.tm_mon + 1) << 21) |
         (static_cast<uint32_t>(tm.tm_mday) << 16) | (static_cast<uint32_t>(tm.tm_hour) << 11) |
         (static_cast<uint32_t>(tm.tm_min) << 5) | static_cast<uint32_t>(tm.tm_sec / 2);
}

int64_t UnixFromDosTime(uint32_t dos_time) {
  struct tm tm = {};
  tm.tm_year = static_cast<int>((dos_time >> 25) & 0x7F) + 80;
  int month = static_cast<int>((dos_time >> 21) & 0x0F);
  int day = static_cast<int>((dos_time >> 16) & 0x1F);
  // A month outside 1..12 or a day of 0 is clamped here; other excesses, such as 31 February, are
  // carried into the following days by mktime.
  tm.tm_mon = (month < 1 ? 1 : month > 12 ? 12 : month) - 1;
  tm.tm_mday = day < 1 ? 1 : day;
  tm.tm_hour = static_cast<int>((dos_time >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((dos_time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(dos_time & 0x1F) * 2;
  // Lets mktime decide from the zone's rules whether summer time applies; the zero from the
  // initializer would claim standard time and shift summer values.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

// The 0 returned on failure cannot be a real time, since DosTimeFromUnix never goes below
// DOS_TIME_MIN.
uint32_t DosFileTime(int handle) {
  struct stat st;
  if (fstat(handle, &st) != 0) {
    DosFailFromErrno();
    return 0;
  }
  return DosTimeFromUnix(st.st_mtime);
}

static void TimesFor(uint32_t dos_time, struct timespec times[2]) {
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the modification time in times[1] is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(UnixFromDosTime(dos_time));
  times[1].tv_nsec = 0;
}

int DosSetFileTime(int handle, uint32_t dos_time) {
  struct timespec times[2];
  TimesFor(dos_time, times);
  return futimens(handle, times) == 0 ? 0 : DosFailFromErrno();
}

uint32_t DosPathTime(const char* path) {
  struct stat st;
  // A symbolic link gives its own time, matching the no-follow flag in DosSetPathTime.
  if (lstat(HostPath(path).c_str(), &st) != 0) return 0;
  return DosTimeFromUnix(st.st_mtime);
}

int DosSetPathTime(const char* path, uint32_t dos_time) {
  struct timespec times[2];
  TimesFor(dos_time, times);
  return utimensat(AT_FDCWD, HostPath(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0
                                                                                    : DosFailFromErrno();
}

// Seconds and hundredths come from one clock reading, so they cannot straddle a second boundary.
DosDateTime DosGetDateTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  DosDateTime d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  d.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  d.weekday = tm.tm_wday;
  return d;
}

uint32_t DosNow() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return DosTimeFromUnix(ts.tv_sec);
}

// Meant for differences only: the starting point is arbitrary, but setting the system clock does
// not make it jump, unlike DosNow.
uint64_t DosMonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

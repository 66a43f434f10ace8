// list_archives.h - the command handler: list l and v.
#pragma once

// Lists every archive of the archive name list on standard output (l: names, v: full
// paths with file comments), with per-archive totals and a grand total for several.
void ListArchives();

// Call points of later features; null means nothing is shown.
struct ListHooks {
  void (*show_archive_comment)() = nullptr;  // the archive comment of arc
  void (*show_file_comment)() = nullptr;     // the comment of arc.file_header (v only)
};
extern ListHooks list_hooks;

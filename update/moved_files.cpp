// moved_files.cpp - the deletion passes of the move commands.
#include "update/moved_files.h"

#include "console/msg_printf.h"
#include "format/printable_name.h"
#include "frame/clock_signal.h"
#include "platform/platform.h"
#include "update/update_list.h"
#include "update/update_run.h"

// Walks the update list once for files, then repeatedly for directories, which can go only when
// empty. Records that AddFileEntry turned into ACT_SKIP, such as unopened or partly unreadable
// files, are passed over and stay on disk.
void DeleteMovedFiles(bool files_only) {
  MsgPrintf("%ws\n Deleting files %s...", update_run.dirs_in_run && !files_only ? "and directories" : "");
  RewindUpdateList();
  UpdateItem item;
  while (NextUpdateItem(&item)) {
    if (item.item_action != ACT_ADD && item.item_action != ACT_REPLACE) continue;
    if (item.item_attr & (ATTR_DIRECTORY | ATTR_VOLUME)) continue;
    char shown[sizeof item.item_name];
    MsgPrintf("%wf\n  Deleting %-30s", PrintableName(item.item_name, shown, sizeof shown));
    if (DosDelete(item.item_name) == 0) {
      MsgPrintf("    deleted");
    } else {
      PlaySignal(SIGNAL_ALERT);
      MsgPrintf("%#w    NOT DELETED");
    }
  }
  if (files_only) return;
  for (;;) {
    int removed = 0, failed = 0;
    RewindUpdateList();
    while (NextUpdateItem(&item)) {
      if (item.item_action != ACT_ADD && item.item_action != ACT_REPLACE) continue;
      if (!(item.item_attr & ATTR_DIRECTORY)) continue;
      if (DosGetAttr(item.item_name) < 0) continue;  // gone in an earlier pass
      if (DosRmdir(item.item_name) == 0) {
        char shown[sizeof item.item_name];
        MsgPrintf("%wf\n  Deleting directory %-30s", PrintableName(item.item_name, shown, sizeof shown));
        removed++;
      } else {
        failed++;
      }
    }
    // With A listed before A\B, the first pass fails on A and removes A\B (removed 1, failed 1),
    // the second removes A (failed 0) and ends the loop. A directory that still holds something
    // gives a pass with removed 0, which ends it too.
    if (removed == 0 || failed == 0) break;
  }
}

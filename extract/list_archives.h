// list_archives.h - the command handler: list l and v.
#pragma once

// Lists every archive of the archive name list on standard output (l: names, v: full
// paths with file comments), with per-archive totals and a grand total for several.
void ListArchives();

// list_archives.h - the command handler: list l and v.
#pragma once

void ListArchives();

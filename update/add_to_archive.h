// add_to_archive.h - the command handler: add, update, freshen and move.
#pragma once

void AddToArchive();

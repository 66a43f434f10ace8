// delete_from_archive.h - the command handler: delete from archive.
#pragma once

void DeleteFromArchive();

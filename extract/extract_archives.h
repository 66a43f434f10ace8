// extract_archives.h - the command handler: extract, test and print.
#pragma once

void ExtractArchives();

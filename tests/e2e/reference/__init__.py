# reference - an independent reader (and a small stored-archive writer) of the archive format, used by the end-to-end tests.

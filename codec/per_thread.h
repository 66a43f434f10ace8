// per_thread.h - ZOK_PER_THREAD marks the coder state of which every thread has its own
// copy, so that pack and decode workers run the coders side by side. The self-extractor
// module runs on one thread and builds without it (ZOK_ONE_THREAD: a smaller image).
#pragma once

// ZOK_PER_THREAD_ZERO after the name of a large per-thread record: constinit needs
// every member initialised; the self-extractor's plain global stays zero-filled storage
// (a constant initialiser would put the whole record into its image).
#ifdef ZOK_ONE_THREAD
#define ZOK_PER_THREAD
#define ZOK_PER_THREAD_ZERO
#else
// constinit: the state needs no initialisation at run time, so every access is a plain
// thread-pointer access (no TLS wrapper call: cheaper, and GCC's null-pointer sanitizer
// miscompiles the check after an inlined wrapper).
#define ZOK_PER_THREAD thread_local constinit
#define ZOK_PER_THREAD_ZERO {}
#endif

// per_thread.h - ZOK_PER_THREAD marks the coder state of which every thread has its own
// copy, so that pack and decode workers run the coders side by side. The self-extractor
// module runs on one thread and builds without it (ZOK_ONE_THREAD: a smaller image).
#pragma once

#ifdef ZOK_ONE_THREAD
#define ZOK_PER_THREAD
#else
#define ZOK_PER_THREAD thread_local
#endif

// start_compression.cpp - the packing driver: starts the method 2.0 compressor for one
// file over ReadSource and EncodeTokens. Kept apart from the stream callbacks so that
// programs which only decode (the self-extractor) do not link the compressor.
#include "codec/compress20.h"
#include "codec/encode_tokens.h"
#include "codec/stream_driver.h"
#include "frame/err_exit.h"
#include "frame/state.h"

void StartCompression(bool solid, int chain_limit) {
  ResetEncoder(solid);
  compress20.multimedia = setup.multimedia;
  int result = Compress20(stream.window, stream.chain_low, stream.chain_high, stream.hash_heads,
                          static_cast<uint8_t>(stream.hash_mask >> 8), ReadSource, EncodeTokens, solid,
                          chain_limit, stream.token_buffer);
  if (result == -1) ErrExit(ERR_WRITE, EXIT_WRITE);
}

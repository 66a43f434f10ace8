// av_defaults.h - the built-in authenticity key, shared by the archiver (as the default of
// its setting) and the self-extractor module (which has no settings).
#pragma once

// The four-character key given to SetPasswordKey instead of the user's password when
// authenticity data is enciphered or deciphered.
constexpr char AV_KEY_DEFAULT[] = "ZAV1";

// ansi_render.h - RenderAnsi: comment text with ANSI screen sequences drawn on the cell screen.
#pragma once

#include <cstddef>
#include <cstdint>

// Draws length bytes of text at the cursor of the full screen, starting with attribute 7
// and acting on ESC '[' sequences (cursor moves H f A B C D, J with 2, K, s, u, and the
// colours of m). colour 0 (or a monochrome screen) shows every attribute as light grey
// on black, keeping intensity and blink. Other control characters act as on a teletype
// (CR, LF, BS; BEL is dropped) or show as their code page 437 glyph, so nothing in the
// text reaches the terminal itself. The cursor never leaves the screen, whatever the
// parameters; it is left where the text ended. Does nothing in stdout mode.
void RenderAnsi(const uint8_t* text, size_t length, int colour);

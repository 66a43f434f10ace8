// member_password.h - the password of an encrypted member: asked for, or kept after a question.
#pragma once

// For an encrypted member: with no password set, asks for one (EnterPassword) and notes in
// extract.prompted that it was typed; with a typed password of this archive, asks "use
// current password ?" (Yes keeps it, No asks again, All stops asking in this archive).
// A cancelled prompt, Esc or Quit: ErrExit(-1, 255).
void PasswordForMember();

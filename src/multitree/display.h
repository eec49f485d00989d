// Safe display of stored texts (names and aliases) on a terminal.
//
// Names are stored exactly as given and may hold any bytes, escape sequences
// among them, which a terminal would obey: recolour the output, move the
// cursor, rewrite earlier lines. When standard output is a terminal the
// front end switches escaping on for the whole run (DrawContext::escape),
// and every piece of output that shows a name or an alias passes it through
// Displayed. Output to a file or a pipe stays byte for byte as stored.
//
// Escaping writes each of these as "\x" and two lower-case hex digits per
// byte ("\x1b" for the escape character):
// - the C0 controls except tab (bytes 0x00-0x08 and 0x0A-0x1F) and DEL (0x7F);
// - the C1 controls U+0080-U+009F, in UTF-8 the pairs C2 80 to C2 9F;
// - every byte that is not part of well-formed UTF-8 (a stray continuation
//   byte, an overlong form, a surrogate, a byte F5-FF, a cut sequence).
//   A terminal in an 8-bit mode takes the bytes 0x80-0x9F on their own as
//   C1 controls (0x9B starts a control sequence like ESC [), and what a
//   decoder makes of other malformed input cannot be relied upon.
// Everything else, tab and well-formed UTF-8 beyond the controls, is written
// as it is. A backslash is not escaped: the escapes are there to keep the
// terminal safe and show what is stored, not to make the output reversible.
#pragma once

#include <string>
#include <string_view>

#include "multitree/draw_context.h"

namespace multitree {

// The text with the bytes described above escaped, whatever the setting.
[[nodiscard]] std::string EscapeControls(std::string_view text);

// EscapeControls(text) when ctx.escape is on, otherwise the text unchanged.
[[nodiscard]] std::string Displayed(const DrawContext& ctx, std::string_view text);

}  // namespace multitree

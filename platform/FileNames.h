// File names on Linux are bytes; the window shows and edits them as QStrings. This pair is the
// one way between the two, and it loses nothing:
//  - Bytes that are valid UTF-8 decode as UTF-8, so ordinary names read exactly as Qt's own
//    decoding gives them.
//  - Each byte that is not part of a valid UTF-8 sequence (stray continuation bytes, overlong
//    forms, encoded surrogates, code points above U+10FFFF, cut-off sequences) becomes the lone
//    low surrogate U+DC80 + byte ("surrogate escape"). Valid UTF-8 can never produce a lone
//    surrogate, so two different byte strings never decode to the same text, and
//    EncodeFileName(DecodeFileName(b)) == b for every b. Such a name shows with a placeholder
//    glyph where the odd byte is, but stays apart from its neighbours.
// EncodeFileName writes a surrogate pair as its UTF-8 form and an escaped U+DC80..U+DCFF as
// its byte. Any other lone surrogate (text that no decoding produced, e.g. pasted) has no file
// name; it becomes U+FFFD's UTF-8 form, as Qt's own encoding does.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace orrery {

QString DecodeFileName(std::string_view bytes);
std::string EncodeFileName(const QString& name);

// `decoded` as the window shows it: each escaped byte as "\xE9" (upper-case hex), since the
// lone surrogate itself draws as the font's missing glyph and two names differing there
// would look alike. For reading only; it is no file name (a name may hold that text itself).
QString ShownFileName(const QString& decoded);

// Whether `path` (DecodeFileName text) names a folder, following symbolic links. Unlike
// QFileInfo, which would look up Qt's lossy encoding of the name.
bool IsFolderPath(const QString& path);

}  // namespace orrery

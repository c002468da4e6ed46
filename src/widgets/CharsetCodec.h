#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "text/Charset.h"

// Text between a character set's bytes and Qt's strings. UTF-8, Latin-1,
// CP437 and Windows-1252 go through our own tables; GB18030 and Shift-JIS
// through Qt's codecs (ICU), which may be missing from a Qt built without
// it (CharsetAvailable says so).

// Whether this build can decode and encode the set.
bool CharsetAvailable(Charset charset);

// The text of bytes read in the set: each malformed or cut sequence one
// U+FFFD, as StepAt finds them, so the bytes after it read as themselves.
QString DecodeText(Charset charset, std::string_view bytes);

// The character of one character's bytes, as StepAt found them (step.code
// kCodecDecodes asks the codec).
char32_t CodeOfChar(Charset charset, std::string_view bytes, char32_t stepCode);

// Text put into the set's bytes. A character the set cannot hold is never
// replaced by another (a '?'): refused is then the index in text of the
// first such character and bytes is empty.
struct EncodedText {
    std::string bytes;
    qsizetype refused = -1;
};
EncodedText EncodeText(Charset charset, const QString& text);

// What the user is told when text's character at refused cannot be sent.
QString RefusedMessage(Charset charset, const QString& text, qsizetype refused);

// Bytes read in the set as UTF-8, for a reader of UTF-8 fed piece by piece:
// a character that the end of bytes may cut waits in pending (empty at
// first) for the next piece, so a sequence split between reads decodes
// whole.
std::string StreamToUtf8(Charset charset, std::string& pending, std::string_view bytes);

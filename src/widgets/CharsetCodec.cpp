/*
 * Converts between the bytes of a chosen character set and Qt strings, in both directions.
 * Decoding sends ASCII-only or Latin-1 input straight through fromLatin1. Otherwise StepAt walks
 * the input one character at a time: the characters it resolves are appended directly, and runs it
 * marks kCodecDecodes are gathered and passed to a stateless Qt decoder. Encoding walks code
 * points and writes ASCII directly; other characters go through a byte check for Latin-1, Qt's
 * UTF-8 conversion, a reverse table built once for single-byte sets, or a Qt encoder checked by
 * decoding its output back, and the first character that cannot be held aborts the whole result.
 * StreamToUtf8 keeps a possibly cut trailing sequence in the caller's pending string between
 * calls.
 */
#include "widgets/CharsetCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <unordered_map>

namespace {

// Qt's names of the sets its codecs decode.
const char* CodecName(Charset charset) {
    // Every set other than Gb18030 gets the Shift_JIS name, so CharsetAvailable checks UsesCodec
    // before asking for a decoder.
    return charset == Charset::Gb18030 ? "GB18030" : "Shift_JIS";
}

bool UsesCodec(Charset charset) {
    return charset == Charset::Gb18030 || charset == Charset::ShiftJis;
}

// Whole characters only, each call on its own: no state is carried over.
QString CodecDecode(Charset charset, std::string_view bytes) {
    // Being stateless, the decoder keeps no partial sequence for a later call, so each call must
    // get whole characters, which DecodeText takes from StepAt.
    QStringDecoder decoder(CodecName(charset), QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) {
        // Without the codec in this Qt build, the whole stretch, however long, becomes a single
        // kReplacement.
        return QString(static_cast<qsizetype>(1), QChar(kReplacement));
    }
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void AppendCode(QString& text, char32_t code) {
    // Codes below 0x10000 fit one UTF-16 unit; otherwise a pair is written, e.g. 0x1F600 becomes
    // D83D then DE00.
    if (code < 0x10000) {
        text.append(QChar(static_cast<char16_t>(code)));
    } else {
        text.append(QChar::highSurrogate(code));
        text.append(QChar::lowSurrogate(code));
    }
}

// The byte of each character a single-byte set holds.
const std::unordered_map<char32_t, uint8_t>& SingleByteOf(Charset charset) {
    static const auto build = [](Charset set) {
        std::unordered_map<char32_t, uint8_t> bytes;
        // Counting down means that when two bytes read as the same code, the lowest byte is
        // written last and is the one encoding uses.
        for (int b = 255; b >= 0; --b) {
            bytes[SingleByteCode(set, static_cast<uint8_t>(b))] = static_cast<uint8_t>(b);
        }
        if (set == Charset::Cp437) {
            bytes[0x03BC] = 0xE6;  // the Greek mu, as other tables read 0xE6
        }
        return bytes;
    };
    // Each table is built once, on first use; C++ makes that initialisation thread-safe.
    static const std::unordered_map<char32_t, uint8_t> cp437 = build(Charset::Cp437);
    static const std::unordered_map<char32_t, uint8_t> windows1252 = build(Charset::Windows1252);
    return charset == Charset::Cp437 ? cp437 : windows1252;
}

// One character into a codec's set, checked by reading it back: a codec puts
// a substitute for what it cannot hold.
bool CodecEncode(Charset charset, const QString& character, std::string& out) {
    QStringEncoder encoder(CodecName(charset), QStringConverter::Flag::Stateless);
    if (!encoder.isValid()) {
        return false;
    }
    const QByteArray bytes = encoder.encode(character);
    // Because a codec substitutes what it cannot hold rather than failing, an output that does not
    // decode back to the same character counts as refused.
    if (encoder.hasError() || bytes.isEmpty() ||
        CodecDecode(charset, std::string_view(bytes.data(), static_cast<size_t>(bytes.size()))) !=
            character) {
        return false;
    }
    out.append(bytes.data(), static_cast<size_t>(bytes.size()));
    return true;
}

}  // namespace

bool CharsetAvailable(Charset charset) {
    // Sets handled by tables are always available; codec sets are available only when Qt can
    // create a decoder for their name.
    return !UsesCodec(charset) || QStringDecoder(CodecName(charset)).isValid();
}

QString DecodeText(Charset charset, std::string_view bytes) {
    if (charset == Charset::Latin1 || IsAscii(bytes)) {
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    // A codec's well-formed characters go to it a stretch at a time.
    size_t stretch = 0;
    // flush decodes bytes from stretch up to to in one codec call and skips an empty range.
    const auto flush = [&](size_t to) {
        if (to > stretch) {
            text.append(CodecDecode(charset, bytes.substr(stretch, to - stretch)));
        }
    };
    size_t i = 0;
    while (i < bytes.size()) {
        const CharStep step = StepAt(charset, bytes.substr(i));
        // A step that StepAt resolves itself ends the codec stretch before it. For steps of 2, 2
        // and 1 bytes where only the last is resolved, bytes 0..3 go to the codec in one call, the
        // third step's code follows, and stretch becomes 5.
        if (step.code != kCodecDecodes) {
            flush(i);
            AppendCode(text, step.code);
            stretch = i + step.length;
        }
        i += step.length;
    }
    flush(i);
    return text;
}

char32_t CodeOfChar(Charset charset, std::string_view bytes, char32_t stepCode) {
    if (stepCode != kCodecDecodes) {
        return stepCode;
    }
    const QString text = CodecDecode(charset, bytes);
    // Empty codec output, such as bytes the codec drops, still yields one character.
    if (text.isEmpty()) {
        return kReplacement;
    }
    // Only the first character of the decoded text counts; a surrogate pair is joined into one
    // code point.
    return text.at(0).isHighSurrogate() && text.size() > 1
               ? QChar::surrogateToUcs4(text.at(0), text.at(1))
               : text.at(0).unicode();
}

EncodedText EncodeText(Charset charset, const QString& text) {
    EncodedText encoded;
    std::string& out = encoded.bytes;
    out.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        const QChar unit = text.at(i);
        const bool pair =
            unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(unit, text.at(i + 1)) : unit.unicode();
        const qsizetype units = pair ? 2 : 1;
        // An unpaired surrogate is never held, in any set.
        bool held = !QChar::isSurrogate(code);
        if (held && code < 0x80) {
            out += static_cast<char>(code);
        } else if (held && charset == Charset::Latin1) {
            // The byte is appended before the check, but a refused character clears all output
            // below.
            held = code <= 0xFF;
            out += static_cast<char>(code);
        } else if (held && charset == Charset::Utf8) {
            const QByteArray bytes = text.mid(i, units).toUtf8();
            out.append(bytes.data(), static_cast<size_t>(bytes.size()));
        } else if (held && IsSingleByte(charset)) {
            const auto& bytes = SingleByteOf(charset);
            const auto found = bytes.find(code);
            held = found != bytes.end();
            if (held) {
                out += static_cast<char>(found->second);
            }
        } else if (held) {
            held = CodecEncode(charset, text.mid(i, units), out);
        }
        // Nothing partial is returned. Encoding "aé€" (U+20AC) as Latin-1 writes 0x61 and 0xE9,
        // then U+20AC is above 0xFF, so refused is 2 and bytes is empty.
        if (!held) {
            encoded.bytes.clear();
            encoded.refused = i;
            return encoded;
        }
        i += units;
    }
    return encoded;
}

QString RefusedMessage(Charset charset, const QString& text, qsizetype refused) {
    const QChar unit = text.at(refused);
    const bool pair = unit.isHighSurrogate() && refused + 1 < text.size();
    const char32_t code =
        pair ? QChar::surrogateToUcs4(unit, text.at(refused + 1)) : unit.unicode();
    // The code is padded with zeros to at least four hexadecimal digits, so 0xE9 shows four digits
    // and 0x1F600 shows five.
    return QStringLiteral(
               "The character %1 (U+%2) is not in the character set %3; nothing was "
               "sent.")
        .arg(text.mid(refused, pair ? 2 : 1))
        .arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'))
        .arg(QString::fromLatin1(CharsetName(charset).data(),
                                 static_cast<qsizetype>(CharsetName(charset).size())));
}

std::string StreamToUtf8(Charset charset, std::string& pending, std::string_view bytes) {
    std::string joined;
    if (!pending.empty()) {
        // joined owns the combined bytes, so the view taken from it stays valid until the function
        // returns.
        joined = pending + std::string(bytes);
        pending.clear();
        bytes = joined;
    }
    // ASCII is already UTF-8; this matches DecodeText's own ASCII path, and pending is empty at
    // this point.
    if (IsAscii(bytes)) {
        return std::string(bytes);
    }
    size_t whole = bytes.size();
    if (!IsSingleByte(charset)) {
        // The last character, when it is a replacement that reaches the end:
        // the bytes after it may still complete it.
        size_t last = 0;
        CharStep step{};
        // After the walk, last is where the final step starts and step is that step.
        for (size_t i = 0; i < bytes.size(); i += step.length) {
            step = StepAt(charset, bytes.substr(i));
            last = i;
        }
        // Bytes are held back only when the final step is a replacement shorter than four bytes
        // that starts on a byte of 0x80 or above. A piece ending in a lone lead byte therefore
        // waits in pending, while a bad ASCII byte is decoded now.
        if (!bytes.empty() && step.code == kReplacement && step.length < 4 &&
            static_cast<uint8_t>(bytes[last]) >= 0x80) {
            whole = last;
            pending.assign(bytes.substr(last));
        }
    }
    const QByteArray utf8 = DecodeText(charset, bytes.substr(0, whole)).toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

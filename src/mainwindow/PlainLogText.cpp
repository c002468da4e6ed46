/*
 * Turns device bytes into log lines one byte at a time, keeping its state across Add calls so a CR
 * LF or an escape sequence split between two blocks is still handled once. Add starts a line with
 * its stamp on the first byte after the last line ended, builds it in line_, and EndLine appends
 * it with LF.
 */
#include "mainwindow/PlainLogText.h"

#include "mainwindow/EscapeEnd.h"

namespace {

constexpr uint8_t NUL = 0;
constexpr uint8_t BS = 8;
constexpr uint8_t LF = '\n';
constexpr uint8_t CR = '\r';
constexpr uint8_t CAN = 0x18;
constexpr uint8_t SUB = 0x1A;
constexpr uint8_t ESC = 27;

// EndsEscapeSequence reads the length up to two and the byte after ESC.
constexpr size_t kKeptEscapeBytes = 2;

}  // namespace

void PlainLogText::Add(std::span<const uint8_t> bytes, std::string& out, const Stamp& stamp) {
    for (const uint8_t b : bytes) {
        // Read and cleared first, so it covers only the next byte: "\r\n" skips the LF, but in
        // "\rx\n" the LF ends a line.
        const bool afterCR = afterCR_;
        afterCR_ = false;
        if (b == LF && afterCR) {
            continue;
        }
        if (!inLine_) {
            // An escape byte starts a line too, so a line of only escapes is written empty.
            StartLine(stamp);
        }
        if (!escape_.empty()) {
            if (b == ESC) {
                // A new ESC restarts the open sequence rather than ending it.
                escape_.assign(1, static_cast<char>(ESC));
            } else if (b == CAN || b == SUB || EndsEscapeSequence(escape_, b)) {
                escape_.clear();
            } else if (escape_.size() < kKeptEscapeBytes) {
                escape_ += static_cast<char>(b);
            }
            continue;
        }
        switch (b) {
            case ESC:
                escape_.assign(1, static_cast<char>(ESC));
                break;
            case CR:
            case LF:
                EndLine(out);
                afterCR_ = b == CR;
                break;
            case NUL:
                break;
            case BS:
                // textStart_ keeps BS from erasing the stamp.
                if (line_.size() > textStart_) {
                    line_.pop_back();
                }
                break;
            default:
                line_ += static_cast<char>(b);
                break;
        }
    }
}

void PlainLogText::Finish(std::string& out) {
    if (inLine_) {
        EndLine(out);
    }
    escape_.clear();
    afterCR_ = false;
}

void PlainLogText::StartLine(const Stamp& stamp) {
    inLine_ = true;
    line_.clear();
    if (stamp) {
        line_ += '[';
        line_ += stamp();
        line_ += "] ";
    }
    textStart_ = line_.size();
}

void PlainLogText::EndLine(std::string& out) {
    out += line_;
    out += static_cast<char>(LF);
    line_.clear();
    inLine_ = false;
}

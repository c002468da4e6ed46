#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "app/Comm.h"

// The port page's choices: each table gives, by item of its radio group, the
// caption the group shows and the value it selects, so the two cannot drift
// apart.

// Boundrate_RBox: the caption is the rate.
constexpr std::array<uint32_t, 15> BaudRates = {110,   300,   600,    1200,   2400,
                                                4800,  9600,  14400,  19200,  38400,
                                                56000, 57600, 115200, 128000, 256000};

// The drop-down of "Other:" beside it: the common rates above the group's.
constexpr std::array<uint32_t, 10> HigherBaudRates = {230400,  460800,  500000,  576000,  921600,
                                                      1000000, 1500000, 2000000, 3000000, 4000000};

// RadioGroup1; Text is the status bar's digit ("9600 8-N-1").
struct DataBitsChoice {
    TCommByteSize Size;
    const char* Caption;
    const char* Text;
};
constexpr std::array<DataBitsChoice, 2> DataBitsChoices = {
    {{cbs7, "7 Bits", "7"}, {cbs8, "8 Bits", "8"}}};

// RadioGroup2.
struct StopBitsChoice {
    TCommStopBits Bits;
    const char* Caption;
    const char* Text;
};
constexpr std::array<StopBitsChoice, 3> StopBitsChoices = {
    {{csb1, "1 Bit", "1"}, {csb15, "1.5 Bits", "1.5"}, {csb2, "2 Bits", "2"}}};

// RadioGroup3, in the group's order (not that of TCommParityBits).
struct ParityChoice {
    TCommParityBits Parity;
    const char* Caption;
    const char* Letter;
};
constexpr std::array<ParityChoice, 5> ParityChoices = {{{cpbEven, "Even", "E"},
                                                        {cpbMark, "Mark", "M"},
                                                        {cpbNone, "None", "N"},
                                                        {cpbOdd, "Odd", "O"},
                                                        {cpbSpace, "Space", "S"}}};

// The captions of a table of choices, in its order.
template <typename Choices>
QStringList Captions(const Choices& choices) {
    QStringList captions;
    for (const auto& choice : choices) {
        if constexpr (requires { choice.Caption; }) {
            captions << QString::fromLatin1(choice.Caption);
        } else {
            captions << QString::number(choice);
        }
    }
    return captions;
}

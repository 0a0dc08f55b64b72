// The program editors' line formatting (Enter in the PC, PLC and
// sub-station program editors) and the instruction tables as HTML for their
// help. Lines are Windows-1252 bytes without their line end. Pure functions
// of their arguments; any thread.
//
// PC and PLC lines, 15 columns and the comment from column 17:
//
//   col  1-7     8     9-12         13  14   15-16  17..
//        mnemonic      number       .   bit         ;comment
//                (8-12 when the mnemonic ends in "#")
//
// Sub-station lines, 13 columns and the comment from column 15:
//
//   col  1-7     8         9-11     12  13   14  15..
//        name    # or @    number   .   bit      ;comment
//        (opcodes 0x80-0x8F: the number in 4 digits in columns 8-11)
#pragma once

#include <cstdint>
#include <string>

#include "plctools/plcasm.h"

enum class TProgramLanguage { Pc, Plc, Sub };

// "       n = hhhhH = bbbbbbbbbbbbbbbbB" for a number.
std::string NumberStatusText(uint16_t number);

// Formats line in place when it is recognised and returns true; an
// unrecognised line is left as it is. status: the status text of the line
// item, set when the line has a number; without a number the PC editor
// clears it and the PLC editor keeps it.
bool FormatPcLine(std::string& line, std::string& status);
bool FormatPlcLine(std::string& line, const TPlcTable& table, std::string& status);
bool FormatSubLine(std::string& line, std::string& status);

// The instruction table of a language as an HTML page (UTF-8): one row a
// form, with its mnemonic and operand. For the PLC language, table is the
// loaded instruction table (may be empty).
std::string InstructionTableHtml(TProgramLanguage language, const TPlcTable* table);

/*
 * Compiles PC program text into an array of fixed instructions and interprets it against the word
 * memory. Compilation collects label positions and jumps in one pass and resolves the jumps after
 * "stop" has been read, so forward jumps work. Run keeps two 16-bit registers and a flag C in
 * locals, starting from zero each time; only the word memory carries values from one run to the
 * next. The functions at the end hold one current program, which must be compiled successfully
 * before RunPcProgram does anything.
 */
#include "plctools/pcprogram.h"

#include <array>
#include <atomic>
#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>

#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "plctools/logiikka.h"
#include "plctools/pctable.h"
#include "plctools/plcasm.h"

const char* const kPcStepLimitText =
    "Ohjelma ei saavuttanut stop-käskyä 10000000 käskyn aikana, ajo keskeytettiin";

namespace {

constexpr int kLabelCount = 256;
constexpr uint32_t kNoLabel = 0xFFFFFFFFu;
// A word number written in an operand is held as its byte offset in 16 bits.
constexpr uint16_t kOperandWordMask = 0x7FFF;

// The record must come from a successful Assemble, because Entry indexes the table unchecked.
// Fields an instruction doesn't use stay zero.
TPcInstr Encode(const TLogiikka1& rec) {
  const TPcEntry& e = PcTable[rec.Entry];
  TPcInstr in{};
  in.Op = static_cast<uint8_t>(e.Op);
  uint16_t number = static_cast<uint16_t>(rec.Number);
  uint8_t bit = static_cast<uint8_t>(rec.Bit & 31);
  switch (e.NumberKind) {
    case kNumWord:
      // The word number is cut to 15 bits, so 40000 becomes 7232. With a bit operand, 100.20
      // becomes word 101 with mask 0x0010.
      in.Arg = number & kOperandWordMask;
      if (e.BitKind) {
        // Bits 16..31 of the bit string at word n are bits 0..15 of word n+1.
        in.Arg += bit >> 4;
        in.Mask = static_cast<uint16_t>(1u << (bit & 15));
      }
      break;
    case kNumValue:
      in.Arg = number;
      break;
    case kNumByte:
    case kNumLabel:
      // Label numbers wrap at 256, so 300 and 44 are the same label; CompileLines masks
      // definitions in the same way.
      in.Arg = number & 0xFF;
      break;
    default:
      // With no word operand the bit number stays 0-31 and selects a bit of the registers, B being
      // the upper half.
      in.Bit = bit;
      break;
  }
  return in;
}

}  // namespace

int TPcProgram::Compile(const std::vector<std::string>& lines) {
  size_t next = 0;
  return CompileLines([&](std::string& line) {
    if (next >= lines.size()) return TLineRead::End;
    line = lines[next++];
    return TLineRead::Line;
  });
}

int TPcProgram::Compile(std::istream& text) {
  return CompileLines([&](std::string& line) {
    // A read error must not pass for the end of the text, so bad() separates the two.
    if (!std::getline(text, line)) return text.bad() ? TLineRead::Failed : TLineRead::End;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return TLineRead::Line;
  });
}

int TPcProgram::CompileLines(const std::function<TLineRead(std::string&)>& nextLine) {
  // The old code goes first and the new code is stored only when complete, so a failed compilation
  // leaves an empty program that Run ends at once.
  Code_.clear();
  try {
    std::vector<TPcInstr> code;
    std::array<uint32_t, kLabelCount> labels;
    labels.fill(kNoLabel);
    std::vector<uint32_t> jumps;
    bool complete = false;
    std::string line;
    for (;;) {
      const TLineRead got = nextLine(line);
      if (got == TLineRead::End) break;
      if (got == TLineRead::Failed) return kPcUnknownLine;
      TLogiikka1 rec;
      if (!rec.Assemble(line)) return kPcUnknownLine;
      TPcOp op = PcTable[rec.Entry].Op;
      if (op == TPcOp::Bak) {
        // A label emits no instruction; it names the index of the next one emitted. A repeated
        // label takes its last position. As "stop" must still follow, the index lies inside the
        // finished code.
        labels[static_cast<uint16_t>(rec.Number) & 0xFF] = static_cast<uint32_t>(code.size());
        continue;
      }
      if (code.size() >= static_cast<size_t>(kPcMaxInstructions)) return kPcUnknownLine;
      TPcInstr in = Encode(rec);
      // The index is noted before the push, so it is that of the jump itself.
      if (PcTable[rec.Entry].NumberKind == kNumLabel) jumps.push_back(static_cast<uint32_t>(code.size()));
      code.push_back(in);
      // The first "stop" ends compilation. Later lines are not read, and labels defined there
      // count as undefined.
      if (op == TPcOp::Stop) {
        complete = true;
        break;
      }
    }
    if (!complete) return kPcMissingStop;
    // A jump to a label that was never defined lands on the stop code.
    const uint32_t stopIndex = static_cast<uint32_t>(code.size() - 1);
    for (uint32_t j : jumps) {
      // Until here Arg of a jump holds the label number; from here on it holds an instruction
      // index that Run loads straight into pc.
      uint32_t target = labels[code[j].Arg];
      code[j].Arg = target == kNoLabel ? stopIndex : target;
    }
    code.shrink_to_fit();
    Code_ = std::move(code);
    return kPcOk;
  } catch (const std::bad_alloc&) {
    Code_.clear();
    return kPcNoMemory;
  }
}

TPcRunResult TPcProgram::Run(uint16_t* mem, int32_t maxWord, uint64_t stepLimit) const {
  TPcRunResult result;
  // Valid words are 0 to maxWord. A null memory or a negative maxWord gives limit 0: reads then
  // return 0 and writes are dropped, as for any word outside the range.
  const uint32_t limit = (mem && maxWord >= 0) ? static_cast<uint32_t>(maxWord) + 1 : 0;
  // Word accesses are atomic since another thread may use the same words; relaxed order suffices
  // for single values but gives no ordering between words.
  auto rd = [mem, limit](uint32_t w) -> uint16_t {
    return w < limit ? std::atomic_ref<uint16_t>(mem[w]).load(std::memory_order_relaxed) : 0;
  };
  auto wr = [mem, limit](uint32_t w, uint16_t v) {
    if (w < limit) std::atomic_ref<uint16_t>(mem[w]).store(v, std::memory_order_relaxed);
  };
  // Bit changes are read-modify-writes of one word, atomic because the link
  // thread may change other bits of the same word. A bit that already has
  // its value is not written (most outputs are steady from tick to tick, and
  // the locked write is the dearest step of a run).
  auto setBits = [mem, limit](uint32_t w, uint16_t m) {
    if (w >= limit) return;
    std::atomic_ref<uint16_t> word(mem[w]);
    if ((word.load(std::memory_order_relaxed) & m) != m) word.fetch_or(m, std::memory_order_acq_rel);
  };
  auto clearBits = [mem, limit](uint32_t w, uint16_t m) {
    if (w >= limit) return;
    std::atomic_ref<uint16_t> word(mem[w]);
    if (word.load(std::memory_order_relaxed) & m)
      word.fetch_and(static_cast<uint16_t>(~m), std::memory_order_acq_rel);
  };
  auto putBit = [&](uint32_t w, uint16_t m, bool on) {
    if (on)
      setBits(w, m);
    else
      clearBits(w, m);
  };
  // The low word comes first. The two halves are separate loads, not one snapshot.
  auto rd32 = [&](uint32_t w) -> uint32_t { return rd(w) | (static_cast<uint32_t>(rd(w + 1)) << 16); };

  uint16_t A = 0, B = 0;
  bool C = false;
  auto ba = [&]() -> uint32_t { return A | (static_cast<uint32_t>(B) << 16); };
  auto setBa = [&](uint32_t v) {
    A = static_cast<uint16_t>(v);
    B = static_cast<uint16_t>(v >> 16);
  };
  auto regBit = [&](uint8_t b) -> bool { return (ba() >> b) & 1u; };
  auto putRegBit = [&](uint8_t b, bool on) {
    uint32_t v = ba();
    v = on ? (v | (1u << b)) : (v & ~(1u << b));
    setBa(v);
  };
  // C goes in as well as out, so additions can be chained over several words: 0xFFFF + 1 leaves A
  // = 0 and C set, and the next addition takes the carry. A plain addition needs C cleared
  // beforehand.
  auto add = [&](uint16_t v) {
    uint32_t s = static_cast<uint32_t>(A) + v + (C ? 1u : 0u);
    A = static_cast<uint16_t>(s);
    C = s > 0xFFFF;
  };
  // C is the borrow, in and out: 3 - 5 with C clear gives A = 0xFFFE and C set.
  auto sub = [&](uint16_t v) {
    int32_t d = static_cast<int32_t>(A) - v - (C ? 1 : 0);
    A = static_cast<uint16_t>(d);
    C = d < 0;
  };
  // The full product fills both registers: 300 * 300 = 90000 leaves B = 1 and A = 24464.
  auto mul = [&](uint16_t v) {
    setBa(static_cast<uint32_t>(A) * v);
    C = false;
  };
  // Divides the unsigned 32-bit B:A, so B must be set up before a 16-bit division. 100000 / 7
  // leaves quotient 14285 in A and remainder 5 in B. A zero divisor, or a quotient over 16 bits,
  // fills both registers with 0xFFFF. C is left alone.
  auto div = [&](uint16_t v) {
    uint32_t dividend = ba();
    if (v == 0 || dividend / v > 0xFFFF) {
      A = B = 0xFFFF;
    } else {
      A = static_cast<uint16_t>(dividend / v);
      B = static_cast<uint16_t>(dividend % v);
    }
  };
  // Comparisons are signed, unlike the carry and borrow above: 0xFFFF counts as -1 and is less
  // than 0.
  auto lt = [&](uint16_t v) { return static_cast<int16_t>(A) < static_cast<int16_t>(v); };
  auto gt = [&](uint16_t v) { return static_cast<int16_t>(A) > static_cast<int16_t>(v); };

  const TPcInstr* code = Code_.data();
  const size_t size = Code_.size();
  size_t pc = 0;
  uint64_t steps = 0;
  // Threaded dispatch: every handler ends in its own indirect jump, which the
  // branch predictor learns far better than one shared jump of a switch.
  static const void* const kDispatch[kPcTableSize] = {
      &&L_Start,    &&L_Nop,      &&L_InpBit,   &&L_OutBit,   &&L_InpIndBit, &&L_OutIndBit, &&L_InpNotWB,
      &&L_InpWB,    &&L_InpNotRB, &&L_InpRB,    &&L_GetRB,    &&L_InpImm,    &&L_InpInd,    &&L_InpdInd,
      &&L_InpAtA,   &&L_InpW,     &&L_GetW,     &&L_InpB,     &&L_GetB,      &&L_OutNotWB,  &&L_OutWB,
      &&L_OutNotRB, &&L_OutRB,    &&L_OutImm,   &&L_OutInd,   &&L_OutdInd,   &&L_AdddInd,   &&L_OutW,
      &&L_OutB,     &&L_AndNotWB, &&L_AndWB,    &&L_AndNotRB, &&L_AndRB,     &&L_AndImm,    &&L_AndW,
      &&L_AndB,     &&L_OrNotWB,  &&L_OrWB,     &&L_OrNotRB,  &&L_OrRB,      &&L_OrImm,     &&L_OrW,
      &&L_OrB,      &&L_XorNotWB, &&L_XorWB,    &&L_XorNotRB, &&L_XorRB,     &&L_XorImm,    &&L_XorW,
      &&L_XorB,     &&L_Not,      &&L_Negd,     &&L_Neg,      &&L_Inv,       &&L_Swapd,     &&L_Swap,
      &&L_SetWB,    &&L_SetRB,    &&L_SetImm,   &&L_SetW,     &&L_ResOvl,    &&L_SetOvl,    &&L_SetB,
      &&L_ResWB,    &&L_ResRB,    &&L_ResW,     &&L_Clear,    &&L_AddImm,    &&L_AddW,      &&L_AddB,
      &&L_DecOn,    &&L_DecW,     &&L_Inc,      &&L_Dec,      &&L_IncW,      &&L_SubImm,    &&L_SubW,
      &&L_SubB,     &&L_MulImm,   &&L_MulW,     &&L_MulB,     &&L_DivImm,    &&L_DivW,      &&L_IfZero,
      &&L_IfNz,     &&L_IfEqImm,  &&L_IfEqW,    &&L_IfEqB,    &&L_IfNeImm,   &&L_IfNeW,     &&L_IfNeB,
      &&L_IfLtImm,  &&L_IfLtW,    &&L_IfLtB,    &&L_IfGtImm,  &&L_IfGtW,     &&L_IfGtB,     &&L_ShrImm,
      &&L_ShlImm,   &&L_BlockImm, &&L_CpstrImm, &&L_Stretch,  &&L_Xchg,      &&L_JmpNot,    &&L_JmpOn,
      &&L_Jump,     &&L_Bak,      &&L_Stop,
  };
  // Op indexes kDispatch directly, so its labels must stand in the order of the TPcOp values.
  // These variables are declared ahead of the first NEXT because a goto may not cross an
  // initialisation; handlers with locals of their own use braces for the same reason.
  const TPcInstr* in = nullptr;
  uint32_t w = 0;
  uint16_t v = 0;
  // Each step: the limit, then the next instruction's operands, then its
  // handler. Compiled code ends in "stop" and every jump lands inside it.
#define NEXT                            \
  do {                                  \
    if (steps >= stepLimit) goto limit; \
    ++steps;                            \
    in = &code[pc++];                   \
    w = in->Arg;                        \
    v = static_cast<uint16_t>(w);       \
    goto* kDispatch[in->Op];            \
  } while (0)
  // An empty program has no "stop" to end it, and NEXT would read past the array.
  if (size == 0) goto done;
  NEXT;
L_Start:
L_Nop:
L_Bak:
  NEXT;
L_InpBit:
  // Replaces B:A with the number of its lowest set bit: 0x48 gives 3. Zero is kept as it is, since
  // countr_zero would return 32.
  if (ba() != 0) setBa(static_cast<uint32_t>(std::countr_zero(ba())));
  NEXT;
L_OutBit:
  // The reverse direction, from bit number to mask: A = 20 gives B = 0x0010 and A = 0.
  setBa(1u << ((A & 0xFF) % 32));
  C = false;
  NEXT;
L_InpIndBit : {
  // Word w holds a bit number counted from the word that A points to: A = 100 and number 20 test
  // bit 4 of word 101.
  uint16_t b = rd(w);
  C = rd(static_cast<uint32_t>(A) + (b >> 4)) & (1u << (b & 15));
  NEXT;
}
L_OutIndBit : {
  uint16_t b = rd(w);
  putBit(static_cast<uint32_t>(A) + (b >> 4), static_cast<uint16_t>(1u << (b & 15)), C);
  NEXT;
}
L_InpNotWB:
  C = !(rd(w) & in->Mask);
  NEXT;
L_InpWB:
  C = rd(w) & in->Mask;
  NEXT;
L_InpNotRB:
  C = !regBit(in->Bit);
  NEXT;
L_InpRB:
  C = regBit(in->Bit);
  NEXT;
L_GetRB:
  C = (B >> (in->Bit & 15)) & 1u;
  NEXT;
L_InpImm:
  // Loads of A push its old value into B, so two loads in a row leave the first operand in B and
  // the second in A for the instructions that combine them.
  B = A;
  A = v;
  NEXT;
L_InpInd:
  B = A;
  A = rd(rd(w));
  NEXT;
L_InpdInd:
  setBa(rd32(rd(w)));
  NEXT;
L_InpAtA:
  B = A;
  // The address has to be taken from B, because A is being overwritten.
  A = rd(B);
  NEXT;
L_InpW:
  B = A;
  A = rd(w);
  NEXT;
L_GetW:
  if (C) A = rd(w);
  NEXT;
L_InpB:
  A = B;
  NEXT;
L_GetB:
  if (C) A = B;
  NEXT;
L_OutNotWB:
  putBit(w, in->Mask, !C);
  NEXT;
L_OutWB:
  putBit(w, in->Mask, C);
  NEXT;
L_OutNotRB:
  putRegBit(in->Bit, !C);
  NEXT;
L_OutRB:
  putRegBit(in->Bit, C);
  NEXT;
L_OutImm:
  B = v;
  NEXT;
L_OutInd:
  wr(rd(w), A);
  NEXT;
L_OutdInd : {
  // Held in 32 bits so that m + 1 after 65535 falls outside the memory instead of wrapping to word
  // 0.
  uint32_t m = rd(w);
  wr(m, A);
  wr(m + 1, B);
  NEXT;
}
L_AdddInd : {
  // Added in 64 bits to see the carry out of bit 31. C is not added in, unlike in the 16-bit
  // additions.
  uint64_t s = static_cast<uint64_t>(ba()) + rd32(rd(w));
  setBa(static_cast<uint32_t>(s));
  C = s > 0xFFFFFFFFull;
  NEXT;
}
L_OutW:
  wr(w, A);
  NEXT;
L_OutB:
  B = A;
  NEXT;
L_AndNotWB:
  C = C && !(rd(w) & in->Mask);
  NEXT;
L_AndWB:
  C = C && (rd(w) & in->Mask);
  NEXT;
L_AndNotRB:
  C = C && !regBit(in->Bit);
  NEXT;
L_AndRB:
  C = C && regBit(in->Bit);
  NEXT;
L_AndImm:
  A &= v;
  // Word logic sets C to whether the result is nonzero, so a conditional instruction can follow
  // directly.
  C = A != 0;
  NEXT;
L_AndW:
  A &= rd(w);
  C = A != 0;
  NEXT;
L_AndB:
  A &= B;
  C = A != 0;
  NEXT;
L_OrNotWB:
  C = C || !(rd(w) & in->Mask);
  NEXT;
L_OrWB:
  C = C || (rd(w) & in->Mask);
  NEXT;
L_OrNotRB:
  C = C || !regBit(in->Bit);
  NEXT;
L_OrRB:
  C = C || regBit(in->Bit);
  NEXT;
L_OrImm:
  A |= v;
  C = A != 0;
  NEXT;
L_OrW:
  A |= rd(w);
  C = A != 0;
  NEXT;
L_OrB:
  A |= B;
  C = A != 0;
  NEXT;
L_XorNotWB:
  C = C != !(rd(w) & in->Mask);
  NEXT;
L_XorWB:
  // The cast is needed: a masked value such as 0x0010 would otherwise be compared with 1 and
  // differ even when both are true.
  C = C != static_cast<bool>(rd(w) & in->Mask);
  NEXT;
L_XorNotRB:
  C = C != !regBit(in->Bit);
  NEXT;
L_XorRB:
  C = C != regBit(in->Bit);
  NEXT;
L_XorImm:
  A ^= v;
  C = A != 0;
  NEXT;
L_XorW:
  A ^= rd(w);
  C = A != 0;
  NEXT;
L_XorB:
  A ^= B;
  C = A != 0;
  NEXT;
L_Not:
  C = !C;
  NEXT;
L_Negd:
  // C must be taken before the negation; it is the borrow of 0 minus the value, set for everything
  // but zero.
  C = ba() != 0;
  setBa(0u - ba());
  NEXT;
L_Neg:
  C = A != 0;
  A = static_cast<uint16_t>(0u - A);
  NEXT;
L_Inv:
  A = static_cast<uint16_t>(~A);
  NEXT;
L_Swapd:
L_Xchg:
  std::swap(A, B);
  NEXT;
L_Swap:
  // Swaps the two bytes of A: 0x1234 becomes 0x3412.
  A = static_cast<uint16_t>((A >> 8) | (A << 8));
  NEXT;
L_SetWB:
  // With C clear the bit keeps its state, so a set and a reset instruction together form a latch;
  // L_OutWB writes the bit either way.
  if (C) setBits(w, in->Mask);
  NEXT;
L_SetRB:
  if (C) putRegBit(in->Bit, true);
  NEXT;
L_SetImm:
  if (C) A = v;
  NEXT;
L_SetW:
  if (C) wr(w, A);
  NEXT;
L_ResOvl:
  C = false;
  NEXT;
L_SetOvl:
  C = true;
  NEXT;
L_SetB:
  if (C) B = A;
  NEXT;
L_ResWB:
  if (C) clearBits(w, in->Mask);
  NEXT;
L_ResRB:
  if (C) putRegBit(in->Bit, false);
  NEXT;
L_ResW:
  if (C) wr(w, 0);
  NEXT;
L_Clear:
  A = B = 0;
  C = false;
  NEXT;
L_AddImm:
  add(v);
  NEXT;
L_AddW:
  add(rd(w));
  NEXT;
L_AddB:
  add(B);
  NEXT;
L_DecOn:
  // Counts down while C is set and stops at 0, whereas L_DecW below wraps from 0 to 65535.
  if (C) {
    uint16_t x = rd(w);
    if (x != 0) wr(w, static_cast<uint16_t>(x - 1));
  }
  NEXT;
L_DecW:
  wr(w, static_cast<uint16_t>(rd(w) - 1));
  NEXT;
L_Inc:
  ++A;
  NEXT;
L_Dec:
  --A;
  NEXT;
L_IncW:
  wr(w, static_cast<uint16_t>(rd(w) + 1));
  NEXT;
L_SubImm:
  sub(v);
  NEXT;
L_SubW:
  sub(rd(w));
  NEXT;
L_SubB:
  sub(B);
  NEXT;
L_MulImm:
  mul(v);
  NEXT;
L_MulW:
  mul(rd(w));
  NEXT;
L_MulB:
  mul(B);
  NEXT;
L_DivImm:
  div(v);
  NEXT;
L_DivW:
  div(rd(w));
  NEXT;
L_IfZero:
  // Tests the memory word itself, not A; a word outside the memory counts as zero.
  C = rd(w) == 0;
  NEXT;
L_IfNz:
  C = rd(w) != 0;
  NEXT;
L_IfEqImm:
  C = A == v;
  NEXT;
L_IfEqW:
  C = A == rd(w);
  NEXT;
L_IfEqB:
  C = A == B;
  NEXT;
L_IfNeImm:
  C = A != v;
  NEXT;
L_IfNeW:
  C = A != rd(w);
  NEXT;
L_IfNeB:
  C = A != B;
  NEXT;
L_IfLtImm:
  C = lt(v);
  NEXT;
L_IfLtW:
  C = lt(rd(w));
  NEXT;
L_IfLtB:
  C = lt(B);
  NEXT;
L_IfGtImm:
  C = gt(v);
  NEXT;
L_IfGtW:
  C = gt(rd(w));
  NEXT;
L_IfGtB:
  C = gt(B);
  NEXT;
L_ShrImm : {
  // A 16-bit shift by n mod 32: counts of 16 and more clear A; the
  // last bit out is bit n-1 (none past bit 15).
  uint32_t n = w % 32;
  // A count of 0, or a multiple of 32, leaves both A and C unchanged.
  if (n == 0) NEXT;
  C = n <= 16 && ((A >> (n - 1)) & 1u);
  A = n < 16 ? static_cast<uint16_t>(A >> n) : 0;
  NEXT;
}
L_ShlImm : {
  uint32_t n = w % 32;
  if (n == 0) NEXT;
  // The test n <= 16 comes first so that 16 - n is never a negative shift count. A = 0x8001
  // shifted by 1 gives A = 0x0002 with C set.
  C = n <= 16 && ((A >> (16 - n)) & 1u);
  A = n < 16 ? static_cast<uint16_t>(A << n) : 0;
  NEXT;
}
L_BlockImm : {
  // Word numbers below 32768 through A and B, copied upwards one word
  // at a time (an overlapping copy repeats the first words).
  const uint32_t src = A & kOperandWordMask, dst = B & kOperandWordMask;
  // With A = 10, B = 11 and v = 3, word 10 ends up in words 11, 12 and 13. Source words past the
  // memory are copied as 0; the loop stops once the destination leaves it.
  for (uint32_t i = 0; i < v && dst + i < limit; ++i) wr(dst + i, rd(src + i));
  // Both registers move on by the full count, so a following block instruction continues where
  // this one ended.
  A = static_cast<uint16_t>(A + v);
  B = static_cast<uint16_t>(B + v);
  // Each word counts as a step, so long copies use up the limit too. It is checked only before the
  // next instruction, so Steps can end above stepLimit.
  steps += v;
  NEXT;
}
L_CpstrImm : {
  const uint32_t a = A & kOperandWordMask, b = B & kOperandWordMask;
  bool differ = false;
  // Once both addresses are past the memory, both sides read 0 and cannot differ, so the loop may
  // stop. The registers still advance by v after an early difference.
  for (uint32_t i = 0; i < v && !differ && (a + i < limit || b + i < limit); ++i)
    differ = rd(a + i) != rd(b + i);
  C = differ;
  A = static_cast<uint16_t>(A + v);
  B = static_cast<uint16_t>(B + v);
  steps += v;
  NEXT;
}
L_Stretch : {
  uint16_t r = 0;
  // Doubles each bit of the low byte into two neighbouring bits: A = 0x05 becomes 0x33. The high
  // byte is lost.
  for (int i = 0; i < 8; ++i)
    if (A & (1u << i)) r = static_cast<uint16_t>(r | (3u << (2 * i)));
  A = r;
  NEXT;
}
L_JmpNot:
  // pc already points to the next instruction, so a jump not taken simply goes on.
  if (!C) pc = w;
  NEXT;
L_JmpOn:
  if (C) pc = w;
  NEXT;
L_Jump:
  pc = w;
  NEXT;
L_Stop:
  goto done;
limit:
  // Falls through to done, so an interrupted run also returns its registers and steps. What it
  // wrote to the memory stays.
  result.LimitHit = true;
done:
#undef NEXT
  result.Steps = steps;
  result.Regs = {A, B, C};
  return result;
}

// Meant for failures: kPcOk has no case and would get the default text, so StartPcProgram asks
// only after checking the code.
std::string PcResultText(int code) {
  switch (code) {
    case kPcNoFile:
      return "Ohjelmaa ei löydy";
    case kPcNoMemory:
      return "Muistia liian vähän";
    case kPcUnknownLine:
      return "Tuntematon käsky";
    case kPcMissingStop:
      return "Stop-käsky puuttuu";
    default:
      return "Tuntematon vika";
  }
}

// --- the display's current program ------------------------------------------

namespace {

// Null while nothing is loaded, including after a failed compilation.
std::unique_ptr<TPcProgram> CurrentProgram;
bool LimitReported = false;

}  // namespace

int CompilePcProgram(const std::string& baseName) {
  // The running program is dropped before the file is looked for, so any failure below leaves none
  // loaded. Clearing the flag lets the new program report its step limit once.
  CurrentProgram.reset();
  LimitReported = false;
  // Read line by line: the text is read only up to its "stop".
  const std::string fileName = LocateFile(baseName + ".PRG");
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(fileName, bytes)) return kPcNoFile;
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  auto program = std::make_unique<TPcProgram>();
  int code = program->Compile(text);
  if (code == kPcOk) CurrentProgram = std::move(program);
  return code;
}

int StartPcProgram() {
  // No file name configured means no program is wanted, which counts as success and shows no
  // message.
  if (Vakiot.LogFile.empty()) return kPcOk;
  int code = CompilePcProgram(Vakiot.LogFile);
  if (code != kPcOk) MessageBox("Log.ohjelma", PcResultText(code));
  return code;
}

void RunPcProgram() {
  if (!CurrentProgram) return;
  // Each call starts at the first instruction with cleared registers. A program that hit the limit
  // is run again on the next call; only its message is suppressed.
  TPcRunResult r = CurrentProgram->Run(WordMem, MaxWord);
  if (r.LimitHit && !LimitReported) {
    // Marked first: the box may run an event loop that ticks again.
    LimitReported = true;
    MessageBox("Log.ohjelma", kPcStepLimitText);
  }
}

void ReleasePcProgram() {
  CurrentProgram.reset();
  LimitReported = false;
}

bool PcProgramLoaded() {
  return CurrentProgram != nullptr;
}

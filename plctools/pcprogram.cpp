#include "plctools/pcprogram.h"

#include <array>
#include <atomic>
#include <bit>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>

#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "plctools/logiikka.h"
#include "plctools/pctable.h"

const char* const kPcStepLimitText =
    "Ohjelma ei saavuttanut stop-käskyä 10000000 käskyn aikana, ajo keskeytettiin";

namespace {

constexpr int kLabelCount = 256;
constexpr uint32_t kNoLabel = 0xFFFFFFFFu;
// A word number written in an operand is held as its byte offset in 16 bits.
constexpr uint16_t kOperandWordMask = 0x7FFF;

TPcInstr Encode(const TLogiikka1& rec) {
  const TPcEntry& e = PcTable[rec.Entry];
  TPcInstr in{};
  in.Op = static_cast<uint8_t>(e.Op);
  uint16_t number = static_cast<uint16_t>(rec.Number);
  uint8_t bit = static_cast<uint8_t>(rec.Bit & 31);
  switch (e.NumberKind) {
    case kNumWord:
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
      in.Arg = number & 0xFF;
      break;
    default:
      in.Bit = bit;
      break;
  }
  return in;
}

}  // namespace

int TPcProgram::Compile(const std::vector<std::string>& lines) {
  Code_.clear();
  try {
    std::vector<TPcInstr> code;
    code.reserve(std::min<size_t>(lines.size() + 1, kPcMaxInstructions));
    std::array<uint32_t, kLabelCount> labels;
    labels.fill(kNoLabel);
    std::vector<uint32_t> jumps;
    bool complete = false;
    for (const std::string& line : lines) {
      TLogiikka1 rec;
      if (!rec.Assemble(line)) return kPcUnknownLine;
      TPcOp op = PcTable[rec.Entry].Op;
      if (op == TPcOp::Bak) {
        labels[static_cast<uint16_t>(rec.Number) & 0xFF] = static_cast<uint32_t>(code.size());
        continue;
      }
      if (code.size() >= static_cast<size_t>(kPcMaxInstructions)) return kPcUnknownLine;
      TPcInstr in = Encode(rec);
      if (PcTable[rec.Entry].NumberKind == kNumLabel) jumps.push_back(static_cast<uint32_t>(code.size()));
      code.push_back(in);
      if (op == TPcOp::Stop) {
        complete = true;
        break;
      }
    }
    if (!complete) return kPcMissingStop;
    // A jump to a label that was never defined lands on the stop code.
    const uint32_t stopIndex = static_cast<uint32_t>(code.size() - 1);
    for (uint32_t j : jumps) {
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
  const uint32_t limit = (mem && maxWord >= 0) ? static_cast<uint32_t>(maxWord) + 1 : 0;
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
  auto add = [&](uint16_t v) {
    uint32_t s = static_cast<uint32_t>(A) + v + (C ? 1u : 0u);
    A = static_cast<uint16_t>(s);
    C = s > 0xFFFF;
  };
  auto sub = [&](uint16_t v) {
    int32_t d = static_cast<int32_t>(A) - v - (C ? 1 : 0);
    A = static_cast<uint16_t>(d);
    C = d < 0;
  };
  auto mul = [&](uint16_t v) {
    setBa(static_cast<uint32_t>(A) * v);
    C = false;
  };
  auto div = [&](uint16_t v) {
    uint32_t dividend = ba();
    if (v == 0 || dividend / v > 0xFFFF) {
      A = B = 0xFFFF;
    } else {
      A = static_cast<uint16_t>(dividend / v);
      B = static_cast<uint16_t>(dividend % v);
    }
  };
  auto lt = [&](uint16_t v) { return static_cast<int16_t>(A) < static_cast<int16_t>(v); };
  auto gt = [&](uint16_t v) { return static_cast<int16_t>(A) > static_cast<int16_t>(v); };

  const TPcInstr* code = Code_.data();
  const size_t size = Code_.size();
  size_t pc = 0;
  uint64_t steps = 0;
  while (pc < size) {
    if (steps >= stepLimit) {
      result.LimitHit = true;
      break;
    }
    ++steps;
    const TPcInstr& in = code[pc++];
    const uint32_t w = in.Arg;
    const uint16_t v = static_cast<uint16_t>(in.Arg);
    switch (static_cast<TPcOp>(in.Op)) {
      case TPcOp::Start:
      case TPcOp::Nop:
      case TPcOp::Bak:
        break;
      case TPcOp::InpBit:
        if (ba() != 0) setBa(static_cast<uint32_t>(std::countr_zero(ba())));
        break;
      case TPcOp::OutBit:
        setBa(1u << ((A & 0xFF) % 32));
        C = false;
        break;
      case TPcOp::InpIndBit: {
        uint16_t b = rd(w);
        C = rd(static_cast<uint32_t>(A) + (b >> 4)) & (1u << (b & 15));
        break;
      }
      case TPcOp::OutIndBit: {
        uint16_t b = rd(w);
        putBit(static_cast<uint32_t>(A) + (b >> 4), static_cast<uint16_t>(1u << (b & 15)), C);
        break;
      }
      case TPcOp::InpNotWB:
        C = !(rd(w) & in.Mask);
        break;
      case TPcOp::InpWB:
        C = rd(w) & in.Mask;
        break;
      case TPcOp::InpNotRB:
        C = !regBit(in.Bit);
        break;
      case TPcOp::InpRB:
        C = regBit(in.Bit);
        break;
      case TPcOp::GetRB:
        C = (B >> (in.Bit & 15)) & 1u;
        break;
      case TPcOp::InpImm:
        B = A;
        A = v;
        break;
      case TPcOp::InpInd:
        B = A;
        A = rd(rd(w));
        break;
      case TPcOp::InpdInd:
        setBa(rd32(rd(w)));
        break;
      case TPcOp::InpAtA:
        B = A;
        A = rd(B);
        break;
      case TPcOp::InpW:
        B = A;
        A = rd(w);
        break;
      case TPcOp::GetW:
        if (C) A = rd(w);
        break;
      case TPcOp::InpB:
        A = B;
        break;
      case TPcOp::GetB:
        if (C) A = B;
        break;
      case TPcOp::OutNotWB:
        putBit(w, in.Mask, !C);
        break;
      case TPcOp::OutWB:
        putBit(w, in.Mask, C);
        break;
      case TPcOp::OutNotRB:
        putRegBit(in.Bit, !C);
        break;
      case TPcOp::OutRB:
        putRegBit(in.Bit, C);
        break;
      case TPcOp::OutImm:
        B = v;
        break;
      case TPcOp::OutInd:
        wr(rd(w), A);
        break;
      case TPcOp::OutdInd: {
        uint32_t m = rd(w);
        wr(m, A);
        wr(m + 1, B);
        break;
      }
      case TPcOp::AdddInd: {
        uint64_t s = static_cast<uint64_t>(ba()) + rd32(rd(w));
        setBa(static_cast<uint32_t>(s));
        C = s > 0xFFFFFFFFull;
        break;
      }
      case TPcOp::OutW:
        wr(w, A);
        break;
      case TPcOp::OutB:
        B = A;
        break;
      case TPcOp::AndNotWB:
        C = C && !(rd(w) & in.Mask);
        break;
      case TPcOp::AndWB:
        C = C && (rd(w) & in.Mask);
        break;
      case TPcOp::AndNotRB:
        C = C && !regBit(in.Bit);
        break;
      case TPcOp::AndRB:
        C = C && regBit(in.Bit);
        break;
      case TPcOp::AndImm:
        A &= v;
        C = A != 0;
        break;
      case TPcOp::AndW:
        A &= rd(w);
        C = A != 0;
        break;
      case TPcOp::AndB:
        A &= B;
        C = A != 0;
        break;
      case TPcOp::OrNotWB:
        C = C || !(rd(w) & in.Mask);
        break;
      case TPcOp::OrWB:
        C = C || (rd(w) & in.Mask);
        break;
      case TPcOp::OrNotRB:
        C = C || !regBit(in.Bit);
        break;
      case TPcOp::OrRB:
        C = C || regBit(in.Bit);
        break;
      case TPcOp::OrImm:
        A |= v;
        C = A != 0;
        break;
      case TPcOp::OrW:
        A |= rd(w);
        C = A != 0;
        break;
      case TPcOp::OrB:
        A |= B;
        C = A != 0;
        break;
      case TPcOp::XorNotWB:
        C = C != !(rd(w) & in.Mask);
        break;
      case TPcOp::XorWB:
        C = C != static_cast<bool>(rd(w) & in.Mask);
        break;
      case TPcOp::XorNotRB:
        C = C != !regBit(in.Bit);
        break;
      case TPcOp::XorRB:
        C = C != regBit(in.Bit);
        break;
      case TPcOp::XorImm:
        A ^= v;
        C = A != 0;
        break;
      case TPcOp::XorW:
        A ^= rd(w);
        C = A != 0;
        break;
      case TPcOp::XorB:
        A ^= B;
        C = A != 0;
        break;
      case TPcOp::Not:
        C = !C;
        break;
      case TPcOp::Negd:
        C = ba() != 0;
        setBa(0u - ba());
        break;
      case TPcOp::Neg:
        C = A != 0;
        A = static_cast<uint16_t>(0u - A);
        break;
      case TPcOp::Inv:
        A = static_cast<uint16_t>(~A);
        break;
      case TPcOp::Swapd:
      case TPcOp::Xchg:
        std::swap(A, B);
        break;
      case TPcOp::Swap:
        A = static_cast<uint16_t>((A >> 8) | (A << 8));
        break;
      case TPcOp::SetWB:
        if (C) setBits(w, in.Mask);
        break;
      case TPcOp::SetRB:
        if (C) putRegBit(in.Bit, true);
        break;
      case TPcOp::SetImm:
        if (C) A = v;
        break;
      case TPcOp::SetW:
        if (C) wr(w, A);
        break;
      case TPcOp::ResOvl:
        C = false;
        break;
      case TPcOp::SetOvl:
        C = true;
        break;
      case TPcOp::SetB:
        if (C) B = A;
        break;
      case TPcOp::ResWB:
        if (C) clearBits(w, in.Mask);
        break;
      case TPcOp::ResRB:
        if (C) putRegBit(in.Bit, false);
        break;
      case TPcOp::ResW:
        if (C) wr(w, 0);
        break;
      case TPcOp::Clear:
        A = B = 0;
        C = false;
        break;
      case TPcOp::AddImm:
        add(v);
        break;
      case TPcOp::AddW:
        add(rd(w));
        break;
      case TPcOp::AddB:
        add(B);
        break;
      case TPcOp::DecOn:
        if (C) {
          uint16_t x = rd(w);
          if (x != 0) wr(w, static_cast<uint16_t>(x - 1));
        }
        break;
      case TPcOp::DecW:
        wr(w, static_cast<uint16_t>(rd(w) - 1));
        break;
      case TPcOp::Inc:
        ++A;
        break;
      case TPcOp::Dec:
        --A;
        break;
      case TPcOp::IncW:
        wr(w, static_cast<uint16_t>(rd(w) + 1));
        break;
      case TPcOp::SubImm:
        sub(v);
        break;
      case TPcOp::SubW:
        sub(rd(w));
        break;
      case TPcOp::SubB:
        sub(B);
        break;
      case TPcOp::MulImm:
        mul(v);
        break;
      case TPcOp::MulW:
        mul(rd(w));
        break;
      case TPcOp::MulB:
        mul(B);
        break;
      case TPcOp::DivImm:
        div(v);
        break;
      case TPcOp::DivW:
        div(rd(w));
        break;
      case TPcOp::IfZero:
        C = rd(w) == 0;
        break;
      case TPcOp::IfNz:
        C = rd(w) != 0;
        break;
      case TPcOp::IfEqImm:
        C = A == v;
        break;
      case TPcOp::IfEqW:
        C = A == rd(w);
        break;
      case TPcOp::IfEqB:
        C = A == B;
        break;
      case TPcOp::IfNeImm:
        C = A != v;
        break;
      case TPcOp::IfNeW:
        C = A != rd(w);
        break;
      case TPcOp::IfNeB:
        C = A != B;
        break;
      case TPcOp::IfLtImm:
        C = lt(v);
        break;
      case TPcOp::IfLtW:
        C = lt(rd(w));
        break;
      case TPcOp::IfLtB:
        C = lt(B);
        break;
      case TPcOp::IfGtImm:
        C = gt(v);
        break;
      case TPcOp::IfGtW:
        C = gt(rd(w));
        break;
      case TPcOp::IfGtB:
        C = gt(B);
        break;
      case TPcOp::ShrImm: {
        // A 16-bit shift by n mod 32: counts of 16 and more clear A; the
        // last bit out is bit n-1 (none past bit 15).
        uint32_t n = w % 32;
        if (n == 0) break;
        C = n <= 16 && ((A >> (n - 1)) & 1u);
        A = n < 16 ? static_cast<uint16_t>(A >> n) : 0;
        break;
      }
      case TPcOp::ShlImm: {
        uint32_t n = w % 32;
        if (n == 0) break;
        C = n <= 16 && ((A >> (16 - n)) & 1u);
        A = n < 16 ? static_cast<uint16_t>(A << n) : 0;
        break;
      }
      case TPcOp::BlockImm: {
        // Word numbers below 32768 through A and B, copied upwards one word
        // at a time (an overlapping copy repeats the first words).
        const uint32_t src = A & kOperandWordMask, dst = B & kOperandWordMask;
        for (uint32_t i = 0; i < v && dst + i < limit; ++i) wr(dst + i, rd(src + i));
        A = static_cast<uint16_t>(A + v);
        B = static_cast<uint16_t>(B + v);
        steps += v;
        break;
      }
      case TPcOp::CpstrImm: {
        const uint32_t a = A & kOperandWordMask, b = B & kOperandWordMask;
        bool differ = false;
        for (uint32_t i = 0; i < v && !differ && (a + i < limit || b + i < limit); ++i)
          differ = rd(a + i) != rd(b + i);
        C = differ;
        A = static_cast<uint16_t>(A + v);
        B = static_cast<uint16_t>(B + v);
        steps += v;
        break;
      }
      case TPcOp::Stretch: {
        uint16_t r = 0;
        for (int i = 0; i < 8; ++i)
          if (A & (1u << i)) r = static_cast<uint16_t>(r | (3u << (2 * i)));
        A = r;
        break;
      }
      case TPcOp::JmpNot:
        if (!C) pc = w;
        break;
      case TPcOp::JmpOn:
        if (C) pc = w;
        break;
      case TPcOp::Jump:
        pc = w;
        break;
      case TPcOp::Stop:
        pc = size;
        break;
    }
  }
  result.Steps = steps;
  result.Regs = {A, B, C};
  return result;
}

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

std::unique_ptr<TPcProgram> CurrentProgram;
bool LimitReported = false;

// Lines of a text file without their line ends (CR LF or LF).
bool ReadTextLines(const std::string& fileName, std::vector<std::string>& lines) {
  std::ifstream f(fileName, std::ios::binary);
  if (!f) return false;
  std::string line;
  while (std::getline(f, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return !f.bad();
}

}  // namespace

int CompilePcProgram(const std::string& baseName) {
  CurrentProgram.reset();
  LimitReported = false;
  std::vector<std::string> lines;
  if (!ReadTextLines(LocateFile(baseName + ".PRG"), lines)) return kPcNoFile;
  auto program = std::make_unique<TPcProgram>();
  int code = program->Compile(lines);
  if (code == kPcOk) CurrentProgram = std::move(program);
  return code;
}

int StartPcProgram() {
  if (Vakiot.LogFile.empty()) return kPcOk;
  int code = CompilePcProgram(Vakiot.LogFile);
  if (code != kPcOk) MessageBox("Log.ohjelma", PcResultText(code));
  return code;
}

void RunPcProgram() {
  if (!CurrentProgram) return;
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

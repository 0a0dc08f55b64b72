// TKovwayThread: the root of every link that speaks the framed protocol
// (serial point-to-point, the sub-station bus, TCP). It owns the frame
// buffers and drives one exchange at a time through its transport, which a
// subclass provides by implementing ReadMore and SendFrame.
#pragma once

#include "links/framedprotocol.h"
#include "links/kovthread.h"

class TKovwayThread : public TKovThread, public TFrameBuffers {
 public:
  ~TKovwayThread() override = default;

  // Payload[0..6) := PeerStation OR 0x80, OwnStation AND 0x7F, lengthByte,
  // address high, address low, count. A subclass may refuse (false).
  virtual bool MakeHeader(uint8_t lengthByte, uint8_t count, uint16_t address);

  // Transport (link thread). ReadMore appends received bytes to RxBuf at
  // RxLen (at most kRxBufSize - RxLen) under the transport's time-outs and
  // returns true if any came; with no room it returns false. SendFrame sends
  // SendBuf[0..FrameLen) and clears the first 20 bytes of Reply.
  virtual bool ReadMore() = 0;
  virtual void SendFrame() = 0;

  // Reads one frame from the peer (header STX OwnStation PeerStation) into
  // Reply; see the codec. LastFrameStatus tells why it failed.
  virtual bool ReadFrame();

  // After a write: success if the reply is the acknowledgement.
  virtual void CheckWriteAck();
  // Chooses the next poll list entry and sends its read; false when there
  // is nothing to read.
  virtual bool StartPollRead();
  // After a read: checks the echoed address and count and stores the data
  // in WordMem at PollAddr.
  virtual void CheckPollReply();

  // Frames Payload into SendBuf.
  void WrapFrame() { ::WrapFrame(static_cast<TFrameBuffers&>(*this)); }

  TFrameStatus LastFrameStatus = TFrameStatus::Good;

 protected:
  TKovwayThread() = default;

  // Copies count reply data bytes into WordMem from word address on; an odd
  // count fills only the low byte of the last word. False (nothing stored)
  // when the range passes MaxWord.
  static bool StoreWords(uint16_t address, const uint8_t* data, int32_t count);
  // StoreWords for the data of a poll read: bytes that a write still
  // waiting in the request slot covers are left as the operator stored
  // them, because the reply was read before that write reached the PLC; the
  // same for the source words of a block-write mailbox request (words
  // 1998..2000) not yet sent.
  bool StorePolledWords(uint16_t address, const uint8_t* data, int32_t count);
  // Sends a read of count bytes at address (MakeHeader, WrapFrame,
  // SendFrame). False when MakeHeader refuses.
  bool SendRead(uint16_t address, uint16_t count);

 private:
  static bool ReadMoreThunk(void* self);
};

// The message service: handlers get every box, no handler gives defaults.
#include "foundation/messages.h"

#include <gtest/gtest.h>

namespace {

// Drives the message and input boxes through three states: no handler, handlers installed, and a
// stop requested. The handlers and the stop request are state shared by the whole process, so each
// test sets what it needs and clears its handlers again. Without handlers a box returns its
// default answer.
TEST(FoundMessages, WithoutHandlerTheDefaultsComeBack) {
  SetMessageHandler(nullptr);
  SetInputHandler(nullptr);
  EXPECT_EQ(MessageBox("Varoitus", "Teksti"), TMsgAnswer::Ok);
  EXPECT_EQ(MessageBox("Tallennus", "Tallennetaanko?", TMsgButtons::YesNo), TMsgAnswer::Yes);
  EXPECT_EQ(MessageBox("Tallennus", "Tallennetaanko?", TMsgButtons::YesNoCancel, TMsgAnswer::Cancel),
            TMsgAnswer::Cancel);
  EXPECT_EQ(InputBox("Salasana", "Anna salasana", "0", true), std::optional<std::string>("0"));
}

TEST(FoundMessages, HandlersSeeEveryRequestAndAnswer) {
  std::vector<TMessageRequest> shown;
  // The handler captures local variables by reference, so it must be removed before the test
  // returns.
  SetMessageHandler([&](const TMessageRequest& r) {
    shown.push_back(r);
    return TMsgAnswer::No;
  });
  std::vector<TInputRequest> asked;
  SetInputHandler([&](const TInputRequest& r) -> std::optional<std::string> {
    asked.push_back(r);
    return std::nullopt;
  });
  EXPECT_EQ(MessageBox("Kysymys", "Poistetaanko?", TMsgButtons::YesNo), TMsgAnswer::No);
  ShowWarning("REKIS.BIN ei löydy !");
  // The handler's empty answer means cancelled; the default 12 must not be put in its place.
  EXPECT_FALSE(InputBox("Sivu", "Sivunumero", "12", true));
  SetMessageHandler(nullptr);
  SetInputHandler(nullptr);

  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Buttons, TMsgButtons::YesNo);
  // No default was passed for this box, so a yes/no question falls back to Yes.
  EXPECT_EQ(shown[0].Default, TMsgAnswer::Yes);
  EXPECT_EQ(shown[1].Caption, "Varoitus");
  EXPECT_EQ(shown[1].Buttons, TMsgButtons::Ok);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Default, "12");
  EXPECT_TRUE(asked[0].Masked);
}

// After a stop asked by a signal no handler is asked any more: the text
// goes to stderr, a question takes its default, an input box is cancelled.
TEST(FoundMessages, NoBoxAfterAStopWasAsked) {
  int shown = 0, asked = 0;
  SetMessageHandler([&](const TMessageRequest&) {
    ++shown;
    return TMsgAnswer::Ok;
  });
  SetInputHandler([&](const TInputRequest&) -> std::optional<std::string> {
    ++asked;
    return std::string("typed");
  });
  RequestStop();
  testing::internal::CaptureStderr();
  ShowWarning("Tiedostoon /x/REKIS.BIN ei voi kirjoittaa !");
  const TMsgAnswer answer = MessageBox("KovView", "Tallennetaanko muutokset?", TMsgButtons::YesNoCancel, TMsgAnswer::No);
  const std::optional<std::string> typed = InputBox("Sivu", "Sivunumero", "12");
  const std::string err = testing::internal::GetCapturedStderr();
  // Has to come before the next box, because the stop request would otherwise still suppress the
  // handlers here and in later tests.
  ResetStopRequest();
  EXPECT_EQ(InputBox("Sivu", "Sivunumero", "12"), "typed") << "boxes again after the reset";
  SetMessageHandler(nullptr);
  SetInputHandler(nullptr);
  EXPECT_EQ(shown, 0);
  // The single call is the one after the reset; the box during the stop never reached the handler.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(answer, TMsgAnswer::No);
  // Unlike the case without a handler, a stop does not return the default 12.
  EXPECT_FALSE(typed);
  EXPECT_NE(err.find("Varoitus: Tiedostoon /x/REKIS.BIN ei voi kirjoittaa !"), std::string::npos) << err;
}

}  // namespace

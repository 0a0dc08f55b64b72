// The drawing thread driven by posted events: every shape with its prompts,
// Esc, Enter and Backspace; selection forms; picture move and its undo;
// delete and restore; Home; and the thread's end while it waits.
#include <functional>
#include <thread>

#include "editor_fixture.h"

namespace {

// Runs the drawing thread on posted mouse and key events and checks the objects, prompts,
// selection and cursor that result. A table covers the shapes, each row with its own events and
// expected object; the other tests fill GraphList before the thread starts. Post returns once the
// thread has served the event and waits again, so results can be read right after it. Requests
// made through a flag need WaitUntil instead. Two tests near the end write the event fields
// directly, to stop the thread inside a pending call and to post faster than it is known to serve.
struct TShapeCase {
  const char* Name;
  int Tool;
  bool Filled;
  std::function<void(EditorFixture&)> Draw;  // the events after the tool is chosen
  std::function<void(TGraphObject&)> Check;  // nullptr: nothing is made (Esc)
  const char* FinalPrompt;
};
void PrintTo(const TShapeCase& c, std::ostream* os) {
  *os << c.Name;
}

class ShapeTest : public EditorFixture, public ::testing::WithParamInterface<TShapeCase> {
 public:
  using EditorFixture::Click;
  using EditorFixture::Key;
  using EditorFixture::Text;
};

TEST_P(ShapeTest, BuildsFromPostedEvents) {
  const TShapeCase& c = GetParam();
  StartThread();
  // Fill state and colour are set before the first event, so they are in place when the thread
  // begins the object.
  EditorState.PaintDown = c.Filled;
  EditorState.CurPoint.FillColour = 4;
  Tool(c.Tool);
  c.Draw(*this);
  // Creating goes off both when a shape is finished and when Esc drops it, so one wait serves
  // every row.
  ASSERT_TRUE(WaitUntil([&] { return !EditorState.Creating; }));
  if (!c.Check) {
    // A dropped shape must leave no trace: neither an object in the list nor a page marked as
    // changed.
    EXPECT_EQ(GraphList->Count(), 0);
    EXPECT_FALSE(EditorState.Modified);
  } else {
    ASSERT_EQ(GraphList->Count(), 1);
    TGraphObject& o = *(*GraphList)[0];
    EXPECT_EQ(o.Kind, c.Tool);
    EXPECT_EQ(o.Filled, c.Filled);
    c.Check(o);
    EXPECT_TRUE(EditorState.Modified);
  }
  // The tool stays chosen after a shape ends, so the thread is already asking for the first point
  // of the next one.
  EXPECT_EQ(View.LastPrompt(), c.FinalPrompt);
}

const TShapeCase kShapes[] = {
    {"Rectangle", kindRect, false,
     [](EditorFixture& f) {
       // The downcast holds because the test body passes its own ShapeTest object as the
       // EditorFixture.
       static_cast<ShapeTest&>(f).Click(10, 80);
       static_cast<ShapeTest&>(f).Click(110, 20);
     },
     [](TGraphObject& o) {
       // A rectangle keeps its corners in click order, so Y may be greater than Y2; the Fill row's
       // area, by contrast, is put in order.
       auto& r = static_cast<TGraphRect&>(o);
       EXPECT_EQ(r.X, 10);
       EXPECT_EQ(r.Y, 80);
       EXPECT_EQ(r.X2, 110);
       EXPECT_EQ(r.Y2, 20);
       EXPECT_EQ(r.LineWidth, 1);
     },
     "Vasen alanurkka"},
    {"FilledRectangle", kindRect, true,
     [](EditorFixture& f) {
       static_cast<ShapeTest&>(f).Click(10, 80);
       static_cast<ShapeTest&>(f).Click(110, 20);
     },
     [](TGraphObject& o) { EXPECT_EQ(o.FillColour, 4); }, "Vasen alanurkka"},
    {"RectangleEsc", kindRect, false,
     [](EditorFixture& f) {
       static_cast<ShapeTest&>(f).Click(10, 80);
       static_cast<ShapeTest&>(f).Key(kKeyEsc);
     },
     nullptr, "Vasen alanurkka"},
    {"PolylineBackspaceEnter", kindPoly, false,
     [](EditorFixture& f) {
       auto& t = static_cast<ShapeTest&>(f);
       t.Click(0, 0);
       t.Click(10, 0);
       t.Click(20, 5);
       // Takes back the point (20, 5), leaving the start and (10, 0).
       t.Key(kKeyBackspace);
       // Key leaves the mouse where it is, so the position that Enter will use is written
       // directly.
       EditorState.MouseX = 30;
       EditorState.MouseY = 30;
       t.Key(kKeyEnter);
     },
     [](TGraphObject& o) {
       auto& p = static_cast<TGraphPoly&>(o);
       // Count leaves out the start point: Points holds the start, (10, 0) and (30, 30), while
       // Count is 2. Code that walks the points has to include index Count.
       ASSERT_EQ(p.Count, 2);
       ASSERT_EQ(p.Points.size(), 3u);
       EXPECT_EQ(p.Points[1], (TKovPoint{10, 0}));
       EXPECT_EQ(p.Points[2], (TKovPoint{30, 30}));
     },
     "Viivan alkupiste"},
    {"PolylineEsc", kindPoly, false,
     [](EditorFixture& f) {
       auto& t = static_cast<ShapeTest&>(f);
       t.Click(0, 0);
       t.Click(10, 0);
       // Esc drops the whole line, though two points were already given.
       t.Key(kKeyEsc);
     },
     nullptr, "Viivan alkupiste"},
    {"PolylineNoSecondPoint", kindPoly, false,
     [](EditorFixture& f) {
       auto& t = static_cast<ShapeTest&>(f);
       t.Click(0, 0);
       // Only the start exists, so there is no later point to take back; the thread keeps waiting
       // and the Esc still ends the line.
       t.Key(kKeyBackspace);
       t.Key(kKeyEsc);
     },
     nullptr, "Viivan alkupiste"},
    {"TextWithBackspace", kindText, false,
     [](EditorFixture& f) {
       auto& t = static_cast<ShapeTest&>(f);
       t.Click(50, 60);
       t.Text("ABC");
       t.Key(kKeyBackspace);
       // A character code above 127 must go in as one byte. After "ABC" loses its C the text
       // becomes "AB" and this byte.
       t.Key(0xE4);
       t.Key(kKeyEnter);
     },
     [](TGraphObject& o) {
       auto& t = static_cast<TGraphText&>(o);
       EXPECT_EQ(t.Text, "AB\xe4");
       EXPECT_EQ(t.X, 50);
       EXPECT_EQ(t.Y, 60);
     },
     "Tekstin alku"},
    {"EmptyTextIsDropped", kindText, false,
     [](EditorFixture& f) {
       auto& t = static_cast<ShapeTest&>(f);
       t.Click(50, 60);
       // Enter would finish a text, but one without characters is not added to the list.
       t.Key(kKeyEnter);
     },
     nullptr, "Tekstin alku"},
    {"Fill", kindPaint, true,
     [](EditorFixture& f) {
       auto& t = static_cast<ShapeTest&>(f);
       // The first click is the point where the fill starts; the next two are opposite corners of
       // its limits.
       t.Click(5, 5);
       t.Click(40, 0);
       t.Click(0, 40);
     },
     [](TGraphObject& o) {
       auto& p = static_cast<TGraphPaint&>(o);
       // The corners (40, 0) and (0, 40) become left 0, top 0, right 40, bottom 40.
       EXPECT_EQ(p.FillRect, (TKovRect{0, 0, 40, 40}));
       EXPECT_EQ(p.FillColour, 4);
     },
     "Täytön aloituspiste"},
    {"Circle", kindCircle, false,
     [](EditorFixture& f) {
       auto& t = static_cast<ShapeTest&>(f);
       t.Click(100, 100);
       // The second click gives the horizontal radius, 130 - 100 = 30, and the third the vertical
       // one, 120 - 100 = 20, so the shape can be an ellipse.
       t.Click(130, 100);
       t.Click(100, 120);
     },
     [](TGraphObject& o) {
       auto& c = static_cast<TGraphCircle&>(o);
       EXPECT_EQ(c.RadiusX, 30);
       EXPECT_EQ(c.RadiusY, 20);
     },
     "Keskipiste"},
    {"CircleEsc", kindCircle, false,
     [](EditorFixture& f) {
       auto& t = static_cast<ShapeTest&>(f);
       t.Click(100, 100);
       t.Click(130, 100);
       t.Key(kKeyEsc);
     },
     nullptr, "Keskipiste"},
    {"Arc", kindArc, false,
     [](EditorFixture& f) {
       auto& t = static_cast<ShapeTest&>(f);
       // The order is start, end, centre, so the radius is known only after the third click: 110 -
       // 100 = 10.
       t.Click(110, 100);
       t.Click(100, 110);
       t.Click(100, 100);
     },
     [](TGraphObject& o) {
       auto& a = static_cast<TGraphArc&>(o);
       EXPECT_EQ(a.X, 100);
       EXPECT_EQ(a.Y, 100);
       EXPECT_EQ(a.Radius, 10);
       EXPECT_EQ(a.StartAngle, 0);
       // Angles run counterclockwise while Y grows downwards, so the end point straight below the
       // centre lies at 270 degrees, not 90.
       EXPECT_EQ(a.EndAngle, 270);
     },
     "Kaaren alkupiste"},
    {"ArcEsc", kindArc, false,
     [](EditorFixture& f) {
       auto& t = static_cast<ShapeTest&>(f);
       t.Click(110, 100);
       t.Key(kKeyEsc);
     },
     nullptr, "Kaaren alkupiste"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, ShapeTest, ::testing::ValuesIn(kShapes),
                         [](const auto& p) { return std::string(p.param.Name); });

using EditorThreadTest = EditorFixture;

TEST_F(EditorThreadTest, ShapePromptsFollowTheConstruction) {
  StartThread();
  // With no tool chosen the thread waits in the selection loop, and this is that loop's prompt.
  EXPECT_EQ(View.LastPrompt(), "Hae hiirinäppäimin");
  Tool(kindCircle);
  Click(100, 100);
  EXPECT_EQ(View.LastPrompt(), "Piste vaakasuunnassa");
  EXPECT_TRUE(EditorState.Creating);
  Click(130, 100);
  EXPECT_EQ(View.LastPrompt(), "Piste pystysuunnassa");
  // The second point is proposed straight below the centre at the radius.
  EXPECT_EQ(View.CursorX, 100);
  EXPECT_EQ(View.CursorY, 130);
  Key(kKeyEsc);
}

TEST_F(EditorThreadTest, GridSnapsClickedPoints) {
  // Coordinates go to the nearest multiple of 10: 14 to 10, 36 and 41 to 40, and the halfway value
  // 25 up to 30.
  Vakiot.GridSize = 10;
  DrawContext.GridTicked = true;
  StartThread();
  Tool(kindRect);
  Click(14, 25);
  Click(36, 41);
  ASSERT_EQ(GraphList->Count(), 1);
  auto* r = Graph<TGraphRect>(0);
  EXPECT_EQ(r->X, 10);
  EXPECT_EQ(r->Y, 30);
  EXPECT_EQ(r->X2, 40);
  EXPECT_EQ(r->Y2, 40);
}

TEST_F(EditorThreadTest, SelectionForms) {
  AddRect(10, 10, 20, 20);
  AddRect(100, 10, 120, 20);
  AddRect(200, 10, 220, 20);
  StartThread();
  Key(kKeyTab);  // nothing selected: Tab selects index 1
  EXPECT_EQ(EditorState.SelIndex, 1);
  // The exchange clears the flag as it reads it, so this first selection cannot satisfy the check
  // after Esc.
  EXPECT_TRUE(EditorState.SelectionChanged.exchange(false));
  EXPECT_TRUE(Graph<TGraphRect>(1)->Selected);
  // Selecting an object also moves the cursor to its first point.
  EXPECT_EQ(View.CursorX, 100);
  Key(kKeySection);  // "§" acts as Tab
  EXPECT_EQ(EditorState.SelIndex, 2);
  EXPECT_FALSE(Graph<TGraphRect>(1)->Selected);
  Click(0, 0, kButtonRight);  // right click steps forward, wrapping
  EXPECT_EQ(EditorState.SelIndex, 0);
  Key(kKeyBackspace);  // back, wrapping to the last
  EXPECT_EQ(EditorState.SelIndex, 2);
  // (98, 12) is closest to (100, 10), the first corner of the object at index 1, so the choice
  // does not depend on the step order.
  Click(98, 12, kButtonLeft, kShiftCtrl);  // the nearest point
  EXPECT_EQ(EditorState.SelIndex, 1);
  // Esc deselects and ends the loop, which starts again with nothing
  // selected.
  Key(kKeyEsc);
  EXPECT_EQ(EditorState.SelIndex, -1);
  EXPECT_TRUE(EditorState.SelectionChanged);
  EXPECT_FALSE(Graph<TGraphRect>(1)->Selected);
  // A left click with nothing selected selects the last object.
  EditorState.SelIndex = -1;
  Click(0, 0);
  EXPECT_EQ(EditorState.SelIndex, 2);
}

TEST_F(EditorThreadTest, SearchBoxLimitsStepping) {
  AddRect(10, 10, 20, 20);
  AddRect(100, 10, 120, 20);
  AddRect(200, 10, 220, 20);
  EditorState.SearchBoxOn = true;
  // Only the object at x 200 to 220 lies in this box, so the first Tab goes past index 1 to it and
  // the second comes round to it again.
  EditorState.SearchRect = TKovRect{150, 0, 250, 50};
  StartThread();
  Key(kKeyTab);
  EXPECT_EQ(EditorState.SelIndex, 2);
  Key(kKeyTab);
  EXPECT_EQ(EditorState.SelIndex, 2);
  EditorState.SearchRect = TKovRect{300, 300, 400, 400};
  Key(kKeyTab);
  // When the box holds no object the old selection is dropped, not kept.
  EXPECT_EQ(EditorState.SelIndex, -1);
}

TEST_F(EditorThreadTest, SearchBoxIsAskedBetweenOtherEvents) {
  StartThread();
  // The request is a flag and not an event, so the thread has to notice it while it waits; hence
  // the wait for the prompt and not a call to Post.
  EditorState.SearchBoxRequest = true;
  ASSERT_TRUE(WaitUntil([&] { return View.LastPrompt() == "Hakuruudun vasen alanurkka"; }));
  Click(10, 90);
  EXPECT_EQ(View.LastPrompt(), "Vastakkainen nurkka");
  Click(60, 40);
  EXPECT_TRUE(EditorState.SearchBoxOn);
  // The clicks (10, 90) and (60, 40) are put in order, so the box may be drawn from any corner.
  EXPECT_EQ(EditorState.SearchRect, (TKovRect{10, 40, 60, 90}));
  EXPECT_EQ(View.LastPrompt(), "Hae hiirinäppäimin");
}

TEST_F(EditorThreadTest, EmptyListIgnoresSteppingAndRestoresFromDeletions) {
  auto* r = new TGraphRect;
  r->X = 5;
  // The deletion list is filled by hand, so the restore can be tested without a delete before it.
  GraphDelList->Add(r);
  StartThread();
  // With nothing to step through or delete, the codes must leave the index at -1 and the list
  // empty.
  for (int code : {kKeyTab, kKeyBackspace, kKeyDelete}) Key(code);
  Click(5, 5);
  EXPECT_EQ(GraphList->Count(), 0);
  EXPECT_EQ(EditorState.SelIndex, -1);
  Key(kKeyInsert);
  ASSERT_EQ(GraphList->Count(), 1);
  // Restoring moves the object itself from one list to the other, so the pointer stays the same
  // and only one list holds it.
  EXPECT_EQ((*GraphList)[0], r);
  EXPECT_TRUE(GraphDelList->Empty());
}

TEST_F(EditorThreadTest, DeleteParksTheSelectionAndRestoreAppends) {
  for (int i = 0; i < 4; ++i) AddRect(i * 50, 0, i * 50 + 10, 10);
  TGraphObject* second = (*GraphList)[1];
  TGraphObject* fourth = (*GraphList)[3];
  StartThread();
  Key(kKeyTab);  // index 1
  Key(kKeyDelete);
  EXPECT_EQ(GraphList->Count(), 3);
  // ~1 is -2: negative, so nothing counts as selected, yet ~ gives back index 1 as the place to
  // step on from.
  EXPECT_EQ(EditorState.SelIndex, ~1);
  EXPECT_EQ(GraphDelList->Count(), 1);
  EXPECT_TRUE(EditorState.Modified);
  // The object now at index 1 is passed over.
  Key(kKeyTab);
  // After the delete the list holds the first, third and fourth objects. Tab steps from the
  // remembered index 1 to index 2, which is the fourth.
  EXPECT_EQ((*GraphList)[EditorState.SelIndex], fourth);
  Key(kKeyInsert);
  ASSERT_EQ(GraphList->Count(), 4);
  // The restored object goes to the end of the list, not back to index 1, so its place in the
  // order changes.
  EXPECT_EQ((*GraphList)[3], second);
}

TEST_F(EditorThreadTest, EnterMovesTheSelectedObject) {
  AddRect(10, 10, 20, 30);
  StartThread();
  Key(kKeyTab);
  ASSERT_EQ(EditorState.SelIndex, 0);
  // The object's first point goes to the mouse and the other corner follows by the same offset:
  // (90, 190) takes (20, 30) to (110, 220).
  EditorState.MouseX = 100;
  EditorState.MouseY = 200;
  Key(kKeyCtrlEnter);  // Ctrl+Enter acts as Enter
  auto* r = Graph<TGraphRect>(0);
  EXPECT_EQ(r->X, 100);
  EXPECT_EQ(r->Y, 200);
  EXPECT_EQ(r->X2, 110);
  EXPECT_EQ(r->Y2, 220);
  EXPECT_TRUE(EditorState.RedrawRequest);
}

TEST_F(EditorThreadTest, PictureMoveAndItsUndo) {
  AddRect(10, 10, 20, 20);
  auto* s = new TSymNum;
  s->X = 50, s->Y = 50;
  SymList->Add(s);
  StartThread();
  // The middle button sets the mouse position without selecting, where a left or right click would
  // pick an object. With nothing selected, the Enter that follows starts a move of the whole
  // picture.
  Click(0, 0, kButtonMiddle);  // the mouse at (0, 0), nothing selected
  Key(kKeyEnter);
  EXPECT_EQ(View.LastPrompt(), "Kuvan siirto");
  EditorState.MouseX = 30;
  EditorState.MouseY = 5;
  // The offset runs from the mouse at the first Enter to the mouse at this one: (30, 5).
  Key(kKeyEnter);
  EXPECT_EQ(Graph<TGraphRect>(0)->X, 40);
  EXPECT_EQ(Graph<TGraphRect>(0)->X2, 50);
  // The symbols move together with the graphics, although symbol mode is off: 50 + 30 = 80.
  EXPECT_EQ(Sym<TSymNum>(0)->X, 80);
  EXPECT_TRUE(View.CancelMoveEnabled);
  // "Peruuta siirto" twice: back, then moved again.
  EditorState.CancelMoveRequest = true;
  // The thread clears the flag when the move back is done, so the positions are read only after
  // that.
  ASSERT_TRUE(WaitUntil([&] { return !EditorState.CancelMoveRequest; }));
  EXPECT_EQ(Graph<TGraphRect>(0)->X, 10);
  EXPECT_EQ(Sym<TSymNum>(0)->X, 50);
  // A cancel can itself be cancelled: the same request now applies the offset forwards again.
  EditorState.CancelMoveRequest = true;
  ASSERT_TRUE(WaitUntil([&] { return !EditorState.CancelMoveRequest; }));
  EXPECT_EQ(Graph<TGraphRect>(0)->X, 40);
  EXPECT_EQ(Sym<TSymNum>(0)->Y, 55);
}

TEST_F(EditorThreadTest, BoxLimitedMoveUndoMovesBackOnlyWhatMoved) {
  AddRect(10, 10, 20, 20);    // inside the box
  AddRect(200, 10, 220, 20);  // outside
  EditorState.SearchBoxOn = true;
  EditorState.SearchRect = TKovRect{0, 0, 100, 100};
  StartThread();
  Click(0, 0, kButtonMiddle);
  Key(kKeyEnter);
  EditorState.MouseX = 150;
  EditorState.MouseY = 0;
  // This Enter carries kShiftCtrl, and the move takes only what lies in the search box. The offset
  // is (150, 0), so the first rectangle goes from 10 to 160.
  Key(kKeyEnter, kShiftCtrl);
  EXPECT_EQ(Graph<TGraphRect>(0)->X, 160);
  EXPECT_EQ(Graph<TGraphRect>(1)->X, 200);
  // The box travels with its contents and now covers x 150 to 250, which includes the second
  // rectangle at 200.
  EXPECT_EQ(EditorState.SearchRect, (TKovRect{150, 0, 250, 100}));
  // The undo: the rectangle that moved goes back, the other stays where it
  // always was (it now lies inside the moved box, yet it never moved).
  EditorState.CancelMoveRequest = true;
  ASSERT_TRUE(WaitUntil([&] { return !EditorState.CancelMoveRequest; }));
  EXPECT_EQ(Graph<TGraphRect>(0)->X, 10);
  EXPECT_EQ(Graph<TGraphRect>(0)->X2, 20);
  EXPECT_EQ(Graph<TGraphRect>(1)->X, 200);
  EXPECT_EQ(EditorState.SearchRect, (TKovRect{0, 0, 100, 100}));
}

TEST_F(EditorThreadTest, HomeReturnsTheCursorToTheLastPlacedPoint) {
  AddRect(70, 80, 90, 90);
  StartThread();
  Key(kKeyTab);
  EXPECT_EQ(View.CursorX, 70);
  // Cleared so that the checks below can pass only if Home places the cursor anew.
  View.CursorX = View.CursorY = -1;
  EditorState.MouseX = 300;
  Key(kKeyHome);
  EXPECT_EQ(View.CursorX, 70);
  EXPECT_EQ(View.CursorY, 80);
  EXPECT_EQ(EditorState.SelIndex, 0);  // Home reaches no dialogue
}

TEST_F(EditorThreadTest, StopWhileWaitingForAPoint) {
  StartThread();
  Tool(kindRect);
  Click(10, 10);
  // Shows that the thread is waiting for the second corner, the state in which the stop is to
  // reach it.
  ASSERT_TRUE(EditorState.Creating);
  // TearDown stops the same thread again through StopThread, so Stop has to accept a second call.
  Thread->Stop();
  EXPECT_TRUE(Thread->Finished());
  // The rectangle under construction has one corner only and must not reach the list.
  EXPECT_EQ(GraphList->Count(), 0);
}

TEST_F(EditorThreadTest, StopWhileASynchronousCallIsPending) {
  AddRect(10, 10, 20, 20);
  StartThread();
  // An event whose handling needs the main thread, which does not serve it.
  EditorState.EventCode = kKeyTab;
  // The fields are written here because Post would serve the thread's calls while it waits, and
  // the call has to stay unserved.
  EditorState.EventButton = kButtonKey;
  EditorState.EventPending = true;
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  // PendingCount only looks at the queue; draining here would run the call and let the thread go
  // on.
  while (Thread->Sync().PendingCount() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(Thread->Sync().PendingCount(), 0);
  // The thread is blocked in a call that nobody will run, so Stop must release it from there, or
  // it would never end.
  Thread->Stop();
  EXPECT_TRUE(Thread->Finished());
}

TEST_F(EditorThreadTest, ManyEventsPostedQuickly) {
  for (int i = 0; i < 20; ++i) AddRect(i * 10, 0, i * 10 + 5, 5);
  StartThread();
  const int codes[] = {kKeyTab, kKeyBackspace, 0, kKeyDelete, kKeyInsert, kKeyEsc, kKeyEnter};
  // Seven codes and a button pattern of three have no common factor, so each code comes with both
  // buttons. Code 0 with the left button is a click.
  for (int i = 0; i < 2000; ++i) {
    EditorState.MouseX = i % 300;
    EditorState.MouseY = i % 50;
    EditorState.EventButton = i % 3 == 0 ? kButtonLeft : kButtonKey;
    EditorState.EventCode = codes[i % 7];
    // Posted without waiting for the thread to be idle, so a new event may arrive while the last
    // one is still being handled.
    EditorState.EventPending = true;
    // Without this the thread would stay blocked in its first synchronous call and take no further
    // events.
    Thread->Sync().Drain();
    // A short pause now and then lets the thread work through events between the bursts.
    if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The lists are read only after the thread has ended, so nothing changes them during the count.
  Thread->Stop();
  // Delete and Insert move objects between the two lists, so how many each holds depends on
  // timing, but the sum must stay at the 20 added.
  EXPECT_EQ(GraphList->Count() + GraphDelList->Count(), 20);
}

}  // namespace

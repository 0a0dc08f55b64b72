// The interactive constructors of the page objects: every shape's CreateNew
// with its prompts, the symbols' CreateNew and the placement questions of
// their SetParams, and TGraphGroup's CreateNew. They run on the drawing
// thread, start from EditorState's current point and attributes and ask for
// their points through the thread's services; Esc (27) leaves EventCode 27
// and the caller discards the object. The object is in no page list while it
// is built, except a symbol being changed, whose fields change on the main
// thread.
#pragma once

class TGraphGroup;
class TGraphObject;
class TGraphSym;
class TPiirtoThread;

// A new shape of tool type 150..155 (nullptr for another type).
TGraphObject* CreateNewShape(TPiirtoThread& t, int type);
// A new symbol of type 160..165: Kind, SetParams with its questions.
TGraphSym* CreateNewSymbol(TPiirtoThread& t, int type);
// SetParams of a symbol with the placement questions of its kind: when
// placing (not Copying and the last event not Esc) and when changing with
// copies (EditingSymbol and a copy count).
void PlaceSymbol(TPiirtoThread& t, TGraphSym& symbol);
// A new empty group at the current point; asks nothing.
TGraphGroup* CreateNewGroup();

// The window's element tree as JSON lines, for test drivers and for people reporting what they
// see. With SUITE_UI_TREE=FILE set, every toolkit window appends one line to FILE when it is
// laid out, shown, hidden or changed (changes at most every 100 ms, the last one always):
//
//   {"seq":N,"pid":P,"reason":"layout|shown|hidden|changed|moved",
//    "window":{"xid":X,"class":"...","title":"...","rect":[l,t,r,b],"visible":true},
//    "elements":[{"id":1001,"class":"dxButton","depth":1,"text":"...","rect":[l,t,r,b],
//                 "visible":true,"enabled":true,"focused":false,"checked":false,
//                 "selected":2,"value":40,"count":7}, ...]}
//
// Rectangles are screen pixels, right and bottom exclusive; "visible" is what is on screen
// (the element, its ancestors and the window all shown). Keys an element has nothing for are
// left out. Elements come in tree order (depth first, the window's root children at depth 1).
#pragma once

#include <string>

class dxWindowImplBase;

// The file named by SUITE_UI_TREE now, empty when unset.
const std::string& dxUiTreeFile();
// Whether SUITE_UI_TREE is set: the cheap question every repaint asks.
bool dxUiTreeEnabled();
// One JSON line describing the window (without the newline).
std::string dxDescribeWindow(dxWindowImplBase& window, const char* reason);
// Appends the window's line to the file in one write, so lines of several windows and
// processes never interleave. False when the file cannot be written.
bool dxWriteUiTree(dxWindowImplBase& window, const char* reason);

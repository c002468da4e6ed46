#pragma once

class TForm1;

// A left click on the console strip (Panel1) beside its check boxes, after
// bringing the "Text Console" page to the front, delivered as a mouse press
// and release. Fails the test when that spot is covered by a child control.
void ClickConsoleStrip(TForm1& form);

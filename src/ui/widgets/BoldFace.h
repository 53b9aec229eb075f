#pragma once
// Bold Chinese text without a second CJK face. The bold face of a CJK font is
// another file of several megabytes to map and parse; for a few words in bold
// the toolkit can embolden the outlines of the regular face, which the window
// has loaded anyway.

#include <QFont>

// The font in bold, with the regular face of the window's Chinese font put
// first so that the bold is drawn by emboldening that face. The rest of the
// font (size, families behind it) is kept.
QFont boldOnRegularChineseFace(QFont font);

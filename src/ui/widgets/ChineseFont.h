#pragma once
// The face the windows' text is set in.
//
// The windows speak Chinese with a little Latin. A desktop font that cannot
// show Chinese (DejaVu Sans, the usual sans-serif outside a Chinese desktop)
// leaves every Chinese character to a fallback face behind it: Latin and
// Chinese then come from two faces with different metrics, and the text engine
// loads both and searches the fallback list for the first Chinese character.

#include <QFont>

// The font unchanged when its first family can show Simplified Chinese, or
// when the font configuration knows no face that can. Otherwise the face the
// font configuration picks for Simplified Chinese in place of that family (for
// a named face that cannot, its sans-serif face for Chinese) is put first; the
// size, the weight and the families behind it are kept, so a character the
// Chinese face lacks still comes from the desktop's font.
QFont fontForChineseText(QFont font);

// Sets the application font from the desktop's: fontForChineseText, and no
// shaping rules. Chinese text needs none, and the little Latin text the
// windows show loses only its kerning without them; shaping every label
// through the CJK font's substitution tables costs a noticeable part of the
// start and a megabyte of copied tables. Scripts that do need shaping are
// still shaped.
void setApplicationFont();

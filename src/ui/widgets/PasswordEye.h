#pragma once
// A password edit: masked, with an eye in it that reveals the text while it is
// ticked. The eye is drawn in the palette's text colour whenever it is shown,
// so it stays visible on a dark desktop theme as on a light one.

class QIcon;
class QLineEdit;

// The eye; drawn, not looked up (a theme lookup at start-up scans the icon
// folders and loads every image plug-in for one small picture).
QIcon eyeIcon();

// Masks the edit and adds the eye, named after the edit with "Reveal" behind.
void makeSecret(QLineEdit* edit);

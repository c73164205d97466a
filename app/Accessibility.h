#pragma once
// What the program tells assistive technology beyond what the toolkit knows by itself:
// the names, descriptions, buddies and mnemonics of the control window's controls
// (ControlSpeech.h), what the swatches and the preview show, and the keys that change
// the page.
//
// speakControls runs once, when the control window has built its controls. describeScene
// runs with every render request, the one place every change of the record passes
// (controls, loading, undo, the picture's size); it sets a text only when it changed, so
// that a reader is not told the same description again. Everything here runs on the
// user-interface thread; the texts follow the program's language (context
// "lumivex::ControlSpeech").

#include "core/Color.h"

#include <QString>

namespace lumivex {

class ControlWindow;
class PreviewWindow;
struct SceneParams;

// Names, descriptions, buddies and mnemonics of every control of `window`; the frames are
// named by their captions without the blanks around them. Ctrl+Tab and Ctrl+Shift+Tab
// change the page from every control, the choice box included, and leave the focus on the
// tab row.
void speakControls(ControlWindow& window);

// A colour as a reader says it: web notation first, then the digits of the hex fields
// ("#FF8000 (Blau, Grün, Rot: 0080FF)" for 0x0080FF).
QString colourDescription(PackedColor color);

// What the preview shows: the text (lines joined by " / ", cut after 80 characters), its
// font, size and style, the text colour, the background (its colours, a picture by its
// file name), the effects that are on, and the picture's size in pixels.
QString previewDescription(const SceneParams& params);

// The swatches' and the preview's descriptions for `params`, and the preview's name.
void describeScene(ControlWindow& control, PreviewWindow& preview, const SceneParams& params);

} // namespace lumivex

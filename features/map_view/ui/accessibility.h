// What assistive technologies are told about the map screen's controls. Its
// icons are glyphs of an icon font: read out, they are meaningless
// private-use characters, so every icon-only control is named for what it
// does, and icons that only decorate a text are kept out of the way.
#pragma once

#include <gtkmm/widget.h>

#include <string>

// setAccessibleName(): the name a screen reader announces for a widget.
#include "core/ui/widgets.h"

namespace peltrix::ui {

// An icon beside a text that says the same: announced as nothing.
void markDecorative(Gtk::Widget& widget);

}  // namespace peltrix::ui

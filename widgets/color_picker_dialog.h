// The colour picker the style panel's colour rows open: a grid of 20 colours,
// "Default" to remove the colour, "Cancel", and "Apply" with the colour
// picked (or the one it opened with).
#pragma once

#include <gtkmm/window.h>

#include <functional>
#include <string>

#include "features/editor/style_edits.h"

namespace peltrix::ui {

using ColorPickerAnswer = std::function<void(const editor::ColorPickerDialogResult&)>;

// Titled `label` + " color"; starts with the colour `current` names, or the
// palette's blue. Answers exactly once; closing the window is a cancel.
void showColorPickerDialog(Gtk::Window* parent, const std::string& current,
                           const std::string& label, ColorPickerAnswer answer);

}  // namespace peltrix::ui
